/*
 * Calibrates the two blood pressure channels. Each packet from the module updates the current raw
 * values and is stored in a ring per side; pressing a point button copies the raw value into that
 * side's mark. All four calibration bytes are then recomputed from the marks, put in the setup and
 * sent to the module. On SAVE the rings are put in time order, so the captures can be read like
 * others.
 */
#include "steps/alignment/bp_alignment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "devices/module_link.h"
#include "platform/debug.h"
#include "kit/draw.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/tick_timers.h"
#include "records/test_capture.h"
#include "trace/trace_readouts.h"

// The first four rows have no text until format_labels points them at its buffers, so it must run
// before the first draw. Their order is that of its two arrays.
ButtonDef bp_alignment_buttons[] = {
    {1, 0, 250, 340, 300, BUTTON_LABEL(""), kLiveUp, kBpRightZero, 0},
    {1, 0, 310, 340, 360, BUTTON_LABEL(""), kLiveDown, kBpRightFull, 0},
    {1, 0, 370, 340, 420, BUTTON_LABEL(""), kLiveLeft, kBpLeftZero, 0},
    {1, 0, 430, 340, 479, BUTTON_LABEL(""), kLiveRight, kBpLeftFull, 0},
    {1, 400, 370, 639, 420, BUTTON_LABEL("CANCEL"), kLiveEsc, kBpCancel, kHardExit},
    {1, 400, 430, 639, 479, BUTTON_LABEL("SAVE"), kLiveSpace, kBpSave, kHardAccept},
    BUTTON_TABLE_END,
};

BpAlignment bp_alignment;

namespace {

constexpr int kRawBase = 6144;
constexpr int kReadoutLimit = 350;
constexpr std::uint32_t kReadoutPeriodMs = 500;
constexpr int kRight = 0, kLeft = 1;

TestCapture& capture_of(int side) { return side == kRight ? capture_record : capture_record_left; }

// The marks hold raw values here, not sample indices, so sanitize_capture_indices would clear a
// nonzero one at or above the sample count. Gain 6, baseline 128 and sweep rate 4 repeat what
// run_bp_alignment sends to the module; change both together.
void prepare_capture(int side, std::uint8_t offset, std::uint8_t span) {
  TestCapture& c = capture_of(side);
  c.flags = 0;
  c.sample_count = 0;
  c.window_end = 0;
  c.window_start = -1;
  c.baseline = 128;
  c.gain = 6;
  c.sweep_rate = 4;
  c.module_value = 0;
  c.probe = side == kRight ? 13 : 14;
  c.mark1 = offset;                            // the zero point
  c.mark2 = static_cast<std::int16_t>(bp_300_point(offset, span));  // the 300 mmHg point
  c.output_label[0] = '\0';
  std::fill(std::begin(c.result), std::end(c.result), 0);
}

void format_labels() {
  // The leading bytes are the arrows up, down, left and right of the PC character set, matching
  // the keys of the same button rows.
  static constexpr const char* kTexts[4] = {"\x18) R   0mm=", "\x19) R 300mm=", "\x1b) L   0mm=",
                                            "\x1a) L 300mm="};
  const int points[4] = {capture_record.mark1, capture_record.mark2, capture_record_left.mark1,
                         capture_record_left.mark2};
  for (int i = 0; i < 4; ++i) {
    std::snprintf(bp_alignment.labels[i], kBpLabelSize, "%s%4x", kTexts[i], static_cast<unsigned>(points[i]));
    // The table keeps a pointer, so the text must live in bp_alignment and not in a local buffer.
    bp_alignment_buttons[i].label = bp_alignment.labels[i];
  }
}

void send_calibration() {
  send_module_command(module_cmd::kRightBpOffset, setup->right_bp_offset);
  send_module_command(module_cmd::kRightBpSpan, setup->right_bp_span);
  send_module_command(module_cmd::kLeftBpOffset, setup->left_bp_offset);
  send_module_command(module_cmd::kLeftBpSpan, setup->left_bp_span);
}

// All four bytes are recomputed though one mark changed. An untouched side gets its own bytes
// back, because rounding its 300 mmHg point shifts the span by at most 0.43, which rounds away.
// The setup changes at once and stays changed whether SAVE or CANCEL ends the run.
void recompute_bytes() {
  setup->right_bp_offset = bp_offset_byte(capture_record.mark1);
  setup->right_bp_span = bp_span_byte(capture_record.mark1, capture_record.mark2);
  setup->left_bp_offset = bp_offset_byte(capture_record_left.mark1);
  setup->left_bp_span = bp_span_byte(capture_record_left.mark1, capture_record_left.mark2);
  send_calibration();
}

void draw_screen() {
  set_colors(0x0C10);
  clear_screen();
  const int saved_line = line_colour, saved_height = char_height, saved_align = text_align;
  text_align = kAlignCentre | kAlignMiddle;
  char_height = 16;
  line_colour = 11;
  out_text_xy(157, 187, "RIGHT");
  out_text_xy(477, 187, "LEFT");
  char_height = 8;
  line_colour = 0;
  text_align = kAlignLeft | kAlignMiddle;  // after the readout's digits box
  out_text_xy(50, 226, "mmHg");
  out_text_xy(378, 226, "mmHg");
  text_align = kAlignCentre | kAlignTop;
  char_height = 16;
  line_colour = 14;
  out_text_xy(320, 0, "Blood Pressure Alignment");
  line_colour = saved_line;
  char_height = saved_height;
  text_align = saved_align;
  draw_buttons(bp_alignment_buttons);
}

void show_readouts() {
  BpAlignment& a = bp_alignment;
  draw_alignment_readout(a.reading[kRight], kReadoutLimit, 0, a.last_value[kRight], a.last_flag[kRight],
                         kReadoutLimit, 0, 219);
  draw_alignment_readout(a.reading[kLeft], kReadoutLimit, 0, a.last_value[kLeft], a.last_flag[kLeft],
                         kReadoutLimit, 328, 219);
  // A negative raw value prints as eight hex digits, -1 as ffffffff, hence room for 4 + 8
  // characters and the terminator.
  char text[4 + 8 + 1];
  std::snprintf(text, sizeof text, "RAW:%4x", static_cast<unsigned>(a.raw[kRight]));
  put_text_segment(text, static_cast<std::uint16_t>(0xA000 + 80 * 5), 6);
  std::snprintf(text, sizeof text, "RAW:%4x", static_cast<unsigned>(a.raw[kLeft]));
  put_text_segment(text, static_cast<std::uint16_t>(0xA000 + 80 * 5), 46);
  host::debug_printf("bpalign - raw right %d left %d reading right %d left %d", a.raw[kRight], a.raw[kLeft],
                     a.reading[kRight], a.reading[kLeft]);
}

// While capturing, window_end is the next slot to write, not the newest sample. After slot 2959 it
// returns to 0 and the oldest samples are overwritten, with the count staying at 2960.
void store_sample(TestCapture& c, int value, int aux) {
  if (c.window_end < 0 || c.window_end >= kCaptureSamples) c.window_end = 0;
  c.channel1[c.window_end] = static_cast<std::int16_t>(value);
  c.channel2[c.window_end] = static_cast<std::int16_t>(aux);
  c.window_end = static_cast<std::int16_t>((c.window_end + 1) % kCaptureSamples);
  if (c.sample_count < kCaptureSamples) ++c.sample_count;
}

// Oldest sample first, the newest at the end of what was stored.
void order_ring(TestCapture& c) {
  // A ring that never filled is already in order; after 3 samples the write slot 3 becomes the
  // newest index 2.
  if (c.sample_count < kCaptureSamples) {
    c.window_end = static_cast<std::int16_t>(std::max(0, c.sample_count - 1));
    return;
  }
  // In a full ring the next slot to write holds the oldest sample. Both channels turn by the same
  // amount to stay paired.
  const int oldest = c.window_end;
  std::rotate(c.channel1, c.channel1 + oldest, c.channel1 + kCaptureSamples);
  std::rotate(c.channel2, c.channel2 + oldest, c.channel2 + kCaptureSamples);
  c.window_end = kCaptureSamples - 1;
}

// Handles at most one packet per call. The rings keep the value as received, while the raw value
// has the base removed: 6160 is shown and marked as 16.
void take_packet() {
  BpAlignment& a = bp_alignment;
  if (read_alignment_packet(a.reader) != 1) return;
  store_sample(capture_record, a.reader.value1, a.reader.aux1);
  store_sample(capture_record_left, a.reader.value2, a.reader.aux2);
  a.raw[kRight] = a.reader.value1 - kRawBase;
  a.reading[kRight] = a.reader.aux1;
  a.raw[kLeft] = a.reader.value2 - kRawBase;
  a.reading[kLeft] = a.reader.aux2;
}

}  // namespace

int round_half_up(double v) {
  const double f = std::floor(v);
  // Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2.
  return static_cast<int>(f) + (v - f >= 0.5 ? 1 : 0);
}

std::uint8_t bp_span_byte(int zero_raw, int full_raw) {
  // The byte counts 1/256 steps above 9.5 raw units per mmHg. Points 16 and 3016 give 3000 / 300 =
  // 10, so 0.5 * 256 = 128. A difference below 2850 is held at 0, and a large one at 255.
  const int s = round_half_up((static_cast<double>(full_raw - zero_raw) / 300.0 - 9.5) * 256.0);
  return static_cast<std::uint8_t>(std::clamp(s, 0, 255));
}

std::uint8_t bp_offset_byte(int zero_raw) { return static_cast<std::uint8_t>(zero_raw & 0xFF); }

// The inverse of bp_span_byte: offset 16 and span 128 give 16 + 300 * 10 = 3016.
int bp_300_point(std::uint8_t offset, std::uint8_t span) { return offset + round_half_up(300.0 * (9.5 + span / 256.0)); }

int run_bp_alignment() {
  BpAlignment& a = bp_alignment;
  send_module_command(module_cmd::kStop);
  set_live_input();
  capture_record.gain = capture_record_left.gain = -1;
  capture_record.baseline = capture_record_left.baseline = -1;

  using namespace module_cmd;
  send_module_command(kModeBpAlignment);
  send_module_command(kRightBpOffset, setup->right_bp_offset);
  send_module_command(kRightBpSpan, setup->right_bp_span);
  send_module_command(54);
  send_module_command(kTargetRight, 100);
  send_module_command(52);
  send_module_command(22);
  send_module_command(kLeftBpOffset, setup->left_bp_offset);
  send_module_command(kLeftBpSpan, setup->left_bp_span);
  send_module_command(29);
  send_module_command(kTargetLeft, 100);
  send_module_command(27);
  send_module_command(23);
  send_module_command(kPressureLimitRight, 250);
  send_module_command(kPressureLimitLeft, 250);
  send_module_command(1);
  select_outputs(9);
  prepare_capture(kRight, setup->right_bp_offset, setup->right_bp_span);
  prepare_capture(kLeft, setup->left_bp_offset, setup->left_bp_span);
  send_module_command(kGainRight + 6);
  send_module_command(kBaselineRight, 128);
  send_module_command(kGainLeft + 6);
  send_module_command(kBaselineLeft, 128);
  format_labels();
  draw_screen();

  start_tick_timer(1, kReadoutPeriodMs, kTimerPeriodic);
  // Old input and any half-read packet are discarded before the sweep rate is sent, so the first
  // packet is not pieced together from leftovers.
  flush_module_input();
  a.reader = ModulePacketReader{};
  a.raw[kRight] = a.raw[kLeft] = 0;
  a.reading[kRight] = a.reading[kLeft] = 0;
  a.last_value[kRight] = a.last_value[kLeft] = -1;
  a.last_flag[kRight] = a.last_flag[kLeft] = -1;
  send_module_command(kSweepRate + 4);
  send_module_command(kRightDeflateStop);
  send_module_command(kLeftDeflateStop);

  // Stays the result when the program is stopped from outside, so that counts as a cancel.
  int result = kBpCancel;
  for (;;) {
    const std::int16_t code = wait_button(bp_alignment_buttons);
    if (!is_running()) break;
    // Relies on the four point codes being consecutive.
    if (code >= kBpRightZero && code <= kBpLeftFull) {
      switch (code) {
        // Takes the latest packet's value, which is 0 until one has arrived.
        case kBpRightZero: capture_record.mark1 = static_cast<std::int16_t>(a.raw[kRight]); break;
        case kBpRightFull: capture_record.mark2 = static_cast<std::int16_t>(a.raw[kRight]); break;
        case kBpLeftZero: capture_record_left.mark1 = static_cast<std::int16_t>(a.raw[kLeft]); break;
        default: capture_record_left.mark2 = static_cast<std::int16_t>(a.raw[kLeft]); break;
      }
      recompute_bytes();
      format_labels();
      draw_buttons(bp_alignment_buttons);
    } else if (code == kBpSave || code == kBpCancel) {
      result = code;
      break;
    }
    if (tick_timer_expired(1)) show_readouts();
    // Runs on every pass, while the readouts are redrawn only each 500 ms.
    take_packet();
  }
  send_module_command(kStop);
  wait_release(bp_alignment_buttons);
  // After CANCEL the rings stay unordered and window_end is still a write slot: with 5 samples it
  // is 5, which capture_indices_hold rejects.
  if (result == kBpSave) {
    order_ring(capture_record);
    order_ring(capture_record_left);
  }
  set_normal_input();
  return result;
}

int run_bp_alignment_program(int, char**) { return run_bp_alignment(); }
