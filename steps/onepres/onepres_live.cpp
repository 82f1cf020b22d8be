// The ONEPRES live screen: the probe's trace as a scrolling strip with the cuff
// pressure under each sample, the one cuff on Inflate and Deflate, the operator's
// gain, baseline, probe and volume, and the capture of the last 2960 samples.
#include <algorithm>
#include <cstring>

#include "devices/module_link.h"
#include "platform/clock.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/tick_timers.h"
#include "steps/doppler/doppler.h"
#include "steps/doppler/single_step_screen.h"
#include "steps/dual/dual_step.h"
#include "records/test_capture.h"
#include "steps/onepres/onepres.h"
#include "trace/stopwatch.h"
#include "trace/strip_chart.h"
#include "trace/trace_readouts.h"

// Turns key events into module commands and module packets into a scrolling trace, until a leaving
// key ends the loop in run_onepres_live_screen. A pass of that loop handles one event through
// live_event, then the timed pressure readout, then at most one packet through take_packet. The
// handlers share capture_record (gain, baseline, probe, samples) and onepres (volume, held cuffs,
// filter), and read the step's rules through onepres.frame, which must be set first. The rows
// below are indexed by OnePresLiveRow, so the table and the enum must keep the same order.
ButtonDef onepres_live_buttons[] = {
    {1, 346, 221, 425, 281, BUTTON_LABEL("Gain UP^sdp_scale_rt"), 0x0001, 102, 5},
    {1, 215, 221, 294, 281, BUTTON_LABEL("Gain DOWN^sdp_scale_lt"), 0x0002, 103, 6},
    {1, 346, 282, 425, 342, BUTTON_LABEL("Baseline UP^sdp_bsln_rt"), 0x0004, 104, 3},
    {1, 215, 282, 294, 342, BUTTON_LABEL("Baseline DOWN^sdp_bsln_lt"), 0x0008, 105, 4},
    {1, 215, 343, 425, 403, BUTTON_LABEL("Probe^sdp_probe"), 0x0010, 106, 12},
    {1, 132, 408, 274, 479, BUTTON_LABEL("Back^glbl_back"), 0x0020, 3, 9},
    {1, 275, 408, 426, 479, BUTTON_LABEL("Next^glbl_next"), 0x0040, 2, 10},
    {1, 429, 282, 639, 342, BUTTON_LABEL("Mute^sdp_mute"), 0x8000, 109, 15},
    {1, 560, 221, 639, 281, BUTTON_LABEL("Volume UP^sdp_vol_rt"), 0x0800, 107, 7},
    {1, 428, 221, 507, 281, BUTTON_LABEL("Volume DOWN^sdp_vol_lt"), 0x1000, 108, 8},
    {1, 0, 221, 212, 281, BUTTON_LABEL("Inflate^sdp_infl"), 0x0080, 100, 1},
    {1, 0, 282, 212, 342, BUTTON_LABEL("Deflate^sdp_defl"), 0x0100, 101, 2},
    {1, 0, 408, 131, 479, BUTTON_LABEL("EXIT^glbl_exit"), 0x0200, 1, 17},
    {1, 427, 408, 639, 479, BUTTON_LABEL("CAPTURE^glbl_capt"), 0x0400, 0, 13},
    {0, 429, 282, 639, 342, BUTTON_LABEL("UnMute|sdp_unmute"), 0x8000, 109, 15},
    BUTTON_TABLE_END};

namespace {

namespace ev = onepres_event;

constexpr int kMaxGain = 10;
constexpr int kMaxBaseline = 255;
constexpr int kMaxVolume = 10;
// The level UnMute gives when the volume was stepped down to 0 and so left no earlier level to
// return to.
constexpr int kMuteRestores = 3;
constexpr std::uint32_t kReadoutPeriodMs = 500;

ButtonDef* row(OnePresLiveRow r) { return &onepres_live_buttons[r]; }
// Read afresh through onepres.frame on each call; the frame pointer is null outside begin and end,
// so nothing here may run before begin.
OnePresStepRecord record() { return record_as<OnePresStepRecord>(onepres.frame->record); }
bool locked(std::uint8_t group_flags) { return setting_locked(group_flags); }

// Samples from before a probe change or a status packet must not run on into those that follow, so
// the count and the write position go back to 0 together.
void restart_trace() {
  capture_record.sample_count = 0;
  capture_record.window_end = 0;
}

// ---- The cuff ------------------------------------------------------------------

using CuffCommands = module_cmd::Cuff;
constexpr const auto& kCuff = module_cmd::kCuff;

// The first index is the direction, the second the side. A cuff byte of 0x02 has the RIGHT bit
// clear, so deflating picks kCuff[1][1], the LEFT cuff.
const CuffCommands& cuff(bool inflating) {
  return kCuff[inflating ? 0 : 1][(record().cuff & kOnePresRightCuff) ? 0 : 1];
}

void press_cuff(bool inflating) {
  const OnePresStepRecord rec = record();
  const CuffCommands& c = cuff(inflating);
  // A nonzero mode moves the cuff while the key is down, and the held bit makes release_cuff stop
  // it. Mode 0 sends the cuff to a target and sets no held bit, so letting go of a short press
  // sends no stop.
  if ((inflating ? rec.inflate_mode : rec.deflate_mode) != 0) {
    send_module_command(c.held);
    onepres.held = static_cast<std::uint8_t>(onepres.held | c.held_bit);
  } else {
    // The record's check keeps the target within the one byte it travels as.
    send_module_command(c.target, inflating ? rec.inflate_target : rec.deflate_target);
    // The start follows the target, so that the run uses this record's value and not one sent
    // earlier.
    send_module_command(c.to_target);
  }
}

// Held beyond the delay (counted in auto-repeats), the key holds the cuff moving.
void repeat_cuff(bool inflating) {
  // A reference, so the count lasts from one repeat to the next. With a delay of 3 the first three
  // repeats only count down to 0; the fourth and later ones send the held command, even when the
  // press began as a run to a target.
  int& delay = inflating ? onepres.inflate_delay : onepres.deflate_delay;
  if (delay > 0) {
    --delay;
    return;
  }
  const CuffCommands& c = cuff(inflating);
  send_module_command(c.held);
  onepres.held = static_cast<std::uint8_t>(onepres.held | c.held_bit);
}

// The release stops only what moved while held.
void release_cuff(bool inflating) {
  const int which = inflating ? 0 : 1;
  // Reloaded at the release, so the next press waits out the full delay again.
  if (inflating)
    onepres.inflate_delay = setup->inflate_delay;
  else
    onepres.deflate_delay = setup->deflate_delay;
  // The held bits decide here, not the record: either side gets its stop if its bit is set, and
  // the bit is then cleared so a second release sends nothing.
  for (const CuffCommands& c : kCuff[which]) {
    if (onepres.held & c.held_bit) send_module_command(c.stop);
    onepres.held = static_cast<std::uint8_t>(onepres.held & ~c.held_bit);
  }
}

// ---- Settings --------------------------------------------------------------------

void set_mute_buttons(bool muted) {
  // Both rows lie on the same rectangle and send the same event, so they take opposite states.
  set_mute_label(row(kOneLiveMute), !muted, "MUTE");
  set_mute_label(row(kOneLiveUnMute), muted, "UNMUTE");
}

void draw_mute_button() {
  draw_button_normal(row(kOneLiveMute)->state == kButtonOn ? row(kOneLiveMute) : row(kOneLiveUnMute));
}

void send_volume_and_show() {
  // The clamp comes before the cast: a volume of -1, not yet set, would otherwise turn into a huge
  // index.
  send_module_command(module_cmd::kVolume[static_cast<std::size_t>(std::clamp<int>(onepres.volume, 0, kMaxVolume))]);
  draw_volume_indicator(onepres.volume);
}

void gain_step(int delta) {
  if (locked(record().gain_flags)) return;
  // A step past either end leaves before anything is sent. From gain 9, one step up gives 10, the
  // limit: Gain UP is greyed while still pressed, and Gain DOWN is shown because there is now room
  // below.
  const int g = capture_record.gain + delta;
  if (g < 0 || g > kMaxGain) return;
  capture_record.gain = static_cast<std::int16_t>(g);
  apply_onepres_gain();
  if (g == (delta > 0 ? kMaxGain : 0)) grey_pressed_button(row(delta > 0 ? kOneLiveGainUp : kOneLiveGainDown));
  show_button(row(delta > 0 ? kOneLiveGainDown : kOneLiveGainUp));
}

void baseline_step(int delta) {
  if (locked(record().baseline_flags)) return;
  const int b = capture_record.baseline + delta;
  if (b < 0 || b > kMaxBaseline) return;
  capture_record.baseline = static_cast<std::int16_t>(b);
  // Also recomputes baseline_row, which take_packet hands on with the next sample.
  apply_onepres_baseline();
  if (b == (delta > 0 ? kMaxBaseline : 0))
    grey_pressed_button(row(delta > 0 ? kOneLiveBaselineUp : kOneLiveBaselineDown));
  show_button(row(delta > 0 ? kOneLiveBaselineDown : kOneLiveBaselineUp));
}

void switch_probe() {
  const OnePresStepRecord rec = record();
  if (locked(rec.probe_flags)) return;
  // Changed before the calls below, since apply_onepres_probe picks its commands from it and
  // take_packet its channel.
  capture_record.probe = static_cast<std::int16_t>(next_onepres_probe(capture_record.probe));
  draw_probe_indicator_at(capture_record.probe, 439, 77);
  restart_trace();
  apply_onepres_probe();
  draw_gain_scale(capture_record.gain, 0, 439, 51);
  // apply_onepres_probe has just set a filter of its own, so the record's setting has to come
  // after it to take effect.
  set_trace_filter(rec.filter_setting, capture_record.sweep_rate, onepres.filter);
}

void volume_up() {
  if (locked(record().volume_flags)) return;
  if (onepres.volume < kMaxVolume) ++onepres.volume;
  if (onepres.volume >= kMaxVolume) grey_pressed_button(row(kOneLiveVolumeUp));
  // Greyed counts as off: at volume 0 the screen opens with Volume DOWN greyed,
  // and UnMute left enabled would swap the volume back to 0.
  if (row(kOneLiveVolumeDown)->state != kButtonOn) {
    show_button(row(kOneLiveVolumeDown));
    set_mute_buttons(false);
    draw_mute_button();
  }
  // With 0 saved, the next Mute press swaps the sound off.
  onepres.saved_volume = 0;
  send_volume_and_show();
}

void volume_down() {
  if (locked(record().volume_flags)) return;
  if (onepres.volume > 0) {
    --onepres.volume;
    show_button(row(kOneLiveVolumeUp));
  }
  // Reaching 0 counts as muted. From volume 1, one step down gives 0, enables UnMute and saves 3;
  // UnMute then swaps to volume 3 with 0 saved.
  if (onepres.volume <= 0) {
    grey_pressed_button(row(kOneLiveVolumeDown));
    set_mute_buttons(true);
    draw_mute_button();
    onepres.saved_volume = kMuteRestores;
  }
  send_volume_and_show();
}

void mute() {
  if (locked(record().volume_flags)) return;
  // One swap serves both directions: volume 4 with 0 saved becomes 0 with 4 saved, and the next
  // press brings the 4 back.
  std::swap(onepres.volume, onepres.saved_volume);
  send_volume_and_show();
  if (onepres.volume > 0) {
    show_button(row(kOneLiveVolumeDown));
    if (onepres.volume >= kMaxVolume) hide_button(row(kOneLiveVolumeUp));
    // Only the states change here; the button itself is redrawn when its release arrives in
    // live_event.
    set_mute_buttons(false);
  } else {
    hide_button(row(kOneLiveVolumeDown));
    show_button(row(kOneLiveVolumeUp));
    set_mute_buttons(true);
  }
}

// ---- Samples ------------------------------------------------------------------------

void take_packet(ModulePacketReader& p) {
  const OnePresStepRecord rec = record();
  // The reader's packet is changed in place, so that from here on aux1 is the cuff pressure and
  // value1 the chosen probe's sample, whichever channel they came in on.
  if (rec.cuff & kOnePresAux2) p.aux1 = p.aux2;
  if (capture_record.probe == kOnePresPpgLeft) p.value1 = p.value2;
  TestCapture& c = capture_record;
  // Values above the threshold are status, not flow: the masked part is kept and the trace begins
  // again.
  if (p.value1 > kStatusThreshold) {
    c.module_value = static_cast<std::int16_t>(p.value1 & kStatusValueMask);
    restart_trace();
  } else {
    push_single_trace_sample({onepres_window_width(), onepres.baseline_row},
                             filter_trace_sample(p.value1, onepres.filter), onepres.previous);
  }
  // Stored after the push, so the pressure goes under the index the window ends at now. The bounds
  // check guards the array, and a status packet, having reset the index, writes to slot 0.
  if (c.window_end >= 0 && c.window_end < kCaptureSamples) c.channel2[c.window_end] = p.aux1;
  onepres.last_pressure = p.aux1;
}

void take_capture() {
  capture_record.capture_time = static_cast<std::int32_t>(host::wall_time());
  // Puts the ring's samples in time order, which the review screen needs to scroll through them by
  // index.
  unroll_capture_ring(capture_record, onepres_window_width());
}

// One event of the live table; the code to leave with, or -1 to go on.
int live_event(int e) {
  // A press comes as the event's number, an auto-repeat as that number with kRepeatFlag, and a
  // release as its negative.
  switch (e) {
    case ev::kInflate: press_cuff(true); break;
    case ev::kDeflate: press_cuff(false); break;
    case ev::kInflate | kRepeatFlag: repeat_cuff(true); break;
    case ev::kDeflate | kRepeatFlag: repeat_cuff(false); break;
    case -ev::kInflate: release_cuff(true); break;
    case -ev::kDeflate: release_cuff(false); break;
    // Gain has no repeat case, so a held key moves it one step; baseline and volume go on
    // stepping.
    case ev::kGainUp: gain_step(1); break;
    case ev::kGainDown: gain_step(-1); break;
    case ev::kBaselineUp:
    case ev::kBaselineUp | kRepeatFlag: baseline_step(1); break;
    case ev::kBaselineDown:
    case ev::kBaselineDown | kRepeatFlag: baseline_step(-1); break;
    case ev::kProbe: switch_probe(); break;
    case ev::kVolumeUp:
    case ev::kVolumeUp | kRepeatFlag: volume_up(); break;
    case ev::kVolumeDown:
    case ev::kVolumeDown | kRepeatFlag: volume_down(); break;
    case ev::kMute: mute(); break;
    case -ev::kMute:
      if (row(kOneLiveMute)->state == kButtonOn || row(kOneLiveUnMute)->state == kButtonOn) draw_mute_button();
      break;
    // The releases below end the greyed state that a key got on reaching its limit while pressed.
    case -ev::kVolumeDown: clear_greyed_button(row(kOneLiveVolumeDown)); break;
    case -ev::kVolumeUp: clear_greyed_button(row(kOneLiveVolumeUp)); break;
    case -ev::kBaselineDown: clear_greyed_button(row(kOneLiveBaselineDown)); break;
    case -ev::kBaselineUp: clear_greyed_button(row(kOneLiveBaselineUp)); break;
    case -ev::kGainDown: clear_greyed_button(row(kOneLiveGainDown)); break;
    case -ev::kGainUp: clear_greyed_button(row(kOneLiveGainUp)); break;
    case ev::kCapture:
    case kNavExit:
    case kNavPastLast:
    case kNavBack:
      // Sent before the wait, so a key kept down does not delay the stop. The ring is unrolled for
      // CAPTURE alone.
      send_module_command(module_cmd::kStop);
      mark_dirty(kDirtyPanel1);
      wait_release(onepres_live_buttons);
      if (e == ev::kCapture) take_capture();
      return e;
    default: break;
  }
  // CAPTURE leaves with 0, so going on needs a negative code.
  return -1;
}

}  // namespace

// Run before the table is drawn: a setting already at its limit, such as gain 10, opens with that
// direction off.
void set_onepres_live_buttons() {
  row(kOneLiveGainUp)->state = capture_record.gain >= kMaxGain ? kButtonOff : kButtonOn;
  row(kOneLiveGainDown)->state = capture_record.gain <= 0 ? kButtonOff : kButtonOn;
  row(kOneLiveBaselineUp)->state = capture_record.baseline >= kMaxBaseline ? kButtonOff : kButtonOn;
  row(kOneLiveBaselineDown)->state = capture_record.baseline <= 0 ? kButtonOff : kButtonOn;
  if (onepres.volume <= 0) {
    set_mute_buttons(true);
    row(kOneLiveVolumeUp)->state = kButtonOn;
    // A button already off stays off; volume_up treats both states alike and shows it again.
    if (row(kOneLiveVolumeDown)->state != kButtonOff) row(kOneLiveVolumeDown)->state = kButtonGreyed;
  } else {
    set_mute_buttons(false);
    row(kOneLiveVolumeDown)->state = kButtonOn;
    row(kOneLiveVolumeUp)->state = onepres.volume >= kMaxVolume ? kButtonOff : kButtonOn;
  }
}

int run_onepres_live_screen() {
  StepFrame& f = *onepres.frame;
  ButtonDef* table = onepres_live_buttons;
  onepres.inflate_delay = setup->inflate_delay;
  onepres.deflate_delay = setup->deflate_delay;
  onepres.held = 0;
  load_background("sdp_bkgd");
  set_onepres_live_buttons();
  draw_single_step_screen(table, f.record);
  draw_volume_indicator(onepres.volume);
  // No pressure is cached yet, so the first reading is not taken for one already shown.
  onepres.pressure_shown = -1;
  onepres.last_pressure = -1;
  const int width = onepres_window_width();
  clear_trace_strip(trace_dc_wide, width);
  get_baseline_row(capture_record.baseline, record().baseline_flags, onepres.baseline_row);
  apply_onepres_probe();
  draw_probe_indicator_at(capture_record.probe, 439, 77);
  draw_gain_scale(capture_record.gain, 0, 439, 51);
  start_tick_timer(1, kReadoutPeriodMs, kTimerPeriodic);
  // Old input is dropped before the reader, the previous sample and the silence watch start
  // afresh, so nothing from an earlier step enters this trace.
  flush_module_input();
  onepres.reader = ModulePacketReader {};
  onepres.previous = 0;
  start_module_silence(onepres.silence);
  // The sweep rate travels inside the command number, as an offset from the base command.
  send_module_command(static_cast<std::int16_t>(module_cmd::kSweepRate + capture_record.sweep_rate));

  for (;;) {
    get_stopwatch().ops.update();
    const int e = wait_button(table);
    if (const int leave = live_event(e); leave >= 0) return leave;
    // The readout shows the newest pressure at most twice a second, however fast packets arrive.
    if (tick_timer_expired(1) && !(capture_record.flags & 1))
      draw_pressure_readout(nullptr, onepres.last_pressure, onepres.pressure_shown, onepres.threshold, 442, 117, 0);
    const bool packet = read_module_packet(onepres.reader) == 1;
    if (packet) take_packet(onepres.reader);
    // Told of passes with and without a packet, since the gaps are what it measures; it gives a
    // text only when the status line has to change.
    if (auto text = watch_module_silence(onepres.silence, packet, step_side_and_site(f.record)))
      draw_step_status(*text);
  }
}
