// The DOPPLER live screen: the probe's trace as a scrolling strip, the operator's
// gain, baseline, probe, invert, filter and volume, and the capture of the last
// 2960 samples in time order.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "devices/module_link.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "steps/doppler/doppler.h"
#include "steps/doppler/single_step_screen.h"
#include "trace/stopwatch.h"
#include "trace/strip_chart.h"
#include "records/test_capture.h"
#include "trace/trace_readouts.h"

// The Volume UP key ends at the screen's right edge, beside Volume DOWN.
ButtonDef doppler_live_buttons[] = {
    {1, 346, 221, 425, 281, BUTTON_LABEL("Gain UP^sdp_scale_rt"), 0x0001, 102, 5},
    {1, 215, 221, 294, 281, BUTTON_LABEL("Gain DOWN^sdp_scale_lt"), 0x0002, 103, 6},
    {1, 346, 282, 425, 342, BUTTON_LABEL("Baseline UP^sdp_bsln_rt"), 0x0004, 104, 3},
    {1, 215, 282, 294, 342, BUTTON_LABEL("Baseline DOWN^sdp_bsln_lt"), 0x0008, 105, 4},
    {1, 0, 221, 212, 281, BUTTON_LABEL("Probe^sdw_probe"), 0x0010, 106, 12},
    {1, 132, 408, 274, 479, BUTTON_LABEL("Back^glbl_back"), 0x0020, 3, 9},
    {1, 275, 408, 426, 479, BUTTON_LABEL("Next^glbl_next"), 0x0040, 2, 10},
    {1, 428, 221, 639, 281, BUTTON_LABEL("Filter^sdw_filter"), 0x0100, 109, 2},
    {1, 215, 343, 425, 403, BUTTON_LABEL("Invert^sdw_invert"), 0x0080, 101, 11},
    {1, 428, 343, 639, 403, BUTTON_LABEL("Mute^sdw_mute"), 0x8000, 110, 15},
    {1, 560, 282, 639, 342, BUTTON_LABEL("Volume UP^sdw_vol_rt"), 0x0800, 107, 7},
    {1, 428, 282, 507, 342, BUTTON_LABEL("Volume DOWN^sdw_vol_lt"), 0x1000, 108, 8},
    {1, 0, 408, 131, 479, BUTTON_LABEL("EXIT^glbl_exit"), 0x0200, 1, 17},
    {1, 427, 408, 639, 479, BUTTON_LABEL("CAPTURE^glbl_capt"), 0x0400, 0, 13},
    {0, 428, 343, 639, 403, BUTTON_LABEL("UnMute|sdw_unmute"), 0x8000, 110, 15},
    BUTTON_TABLE_END};

namespace {

// These limits bound the buttons and also the gain's command number and the volume's table index.
constexpr int kMaxGain = 10;
constexpr int kMaxBaseline = 255;
constexpr int kMaxVolume = 10;
constexpr int kMuteRestores = 3;  // what Mute brings back after Volume DOWN reached 0

// The enum value is used directly as the table index, so the rows of doppler_live_buttons must
// stay in the order of DopplerLiveRow.
ButtonDef* row(DopplerLiveRow r) { return &doppler_live_buttons[r]; }

// Returns a reference into the frame's record buffer, so writing through it changes the step's
// record in place. doppler.frame must be set before this is called.
std::uint8_t& record_byte(std::size_t offset) { return doppler.frame->record.bytes[offset]; }
bool locked(std::size_t group) { return setting_locked(record_byte(group)); }

// Called when a setting changes under the trace, so that one capture does not mix samples from
// before and after the change.
void restart_trace() {
  capture_record.sample_count = 0;
  capture_record.window_end = 0;
}

// Mute and UnMute share one rectangle, key and event code, so just one of them may be on at a
// time; muted selects UnMute.
void set_mute_buttons(bool muted) {
  set_mute_label(row(kLiveMute), !muted, "MUTE");
  set_mute_label(row(kLiveUnMute), muted, "UNMUTE");
}

void draw_mute_button() { draw_button_normal(row(kLiveMute)->state == kButtonOn ? row(kLiveMute) : row(kLiveUnMute)); }

void send_volume_and_show() {
  apply_doppler_volume();
  draw_volume_indicator(doppler.volume);
}

// ---- Events -------------------------------------------------------------------

void gain_up() {
  // The lock and limit are tested before anything changes, so a press at gain 10 sends no command
  // and leaves the trace running.
  if (locked(kDopplerGainFlags) || capture_record.gain >= kMaxGain) return;
  ++capture_record.gain;
  apply_doppler_gain();
  // Reaching the limit greys the button while it is still the pressed one; its negative event
  // later clears it in live_event. Going from 9 to 10 greys UP, and DOWN is shown again in case it
  // was off at 0.
  if (capture_record.gain == kMaxGain) grey_pressed_button(row(kLiveGainUp));
  show_button(row(kLiveGainDown));
}

void gain_down() {
  if (locked(kDopplerGainFlags) || capture_record.gain <= 0) return;
  --capture_record.gain;
  apply_doppler_gain();
  if (capture_record.gain == 0) grey_pressed_button(row(kLiveGainDown));
  show_button(row(kLiveGainUp));
}

void baseline_up() {
  if (locked(kDopplerBaselineFlags) || capture_record.baseline >= kMaxBaseline) return;
  // The new value is stored first, because apply_doppler_baseline reads it from capture_record for
  // both the trace row and the command.
  ++capture_record.baseline;
  apply_doppler_baseline();
  if (capture_record.baseline == kMaxBaseline) grey_pressed_button(row(kLiveBaselineUp));
  show_button(row(kLiveBaselineDown));
}

void baseline_down() {
  if (locked(kDopplerBaselineFlags) || capture_record.baseline <= 0) return;
  --capture_record.baseline;
  apply_doppler_baseline();
  if (capture_record.baseline == 0) grey_pressed_button(row(kLiveBaselineDown));
  show_button(row(kLiveBaselineUp));
}

void switch_probe() {
  if (locked(kDopplerProbeFlags)) return;
  // Any value other than 16 becomes 16, so a first press always yields one of the two known
  // probes, and further presses alternate 15 and 16.
  capture_record.probe = static_cast<std::int16_t>(capture_record.probe == kProbe5MHz ? kProbe8MHz : kProbe5MHz);
  apply_doppler_volume();
  draw_doppler_probe_indicator();
  restart_trace();
}

void flip_invert() {
  // The bit in the record buffer is the one place this state is held; the command and the
  // indicator both read it back after the flip.
  record_byte(kDopplerProbeFlags) ^= kDopplerInvert;
  send_module_command((record_byte(kDopplerProbeFlags) & kDopplerInvert) ? module_cmd::kInvertOn
                                                                         : module_cmd::kInvertOff);
  draw_invert_indicator();
}

void volume_up() {
  if (locked(kDopplerVolumeFlags) || doppler.volume >= kMaxVolume) return;
  ++doppler.volume;
  if (doppler.volume == kMaxVolume) grey_pressed_button(row(kLiveVolumeUp));
  // Greyed counts as off: at volume 0 the screen opens with Volume DOWN greyed,
  // and UnMute left enabled would swap the volume back to 0.
  if (row(kLiveVolumeDown)->state != kButtonOn) {
    show_button(row(kLiveVolumeDown));
    set_mute_buttons(false);
    draw_mute_button();
  }
  // Clearing the memory makes the next Mute swap in a 0. From volume 0 with 3 remembered, Volume
  // UP gives 1 and 0, Mute gives 0 and 1, and UnMute gives 1 again.
  doppler.mute_memory = 0;
  send_volume_and_show();
}

void volume_down() {
  if (locked(kDopplerVolumeFlags) || doppler.volume <= 0) return;
  --doppler.volume;
  show_button(row(kLiveVolumeUp));
  // Stepping down to 0 counts as muting, so the button turns to UnMute and gets a volume to
  // restore: pressing it then gives 3.
  if (doppler.volume == 0) {
    grey_pressed_button(row(kLiveVolumeDown));
    set_mute_buttons(true);
    draw_mute_button();
    doppler.mute_memory = kMuteRestores;
  }
  send_volume_and_show();
}

void mute() {
  if (locked(kDopplerVolumeFlags)) return;
  // The swap works as a toggle because one of the two values is kept at 0: volume_up clears the
  // memory, and volume_down fills it only when the volume has reached 0.
  std::swap(doppler.volume, doppler.mute_memory);
  send_volume_and_show();
  if (doppler.volume == 0) {
    hide_button(row(kLiveVolumeDown));
    show_button(row(kLiveVolumeUp));
    set_mute_buttons(true);
  } else {
    show_button(row(kLiveVolumeDown));
    // Restoring a volume of 10 must take Volume UP away again, since the muted state had shown it.
    if (doppler.volume >= kMaxVolume) hide_button(row(kLiveVolumeUp));
    set_mute_buttons(false);
  }
}

void cycle_filter() {
  // The next code is written to the record first; the indicator and the trace filter are then both
  // set from that byte. The filter also depends on the sweep rate.
  record_byte(kDopplerFilterCode) = static_cast<std::uint8_t>(cycle_filter_code(record_byte(kDopplerFilterCode)));
  draw_filter_indicator(record_byte(kDopplerFilterCode));
  set_trace_filter(record_byte(kDopplerFilterCode), capture_record.sweep_rate, doppler.filter);
}

// The ring holds the newest sample at the window end; a full ring is unrolled so
// that the oldest sample lands at 0 and the newest at 2959.
void take_capture() {
  TestCapture& c = capture_record;
  if (c.sample_count == kCaptureSamples && c.window_end >= 0 && c.window_end < kCaptureSamples) {
    std::array<std::int16_t, kCaptureSamples> ordered;
    // With the newest sample in slot 99, i = 0 reads slot 100, the oldest, and i = 2959 reads slot
    // 99. The copy goes through a second array because the slots being read would otherwise be
    // overwritten.
    for (int i = 0; i < kCaptureSamples; ++i) ordered[static_cast<std::size_t>(i)] = c.channel1[(c.window_end + 1 + i) % kCaptureSamples];
    std::copy(ordered.begin(), ordered.end(), c.channel1);
    c.window_end = kCaptureSamples - 1;
  }
  // Opens the window on the newest samples: a full ring and a width of 296 give a start of 2959 -
  // 296 = 2663.
  c.window_start = static_cast<std::int16_t>(c.window_end - doppler_window_width());
}

// One event of the live table; the code to leave with, or -1 to go on.
int live_event(int e) {
  namespace ev = doppler_event;
  // Baseline and volume accept the repeat flag, so holding those keys keeps stepping; a repeated
  // gain, probe or mute event falls to the default. Negative codes redraw or clear a button after
  // its press has been handled.
  switch (e) {
    case ev::kGainUp: gain_up(); break;
    case ev::kGainDown: gain_down(); break;
    case ev::kBaselineUp:
    case ev::kBaselineUp | kRepeatFlag: baseline_up(); break;
    case ev::kBaselineDown:
    case ev::kBaselineDown | kRepeatFlag: baseline_down(); break;
    case ev::kProbe: switch_probe(); break;
    case ev::kInvert: flip_invert(); break;
    case ev::kVolumeUp:
    case ev::kVolumeUp | kRepeatFlag: volume_up(); break;
    case ev::kVolumeDown:
    case ev::kVolumeDown | kRepeatFlag: volume_down(); break;
    case ev::kMute: mute(); break;
    case ev::kFilter: cycle_filter(); break;
    case -ev::kGainUp: clear_greyed_button(row(kLiveGainUp)); break;
    case -ev::kGainDown: clear_greyed_button(row(kLiveGainDown)); break;
    case -ev::kBaselineUp: clear_greyed_button(row(kLiveBaselineUp)); break;
    case -ev::kBaselineDown: clear_greyed_button(row(kLiveBaselineDown)); break;
    case -ev::kVolumeUp: clear_greyed_button(row(kLiveVolumeUp)); break;
    case -ev::kVolumeDown: clear_greyed_button(row(kLiveVolumeDown)); break;
    // mute() changes the button states without drawing the Mute button, so the new label appears
    // with this event.
    case -ev::kMute: draw_mute_button(); break;
    case kNavExit:
    case kNavPastLast:
    case kNavBack:
    case ev::kCapture:
      // The time is taken at the press, before the wait for the release can delay it.
      if (e == ev::kCapture) capture_record.capture_time = static_cast<std::int32_t>(host::wall_time());
      send_module_command(module_cmd::kStop);
      mark_dirty(kDirtyPanel1);
      // The next screen must not find this key still down. No packet is read during the wait, so
      // the ring is unchanged when take_capture puts it in order.
      wait_release(doppler_live_buttons);
      if (e == ev::kCapture) take_capture();
      return e;
    default: break;
  }
  return -1;
}

// One completed packet: a status value restarts the trace; a sample goes through
// the filter into the ring and onto the strip.
void take_sample(int v, int width) {
  TestCapture& c = capture_record;
  if (v > kStatusThreshold) {
    c.module_value = static_cast<std::int16_t>(v & kStatusValueMask);
    restart_trace();
    return;
  }
  // Status values have returned above, so the filter's running state is fed by samples alone.
  push_single_trace_sample({width, doppler.baseline_row}, filter_trace_sample(v, doppler.filter), doppler.previous);
}

}  // namespace

void apply_doppler_gain() {
  draw_gain_scale(capture_record.gain, 0, 439, 51);
  // The gain is part of the command number, while the baseline travels as the command's argument.
  send_module_command(static_cast<std::int16_t>(module_cmd::kGainRight + capture_record.gain));
  restart_trace();
}

void apply_doppler_baseline() {
  // The row is recomputed before the restart, so the next sample is plotted against the new
  // baseline.
  get_baseline_row(capture_record.baseline, record_byte(kDopplerBaselineFlags), doppler.baseline_row);
  send_module_command(module_cmd::kBaselineRight, capture_record.baseline);
  restart_trace();
}

void apply_doppler_volume() {
  // A volume of -1, not yet set, is sent as 0; the stored value is not changed. The trace is not
  // restarted, as volume does not alter the samples kept.
  const int v = std::clamp<int>(doppler.volume, 0, kMaxVolume);
  send_module_command(module_cmd::kVolume[static_cast<std::size_t>(v)]);
  send_module_command(module_cmd::kVolumeFollow);
}

int cycle_filter_code(int code) {
  int cutoff = code & 7;
  switch (cutoff) {
    case 0:
    case 1: cutoff = 2; break;
    case 2:
    case 3:
    case 4: ++cutoff; break;
    // Cutoffs 5, 6 and 7 go back to 0, so an odd code in a record enters the cycle at the first
    // press. Bits other than the cutoff and the bank are dropped.
    default: cutoff = 0; break;
  }
  return (code & kFilterBank2) | cutoff;
}

void set_doppler_live_buttons() {
  // A button whose setting is already at its limit starts off: a kept gain of 10 opens the screen
  // with Gain UP off and Gain DOWN on.
  row(kLiveGainUp)->state = capture_record.gain >= kMaxGain ? kButtonOff : kButtonOn;
  row(kLiveGainDown)->state = capture_record.gain <= 0 ? kButtonOff : kButtonOn;
  row(kLiveBaselineUp)->state = capture_record.baseline >= kMaxBaseline ? kButtonOff : kButtonOn;
  row(kLiveBaselineDown)->state = capture_record.baseline <= 0 ? kButtonOff : kButtonOn;
  if (doppler.volume <= 0) {
    set_mute_buttons(true);
    // A row that is already off stays off; otherwise it is greyed. volume_up accepts either state
    // when it brings the button back.
    if (row(kLiveVolumeDown)->state != kButtonOff) row(kLiveVolumeDown)->state = kButtonGreyed;
    row(kLiveVolumeUp)->state = kButtonOn;
  } else {
    set_mute_buttons(false);
    row(kLiveVolumeDown)->state = kButtonOn;
    row(kLiveVolumeUp)->state = doppler.volume >= kMaxVolume ? kButtonOff : kButtonOn;
  }
}

void draw_filter_indicator(int code) {
  const char* suffix = nullptr;
  switch (code & 7) {
    case 0: suffix = "off"; break;
    case 2: suffix = "28"; break;
    case 3: suffix = "14"; break;
    case 4: suffix = "7"; break;
    case 5: suffix = "3d5"; break;
    // Cutoffs 1, 6 and 7 have no picture, so what is on the screen stays. cycle_filter_code never
    // produces them; they can come only from the record.
    default: return;
  }
  DrawBitmap(std::string("sdw_ind_filt_") + suffix, 439, 77, 495, 103);
}

void draw_invert_indicator() {
  char name[16];
  std::snprintf(name, sizeof name, "sdw_ind_%s", (record_byte(kDopplerProbeFlags) & kDopplerInvert) ? "yes" : "no");
  DrawBitmap(name, 439, 103, 484, 128);
}

void draw_volume_indicator(int volume) {
  // Keeps an unset -1 from being turned into a bitmap name. The longest name, for volume 10, takes
  // 15 of the 20 bytes.
  if (volume < 0 || volume > kMaxVolume) return;
  char name[20];
  std::snprintf(name, sizeof name, "sdp_ind_vol_%d", volume);
  DrawBitmap(name, 563, 35, 630, 101);
}

void draw_step_status(std::string_view text) {
  const auto fill = fill_colour, ink = text_colour;
  set_colors(0x0C10);  // as the step screen draws its status line
  draw_status_text(text);
  fill_colour = fill;
  text_colour = ink;
}

void draw_doppler_probe_indicator() { draw_probe_indicator_at(capture_record.probe, 439, 128); }

int run_doppler_live_screen() {
  StepFrame& f = *doppler.frame;
  ButtonDef* table = doppler_live_buttons;
  load_background("sdw_bkgd");
  // The button states follow from the settings and must be in place before the table is drawn.
  set_doppler_live_buttons();
  draw_single_step_screen(table, f.record, kDopplerStopwatchOffset);
  draw_gain_scale(capture_record.gain, 0, 439, 51);
  draw_volume_indicator(doppler.volume);
  draw_invert_indicator();
  draw_filter_indicator(record_byte(kDopplerFilterCode));
  const int width = doppler_window_width();
  clear_trace_strip(trace_dc_wide, width);
  // take_sample passes this row with each sample, so it has to be known before the first packet.
  get_baseline_row(capture_record.baseline, record_byte(kDopplerBaselineFlags), doppler.baseline_row);
  apply_doppler_volume();
  draw_doppler_probe_indicator();

  // Leftover input and half-read packets are dropped, and the silence watch is started, before the
  // sweep rate goes out and the loop begins to read.
  flush_module_input();
  doppler.reader = ModulePacketReader {};
  doppler.previous = 0;
  start_module_silence(doppler.silence);
  send_module_command(static_cast<std::int16_t>(module_cmd::kSweepRate + capture_record.sweep_rate));

  for (;;) {
    get_stopwatch().ops.update();
    const int e = wait_button(table);
    // Codes from 0 up end the screen, capture being 0, and -1 goes on to the packet. A pass
    // handles one event and at most one packet.
    if (const int leave = live_event(e); leave >= 0) return leave;
    const bool packet = read_module_packet(doppler.reader) == 1;
    if (packet) take_sample(doppler.reader.value1, width);
    // Called on passes without a packet too, since those are what the watch has to notice; it
    // returns a text only when the status line should change.
    if (auto text = watch_module_silence(doppler.silence, packet, step_side_and_site(f.record)))
      draw_step_status(*text);
  }
}
