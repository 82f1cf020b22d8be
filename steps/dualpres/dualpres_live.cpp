// The DUALPRES live screen: both sides acquired at once, each through its own
// trace filter, the cuffs on Inflate and Deflate, the cuff pressures shown twice a
// second, and CAPTURE either at once or, armed, after one more full ring.
#include <cstddef>
#include <cstring>
#include <string>

#include "devices/module_link.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/tick_timers.h"
#include "steps/dualpres/dualpres.h"
#include "records/step_records.h"
#include "trace/module_commands.h"
#include "trace/stopwatch.h"
#include "trace/strip_chart.h"
#include "trace/trace_readouts.h"

namespace {

namespace ev = dual_event;
namespace pev = dualpres_event;

// Period of tick timer 1, which open_live_screen starts and the live loop polls.
constexpr std::uint32_t kReadoutPeriodMs = 500;
constexpr int kMaxVolume = 10;
constexpr LogicalPoint kPressureAt[2] = {{202, 241}, {528, 241}};

// The probe commands of each side: PPG sensing, and the Doppler channel.
constexpr std::uint8_t kPpgCommands[2][2] = {{42, 49}, {17, 24}};
// One list for both sides, since they share the single Doppler channel.
constexpr std::uint8_t kDopplerCommands[] = {46, 48};

using CuffCommands = module_cmd::Cuff;
constexpr const auto& kInflate = module_cmd::kCuff[0];
constexpr const auto& kDeflate = module_cmd::kCuff[1];

// The framework's part of the state is a member of dualpres, so changes made through this
// reference and through the framework's calls meet in one place.
DualStep& step() { return dualpres.step; }
std::size_t at(int side) { return static_cast<std::size_t>(side); }
bool frozen(int side) { return step().frozen[at(side)] != 0; }
// Reads the mask of sides that keys act on; frozen() above reads the per-side flags that stop
// sampling. The two are separate tests.
bool active(int side) { return (step().active & side_bit(side)) != 0; }
ButtonDef* row(int r) { return &dualpres_live_buttons[r]; }
ButtonDef* pane(int side) { return row(side == kRightSide ? kPresLiveRightPane : kPresLiveLeftPane); }
int flush_flag(int side) { return side == kRightSide ? kDirtyPanel1 : kDirtyPanel2; }

// Options are taken from the RIGHT record alone and hold for the pair.
std::uint8_t right_options() { return record_u8(step(), kRightSide, offsetof(DualPresStepRecord, options)); }
// Reads the byte as signed, so 0xFF comes back as -1. That matters for the cuff modes, which are
// compared with 0 and 1.
std::int8_t record_s8(int side, std::size_t offset) {
  return static_cast<std::int8_t>(record_u8(step(), side, offset));
}

// Setting 3 below gain 5, else 11, at the RIGHT sweep rate for both sides.
int filter_code(int side) { return dual_capture(side).gain < 5 ? 3 : 11; }
// The filter depends on the side's gain, so it must be set again whenever the gain changes;
// apply_dualpres_gains does so.
void set_side_filter(int side) {
  set_trace_filter(filter_code(side), capture_record.sweep_rate, dualpres.filter[at(side)]);
}

// The readout gets the side's cache and its over-range threshold, which open_pair worked out from
// the record.
void draw_pressure(int side, int value) {
  draw_pressure_readout(nullptr, value, dualpres.pressure_shown[at(side)], dualpres.threshold[at(side)],
                        kPressureAt[side].x, kPressureAt[side].y, 0);
}

// ---- Cuffs ------------------------------------------------------------------------

// Both cuffs go to the RIGHT record's target: one pressure is measured on both sides.
void press_cuffs(const CuffCommands (&commands)[2], bool inflating) {
  // Mode and target come from different fields for the two directions. The mode is then read for
  // each side, while the target is read once.
  const std::size_t mode_at = inflating ? offsetof(DualPresStepRecord, inflate_mode)
                                        : offsetof(DualPresStepRecord, deflate_mode);
  const std::int16_t target = record_s16(step(), kRightSide,
                                         inflating ? offsetof(DualPresStepRecord, inflate_target)
                                                   : offsetof(DualPresStepRecord, deflate_target));
  for (int side : {kRightSide, kLeftSide}) {
    if (!active(side)) continue;  // a frozen side's cuff gets nothing
    const int mode = record_s8(side, mode_at);
    // The two directions differ on modes other than 0 and 1: a mode of 2 sends an inflating cuff
    // to its target but makes a deflating one move while held.
    const bool held = inflating ? mode == 1 : mode != 0;
    const CuffCommands& c = commands[at(side)];
    if (held) {
      send_module_command(c.held);
      // Remembers that this cuff moves only while the key is down; release_cuffs stops just the
      // cuffs with their bit set.
      dualpres.held = static_cast<std::uint8_t>(dualpres.held | c.held_bit);
    } else {
      // The target goes out before the command that starts the move toward it. No held bit is set,
      // so a short press lets the cuff run on to its target after the release.
      send_module_command(c.target, target);
      send_module_command(c.to_target);
    }
  }
}

// Held beyond the delay (counted in auto-repeats), a key holds its cuffs moving.
void repeat_cuffs(const CuffCommands (&commands)[2], int& delay) {
  // With a delay of 2 the first two repeats only count down and the third is the first to send the
  // held command.
  if (delay > 0) {
    --delay;
    return;
  }
  for (int side : {kRightSide, kLeftSide}) {
    if (!active(side)) continue;
    // The mode is not looked at here: a cuff started toward its target also becomes a held one,
    // and its release will then stop it.
    send_module_command(commands[at(side)].held);
    dualpres.held = static_cast<std::uint8_t>(dualpres.held | commands[at(side)].held_bit);
  }
}

// The release stops only the cuffs that were moving while held.
void release_cuffs(const CuffCommands (&commands)[2], int& delay, int reload) {
  for (int side : {kRightSide, kLeftSide}) {
    if (active(side) && (dualpres.held & commands[at(side)].held_bit)) send_module_command(commands[at(side)].stop);
  }
  // Clears this direction's bits for both sides and leaves the other direction's alone. The delay
  // is reloaded so the next press counts from the start again.
  dualpres.held = static_cast<std::uint8_t>(dualpres.held & ~(commands[0].held_bit | commands[1].held_bit));
  delay = reload;
}

// ---- Panes --------------------------------------------------------------------------

void freeze_side(int side) {
  // The flag makes take_value drop this side's samples from the next packet on, so the capture
  // stays as it is now.
  DualStep& d = step();
  d.frozen[at(side)] = 1;
  dual_capture(side).capture_time = static_cast<std::int32_t>(host::wall_time());
  // The frozen side's cuff output is let go; the other side's stays selected.
  if (side == kRightSide)
    select_other_output_low();
  else
    select_other_output_high();
  set_capture_choices(pane(side), 1);
  update_active_sides(d, kBothSides);
}

// ---- CAPTURE ------------------------------------------------------------------------

// The stop point one full ring after the newest sample.
std::int16_t stop_index(const TestCapture& c) {
  // One slot behind the newest sample, the place the ring reaches last. Position 10 gives 9, and 0
  // wraps to the last index.
  int m = c.window_end - 1;
  if (m < 0) m += kCaptureSamples;
  return static_cast<std::int16_t>(m);
}

// True when the screen ends now.
bool capture_pressed() {
  // Every press stamps the time on the running sides, so the press that ends the capture leaves
  // the final one. A side frozen earlier keeps its own.
  for (int side : {kRightSide, kLeftSide})
    if (active(side)) dual_capture(side).capture_time = static_cast<std::int32_t>(host::wall_time());
  if (!(right_options() & kPresArmedCapture)) return true;
  // Counts only presses after arming: the first press sets 1, the second makes it 2, and the third
  // makes it 3 and ends the capture without waiting for the stop point.
  if (dualpres.armed > 0) ++dualpres.armed;
  if (dualpres.armed >= 3) return true;
  // The RIGHT mark alone tells whether stop points exist; when it is unset, both sides get theirs
  // together.
  if (capture_record.mark1 < 0) {
    for (int side : {kRightSide, kLeftSide}) dual_capture(side).mark1 = stop_index(dual_capture(side));
    dualpres.armed = 1;
    host::debug_printf("DUALPRES - capture armed: stop at %d (RIGHT), %d (LEFT)", capture_record.mark1,
                       capture_record_left.mark1);
  }
  return false;
}

// ---- Samples ------------------------------------------------------------------------

// One side's value of a packet; true when an armed capture has reached its stop.
bool take_value(int side, int value, int aux) {
  DualStep& d = step();
  // A frozen side also never reports a stop, so the other side alone decides when an armed capture
  // ends.
  if (frozen(side)) return false;
  // Status values go to the framework unfiltered, so they neither get changed by the filter nor
  // disturb its history. They cannot end an armed capture either.
  if (value > kStatusThreshold) {
    take_dual_value(d, side, value, aux);
    dualpres.last_pressure[at(side)] = aux;
    return false;
  }
  take_dual_value(d, side, filter_trace_sample(value, dualpres.filter[at(side)]), aux);
  dualpres.last_pressure[at(side)] = aux;
  if (dualpres.armed == 0) return false;
  // RIGHT is taken first in each packet. While LEFT still runs, the end is left to LEFT's own stop
  // point, so that the packet's LEFT value is stored too.
  if (side == kRightSide && !frozen(kLeftSide)) return false;
  const TestCapture& c = dual_capture(side);
  // Tested after the sample has been handed on, so the sample at the stop point belongs to the
  // capture.
  return c.window_end == c.mark1;
}

// A LEFT side on the 8 MHz Doppler probe listens to the RIGHT channel.
bool take_packet(const ModulePacketReader& p) {
  if (take_value(kRightSide, p.value1, p.aux1)) return true;
  // Only the trace value is switched; LEFT's cuff pressure still comes from aux2.
  const int left = capture_record_left.probe == kPresProbeDoppler8 ? p.value1 : p.value2;
  return take_value(kLeftSide, left, p.aux2);
}

void readouts_tick() {
  // A frozen side's readout is left alone, so it keeps the pressure last drawn for it.
  for (int side : {kRightSide, kLeftSide})
    if (!frozen(side)) draw_pressure(side, dualpres.last_pressure[at(side)]);
}

// ---- Events ----------------------------------------------------------------------------

// One event of the live table; the code to leave with, or -1.
int live_event(int e) {
  // A press arrives as its code, an auto-repeat as the code with kRepeatFlag, and a release as the
  // negative code. Codes without a case are ignored.
  DualStep& d = step();
  switch (e) {
    case kNavNext:
      // CAPTURE's release reads 0 as well: only the press counts.
      if (current_input_state() == kInputIdle) return -1;
      // An unarmed CAPTURE leaves at once; an armed one returns -1 until its third press, and
      // otherwise the loop ends when take_packet reports the stop.
      return capture_pressed() ? kNavNext : -1;
    case kNavExit:
    case kNavPastLast:
    case kNavBack: return e;
    case ev::kGainUp: change_dual_gain(d, 1, ev::kGainUp); return -1;
    case ev::kGainDown: change_dual_gain(d, -1, ev::kGainDown); return -1;
    case ev::kBaselineUp:
    case ev::kBaselineUp | kRepeatFlag: change_dual_baseline(d, 1, ev::kBaselineUp); return -1;
    case ev::kBaselineDown:
    case ev::kBaselineDown | kRepeatFlag: change_dual_baseline(d, -1, ev::kBaselineDown); return -1;
    case ev::kSide: cycle_dual_sides(d); return -1;
    case ev::kVolumeUp:
    case ev::kVolumeUp | kRepeatFlag:
      if (d.volume < kMaxVolume) ++d.volume;
      apply_dualpres_volume();
      return -1;
    case ev::kVolumeDown:
    case ev::kVolumeDown | kRepeatFlag:
      if (d.volume > 0) --d.volume;
      apply_dualpres_volume();
      return -1;
    case pev::kMute: mute_dual_volume(d); return -1;
    case kNavDoOver: redo_dualpres_sides(kBothSides); return -1;
    case pev::kRightPane: freeze_side(kRightSide); return -1;
    case pev::kLeftPane: freeze_side(kLeftSide); return -1;
    case pev::kRightDelete: delete_dual_side(d, kRightSide); return -1;
    case pev::kLeftDelete: delete_dual_side(d, kLeftSide); return -1;
    case pev::kRightDoOver: redo_dualpres_sides(kRightBit); return -1;
    case pev::kLeftDoOver: redo_dualpres_sides(kLeftBit); return -1;
    case pev::kRightKeep: keep_dual_side(d, kRightSide); return -1;
    case pev::kLeftKeep: keep_dual_side(d, kLeftSide); return -1;
    case ev::kInflate: press_cuffs(kInflate, true); return -1;
    case ev::kDeflate: press_cuffs(kDeflate, false); return -1;
    case ev::kInflate | kRepeatFlag: repeat_cuffs(kInflate, dualpres.inflate_delay); return -1;
    case ev::kDeflate | kRepeatFlag: repeat_cuffs(kDeflate, dualpres.deflate_delay); return -1;
    case -ev::kInflate: release_cuffs(kInflate, dualpres.inflate_delay, setup->inflate_delay); return -1;
    case -ev::kDeflate: release_cuffs(kDeflate, dualpres.deflate_delay, setup->deflate_delay); return -1;
    case -ev::kGainUp: clear_greyed_button(row(kPresLiveGainUp)); return -1;
    case -ev::kGainDown: clear_greyed_button(row(kPresLiveGainDown)); return -1;
    case -ev::kBaselineUp: clear_greyed_button(row(kPresLiveBaselineUp)); return -1;
    case -ev::kBaselineDown: clear_greyed_button(row(kPresLiveBaselineDown)); return -1;
    default: return -1;
  }
}

// Leaving: CAPTURE freezes both sides; the captures are finished unless the screen
// is left with no side held.
int leave_live_screen(int code) {
  DualStep& d = step();
  if (code == kNavNext) d.frozen = {1, 1};
  send_module_command(module_cmd::kStop);
  mark_dirty(kDirtyPanel2);
  mark_dirty(kDirtyPanel1);
  wait_release(dualpres_live_buttons);
  // Leaving with one side held finishes both captures, so the held side is in time order too. With
  // neither held they stay as they are.
  if (code != kNavNext && !d.frozen[kRightSide] && !d.frozen[kLeftSide]) return code;
  finish_dualpres_capture(capture_record);
  finish_dualpres_capture(capture_record_left);
  return code;
}

void open_live_screen() {
  DualStep& d = step();
  // State of an earlier opening is dropped here, while the frozen flags are kept: after a Do Over
  // of one side, the other may still hold its capture.
  dualpres.pressure_shown = {-1, -1};
  dualpres.last_pressure = {-1, -1};
  dualpres.held = 0;
  dualpres.armed = 0;
  d.active = kBothSides;
  apply_dualpres_gains(kBothSides);
  apply_dualpres_baselines(kBothSides);
  // For a running PPG side this sends gains and baselines again before the sensing commands, so it
  // repeats part of the two calls above.
  apply_dualpres_probes(kBothSides);
  apply_dualpres_volume();
  compute_setting_limits(d);
  for (int side : {kRightSide, kLeftSide}) set_capture_choices(pane(side), 0);
  for (int side : {kRightSide, kLeftSide}) {
    if (!frozen(side)) continue;
    const TestCapture& c = dual_capture(side);
    // A frozen side shows the pressure at its window's end.
    if (c.sample_count > 0 && c.window_end >= 0 && c.window_end < kCaptureSamples)
      draw_pressure(side, c.channel2[c.window_end]);
    set_capture_choices(pane(side), 1);
  }
  update_active_sides(d, kBothSides);
  start_tick_timer(1, kReadoutPeriodMs, kTimerPeriodic);
  flush_module_input();
  // A new reader after the flush, so that a packet begun before it cannot be joined to bytes
  // arriving now.
  d.reader = ModulePacketReader {};
  d.previous = {0, 0};
  start_module_silence(d.silence);
  send_module_command(static_cast<std::int16_t>(module_cmd::kSweepRate + capture_record.sweep_rate));
  // Loaded here for the first press; later presses find the value that release_cuffs put back.
  dualpres.inflate_delay = setup->inflate_delay;
  dualpres.deflate_delay = setup->deflate_delay;
}

std::string right_site() {
  // The text begins at byte 8 and may fill all 24 bytes with no terminator, hence the bounded
  // length.
  const char* site = reinterpret_cast<const char*>(dual_record(step(), kRightSide).bytes + 8);
  return std::string(site, strnlen(site, 24));
}

// The status line in the step screen's colours, which the loop's other drawing keeps.
void draw_site_status(std::string_view text) {
  // Both globals are saved because set_colors changes them, and code drawing later in the loop
  // relies on its own colours.
  const int fill = fill_colour, ink = text_colour;
  set_colors(0x0C10);
  draw_status_text(text);
  fill_colour = fill;
  text_colour = ink;
}

}  // namespace

void apply_dualpres_gains(std::uint16_t sides) {
  for (int side : {kRightSide, kLeftSide}) {
    if (!(sides & side_bit(side))) continue;
    const int base = side == kRightSide ? module_cmd::kGainRight : module_cmd::kGainLeft;
    // The gain is added to the side's base command: base plus 4 for gain 4.
    send_module_command(static_cast<std::int16_t>(base + dual_capture(side).gain));
    // Done for a frozen side as well; only the trace restart below depends on the flag.
    set_side_filter(side);
    // A frozen side's capture is kept whole.
    if (!frozen(side)) restart_dual_trace(side);
  }
  draw_dual_gain_scales(step(), sides);
}

void apply_dualpres_baselines(std::uint16_t sides) {
  DualStep& d = step();
  for (int side : {kRightSide, kLeftSide}) {
    if (!(sides & side_bit(side))) continue;
    const TestCapture& c = dual_capture(side);
    // Refreshes the side's baseline row in the framework state, then sends the baseline to the
    // module, so the two stay in step.
    get_baseline_row(c.baseline, record_u8(d, side, offsetof(DualPresStepRecord, baseline_flags)),
                     d.baseline_row[at(side)]);
    send_module_command(side == kRightSide ? module_cmd::kBaselineRight : module_cmd::kBaselineLeft, c.baseline);
  }
}

void apply_dualpres_probes(std::uint16_t sides) {
  for (int side : {kRightSide, kLeftSide}) {
    if (!(sides & side_bit(side))) continue;
    TestCapture& c = dual_capture(side);
    c.flags &= static_cast<std::uint8_t>(~kCaptureSpectral);  // no spectral block with these traces
    // PPG has a different code on each side, 5 RIGHT and 6 LEFT; any other code is treated as
    // Doppler.
    const bool ppg = c.probe == (side == kRightSide ? kPresProbePpgRight : kPresProbePpgLeft);
    ButtonDef* label_row = row(side == kRightSide ? kPresLiveRightProbe : kPresLiveLeftProbe);
    // Eight bytes are the seven characters and the terminator, the same length for both texts.
    std::memcpy(label_row->label, ppg ? "PRB:PPG" : "PRB:DOP", 8);
    if (frozen(side)) continue;
    if (ppg) {
      // Settings of both sides are sent again before this side's PPG commands. Through
      // apply_dualpres_gains this restarts every trace that is not frozen, the other side's
      // included.
      apply_dualpres_gains(kBothSides);
      apply_dualpres_baselines(kBothSides);
      for (std::uint8_t cmd : kPpgCommands[at(side)]) send_module_command(cmd);
    } else {
      for (std::uint8_t cmd : kDopplerCommands) send_module_command(cmd);
    }
  }
}

void apply_dualpres_volume() {
  DualStep& d = step();
  // Worked out after each volume change: at volume 0 the saved value is 3, at any other volume it
  // is 0.
  d.saved_volume = d.volume == 0 ? 3 : 0;
  send_dual_volume(d);
}

void redo_dualpres_sides(std::uint16_t sides) {
  DualStep& d = step();
  for (int side : {kRightSide, kLeftSide}) {
    if (!(sides & side_bit(side))) continue;
    const int other = side == kRightSide ? kLeftSide : kRightSide;
    // Both PPG codes, 5 and 6, lie below the first Doppler code, 15, so one comparison per side is
    // enough.
    const bool both_ppg = capture_record.probe < kPresProbeDoppler8 && capture_record_left.probe < kPresProbeDoppler8;
    // The flags change as the loop runs. With both sides frozen and one on Doppler, a request for
    // both frees RIGHT first; LEFT then finds RIGHT running and is skipped.
    if (!frozen(other) && !both_ppg) continue;
    TestCapture& c = dual_capture(side);
    // Must come before apply_dualpres_probes, which sends no sensing commands for a frozen side.
    d.frozen[at(side)] = 0;
    apply_dualpres_probes(side_bit(side));
    c.flags &= static_cast<std::uint8_t>(~kCaptureNoResult);
    c.output_label[0] = 0;
    restart_dual_trace(side);
    // -1 means unset: capture_pressed may then arm a new stop point, and finish_dualpres_capture
    // fills in its defaults.
    c.mark1 = -1;
    c.mark2 = -1;
    select_outputs(record_u8(d, side, offsetof(DualPresStepRecord, output_code)));
    set_capture_choices(pane(side), 0);
    clear_trace_strip(dual_surface(side), dual_panel_width(side));
    mark_dirty(flush_flag(side));
  }
  update_active_sides(d, kBothSides);
}

int run_dualpres_live_screen() {
  DualStep& d = step();
  const DualStepProgram& p = *d.program;
  for (int side : {kRightSide, kLeftSide}) {
    ButtonDef* pn = pane(side);
    // The table keeps its states between openings, so the choices from an earlier freeze are put
    // away first. The loop relies on the three choice rows following the pane row directly.
    pn->state = kButtonGreyed;
    for (int k = 1; k <= 3; ++k) disable_button(&pn[k]);
  }
  // The module is set up before any drawing; open_live_screen then sends gains, baselines and
  // probes and starts the sweep last.
  p.set_up_module(d);
  load_background(p.live_background);
  draw_dualpres_step_screen(dualpres_live_buttons);
  draw_dualpres_traces();
  open_live_screen();
  host::debug_printf("DUALPRES - live screen of pair %d: sides %d", d.frame->current, d.active);

  const std::string site = right_site();
  int code = -1;
  // -1 means keep running. Each pass handles one event, then the readout timer, then at most one
  // packet.
  while (code < 0) {
    get_stopwatch().ops.update();
    const int e = wait_button(dualpres_live_buttons);
    // Leaving by a key breaks out at once, so a packet waiting in that pass is not taken.
    if (const int leave = live_event(e); leave >= 0) {
      code = leave;
      break;
    }
    if (tick_timer_expired(1)) readouts_tick();
    // The result is also given to the silence watch below, which needs to hear of passes without a
    // packet as well.
    const bool packet = read_module_packet(d.reader) == 1;
    // An armed capture that reaches its stop leaves with the same code as the CAPTURE key, so
    // leave_live_screen freezes both sides for it too.
    if (packet && take_packet(d.reader)) code = kNavNext;
    if (auto text = watch_module_silence(d.silence, packet, site)) draw_site_status(*text);
  }
  code = leave_live_screen(code);
  // No output stays selected after the screen, whichever way it was left.
  select_outputs(0);
  return code;
}
