/*
 * Draws shapes, text and consoles into the back buffer. Most routines take logical 640x480
 * coordinates and convert them with dx and dy, while draw_font_text and draw_title_text work in
 * device pixels. Colours, alignment and character height are shared globals that stay set until
 * changed, so results depend on earlier calls such as set_colors. Most filling goes through
 * fill_rect_colour, which also invalidates the area; some routines then present it at once, and
 * the big-text ones mark the whole window dirty instead.
 */
#include "kit/draw.h"

#include <algorithm>

#include "platform/window.h"
#include "kit/buttons.h"
#include "kit/display.h"
#include "kit/resources.h"

int fill_colour = 0;
int text_colour = 0;
int line_colour = 0;
int char_height = 16;
int text_align = 0;
TextPos text_pos;

namespace {

int dx(int x) { return x * scale_x; }
int dy(int y) { return static_cast<int>(y * scale_y); }

void invalidate_device(int l, int t, int r, int b) { host::invalidate({l, t, r, b}); }

// Draws one character of a cell console in `font_number`, or its arrow in the
// matching symbol font when the font lacks arrow glyphs.
void draw_cell_char(int x, int y, char c, host::Colour colour, int font_number, int arrow_font) {
  // x and y are already device pixels. Nothing is invalidated here, so that is left to the caller.
  host::Font* f = font(font_number);
  if (!back_buffer_dc || !f) return;
  const auto u = static_cast<unsigned char>(c);
  if (u >= 24 && u <= 27 && !font_has_arrows[static_cast<std::size_t>(font_number)]) {
    std::string mapped;
    map_arrow_glyphs(std::string_view(&c, 1), mapped);
    if (host::Font* a = font(arrow_font)) a->draw(*back_buffer_dc, x, y, mapped, colour);
    return;
  }
  f->draw(*back_buffer_dc, x, y, std::string_view(&c, 1), colour);
}

}  // namespace

void palette_rgb(int index, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
  const host::Colour c = palette_colour(index);
  r = static_cast<std::uint8_t>(host::red_of(c));
  g = static_cast<std::uint8_t>(host::green_of(c));
  b = static_cast<std::uint8_t>(host::blue_of(c));
}

host::Colour palette_colour(int index) {
  switch (index) {
    case 0:
    case 6: return host::rgb(0, 0, 0);
    case 2: return host::rgb(0, 255, 0);
    case 3:
    case 12: return host::rgb(0, 128, 128);
    case 4: return host::rgb(128, 0, 0);
    case 8:
    case 16: return host::rgb(255, 255, 255);
    case 9: return host::rgb(255, 0, 0);
    case 13: return host::rgb(255, 0, 255);
    // Any index without a case, negative ones included, gives dark grey.
    default: return host::rgb(77, 77, 77);
  }
}

// right and bottom are exclusive here, while fill_rect includes them and adds 1. Each edge is
// scaled by itself rather than as a width, so rectangles that share an edge still meet when
// scale_y is not whole.
void fill_rect_colour(int left, int top, int right, int bottom, int colour) {
  if (colour == kColourNone || !back_buffer_dc) return;
  const host::Rect r {dx(left), dy(top), dx(right), dy(bottom)};
  if (colour == kColourBackground && background_dc && tile_width > 0 && tile_height > 0) {
    // Tiles are laid from the device origin, so the background shows through
    // exactly as if it had been drawn over the whole surface.
    const host::Rect clip = host::intersect(r, back_buffer_dc->bounds());
    // Rounds down to the tile boundary at or before the clip. With tiles 64 high and a clip
    // starting at 100, ty starts at 64 and the first copy takes the tile from its row 36.
    for (int ty = (clip.top / tile_height) * tile_height; ty < clip.bottom; ty += tile_height) {
      for (int tx = (clip.left / tile_width) * tile_width; tx < clip.right; tx += tile_width) {
        const host::Rect tile {tx, ty, tx + tile_width, ty + tile_height};
        const host::Rect part = host::intersect(tile, clip);
        if (part.empty()) continue;
        back_buffer_dc->blit(*background_dc, {part.left - tx, part.top - ty, part.right - tx, part.bottom - ty},
                             part.left, part.top);
      }
    }
  } else {
    back_buffer_dc->fill(r, palette_colour(colour));
  }
  invalidate_device(r.left, r.top, r.right, r.bottom);
}

void fill_rect(int left, int top, int right, int bottom) {
  fill_rect_colour(left, top, right + 1, bottom + 1, fill_colour);
}

void draw_line(int x1, int y1, int x2, int y2) {
  // The ends are sorted before 1 is added, so the extra pixel falls beyond the far end. A line
  // from (10, 20) to (10, 5) fills 10 to 11 by 5 to 21. Ends that differ in both directions fill
  // the whole box between them.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x2 += 1;
  y2 += 1;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, 640);
  y2 = std::min(y2, 480);
  fill_rect_colour(x1, y1, x2, y2, line_colour);
}

void draw_rectangle(int left, int top, int right, int bottom) {
  draw_line(left, top, left, bottom);
  draw_line(left, bottom, right, bottom);
  draw_line(right, top, right, bottom);
  draw_line(left, top, right, top);
}

void draw_circle(int x, int y, int radius) {
  if (!back_buffer_dc) return;
  const int cx = dx(x);
  const int cy = dy(y);
  // The radius uses scale_x in both directions, so the circle stays round when scale_y differs.
  const int r = radius * scale_x;
  const host::Rect box {cx - r, cy - r, cx + r, cy + r};
  back_buffer_dc->ellipse_outline(box, palette_colour(line_colour));
  invalidate_device(box.left, box.top, box.right + 1, box.bottom + 1);
}

void set_colors(std::uint16_t packed) {
  // The low byte is the fill colour and the high byte the text colour.
  fill_colour = packed & 0xFF;
  text_colour = packed >> 8;
}

void set_text_style(int font_number, int direction, int size) {
  // For font 3 or direction 4 the height can only be 8 or 16; otherwise it is size * 8.
  if ((font_number == 3 || direction == 4) && size != 2) size = 1;
  char_height = size * 8;
}

void set_text_justify(int horizontal, int vertical) {
  // Only 5 means left and only 6 means top; every other value centres. draw_title_text reads the
  // same flags, but takes the middle flag as baseline.
  const int h = horizontal == 5 ? kAlignLeft : kAlignCentre;
  const int v = vertical == 6 ? kAlignTop : kAlignMiddle;
  text_align = h | v;
}

void out_text_xy(int x, int y, std::string_view text) {
  // Centring assumes cells as wide as they are high. Five characters at height 16 move 40 to the
  // left. The colour used is line_colour, not text_colour.
  if (text_align & kAlignCentre) x -= static_cast<int>(text.size()) * char_height / 2;
  if (text_align & kAlignMiddle) y -= char_height / 2;
  draw_text(text, y, x, char_height, line_colour);
}

void draw_text(std::string_view text, int y, int x, int height, int colour) {
  if (!back_buffer_dc) return;
  text = text.substr(0, 255);
  const int px = dx(x);
  const int py = dy(y);
  host::Font* f = nullptr;
  std::string mapped(text);
  if (height == 16) {
    f = font(kFontLucida);
    // If the text holds an arrow code that the font lacks, the whole string is drawn in the symbol
    // font, not just the arrow.
    if (!font_has_arrows[kFontLucida] && map_arrow_glyphs(text, mapped)) f = font(kFontLucidaArrows);
  } else {
    f = font(kFontSmall);
  }
  if (!f) return;
  f->draw(*back_buffer_dc, px, py, mapped, palette_colour(colour));
  // Reckons each character as wide as the height: 10 characters of height 16 at scale_x 2
  // invalidate 320 pixels.
  invalidate_device(px, py, px + static_cast<int>(text.size()) * height * scale_x, py + static_cast<int>(height * scale_y));
}

void draw_font_text(host::Surface& s, const host::Font& f, int x, int y, std::string_view text, host::Colour c,
                    HAlign h, VAlign v) {
  // Moves the anchor to the top left corner that the font draws from. The sizes come from the font
  // itself, so x and y must be device pixels.
  if (h == HAlign::Centre) x -= f.text_width(text) / 2;
  if (v == VAlign::Baseline) y -= f.metrics().ascent;
  if (v == VAlign::Bottom) y -= f.metrics().height;
  f.draw(s, x, y, text, c);
}

void draw_title_text(int x, int y, std::string_view text) {
  host::Font* f = font(kFontTitle);
  if (!back_buffer_dc || !f) return;
  const bool centre = (text_align & kAlignCentre) != 0;
  const bool baseline = (text_align & kAlignMiddle) != 0;
  draw_font_text(*back_buffer_dc, *f, x, y, text, host::rgb(255, 255, 255), centre ? HAlign::Centre : HAlign::Left,
                 baseline ? VAlign::Baseline : VAlign::Top);
  const int len = static_cast<int>(text.size());
  // The area is estimated at 16 pixels a character instead of measured. Six characters centred at
  // 200 invalidate 152 to 296.
  invalidate_device(centre ? x - (len / 2) * 16 : x, baseline ? y - 17 : y, x + 16 * len, y + 22);
}

void draw_status_text(std::string_view text) {
  // From x 20, where the text starts: a line drawn over another leaves no stripe.
  fill_rect_colour(20, 2, 424, 24, fill_colour);
  host::Font* f = font(kFontTitle);
  if (!back_buffer_dc || !f) return;
  draw_font_text(*back_buffer_dc, *f, 20, 24, text, host::rgb(255, 255, 255), HAlign::Left, VAlign::Bottom);
  present_rect(20, 2, 424, 24);
}

void draw_probe_indicator_at(int probe, int x, int y) {
  // The pair 0, 0 selects the usual place, so an indicator cannot be put in the top left corner
  // itself.
  if (x == 0 && y == 0) {
    x = 439;
    y = 77;
  }
  const char* suffix = probe == 5 ? "ppgr" : probe == 6 ? "ppgl" : probe == 15 ? "dop8" : "dop5";
  DrawBitmap(std::string("sdp_ind_") + suffix, x, y, x + 106, y + 26);
}

void draw_probe_indicator(int probe) { draw_probe_indicator_at(probe, 439, 77); }

void put_text_segment(std::string_view text, std::uint16_t segment, int column) {
  if (text.empty() || !back_buffer_dc) return;
  const int x = column * 8;
  // A segment step is 16 bytes and a row of 640 one-bit pixels is 80 bytes, so five steps make one
  // row: 0xA064 is 100 steps on, which gives y 20. A column is one byte, or 8 pixels.
  const int y = (segment - 0xA000) / 5;
  const int len = static_cast<int>(text.size());
  fill_rect_colour(x, y, x + 16 * len, y + 16, fill_colour);
  draw_text(text, y, x, 16, text_colour);
  present_rect(dx(x), dy(y), dx(x + 16 * len), dy(y + 16));
}

void put_text(std::string_view text, int y, int column, int background, int foreground) {
  if (text.empty() || !back_buffer_dc) return;
  const int x = column * 8;
  // With kColourNone as background the fill is skipped and the characters go over what is already
  // there.
  fill_rect_colour(x, y, x + 8 * static_cast<int>(text.size()), y + 14, background);
  for (std::size_t i = 0; i < text.size(); ++i)
    draw_cell_char(dx(x + 8 * static_cast<int>(i)), dy(y), text[i], palette_colour(foreground), kFontCell,
                   kFontCellArrows);
}

void draw_big_number(std::string_view text, int y, int x) {
  // Clears the full field first, so a shorter number leaves no digits of a longer one. Only five
  // characters are drawn, to match the 248 pixels of width.
  fill_rect_colour(x, y, x + 248, y + 64, fill_colour);
  host::Font* f = font(kFontBigNumber);
  if (!back_buffer_dc || !f) return;
  f->draw(*back_buffer_dc, dx(x), dy(y - 2), text.substr(0, 5), palette_colour(text_colour));
  present_rect(dx(x), dy(y), dx(x + 248), dy(y + 64));
}

void clear_screen() { fill_rect_colour(0, 0, 640, 480, fill_colour); }

// 80-column console ------------------------------------------------------------

void put_console_char(int row, int column, char c, int background, int foreground) {
  const int y = 19 * row + 1;
  // Column 80 is the position after a full row. It redraws the cell of column 79 and paints over
  // the edge mark that draw_console_cursor leaves there.
  if (column >= 80) {
    fill_rect_colour(639, y - 1, 640, y + 17, background);
    column = 79;
  }
  put_text(std::string_view(&c, 1), y + 1, column, background, foreground);
  fill_rect_colour(8 * column, y, 8 * column + 8, y + 1, background);
  fill_rect_colour(8 * column, y + 15, 8 * column + 8, y + 17, background);
}

void draw_console_cursor(int row, int column, int colour) {
  const int y = 19 * row + 1;
  const int c = std::min(column, 79);
  fill_rect_colour(8 * c, y + 15, 8 * c + 8, y + 17, colour);
  if (column >= 80) {
    fill_rect_colour(8 * c, y, 8 * c + 8, y + 1, colour);
    fill_rect_colour(639, y - 1, 640, y + 17, colour);
  }
}

void clear_console_line(int row, int column) {
  fill_rect_colour(8 * column, 19 * row, 640, 19 * row + 19, fill_colour);
}

// Big-text consoles ------------------------------------------------------------

namespace {

void draw_big_chars(std::string_view text, int x, int y, int colour) {
  for (std::size_t i = 0; i < text.size(); ++i)
    draw_cell_char(dx(x + 16 * static_cast<int>(i)), dy(y), text[i], palette_colour(colour), kFontBigText,
                   kFontLucidaArrows);
}

}  // namespace

void put_big_text(std::string_view text, int row, int column) {
  if (text.empty() || !back_buffer_dc) return;
  // Rows repeat every 8, so row 9 is drawn in the place of row 1, at y 102.
  const int y = 60 * (row % 8) + 42;
  const int x = 16 * column;
  fill_rect_colour(x, y, x + 16 * static_cast<int>(text.size()), y + 32, fill_colour);
  draw_big_chars(text, x, y, text_colour);
  mark_dirty(kDirtyWindow);
}

void put_big_text_wrapped(std::string_view text, int row, int column) {
  if (text.empty() || !back_buffer_dc) return;
  const int r = row % 8;
  std::string_view first = text, second;
  // An 80-column row is shown as two halves of 40 columns, one under the other. Ten characters at
  // column 35 split into five at x 560 in the upper half and five at x 0 in the lower.
  if (column < 40 && column + static_cast<int>(text.size()) > 40) {
    first = text.substr(0, static_cast<std::size_t>(40 - column));
    second = text.substr(first.size());
  }
  if (column < 40) {
    const int x = 16 * column;
    const int y = 69 * r + 29;
    fill_rect_colour(x, y, x + 16 * static_cast<int>(first.size()), 69 * r + 61, fill_colour);
    draw_big_chars(first, x, y, text_colour);
    if (!second.empty()) {
      const int y2 = 69 * r + 60;
      fill_rect_colour(0, y2, 16 * static_cast<int>(second.size()), y2 + 32, fill_colour);
      draw_big_chars(second, 0, y2, text_colour);
    }
  } else {
    // Text that starts in the second half is not split. Column 45 gives x 80.
    const int x = 16 * column - 640;
    const int y2 = 69 * r + 60;
    fill_rect_colour(x, y2, x + 16 * static_cast<int>(text.size()), y2 + 32, fill_colour);
    draw_big_chars(text, x, y2, text_colour);
  }
  mark_dirty(kDirtyWindow);
}

namespace {

// Top of the cursor cell of a two-half console position, and its x.
void big_cell(int row, int column, int& x, int& y) {
  const int r = row % 8;
  // Columns past the end share the cell of column 79. The cell starts one line above the text: row
  // 1, column 45 gives x 80 and y 128, where put_big_text_wrapped puts its text at 129.
  const int c = std::min(column, 79);
  if (c < 40) {
    x = 16 * c;
    y = 69 * r + 28;
  } else {
    x = 16 * c - 640;
    y = 69 * r + 59;
  }
}

}  // namespace

void draw_big_cursor_cell(int row, int column, char c, int background, int foreground) {
  int x, y;
  big_cell(row, column, x, y);
  fill_rect_colour(x, y, x + 16, y + 1, background);
  fill_rect_colour(x, y + 29, x + 16, y + 31, background);
  // Past the last column the character of column 79 has to stay, so only the marks made by
  // draw_big_cursor are painted over.
  if (column >= 80) {
    fill_rect_colour(639, y - 1, 640, y + 29, background);
  } else {
    fill_rect_colour(x, y + 1, x + 16, y + 29, background);
    draw_big_chars(std::string_view(&c, 1), x, y + 1, foreground);
  }
  mark_dirty(kDirtyWindow);
}

void draw_big_cursor(int row, int column, int colour) {
  int x, y;
  big_cell(row, column, x, y);
  fill_rect_colour(x, y + 29, x + 16, y + 31, colour);
  if (column >= 80) {
    fill_rect_colour(x, y, x + 16, y + 1, colour);
    fill_rect_colour(639, y - 1, 640, y + 29, colour);
  }
  mark_dirty(kDirtyWindow);
}

void clear_big_text_rest(int row, int column) {
  const int r = row % 8;
  // From the upper half, the rest of that half and the whole lower half are cleared; from the
  // lower half, only what follows the column.
  if (column < 40) {
    fill_rect_colour(16 * column, 69 * r + 27, 640, 69 * r + 60, fill_colour);
    fill_rect_colour(0, 69 * r + 60, 640, 69 * r + 93, fill_colour);
  } else {
    fill_rect_colour(16 * column - 640, 69 * r + 58, 640, 69 * r + 91, fill_colour);
  }
  mark_dirty(kDirtyWindow);
}

// Splash -----------------------------------------------------------------------

host::Surface halve_bitmap(const host::Surface& src) {
  const int w = src.width();
  const int h = src.height();
  const int hw = w / 2;
  const int hh = h / 2;
  // A source less than 2 pixels wide or high has no half, and the result is an empty surface.
  if (hw == 0 || hh == 0) return {};
  host::Surface out(hw, hh);
  for (int i = 0; i < hh; ++i) {
    const int y0 = i * h / hh;
    const int y1 = (i + 1) * h / hh;
    for (int j = 0; j < hw; ++j) {
      // The block edges share out odd sizes without gaps. A width of 5 halves to 2, with blocks 0
      // to 2 and 2 to 5, so each block holds at least one pixel and n is never 0.
      const int x0 = j * w / hw;
      const int x1 = (j + 1) * w / hw;
      int r = 0, g = 0, b = 0, n = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) {
          const host::Colour c = src.pixel(x, y);
          r += host::red_of(c);
          g += host::green_of(c);
          b += host::blue_of(c);
        }
      out.set_pixel(j, i, host::rgb(r / n, g / n, b / n));
    }
  }
  return out;
}

void draw_splash() {
  // Sets fill colour 16 and text colour 7, which stay in force afterwards. The screen is cleared
  // even when the bitmap is missing.
  set_colors(0x0710);
  clear_screen();
  const host::Surface* splash = resource_bitmap(kResourceSplash);
  if (!splash || !back_buffer_dc) return;
  // The bitmap is used at full size for larger scales, so scale 1 needs it halved, and its 480
  // lines become 240.
  if (scale_x == 1) {
    const host::Surface half = halve_bitmap(*splash);
    back_buffer_dc->blit(half, {0, 0, surface_width, 240}, 0, 0);
    host::invalidate({0, 0, surface_width, 240});
  } else {
    back_buffer_dc->blit(*splash, {0, 0, splash->width(), 480}, 0, 0);
    host::invalidate({0, 0, splash->width(), 480});
  }
}

int map_arrow_glyphs(std::string_view text, std::string& mapped) {
  // mapped is filled even when nothing is replaced. Each code is swapped one for one, so the
  // length, and any width worked out from it, stays the same.
  mapped.assign(text);
  int replaced = 0;
  for (char& c : mapped) {
    switch (static_cast<unsigned char>(c)) {
      case 24: c = static_cast<char>(225); replaced = 1; break;
      case 25: c = static_cast<char>(226); replaced = 1; break;
      case 26: c = static_cast<char>(224); replaced = 1; break;
      case 27: c = static_cast<char>(223); replaced = 1; break;
      default: break;
    }
  }
  return replaced;
}
