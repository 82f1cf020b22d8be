/*
 * Runs a live Doppler trace while the module's test oscillator is switched back and forth, and
 * shows how far the channel moves between the two states. run_doppler_alignment gives the step
 * frame its callbacks; live_step settles the settings through set_up_step, then loops, handling
 * one button event and at most one packet per pass. A packet's value goes to count_packet, which
 * times the switching, and then to take_sample, which feeds the ring and the strip. Settings sit
 * in capture_record and doppler_alignment, outside the step, so they can carry over to the next
 * one. leave_step stops the module on the way out.
 */
#include "steps/alignment/doppler_alignment.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/debug.h"
#include "devices/module_link.h"
#include "dispatch/program_dispatch.h"
#include "kit/draw.h"
#include "kit/display.h"
#include "kit/input.h"
#include "records/step_records.h"
#include "records/test_capture.h"
#include "steps/step_frame.h"
#include "trace/strip_chart.h"
#include "trace/trace_readouts.h"

// The last number but one in a row is the event code that live_step switches on, so a new row
// needs a case there. The end marker has to stay last.
ButtonDef doppler_alignment_buttons[] = {
    {1, 0, 250, 239, 299, BUTTON_LABEL("Gain UP"), kLiveUp, kDopAlignGainUp, 5},
    {1, 0, 310, 239, 359, BUTTON_LABEL("Gain DOWN"), kLiveDown, kDopAlignGainDown, 6},
    {1, 0, 370, 239, 419, BUTTON_LABEL("Baseline UP"), kLiveRight, kDopAlignBaselineUp, 3},
    {1, 0, 430, 239, 479, BUTTON_LABEL("Baseline DOWN"), kLiveLeft, kDopAlignBaselineDown, 4},
    {1, 250, 310, 389, 359, BUTTON_LABEL("Side"), kLivePlus, kDopAlignSide, 14},
    {1, 250, 370, 389, 419, BUTTON_LABEL("Back"), kLivePageUp, kNavBack, kHardBack},
    {1, 250, 430, 389, 479, BUTTON_LABEL("Next"), kLivePageDown, kNavPastLast, kHardNext},
    {1, 400, 370, 639, 419, BUTTON_LABEL("EXIT"), kLiveEsc, kNavExit, kHardExit},
    {1, 400, 250, 639, 299, BUTTON_LABEL("Volume UP"), kLiveHome, kDopAlignVolumeUp, 7},
    {1, 400, 310, 639, 359, BUTTON_LABEL("Volume DOWN"), kLiveEnd, kDopAlignVolumeDown, 8},
    BUTTON_TABLE_END,
};

DopplerAlignment doppler_alignment;

namespace {

// Three edges of the grid's frame in pixels; the fourth follows from the trace width. Tick offsets
// count from the left and top edges.
constexpr int kGridLeft = 6, kGridTop = 21, kGridBottom = 180;
constexpr int kReadoutLimit = 1000;
constexpr int kMaxGain = 10, kMaxVolume = 10, kMaxBaseline = 255;

// A tick's offset along its edge and its length outwards, in pixels. In the vertical table a
// length of 5 also marks the rows that get a number.
struct Tick {
  int at, length;
};
// The offsets must ascend, because draw_frequency_grid stops at the first one that lies beyond the
// frame.
constexpr std::array<Tick, 16> kHorizontalTicks = {{{2, 5}, {22, 2}, {41, 2}, {61, 2}, {81, 2}, {100, 5}, {120, 2},
                                                    {140, 2}, {159, 2}, {179, 2}, {199, 5}, {218, 2}, {238, 2},
                                                    {258, 2}, {277, 2}, {297, 5}}};
constexpr std::array<Tick, 9> kVerticalTicks = {
    {{2, 5}, {21, 2}, {40, 5}, {60, 2}, {79, 5}, {99, 2}, {118, 5}, {138, 2}, {157, 5}}};

// Views the frame's record buffer as a Doppler record without copying it, so the reference is good
// only as long as the frame. The size check keeps the fields inside the buffer.
const DopplerStepRecord& record_of(const StepFrame& f) {
  static_assert(sizeof(DopplerStepRecord) == sizeof(StudyRecord));
  return *reinterpret_cast<const DopplerStepRecord*>(&f.record);
}

// Kept from the step before unless unset or the group asks for the record's.
bool take_from_record(int kept, std::uint8_t group_flags) { return kept < 0 || (group_flags & 0x02); }

// The clamp covers the index alone and leaves the stored volume as it is; an unset -1 is sent as
// volume 0.
void send_volume() {
  const int v = std::clamp(doppler_alignment.volume, 0, kMaxVolume);
  send_module_command(module_cmd::kVolumeFollow);
  send_module_command(module_cmd::kVolume[static_cast<std::size_t>(v)]);
}

// The old samples stay in the array. A count of 0 is enough, because take_sample then treats the
// next value as the first and writes it to slot 0.
void restart_trace() {
  capture_record.sample_count = 0;
  capture_record.window_end = 0;
}

void draw_probe_name() {
  const int fill = fill_colour, ink = text_colour;
  set_colors(0x0010);
  put_text_segment(doppler_alignment.probe_selection == 1 ? "R84 SUP" : "R43 SDW",
                   static_cast<std::uint16_t>(0xA000 + 267 * 5), 31);
  fill_colour = fill;
  text_colour = ink;
}

void set_up_step(StepFrame& f) {
  const DopplerStepRecord& r = record_of(f);
  DopplerAlignment& a = doppler_alignment;
  TestCapture& c = capture_record;
  std::memcpy(c.study_name, f.files.study_name, sizeof c.study_name);
  c.flags = 0;
  c.sample_count = 0;
  c.window_end = 0;
  c.window_start = -1;
  // A kept gain of 4 stays 4 when the group's flags are 0; with bit 0x02 set, or a kept value of
  // -1, the record's gain replaces it. This is settled before the commands and drawing below,
  // which use the results.
  if (take_from_record(c.baseline, r.baseline_flags)) c.baseline = r.baseline;
  if (take_from_record(c.gain, r.gain_flags)) c.gain = r.gain;
  if (take_from_record(c.probe, r.probe_flags)) c.probe = r.probe;
  if (take_from_record(a.volume, r.volume_flags)) a.volume = r.volume;
  c.sweep_rate = r.sweep_rate;
  c.mark1 = c.mark2 = -1;
  c.module_value = 0;
  c.output_label[0] = '\0';
  std::fill(std::begin(c.result), std::end(c.result), 0);
  // The frame checked the record's ranges; the clamps keep a kept value in the tables.
  c.gain = static_cast<std::int16_t>(std::clamp<int>(c.gain, 0, kMaxGain));
  c.baseline = static_cast<std::int16_t>(std::clamp<int>(c.baseline, 0, kMaxBaseline));

  send_volume();
  const bool invert = (r.probe_flags & 0x04) != 0;
  send_module_command(static_cast<std::int16_t>(module_cmd::kGainRight + c.gain));
  send_module_command(module_cmd::kBaselineRight, c.baseline);
  if (invert) send_module_command(module_cmd::kInvertOn);
  send_module_command(static_cast<std::int16_t>(module_cmd::kGainLeft + c.gain));
  send_module_command(module_cmd::kBaselineLeft, c.baseline);
  if (invert) send_module_command(24);
  // Multiplying by 17 repeats the low four bits in both halves of a byte: code 5 gives 85, which
  // is 0x55.
  send_module_command(module_cmd::kFilter, static_cast<std::int16_t>((r.filter_code & 0x0F) * 17));

  fill_colour = kColourBackground;
  clear_screen();
  draw_frequency_grid(r.trace_width);
  // The drawing state is global, so it is put back before the buttons are drawn.
  const int saved_line = line_colour, saved_height = char_height, saved_align = text_align;
  text_align = kAlignCentre | kAlignTop;
  char_height = 16;
  line_colour = 14;
  out_text_xy(320, 0, std::string(r.side, r.side + 6) + std::string(r.site, strnlen(r.site, sizeof r.site)));
  text_align = kAlignLeft | kAlignTop;
  char_height = 8;
  line_colour = 0;
  out_text_xy(0, 194, "Gain:");
  if (r.gain_scale == 1) out_text_xy(120, 194, "Hz/mm");
  line_colour = saved_line;
  char_height = saved_height;
  text_align = saved_align;
  draw_buttons(doppler_alignment_buttons);
  draw_gain_scale(c.gain, 0, 439, 51);
  draw_probe_name();
}

// One packet of the test: every 50th flips the oscillator's state; back in the
// first state the difference to the reference is shown.
void count_packet(int value1) {
  DopplerAlignment& a = doppler_alignment;
  // Packets 1 to 49 of a phase return here. From a fresh start the 50th stores the reference and
  // the 100th gives the first difference, so a new reading comes once per 100 packets.
  if (++a.packet_count < kTestPhasePackets) return;
  a.packet_count = 0;
  a.phase ^= 1;
  const bool first_probe = a.probe_selection == 1;
  if (a.phase == 1) {
    a.reference = value1;
    send_module_command(3);
    send_module_command(first_probe ? 4 : 5);
  } else {
    // The sign is dropped, so it does not matter which of the two states reads higher.
    a.difference = std::abs(value1 - a.reference);
    draw_alignment_readout(a.difference, 64, 64, a.last_value, a.last_flag, kReadoutLimit, 0, 219);
    host::debug_printf("dopalign - difference %d", a.difference);
    send_module_command(first_probe ? 5 : 4);
  }
}

void take_sample(int v, int width) {
  DopplerAlignment& a = doppler_alignment;
  TestCapture& c = capture_record;
  // Values from 1000 up are status and not samples: their value bits are kept and the trace starts
  // again, so nothing is stored or plotted for them.
  if (v >= 1000) {
    c.module_value = static_cast<std::int16_t>(v & kStatusValueMask);
    restart_trace();
    return;
  }
  if (c.sample_count < kCaptureSamples) {
    // The first sample is its own predecessor, so no line is drawn from an older trace. Stepping
    // the end back to -1 lets the common increment below land on slot 0.
    if (c.sample_count == 0) {
      a.previous = v;
      --c.window_end;
    }
    ++c.sample_count;
  }
  ++c.window_end;
  // Once the ring is full the count stays put while the end wraps from the last slot to 0,
  // overwriting the oldest sample.
  if (c.window_end < 0 || c.window_end >= kCaptureSamples) c.window_end = 0;
  c.channel1[c.window_end] = static_cast<std::int16_t>(v);
  plot_trace_column(trace_dc_wide, a.baseline_row, v, a.previous, kNewestBitMask, kNewestByteColumn);
  a.previous = v;
  scroll_trace_to_window(trace_dc_wide, width, kPanel1Left);
}

int leave_step(int code, int width) {
  TestCapture& c = capture_record;
  send_module_command(module_cmd::kStop);
  clear_trace_strip(trace_dc_wide, width);
  wait_release(doppler_alignment_buttons);
  if (code != kNavNext) return code;
  if (c.sample_count == kCaptureSamples) {
    // The oldest sample sits just after the newest. With the newest in slot 99, slot 100 moves to
    // 0 and the newest ends up in the last slot. A ring that is not full has not wrapped and needs
    // no turning.
    std::rotate(c.channel1, c.channel1 + (c.window_end + 1) % kCaptureSamples, c.channel1 + kCaptureSamples);
    c.window_end = kCaptureSamples - 1;
  }
  c.window_start = static_cast<std::int16_t>(c.window_end - 296);
  return kNavNext;
}

int live_step(StepFrame& f) {
  set_up_step(f);
  const DopplerStepRecord& r = record_of(f);
  DopplerAlignment& a = doppler_alignment;
  TestCapture& c = capture_record;
  const int width = std::clamp<int>(r.trace_width, 1, kStripColumns);
  a.last_value = a.last_flag = -1;
  get_baseline_row(c.baseline, r.baseline_flags, a.baseline_row);
  send_volume();
  draw_probe_name();
  // Old input is dropped and the reader and phase counter start afresh before the sweep rate is
  // sent, so no half-read packet or earlier phase reaches the first reference.
  flush_module_input();
  a.reader = ModulePacketReader{};
  a.packet_count = 0;
  a.phase = 0;
  send_module_command(static_cast<std::int16_t>(module_cmd::kSweepRate + c.sweep_rate));
  for (;;) {
    const std::int16_t e = wait_button(doppler_alignment_buttons);
    if (!is_running()) return leave_step(kNavExit, width);
    switch (e) {
      case kDopAlignGainUp:
      case kDopAlignGainDown:
        // Bit 0 of a group's flags locks its buttons, here and in the baseline and volume cases.
        if (r.gain_flags & 0x01) break;
        if (e == kDopAlignGainUp ? c.gain >= kMaxGain : c.gain <= 0) break;
        c.gain = static_cast<std::int16_t>(c.gain + (e == kDopAlignGainUp ? 1 : -1));
        draw_gain_scale(c.gain, 0, 439, 51);
        send_module_command(static_cast<std::int16_t>(module_cmd::kGainRight + c.gain));
        // Samples taken at the old gain must not share the ring with those at the new one; a
        // baseline change restarts for the same reason.
        restart_trace();
        break;
      case kDopAlignBaselineUp:
      case kDopAlignBaselineUp | kRepeatFlag:
      case kDopAlignBaselineDown:
      case kDopAlignBaselineDown | kRepeatFlag: {
        if (r.baseline_flags & 0x01) break;
        const bool up = (e & ~kRepeatFlag) == kDopAlignBaselineUp;
        if (up ? c.baseline >= kMaxBaseline : c.baseline <= 0) break;
        c.baseline = static_cast<std::int16_t>(c.baseline + (up ? 1 : -1));
        get_baseline_row(c.baseline, r.baseline_flags, a.baseline_row);
        send_module_command(module_cmd::kBaselineRight, c.baseline);
        restart_trace();
        break;
      }
      case kDopAlignSide:
        // No command goes out here. The new choice reaches the module when count_packet next
        // changes phase.
        a.probe_selection = a.probe_selection == 1 ? 2 : 1;
        draw_probe_name();
        break;
      case kDopAlignVolumeUp:
      case kDopAlignVolumeUp | kRepeatFlag:
      case kDopAlignVolumeDown:
      case kDopAlignVolumeDown | kRepeatFlag: {
        if (r.volume_flags & 0x01) break;
        const bool up = (e & ~kRepeatFlag) == kDopAlignVolumeUp;
        if (up ? a.volume >= kMaxVolume : a.volume <= 0) break;
        a.volume += up ? 1 : -1;
        send_volume();
        break;
      }
      case kNavNext:
      case kNavExit:
      case kNavPastLast:
      case kNavBack: return leave_step(e, width);
      default: break;
    }
    // Without a completed packet the loop goes back to the buttons, so the phase counter counts
    // packets and not passes.
    if (read_module_packet(a.reader) != 1) continue;
    count_packet(a.reader.value1);
    take_sample(a.reader.value1, width);
  }
}

}  // namespace

void draw_frequency_grid(int trace_width) {
  const int w = std::clamp(trace_width, 0, kStripColumns);
  // A width of 296 puts the right edge at 305, and the last horizontal tick, at 297, still falls
  // inside it at x = 303.
  const int right = kGridLeft + w + 3;
  const int saved = line_colour;
  line_colour = 0;
  draw_rectangle(kGridLeft, kGridTop, right, kGridBottom);
  for (const Tick& t : kHorizontalTicks) {
    if (t.at > w + 3) break;
    const int x = kGridLeft + t.at;
    draw_line(x, kGridTop - t.length, x, kGridTop - 1);
    draw_line(x, kGridBottom + 1, x, kGridBottom + t.length);
  }
  for (const Tick& t : kVerticalTicks) {
    const int y = kGridTop + t.at;
    draw_line(kGridLeft - t.length, y, kGridLeft - 1, y);
    draw_line(right + 1, y, right + t.length, y);
  }
  // The numbers are left out when they would run too close to the screen's edge, which happens for
  // widths above 611.
  if (right + 15 <= 635) {
    static constexpr const char* kLabels[5] = {"40", "30", "20", "10", "0"};
    const int saved_height = char_height, saved_align = text_align;
    char_height = 8;
    text_align = kAlignLeft | kAlignMiddle;
    int label = 0;
    for (const Tick& t : kVerticalTicks) {
      // The five long ticks take the labels in order from the top: 40 at offset 2, down to 0 at
      // offset 157.
      if (t.length != 5 || label >= 5) continue;
      out_text_xy(right + 7, kGridTop + t.at, kLabels[label++]);
    }
    char_height = saved_height;
    text_align = saved_align;
  }
  line_colour = saved;
}

int run_doppler_alignment(int argc, char** argv) {
  StepProgram program;
  program.options = StepFrameOptions{.type = kTestDoppler,
                                     .record_bytes = 204,
                                     .step_mark = 0,
                                     .legacy = nullptr,
                                     .service_folder = "C:\\STUDIES\\DIAGS\\"};
  program.begin = [](StepFrame& f) {
    begin_live_steps(f);
    // The unset volume makes the first step take its record's value; later steps may keep the
    // operator's.
    doppler_alignment.volume = -1;
    doppler_alignment.probe_selection = 1;
  };
  program.prepare = [](StepFrame&) {
    for (const int command : {46, 48, 21, 23, 4, 5}) send_module_command(static_cast<std::int16_t>(command));
  };
  program.step = live_step;
  program.end = end_live_steps;
  return run_step_frame(argc, argv, program);
}
