// .gph images: run-length rows in one of three modes, painted one page row at a
// time into the row buffer, and the encoder the asset generator draws them with.
//
//   u16 width (bits 0..11), colour number A (12..14), two-colour mode (15)
//   u16 height (bits 0..11), colour number B (12..14), four-colour mode (15, with
//       the two-colour bit)
//   each row: a byte count (bytes summed while a byte is 255), then its run bytes
//
// A run byte holds a colour and a length - 1; when the length bits are all ones
// the length goes on in the bytes that follow, summed while a byte is 255.
#pragma once

#include <cstdint>
#include <vector>

#include "pages/raster/draw_records.h"

enum GphMode : std::uint8_t {
  kGphPlain = 0,     // colour numbers 0..7 (bits 5..7), lengths up to 32 in the byte
  kGphTwoColour = 1, // 0 white, 1 colour A (bit 7), lengths up to 128
  kGphFourColour = 2 // 0 white, 1 A, 2 B, 3 black (bits 6..7), lengths up to 64
};

// Where and how much of an image a graphic record draws.
struct GphPlacement {
  int x = 0, y = 0;                   // the first pixel drawn, the start row
  int source_x = 0, source_y = 0;     // image columns and rows skipped
  int columns = 0, rows = 0;          // drawn
  std::uint8_t mirror = 0;            // 0 normal, 1 with a mirrored copy to the left, 2 right to left
  int mirror_gap = 0;
};

// Reads the image's head and skips its first source_y rows; false (the record is
// not drawn) when the stream is too short for that.
bool setup_gph_record(DrawRecord& record, const ReadStream& stream, const GphPlacement& at);
// The head's width and height (low 12 bits each); false when it cannot be read.
bool gph_size(const ReadStream& stream, int& width, int& height);

// An image to encode: one value a pixel, rows top-down: colour numbers 0..7 in
// plain mode, 0..1 in two-colour mode, 0..3 in four-colour mode.
struct GphImage {
  int width = 0;   // at most 4095
  int height = 0;  // at most 4095
  GphMode mode = kGphPlain;
  std::uint8_t colour_a = 7;  // colour numbers of the two- and four-colour modes
  std::uint8_t colour_b = 7;
  std::vector<std::uint8_t> values;
};
std::vector<std::uint8_t> encode_gph(const GphImage& image);
