/*
 * Leads the operator through eight targets, turns the raw readings into an offset and a scale per
 * axis, and draws the result for approval. Readings that give no usable fit, or a Retry, start the
 * whole round again with fresh targets. The record is changed only on Save, so an abort or a
 * closing program leaves the earlier calibration in place.
 */
#include "app/setup/touch_calibration.h"

#include <cstdlib>

#include "devices/touch_remote.h"
#include "kit/draw.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/tick_timers.h"
#include "platform/debug.h"

ButtonDef touch_target_buttons[] = {
    {1, 260, 190, 380, 290, BUTTON_LABEL("Abort"), 'a', kTouchAbort, kHardExit},
    {0, 0, 0, 0, 0, BUTTON_LABEL("Abort"), kKeyEsc, kTouchAbort, 0},
    BUTTON_TABLE_END,
};

ButtonDef touch_verify_buttons[] = {
    {1, 110, 140, 230, 340, BUTTON_LABEL("Save"), 's', kTouchSave, kHardAccept},
    {1, 260, 140, 380, 340, BUTTON_LABEL("Retry"), 'r', kTouchRetry, kHardBack},
    {1, 410, 140, 530, 340, BUTTON_LABEL("Abort"), 'a', kTouchAbort, kHardExit},
    {0, 0, 0, 0, 0, BUTTON_LABEL("Abort"), kKeyEsc, kTouchAbort, 0},
    BUTTON_TABLE_END,
};

namespace {

constexpr int kInk = 8, kPaper = 15;

// Drawing again in the paper colour erases the target, which is how a finished one is taken off
// the screen.
void draw_target(const TouchTarget& t, int colour) {
  const int saved = line_colour;
  line_colour = colour;
  draw_circle(t.x, t.y, 20);
  draw_circle(t.x, t.y, 1);
  line_colour = saved;
}

void draw_prompt() {
  fill_colour = kPaper;
  clear_screen();
  set_text_justify(5, 6);
  set_text_style(3, 4, 1);
  const int saved = line_colour;
  line_colour = kInk;
  out_text_xy(200, 400, "Touch the center of the circle");
  line_colour = saved;
}

// Waits for a touch of the target to end: the reading is that of the last
// complete packet before the pen lifted. False when Abort was chosen.
bool read_target(TouchTarget& t) {
  draw_target(t, kInk);
  draw_buttons(touch_target_buttons);
  // The pen has to be seen down first; otherwise the lifted pen at the start would count as a
  // finished touch and give a stale reading.
  bool touched = false;
  for (;;) {
    const std::int16_t code = wait_button(touch_target_buttons);
    if (!is_running() || code == kTouchAbort) {
      wait_release(touch_target_buttons);
      return false;
    }
    if (touch_decoder.pen) {
      touched = true;
    } else if (touched) {
      t.raw_x = touch_decoder.raw_x;
      t.raw_y = touch_decoder.raw_y;
      break;
    }
  }
  draw_target(t, kPaper);
  wait_release(touch_target_buttons);
  delay_100us(300);
  host::debug_printf("calibrate_touch - target %d,%d read raw %d,%d", t.x, t.y, t.raw_x, t.raw_y);
  return true;
}

void draw_verification(const std::array<TouchTarget, 8>& targets, const TouchFit& fit) {
  fill_colour = kPaper;
  clear_screen();
  draw_buttons(touch_verify_buttons);
  const int saved = line_colour;
  line_colour = kInk;
  for (const TouchTarget& t : targets) {
    draw_target(t, kInk);
    const auto [x, y] = touch_cross_point(t, fit);
    draw_line(x - 10, y, x + 10, y);
    draw_line(x, y - 10, x, y + 10);
  }
  line_colour = saved;
}

}  // namespace

// The order runs clockwise from the top left corner, and fit_touch_calibration relies on it:
// indexes 0, 7 and 6 are the left edge, and 2, 3 and 4 the right. A change here needs the same
// change there.
std::array<TouchTarget, 8> touch_targets_to_show() {
  return {{{20, 20, 0, 0},
           {320, 20, 0, 0},
           {619, 20, 0, 0},
           {619, 240, 0, 0},
           {619, 459, 0, 0},
           {320, 459, 0, 0},
           {20, 459, 0, 0},
           {20, 240, 0, 0}}};
}

std::optional<TouchFit> fit_touch_calibration(const std::array<TouchTarget, 8>& t) {
  // Three readings per edge are averaged to even out single touches. A corner counts for two
  // edges, its x for one and its y for the other.
  const std::int32_t left = (t[0].raw_x + t[7].raw_x + t[6].raw_x) / 3;
  const std::int32_t right = (t[2].raw_x + t[3].raw_x + t[4].raw_x) / 3;
  const std::int32_t top = (t[0].raw_y + t[1].raw_y + t[2].raw_y) / 3;
  const std::int32_t bottom = (t[6].raw_y + t[5].raw_y + t[4].raw_y) / 3;
  const std::int32_t dx = right - left, dy = bottom - top;
  if (dx == 0 || dy == 0) return std::nullopt;
  // A scale is logical pixels per raw unit times 10000, over a span of 600 across and 440 down.
  // Raw edges of 100 and 700 give 6000000 / 600 = 10000. An axis that runs backwards gives a
  // negative scale, which works as well.
  const std::int32_t x_scale = 6000000 / dx, y_scale = 4400000 / dy;
  // A scale beyond its 16-bit word would be saved wrapped and send every touch
  // elsewhere: such readings are taken again, as a zero scale is.
  if (x_scale == 0 || y_scale == 0 || std::abs(x_scale) > 32767 || std::abs(y_scale) > 32767) return std::nullopt;
  // The targets stand 20 pixels in from the screen edge, and 200000 / scale is that distance in
  // raw units. With a left edge of 100 and a scale of 10000 the offset is 100 - 20 = 80, the raw
  // reading of logical 0.
  return TouchFit{static_cast<std::int16_t>(left - 200000 / x_scale), static_cast<std::int16_t>(x_scale),
                  static_cast<std::int16_t>(top - 200000 / y_scale), static_cast<std::int16_t>(y_scale)};
}

// Multiplies before dividing, to keep the fraction of the scale: raw 700 with offset 80 and scale
// 10000 lands at 620, one pixel from the target at 619. For a fitted scale the product stays
// within 32 bits, at most 65535 * 32767.
std::array<int, 2> touch_cross_point(const TouchTarget& t, const TouchFit& fit) {
  return {static_cast<int>((std::int32_t{t.raw_x} - fit.x_offset) * fit.x_scale / 10000),
          static_cast<int>((std::int32_t{t.raw_y} - fit.y_offset) * fit.y_scale / 10000)};
}

std::int16_t calibrate_touch() {
  for (;;) {
    draw_prompt();
    std::array<TouchTarget, 8> targets = touch_targets_to_show();
    for (TouchTarget& t : targets)
      if (!read_target(t)) return 0;
    const std::optional<TouchFit> fit = fit_touch_calibration(targets);
    if (!fit) {
      host::debug_out("calibrate_touch - the readings give no fit: starting again");
      continue;
    }
    draw_verification(targets, *fit);
    // Other codes keep the crosses on screen. Retry leaves this inner loop, and the outer one then
    // asks for all eight targets again.
    for (;;) {
      const std::int16_t code = wait_button(touch_verify_buttons);
      if (!is_running()) return 0;
      if (code == kTouchSave) {
        setup->touch_calibration[0] = fit->x_offset;
        setup->touch_calibration[1] = fit->x_scale;
        setup->touch_calibration[2] = fit->y_offset;
        setup->touch_calibration[3] = fit->y_scale;
        setup->touch_calibration[4] = 3;
        save_setup();
        wait_release(touch_verify_buttons);
        return 0;
      }
      if (code == kTouchRetry || code == kTouchAbort) {
        wait_release(touch_verify_buttons);
        if (code == kTouchAbort) return 0;
        break;
      }
    }
  }
}

int run_calibrate_touch_program(int, char**) { return calibrate_touch(); }
