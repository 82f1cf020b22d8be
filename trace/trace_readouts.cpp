/*
 * Formats numbers into three-character texts and paints them, with over and under marks, into the
 * back buffer. The value readouts compare with the caller's last value, store the new one, then
 * clear, draw and present their box. To force a redraw, the caller must set that last value to
 * something the next value cannot equal. The cc indicators keep no such memory and are drawn on
 * every call.
 */
#include "trace/trace_readouts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "kit/buttons.h"
#include "kit/display.h"
#include "kit/draw.h"

namespace {

constexpr std::array<const char*, 11> kGainSuffix = {"d50", "d75", "1", "1d5", "2", "3",
                                                     "4",   "6",   "8", "12",  "16"};

constexpr host::Colour kReadoutInk = host::rgb(36, 67, 74);

// Helpers that take logical points convert them here; present_rect needs device pixels, so its
// arguments are converted by hand.
int dx(int x) { return x * scale_x; }
int dy(int y) { return static_cast<int>(y * scale_y); }

// Text at a logical point in a numbered font.
void readout_text(int font_number, int x, int y, const char* text, HAlign h = HAlign::Left) {
  host::Font* f = font(font_number);
  if (!back_buffer_dc || !f) return;
  draw_font_text(*back_buffer_dc, *f, dx(x), dy(y), text, kReadoutInk, h, VAlign::Top);
}

// A 48 x 14 box of three characters.
void small_box(int x, int y, const char* text) {
  fill_rect_colour(x, y, x + 48, y + 14, kColourBackground);
  readout_text(kFontCell, x + 24, y, text, HAlign::Centre);
  present_rect(dx(x), dy(y), dx(x + 48), dy(y + 14));
}

}  // namespace

std::string gain_scale_bitmap(int gain) {
  const char* suffix = gain >= 0 && gain <= 10 ? kGainSuffix[static_cast<std::size_t>(gain)] : kGainSuffix[0];
  return std::string("glbl_scale_") + suffix;
}

void draw_gain_scale(int gain, int, int x, int y) { DrawBitmap(gain_scale_bitmap(gain), x, y, x + 34, y + 25); }

void format_three_digits(char (&buffer)[4], int value) {
  // Without the clamp, 1234 would be cut to "123" by the four-byte buffer.
  std::snprintf(buffer, sizeof buffer, "%3d", std::clamp(value, 0, 999));
}

void draw_pressure_readout(const char* text, int value, int& last_value, int limit, int x, int y, int unit_flag) {
  if (x == 0 && y == 0) {
    x = 442;
    y = 117;
  }
  // Text leaves last_value alone, so afterwards the same number is not drawn again unless the
  // caller changes last_value.
  if (text && *text) {
    fill_rect_colour(x, y, x + 87, y + 32, kColourBackground);
    if (unit_flag) fill_rect_colour(x + 67, y + 20, x + 107, y + 33, kColourBackground);
    readout_text(std::strlen(text) > 3 ? kFontBoldMedium : kFontBoldLarge, x - 2, y - 9, text);
    present_rect(dx(x - 2), dy(y - 9), dx(x + 108), dy(y + 34));
    return;
  }
  if (value == last_value) return;
  last_value = value;
  // This also wipes the unit bitmap's area, which is why the unit is drawn again below.
  fill_rect_colour(x - 3, y, x + 174, y + 32, kColourBackground);
  if (value > limit) {
    DrawBitmap("glbl_ind_ovr", x - 3, y + 4, x + 62, y + 32);
  } else {
    char digits[4];
    format_three_digits(digits, value);
    readout_text(kFontBoldLarge, x - 2, y - 9, digits);
  }
  if (unit_flag) DrawBitmap("glbl_ind_mmhg", x + 67, y + 20, x + 107, y + 33);
  present_rect(dx(x - 3), dy(y - 9), dx(x + 174), dy(y + 34));
}

void scaled_readout_digits(int value, char (&digits)[4]) {
  value = std::min(value, 2692);
  const int product = value * 1000;
  int scaled = product / 2692;
  // Rounds half up: 1000 leaves remainder 1268 and stays 371, while 2691 rounds to 1000 and is
  // held at 999.
  if (product % 2692 > 1345) ++scaled;
  format_three_digits(digits, std::min(scaled, 999));
}

void draw_scaled_readout(int value, int& last_value, int x, int y) {
  // Clipping before the comparison keeps changes above 2692 from causing redraws.
  value = std::min(value, 2692);
  if (value == last_value) return;
  last_value = value;
  char digits[4];
  scaled_readout_digits(value, digits);
  small_box(x, y, digits);
}

void draw_alignment_readout(int value, int high, int low, int& last_value, int& last_flag, int limit, int x, int y) {
  // An unchanged value also skips the second line, so new high or low bounds show only once the
  // value changes.
  if (value == last_value) return;
  last_value = value;
  char digits[4];
  if (value > limit)
    std::snprintf(digits, sizeof digits, "OVR");
  else
    format_three_digits(digits, value);
  small_box(x, y, digits);
  // limit governs the number and high the mark: value 80 with limit 99, high 60 and low 40 shows "
  // 80" over "OVR".
  const int flag = value > high ? 'O' : value < low ? 'U' : ' ';
  if (flag == last_flag) return;
  last_flag = flag;
  small_box(x, y + 16, flag == 'O' ? "OVR" : flag == 'U' ? "UND" : "");
}

void draw_cc_indicator(int side, int on) {
  const int left = side == 1 ? 213 : 540;
  const int top = 212, right = left + 22, bottom = 238;
  if (on)
    DrawBitmap("dpv_ind_cc", left, top, right, bottom);
  else
    fill_rect_colour(left, top, right + 1, bottom + 1, kColourBackground);
}

int cc_margin(int smaller) {
  const int product = smaller * 15;
  // For 50 the product is 750, so 7 with remainder 50 becomes 8.
  return product / 100 + (product % 100 >= 50 ? 1 : 0);
}

void update_cc_indicators(int right_value, int left_value) {
  // Right 50 and left 60 differ by 10, above the margin of 8, so side 2 lights; left 58 would not.
  // Equal values take the other branch and switch both off.
  if (left_value > right_value) {
    draw_cc_indicator(1, 0);
    draw_cc_indicator(2, left_value - right_value > cc_margin(right_value));
  } else {
    draw_cc_indicator(2, 0);
    draw_cc_indicator(1, right_value - left_value > cc_margin(left_value));
  }
}
