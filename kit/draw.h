// The drawing vocabulary of the screens: a colour-indexed 640 x 480 screen with a
// fill, text and line colour, bars, lines, a circle, text, the title and status
// lines and the fixed-cell text consoles, all on the back buffer in logical
// coordinates scaled to device pixels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fonts.h"
#include "platform/surface.h"

extern int fill_colour;
extern int text_colour;
extern int line_colour;
extern int char_height;
extern int text_align;  // horizontal 0 left or 6 centre, plus vertical 0 top or 24
struct TextPos {
  std::int16_t x = 0;
  std::int16_t y = 0;
};
extern TextPos text_pos;

inline constexpr int kAlignLeft = 0;
inline constexpr int kAlignCentre = 6;
inline constexpr int kAlignTop = 0;
inline constexpr int kAlignMiddle = 24;  // centred on y for out_text_xy, baseline for the title text
inline constexpr int kColourBackground = 16;  // fills tile the background
inline constexpr int kColourNone = 17;        // fills paint nothing

void palette_rgb(int index, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b);
host::Colour palette_colour(int index);

void fill_rect_colour(int left, int top, int right, int bottom, int colour);
void fill_rect(int left, int top, int right, int bottom);
void draw_line(int x1, int y1, int x2, int y2);
void draw_rectangle(int left, int top, int right, int bottom);
void draw_circle(int x, int y, int radius);
void set_colors(std::uint16_t packed);
void set_text_style(int font, int direction, int size);
void set_text_justify(int horizontal, int vertical);
void out_text_xy(int x, int y, std::string_view text);
void draw_text(std::string_view text, int y, int x, int height, int colour);
void draw_title_text(int device_x, int device_y, std::string_view text);
void draw_status_text(std::string_view text);
void draw_probe_indicator_at(int probe, int x, int y);
void draw_probe_indicator(int probe);
void put_text_segment(std::string_view text, std::uint16_t segment, int column);
void put_text(std::string_view text, int y, int column, int background, int foreground);
void draw_big_number(std::string_view text, int y, int x);
void clear_screen();

// 80-column console.
void put_console_char(int row, int column, char c, int background, int foreground);
void draw_console_cursor(int row, int column, int colour);
void clear_console_line(int row, int column);
// Big-text console.
void put_big_text(std::string_view text, int row, int column);
// Two-half console.
void put_big_text_wrapped(std::string_view text, int row, int column);
void draw_big_cursor_cell(int row, int column, char c, int background, int foreground);
void draw_big_cursor(int row, int column, int colour);
void clear_big_text_rest(int row, int column);

void draw_splash();
// Half the width and height, each pixel the average of its block.
host::Surface halve_bitmap(const host::Surface& source);
// Characters 24, 25, 26, 27 as the symbol font's arrows 225, 226, 224, 223; the
// caller's text is never changed. 1 when any was replaced.
int map_arrow_glyphs(std::string_view text, std::string& mapped);

// Text in a font at device coordinates with the system's alignment rules.
enum class HAlign { Left, Centre };
enum class VAlign { Top, Baseline, Bottom };
void draw_font_text(host::Surface& s, const host::Font& f, int x, int y, std::string_view text, host::Colour c,
                    HAlign h = HAlign::Left, VAlign v = VAlign::Top);
