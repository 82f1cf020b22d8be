// TrueType text with the metrics the program was written against: a font is made
// from a description (face, cell height, average width, weight, character set),
// its average width can be read back for the width-fit loop, and text is byte
// strings in the font's character set.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/surface.h"

namespace host {

enum FontCharset : int { kAnsiCharset = 0, kDefaultCharset = 1, kSymbolCharset = 2, kOemCharset = 255 };

struct FontDesc {
  std::string face;  // "Arial", "Arial Bold", "Lucida Console", a private face, or empty
  int height = 0;    // cell height in pixels (ascent + descent)
  int width = 0;     // average character width in pixels; 0 for the face's own
  int weight = 400;
  int charset = kDefaultCharset;
  bool fixed_pitch = false;
  bool antialias = true;
};

struct FontMetrics {
  int height = 0;
  int ascent = 0;
  int descent = 0;
  int avg_char_width = 0;
  int max_char_width = 0;
  int first_char = 0;  // lowest byte the font has a glyph for
};

class Font {
 public:
  // None when the face cannot be found or loaded.
  static std::unique_ptr<Font> create(const FontDesc& desc);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const FontDesc& desc() const { return desc_; }
  const FontMetrics& metrics() const { return metrics_; }
  bool has_glyph(std::uint8_t c) const;
  int char_width(std::uint8_t c) const;  // advance in pixels
  int text_width(std::string_view bytes) const;
  // Draws with the top left of the first character cell at (x, y), transparent;
  // returns the x after the text.
  int draw(Surface& s, int x, int y, std::string_view bytes, Colour c) const;

 private:
  struct Glyph;
  struct Impl;
  Font(FontDesc desc, std::unique_ptr<Impl> impl);
  const Glyph& glyph(std::uint8_t c) const;

  FontDesc desc_;
  FontMetrics metrics_;
  std::unique_ptr<Impl> impl_;
};

// Makes a font file available under a face name (the program's private font).
bool add_private_font(const std::string& face, const std::string& host_path);
void remove_private_font(const std::string& face);

// The Unicode character a byte stands for in a character set (code page 437 for
// OEM; bytes 223..226 are the left, right, up and down arrows in symbol fonts).
char32_t charset_to_unicode(int charset, std::uint8_t byte);

}  // namespace host
