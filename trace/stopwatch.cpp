/*
 * Runs the one shared stopwatch: it counts seconds from the host's tick, beeps at alarms and
 * paints minutes and seconds as seven-segment digits. advance turns elapsed ticks into steps of
 * both the count and its separate decimal digits, flagging the digits it touches. op_update paints
 * while the stopwatch is visible, drawing the flagged digits into strip_dib and copying that part
 * through the back buffer. Callers reach the state through get_stopwatch, which advances first,
 * and change it through the ops table.
 */
#include "trace/stopwatch.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/window.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/kit_services.h"

namespace {

void op_show();
void op_hide();
void op_start();
void op_stop();
void op_count_up();
void op_count_down();
void op_update();
void op_set_alarm(int index, int second, int kind);
void op_clear_alarm(int index);
void op_set_value(int seconds);
void op_set_offset(int x);

constexpr StopwatchOps kOps = {op_show,   op_hide,         op_start,      op_stop,      op_count_up,  op_count_down,
                               op_update, op_set_alarm,    op_clear_alarm, op_set_value, op_set_offset};

// The table is there from the start, so a program that takes the stopwatch before
// anything reset it still finds its operations.
Stopwatch g_sw {.ops = kOps};
std::uint32_t g_last_tick = 0;  // tick of the last counted second
int g_beeps_pending = 0;
bool g_limit_reached = false;

// ---- The display ------------------------------------------------------------

// Seven-segment digits in the 1-bit bitmap. Slots from the left: minutes tens,
// minutes units (with the colon after the digit), seconds tens, seconds units; the
// widths are those by which the redraw area grows to the left at each scale.
constexpr int kSlotWidth[2][4] = {{25, 32, 24, 23}, {43, 64, 48, 51}};

struct Geometry {
  int s;            // scale 1 or 2
  int glyph_w, glyph_h, stroke;
  int glyph_top;    // bitmap row
  int area_height;  // device rows
};

Geometry geometry() {
  if (scale_x >= 2) return {2, 32, 60, 6, 2, 64};
  return {1, 15, 29, 3, 2, 32};
}

int slot_left(const Geometry& g, int slot) {
  int x = 0;
  for (int i = 0; i < slot; ++i) x += kSlotWidth[g.s - 1][i];
  return x;
}
int display_width(const Geometry& g) { return slot_left(g, 4); }

// Device x of the display's left edge (the minutes tens slot).
int display_left(const Geometry& g, int offset) {
  // 285 and 570 are the left edge of the seconds units slot at offset 0; taking off the three
  // slots before it gives 204 at scale 1 and 415 at scale 2.
  return g.s == 1 ? 285 + offset - 24 - 32 - 25 : 570 + 2 * offset - 48 - 64 - 43;
}
int display_top(int offset) {
  const int logical = 209 - offset / 2;
  return scale_x >= 2 ? static_cast<int>(logical * scale_y) : logical;
}

void fill_bits(int left, int top, int right, int bottom, int value) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) strip_dib->set_bit(x, y, value);
}

// Segments a..g as bits 0..6.
constexpr std::uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

int glyph_left(const Geometry& g, int slot) {
  const int w = kSlotWidth[g.s - 1][slot];
  if (slot == 1) return slot_left(g, slot) + 3 * g.s;  // the colon follows this digit
  return slot_left(g, slot) + (w - g.glyph_w) / 2;
}

void draw_glyph(const Geometry& g, int slot, int digit) {
  const int x0 = glyph_left(g, slot), y0 = g.glyph_top, w = g.glyph_w, h = g.glyph_h, t = g.stroke;
  const int mid = y0 + h / 2;
  // The bitmap still holds the previous digit, so its box is cleared before the lit segments go
  // in; the colon lies outside it.
  fill_bits(x0, y0, x0 + w, y0 + h, 0);
  const std::uint8_t on = kSegments[digit % 10];
  if (on & 0x01) fill_bits(x0 + 1, y0, x0 + w - 1, y0 + t, 1);                  // a
  if (on & 0x02) fill_bits(x0 + w - t, y0 + 1, x0 + w, mid, 1);                  // b
  if (on & 0x04) fill_bits(x0 + w - t, mid, x0 + w, y0 + h - 1, 1);              // c
  if (on & 0x08) fill_bits(x0 + 1, y0 + h - t, x0 + w - 1, y0 + h, 1);          // d
  if (on & 0x10) fill_bits(x0, mid, x0 + t, y0 + h - 1, 1);                      // e
  if (on & 0x20) fill_bits(x0, y0 + 1, x0 + t, mid, 1);                          // f
  if (on & 0x40) fill_bits(x0 + 1, mid - t / 2, x0 + w - 1, mid - t / 2 + t, 1);  // g
}

void draw_colon() {
  if (!strip_dib) return;
  const Geometry g = geometry();
  const int after = glyph_left(g, 1) + g.glyph_w;
  const int end = slot_left(g, 2);
  const int x = after + (end - after - g.stroke) / 2;
  const int y1 = g.glyph_top + g.glyph_h / 3 - g.stroke / 2;
  const int y2 = g.glyph_top + 2 * g.glyph_h / 3 - g.stroke / 2;
  fill_bits(x, y1, x + g.stroke, y1 + g.stroke, 1);
  fill_bits(x, y2, x + g.stroke, y2 + g.stroke, 1);
}

// How many digits, counted from the units, the change has reached.
int changed_run(const Stopwatch& sw) {
  // Stopping at the first unflagged digit is enough because a carry runs up from the units: 1:59
  // to 2:00 flags three.
  int n = 0;
  while (n < 4 && sw.changed[static_cast<std::size_t>(n)]) ++n;
  return n;
}

void draw_caption(const Geometry& g) {
  const int left = g.s == 1 ? display_left(g, g_sw.digit_offset) : display_left(g, g_sw.digit_offset) / 2;
  const int x = (left / 8 + 1) * 8;
  const int y = 209 - g_sw.digit_offset / 2 + g.glyph_top / g.s - 12;
  fill_rect_colour(x, y, x + 40, y + 8, kColourBackground);
  draw_text("Timer", y, x, 8, 1);
}

void redraw() {
  if (!strip_dib || !back_buffer_dc) return;
  const Geometry g = geometry();
  if (g_sw.full_redraw) {
    draw_caption(g);
    draw_colon();
    g_sw.full_redraw = 0;
  }
  const int n = changed_run(g_sw);
  if (n == 0) return;
  // Must come before the loop, which clears the flags this area is worked out from.
  const StopwatchArea a = stopwatch_redraw_area(g_sw);
  for (int d = 0; d < n; ++d) {
    draw_glyph(g, 3 - d, g_sw.digits[static_cast<std::size_t>(d)]);
    g_sw.changed[static_cast<std::size_t>(d)] = 0;
  }
  const int source = a.left - display_left(g, g_sw.digit_offset);
  strip_dib->draw_to(*back_buffer_dc, {source, 0, display_width(g), g.area_height}, a.left, a.top);
  present_rect(a.left, a.top, a.right, a.bottom);
}

// ---- Counting ---------------------------------------------------------------

void set_digits() {
  const int s = std::clamp<int>(g_sw.seconds, 0, kStopwatchLimit);
  // Units come first: 83 s becomes 3, 2, 1, 0, shown as 01:23.
  g_sw.digits = {static_cast<std::uint8_t>(s % 10), static_cast<std::uint8_t>((s / 10) % 6),
                 static_cast<std::uint8_t>((s / 60) % 10), static_cast<std::uint8_t>(s / 600)};
  g_sw.changed = {1, 1, 1, 1};
  g_sw.full_redraw = 1;
}

void check_alarms() {
  for (StopwatchAlarm& a : g_sw.alarms) {
    if (a.second < 0 || a.fired || a.second != g_sw.seconds) continue;
    // Alarms due in the same second do not add up; the longer run of beeps replaces the shorter,
    // so 2 and then 5 leave 5 pending.
    if (a.beeps > g_beeps_pending) {
      g_beeps_pending = a.beeps;
      a.fired = 1;
    }
  }
}

void per_second_check() {
  const bool moving = g_sw.counting_up ? g_sw.seconds < kStopwatchLimit : g_sw.seconds > 0;
  if (moving) {
    check_alarms();
    g_limit_reached = false;
  } else if (!g_limit_reached) {
    // While running, advance still comes here each second after the count has reached its end; the
    // alarms are checked on arrival only, while owed beeps go on sounding one per call.
    check_alarms();
    g_limit_reached = true;
  }
  if (g_beeps_pending > 0) {
    host::beep();
    --g_beeps_pending;
  }
}

// One digit up (or down) with its carries: digit i wraps at `limit[i]`; the
// minutes tens neither wrap nor pass their limit.
void step_digits(bool up) {
  // Going down from 10:00 borrows through all four digits: 9, 5 and 9 come from this table and the
  // minutes tens drop to 0, giving 09:59.
  constexpr std::uint8_t kTop[4] = {9, 5, 9, 9};
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint8_t& d = g_sw.digits[i];
    g_sw.changed[i] = 1;
    if (up) {
      if (d < kTop[i] || i == 3) {
        d = static_cast<std::uint8_t>(std::min<int>(d + 1, kTop[i]));
        return;
      }
      d = 0;
    } else {
      if (d > 0 || i == 3) {
        d = static_cast<std::uint8_t>(std::max(d - 1, 0));
        return;
      }
      d = kTop[i];
    }
  }
}

void advance() {
  if (!g_sw.running) return;
  // Moving the mark by 1000 rather than to the present tick keeps the remainder: after 2500 ms two
  // seconds are counted and 500 ms carry over.
  while (host::tick_ms() - g_last_tick > 1000) {
    g_last_tick += 1000;
    if (g_sw.counting_up) {
      if (g_sw.seconds + 1 > kStopwatchLimit) {
        g_sw.seconds = kStopwatchLimit;
      } else {
        ++g_sw.seconds;
        step_digits(true);
      }
    } else {
      if (g_sw.seconds - 1 < 0) {
        g_sw.seconds = 0;
      } else {
        --g_sw.seconds;
        step_digits(false);
      }
    }
    per_second_check();
  }
}

// ---- The operations ---------------------------------------------------------

void op_show() { g_sw.visible = 1; }
// Counting goes on while hidden and the flags gather, so the first update after op_show paints
// what has changed.
void op_hide() { g_sw.visible = 0; }

void op_start() {
  g_sw.running = 1;
  // A new second begins at every start, even when already running. The check that follows lets an
  // alarm set for the starting value sound without delay.
  g_last_tick = host::tick_ms();
  per_second_check();
}

void op_stop() {
  // Counts the seconds due since the last advance while running is still set; afterwards advance
  // would ignore them.
  advance();
  g_sw.running = 0;
}

void op_count_up() { g_sw.counting_up = 1; }
void op_count_down() { g_sw.counting_up = 0; }

void op_update() {
  advance();
  if (g_sw.visible && changed_run(g_sw) > 0) redraw();
}

void op_set_alarm(int index, int second, int kind) {
  if (index < 0 || index >= kStopwatchAlarms || second < 0 || second > kStopwatchLimit) return;
  StopwatchAlarm& a = g_sw.alarms[static_cast<std::size_t>(index)];
  a.second = static_cast<std::int16_t>(second);
  a.beeps = static_cast<std::uint8_t>(kind == 0 ? 1 : kind == 1 ? 2 : kind == 2 ? 3 : 5);
  // Setting one alarm rearms them all and drops beeps still owed.
  g_limit_reached = false;
  g_beeps_pending = 0;
  for (StopwatchAlarm& each : g_sw.alarms) each.fired = 0;
}

void op_clear_alarm(int index) {
  if (index < 0 || index >= kStopwatchAlarms) return;
  g_sw.alarms[static_cast<std::size_t>(index)].second = -1;
}

void op_set_value(int seconds) {
  const bool was_running = g_sw.running != 0;
  // Settles the old count first, so its elapsed time is not charged to the new value; op_start
  // then begins a fresh second.
  op_stop();
  // A start value from a record may lie outside the display's range; the count
  // must never run from a value the digits cannot show.
  g_sw.seconds = static_cast<std::int16_t>(std::clamp(seconds, 0, kStopwatchLimit));
  g_limit_reached = false;
  for (StopwatchAlarm& a : g_sw.alarms) a.fired = 0;
  set_digits();
  if (was_running) op_start();
}

void op_set_offset(int x) {
  g_sw.digit_offset = static_cast<std::uint8_t>(x);
  // The whole display moves with the offset, so every digit and the caption are flagged again.
  set_digits();
}

}  // namespace

Stopwatch& get_stopwatch() {
  advance();
  return g_sw;
}

void reset_stopwatch() {
  g_last_tick = host::tick_ms();
  g_limit_reached = false;
  g_beeps_pending = 0;
  // With no flags set, counting alone paints just the digits it changes; op_set_value or
  // op_set_offset brings up all four and the caption.
  g_sw.changed = {};
  g_sw.full_redraw = 0;
  g_sw.digits = {};
  for (StopwatchAlarm& a : g_sw.alarms) a = StopwatchAlarm {};
  g_sw.running = 0;
  g_sw.seconds = 0;
  g_sw.counting_up = 1;
  g_sw.visible = 0;
  g_sw.digit_offset = 0;
  if (strip_dib) {
    strip_dib->fill(0);
    draw_colon();
  }
  g_sw.ops = kOps;
}

StopwatchArea stopwatch_redraw_area(const Stopwatch& sw) {
  const Geometry g = geometry();
  const int n = changed_run(sw);
  const int left0 = display_left(g, sw.digit_offset);
  const int right = left0 + display_width(g);
  const int top = display_top(sw.digit_offset);
  // No change gives an empty area, left equal to right. Units only, at scale 1 and offset 0, give
  // 204 + 81 = 285 up to 308.
  const int left = n == 0 ? right : left0 + slot_left(g, 4 - n);
  return {left, top, right, top + g.area_height};
}

void install_stopwatch() {
  kit_services.reset_stopwatch = reset_stopwatch;
  // Fetching the stopwatch is enough to advance it, so each timer call keeps the count and the
  // beeps going without painting.
  kit_services.stopwatch_timer = [] { get_stopwatch(); };
}
