// The rasterizer's draw records: one per drawable object of a page, kept in five
// lists sorted by start row and painted one row at a time.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/page_file.h"

struct PageRender;
struct DrawRecord;

enum DrawState : std::uint8_t {
  kDrawFinished = 0,
  kDrawWaiting = 1,  // for its start row
  kDrawActive = 2,
  kDrawEnd = 3,      // the last record of a list
};

// Paints one row of an active record; sets the record finished after its last row.
using DrawPainter = void (*)(DrawRecord& record, PageRender& render, int row);

// A pressure frame box: 138 x 72 pixels from `left`.
struct BoxDraw {
  int left = 0;
  int row = 0;  // of the box image
};

// One one-pixel line of a vector, drawn in run slices, with the vector's end
// markers when it is the first line of the vector that is drawn.
struct LineDraw {
  int x = 0;            // the next pixel
  int x_limit = 0;      // the line stops after this column
  int direction = 1;    // +1 right, -1 left
  int first_row = 0;    // the rows it paints
  int last_row = 0;
  int rows = 1;         // y2 - y1 + 1
  int step = 0;         // whole columns per row
  int remainder = 0;
  int error = 0;
  int first_run = 0;    // a shortened first run still to paint (entering the clip box)
  std::uint8_t colour = 0;  // palette index
  std::uint8_t start_marker = 0, end_marker = 0;  // kinds 1..9, 0 none
  int start_x = 0, start_y = 0, end_x = 0, end_y = 0;
};

// A waveform panel, and the spectral panel that extends it.
struct WaveformDraw {
  int x = 0;
  int columns = 0;      // n
  int first_column = 0;
  int width = 0;        // pixels of the row it may touch: 3n held to the row
  int baseline = -1;    // level drawn as a black row, -1 none
  std::array<int, 2> marks {-1, -1};
  bool grid = true;
  std::array<std::uint8_t, 40> level_skip {};
  int level = 255;
  int skip_index = 39;
  int grid_phase = 58;
  bool both_levels = true;
  bool second_row = false;  // the next row is the second row of `level`
  int row = 0;              // rows painted so far
  std::vector<std::int16_t> values;  // the samples widened to 3n - 2 pixel values
};

struct SpectralDraw {
  int x = 0;
  int columns = 0;
  int first_column = 0;
  int width = 0;
  int counter = 467;    // rows still to paint - 1
  std::uint8_t base = 24;
  bool levels = false, envelopes = false, waveform = false, frame = true;
  int baseline = -1;    // scaled to the spectral levels, -1 none
  std::vector<std::int16_t> envelope_a, envelope_b, values;  // widened, as for waveforms
};

// A read stream over bytes held in memory: a read never passes the end.
struct ReadStream {
  const std::uint8_t* data = nullptr;
  std::uint32_t position = 0;
  std::uint32_t length = 0;
};

// A text record (header line, pressure value, panel label or text item). The
// font and glyph rows belong to the text painter.
struct TextDraw {
  int x = 0;
  std::uint8_t style = 0;
  std::string_view text;
  const ReadStream* font = nullptr;  // null: not drawn
  int cell_width = 30;
  int row_offset = 0;   // into the glyph rows: 0, 4 .. 196
};

// A graphic record (the header logo or a graphic item).
struct GraphicDraw {
  int x = 0;
  int skip_columns = 0;  // sx
  int columns = 0;       // sw
  int rows_left = 0;     // sh
  std::uint8_t mirror = 0;
  int mirror_gap = 0;
  std::array<std::uint8_t, 4> colours {};  // white, A, B, black
  std::uint8_t mode = 0;
  ReadStream stream;
};

struct DrawRecord {
  std::int16_t start_row = 0;
  std::uint8_t state = kDrawFinished;
  DrawPainter painter = nullptr;
  std::variant<std::monostate, BoxDraw, LineDraw, WaveformDraw, SpectralDraw, TextDraw, GraphicDraw> payload;
};

// The five lists in the order they paint within a row.
enum DrawListIndex { kGraphicList = 0, kBoxList, kPanelList, kLineList, kTextList, kDrawLists };

// count + 1 records, the last one kDrawEnd; `cursor` is the first record still of
// interest and `end` is first + count.
struct DrawList {
  std::vector<DrawRecord> records;
  std::size_t count = 0;
  std::size_t filled = 0;  // records built so far
  std::size_t cursor = 0;
  std::size_t end = 0;
};

// A graphic data file read during a render: a copy of the file, or a view of
// data built into the program.
struct CachedGraphic {
  std::string name;
  std::vector<std::uint8_t> bytes;
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
};

inline constexpr int kPrinterFonts = 6;

// The PostScript form of a page: the output and the text layer, the output's
// 256-byte buffer and a sticky write error.
struct PostScriptOutput {
  std::FILE* out = nullptr;
  std::FILE* text = nullptr;
  std::string out_path;   // host paths, for removal after a failure
  std::string text_path;
  std::array<char, 256> buffer {};
  std::size_t used = 0;
  bool failed = false;
};

// One render: the output, the reader's copy of the page and the draw lists.
struct PageRender {
  std::uint8_t* raster = nullptr;  // null: PostScript
  bool colour = true;
  std::uint8_t* output_row = nullptr;
  int rows_out = 0;
  PageFile page;
  bool spectral = false;
  std::array<DrawList, kDrawLists> lists;
  bool row_has_lines = false;  // a line or marker may have set the line mark in this row
  std::vector<CachedGraphic> graphics;         // every graphic file read so far
  std::array<ReadStream, kPrinterFonts> fonts;  // empty streams for fonts not found
  PostScriptOutput ps;
};

// Takes the next record of a list to build; null when the list is full (it was
// counted for fewer records, or could not be allocated).
DrawRecord* add_draw_record(DrawList& list);
