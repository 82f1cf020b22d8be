// Printer fonts, text records and the header block of every page.
#include <algorithm>
#include <cstring>

#include "pages/raster/page_raster.h"
#include "pages/raster/render_hooks.h"
#include "pages/render/graphic_files.h"
#include "pages/render/gph.h"
#include "pages/render/postscript.h"
#include "pages/render/printer_fonts.h"
#include "pages/render/read_stream.h"

namespace {

constexpr int kCellWidths[] = {30, 25, 18, 18};
constexpr int kRowOffsetEnd = kGlyphRows * kGlyphRowBytes;             // 200
constexpr int kUnderlineOffset = kUnderlineRow * kGlyphRowBytes;       // 180

// The header block: the logo's box at the top right, the patient lines at the left.
constexpr int kLogoLeft = 2100, kLogoWidth = 300, kLogoHeight = 200;
// Each label is 11 characters in 30-pixel cells, so the values start at 11 * 30 = 330.
constexpr int kHeaderValueX = 330, kHeaderRightX = 1230;
// 28 is size 0 and colour number 7, with neither bold nor underline.
constexpr std::uint8_t kHeaderStyle = 28;

std::string_view field(const char* text, std::size_t size) { return {text, strnlen(text, size)}; }

// On the raster, paints one glyph row of the whole text per call, moving row_offset on by 4 until
// it reaches 200 after 50 rows. Only set bits are written, so what was painted earlier shows
// through the gaps. The colour starts again from the style on each row, and codes 1 to 7 change it
// for the characters that follow without taking up a cell.
void text_row(DrawRecord& record, PageRender& render, int row) {
  auto& t = std::get<TextDraw>(record.payload);
  if (!render.raster) {
    // The PostScript form writes a text whole to its text layer as it starts.
    write_ps_text(render, t, row);
    record.state = kDrawFinished;
    return;
  }
  if (!t.font || t.font->length == 0) {
    record.state = kDrawFinished;  // its font was found nowhere
    return;
  }
  {
    // A copy, so that seeking here does not move the font stream that other records share.
    ReadStream font = *t.font;
    std::uint8_t colour = page_colour_map[static_cast<std::size_t>(style_colour_number(t.style))];
    const bool underline = (t.style & kStyleUnderline) && t.row_offset == kUnderlineOffset;
    int x = t.x;
    for (const char ch : t.text) {
      const auto b = static_cast<std::uint8_t>(ch);
      if (b >= 1 && b <= 7) {
        colour = page_colour_map[b];
        continue;
      }
      // A character the font does not reach keeps its cell empty.
      std::uint8_t glyph[kGlyphRowBytes] = {};
      bool drawn = false;
      if (b >= kGlyphFirstCode) {
        // 'A' (65) at row offset 12 is read from (65 - 32) * 256 + 12 = 8460.
        seek_stream(font, static_cast<std::uint32_t>((b - kGlyphFirstCode) * kGlyphSlotBytes + t.row_offset));
        drawn = read_stream(glyph, kGlyphRowBytes, 1, font) == 1;
      }
      // On the underline row a character the font reaches gets its whole cell filled, spaces
      // included; one it does not reach stays empty there too.
      const std::uint32_t bits = !drawn     ? 0u
                                 : underline ? 0xFFFFFFFFu
                                             : std::uint32_t {glyph[0]} << 24 | std::uint32_t {glyph[1]} << 16 |
                                                   std::uint32_t {glyph[2]} << 8 | glyph[3];
      for (int i = 0; i < t.cell_width; ++i) {
        // Bits left of the page are skipped but still move x on, so a text starting at a negative
        // x is clipped.
        if ((bits << i) & 0x80000000u && x >= 0) page_row_buffer[static_cast<std::size_t>(x)] = colour;
        // The last column takes the rest of the row.
        if (x < kRasterWidth - 1) ++x;
      }
    }
  }
  t.row_offset += kGlyphRowBytes;
  if (t.row_offset >= kRowOffsetEnd) record.state = kDrawFinished;
}

void add_logo_record(PageRender& render) {
  DrawRecord* logo = add_draw_record(render.lists[kGraphicList]);
  if (!logo) return;
  *logo = DrawRecord {};
  ReadStream stream;
  int width = 0, height = 0;
  if (!open_graphic_file(render, stream, "hdrlogo.gph") || !gph_size(stream, width, height)) return;
  // A larger logo is cropped at the right and bottom, not scaled; a smaller one is centred, so 200
  // x 100 lands at x 2150, y 50.
  width = std::min(width, kLogoWidth);
  height = std::min(height, kLogoHeight);
  GphPlacement at;
  at.x = kLogoLeft + (kLogoWidth - width) / 2;
  at.y = (kLogoHeight - height) / 2;
  at.columns = width;
  at.rows = height;
  setup_gph_record(*logo, stream, at);
}

struct HeaderLine {
  const char* label;  // null: none
  int x, row;
  std::string_view text;
};

// The texts are views into h, so the header must outlive the returned lines. Empty fields keep
// their entries, and the callers pass over them.
std::array<HeaderLine, 8> header_lines(const PageHeader& h) {
  return {{
      {"     Name: ", 0, 0, field(h.name, sizeof h.name)},
      {"     ID #: ", 0, 50, field(h.id, sizeof h.id)},
      {"Exam Date: ", 0, 100, field(h.exam_date, sizeof h.exam_date)},
      {nullptr, 0, 150, field(h.left_line4, sizeof h.left_line4)},
      {nullptr, kHeaderRightX, 0, field(h.right_line1, sizeof h.right_line1)},
      {nullptr, kHeaderRightX, 50, field(h.right_line2, sizeof h.right_line2)},
      {nullptr, kHeaderRightX, 100, field(h.right_line3, sizeof h.right_line3)},
      {nullptr, kHeaderRightX, 150, field(h.right_line4, sizeof h.right_line4)},
  }};
}

}  // namespace

int text_cell_width(std::uint8_t style) { return kCellWidths[style & kStyleSize]; }

// Sizes 2 and 3 share a font, and bold follows normal within a size: style 0x21 is size 1 in bold,
// 1 * 2 + 1 = 3.
int printer_font_of(std::uint8_t style) {
  const int size = std::min(style & kStyleSize, 2);
  return size * 2 + ((style & kStyleBold) ? 1 : 0);
}

// A font that cannot be found leaves an empty stream, which makes text_row finish its texts
// without painting.
void load_printer_fonts(PageRender& render) {
  for (int i = 0; i < kPrinterFonts; ++i)
    open_graphic_file(render, render.fonts[static_cast<std::size_t>(i)], kPrinterFontNames[static_cast<std::size_t>(i)]);
}

void close_printer_fonts(PageRender& render) {
  for (int i = kPrinterFonts; i-- > 0;) render.fonts[static_cast<std::size_t>(i)] = {};
}

// Must follow the same rules as add_header_records: nothing for an empty field, two for a labelled
// one, one otherwise. The logo is left out, as it goes to the graphic list.
int count_header_texts(const PageHeader& h) {
  int n = 0;
  for (const HeaderLine& line : header_lines(h))
    if (!line.text.empty()) n += line.label ? 2 : 1;
  return n;
}

void add_header_records(PageRender& render) {
  add_logo_record(render);
  const PageHeader& h = render.page.header;
  const auto add = [&render](int x, int row, std::string_view text) {
    if (DrawRecord* t = add_draw_record(render.lists[kTextList])) add_text_record(render, *t, x, row, kHeaderStyle, text);
  };
  for (const HeaderLine& line : header_lines(h)) {
    if (line.text.empty()) continue;
    if (line.label) {
      add(line.x, line.row, line.label);
      add(kHeaderValueX, line.row, line.text);
    } else {
      add(line.x, line.row, line.text);
    }
  }
}

void add_text_record(PageRender& render, DrawRecord& record, int x, int y, std::uint8_t style, std::string_view text) {
  TextDraw t;
  t.x = x;
  t.style = style;
  t.text = text;
  t.cell_width = text_cell_width(style);
  // Held by address, so the font may be loaded after the record is set up, but the render must not
  // move while the record is in use.
  t.font = &render.fonts[static_cast<std::size_t>(printer_font_of(style))];
  record.start_row = static_cast<std::int16_t>(y);
  record.state = kDrawWaiting;
  record.painter = text_row;
  record.payload = t;
}

void add_graphic_record(PageRender& render, DrawRecord& record, const PageGraphicItem& item) {
  record = DrawRecord {};
  record.start_row = item.y;
  // One byte longer than the field and zeroed, so that a name filling the whole field still ends
  // in a null.
  char name[sizeof item.name + 1] = {};
  std::memcpy(name, item.name, sizeof item.name);
  ReadStream stream;
  if (!open_graphic_file(render, stream, name)) return;
  GphPlacement at;
  at.x = item.x;
  at.y = item.y;
  at.source_x = item.source_x;
  at.source_y = item.source_y;
  at.columns = item.source_w;
  at.rows = item.source_h;
  at.mirror = item.mirror;
  at.mirror_gap = item.mirror_gap;
  setup_gph_record(record, stream, at);
}
