// The live screen the dual programs share: both channels acquired into their
// rings at once, each side frozen by touching its panel, the setting keys acting
// on the active sides, and the capture of both.
#include <algorithm>
#include <cstring>
#include <string>

#include "devices/module_link.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/tick_timers.h"
#include "steps/dual/dual_step.h"
#include "trace/stopwatch.h"
#include "trace/strip_chart.h"

namespace {

constexpr int kMaxGain = 10;
constexpr int kMaxBaseline = 255;
constexpr int kMaxVolume = 10;
constexpr int kMuteRestores = 3;  // what Mute brings back after the volume went down to 0
constexpr std::uint32_t kReadoutPeriodMs = 500;

ButtonDef* live_row(const DualStep& d, int row) { return &d.program->live_table[row]; }
// The pane's row heads a run of four: row 0 is the trace panel's touch region, rows 1 to 3 its
// delete, redo and keep choices. They must stay next to each other in the live table.
ButtonDef* pane_row(const DualStep& d, int side) {
  return live_row(d, d.program->rows.pane[static_cast<std::size_t>(side)]);
}

bool group_locked(const DualStep& d, int side, std::size_t group) {
  return setting_locked(record_u8(d, side, group));
}

int flush_flag(int side) { return side == kRightSide ? kDirtyPanel1 : kDirtyPanel2; }

std::uint16_t frozen_bits(const DualStep& d) {
  return static_cast<std::uint16_t>((d.frozen[kRightSide] ? kRightBit : 0) | (d.frozen[kLeftSide] ? kLeftBit : 0));
}

const char* side_name(std::uint16_t active) {
  switch (active) {
    case kRightBit: return "right";
    case kLeftBit: return "left";
    case kBothSides: return "both";
    default: return "none";
  }
}

// A blocked key is greyed under the finger that pressed it, else it goes.
void set_key(ButtonDef* row, bool blocked, bool pressed) {
  // A key greyed here is cleared on its release, which live_event gets as the negated key code and
  // answers with clear_greyed_button.
  if (!blocked)
    show_button(row);
  else if (pressed)
    grey_pressed_button(row);
  else
    hide_button(row);
}

void set_row_shown(ButtonDef* row, bool shown) {
  if (shown)
    show_button(row);
  else
    hide_button(row);
}

// The status line in the step screen's colours, which the loop's other drawing keeps.
void draw_site_status(std::string_view text) {
  const int fill = fill_colour, ink = text_colour;
  set_colors(0x0C10);
  draw_status_text(text);
  fill_colour = fill;
  text_colour = ink;
}

// The site is a field of 24 bytes at offset 8 and may fill it without a terminator, hence the
// bounded length.
std::string right_site(const DualStep& d) {
  const char* site = reinterpret_cast<const char*>(dual_record(d, kRightSide).bytes + 8);
  return std::string(site, strnlen(site, 24));
}

// Finds which side's four pane rows hold the event's code. choice is written only on a match; a
// result of -1 leaves it alone.
int pane_side(const DualStep& d, int event, int& choice) {
  for (int side : {kRightSide, kLeftSide}) {
    const ButtonDef* pane = pane_row(d, side);
    for (int k = 0; k < 4; ++k) {
      if (pane[k].code == event) {
        choice = k;
        return side;
      }
    }
  }
  return -1;
}

// The events every dual live screen shares; the code to leave with, or -1.
int live_event(DualStep& d, int e) {
  namespace ev = dual_event;
  const DualLiveRows& rows = d.program->rows;
  switch (e) {
    case kNavNext:
      for (int side : {kRightSide, kLeftSide})
        if (d.active & side_bit(side)) dual_capture(side).capture_time = static_cast<std::int32_t>(host::wall_time());
      return e;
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
    case ev::kVolumeUp | kRepeatFlag: change_dual_volume(d, 1); return -1;
    case ev::kVolumeDown:
    case ev::kVolumeDown | kRepeatFlag: change_dual_volume(d, -1); return -1;
    case ev::kMute: mute_dual_volume(d); return -1;
    case kNavDoOver: reopen_inactive_sides(d); return -1;
    case -ev::kGainUp: clear_greyed_button(live_row(d, rows.gain_up)); return -1;
    case -ev::kGainDown: clear_greyed_button(live_row(d, rows.gain_down)); return -1;
    case -ev::kBaselineUp: clear_greyed_button(live_row(d, rows.baseline_up)); return -1;
    case -ev::kBaselineDown: clear_greyed_button(live_row(d, rows.baseline_down)); return -1;
    default: break;
  }
  int choice = 0;
  // The side is found first and the choice switched on only if there is one: the right pane's row
  // 2, for example, gives side right and choice 2, a redo. Any other event goes on to the
  // program's own handler.
  switch (const int side = pane_side(d, e, choice); side < 0 ? -1 : choice) {
    case 0: freeze_dual_side(d, side); return -1;
    case 1: delete_dual_side(d, side); return -1;
    case 2: redo_dual_side(d, side); return -1;
    case 3: keep_dual_side(d, side); return -1;
    default: break;
  }
  if (d.program->live_event) d.program->live_event(d, e);
  return -1;
}

}  // namespace

// ---- Limit words and the keys -------------------------------------------------------

std::uint16_t blocked_keys(std::uint16_t word, std::uint16_t active, std::array<std::uint16_t, 2> top,
                           std::array<std::uint16_t, 2> bottom) {
  // Starts as blocked both ways, which is what stands when no side is active. With both sides
  // active a key is blocked only when both are at the limit: right gain 10 and left gain 4 set the
  // right top bit alone, so up stays open and can still move the left.
  bool up = true, down = true;
  switch (active) {
    case kRightBit:
      up = word & top[kRightSide];
      down = word & bottom[kRightSide];
      break;
    case kLeftBit:
      up = word & top[kLeftSide];
      down = word & bottom[kLeftSide];
      break;
    case kBothSides:
      up = has_all_flags(word, static_cast<std::uint16_t>(top[kRightSide] | top[kLeftSide]));
      down = has_all_flags(word, static_cast<std::uint16_t>(bottom[kRightSide] | bottom[kLeftSide]));
      break;
    default: break;  // no side: both blocked
  }
  return static_cast<std::uint16_t>((up ? limit_bits::kUpBlocked : 0) | (down ? limit_bits::kDownBlocked : 0));
}

// Rebuilds both words from the captures and so drops the blocked-key bits as well;
// update_setting_keys has to follow to put them back.
void compute_setting_limits(DualStep& d) {
  namespace lb = limit_bits;
  const TestCapture& r = capture_record;
  const TestCapture& l = capture_record_left;
  d.gain_limits = static_cast<std::uint16_t>((l.gain >= kMaxGain ? lb::kGainLeftTop : 0) |
                                             (l.gain <= 0 ? lb::kGainLeftBottom : 0) |
                                             (r.gain >= kMaxGain ? lb::kGainRightTop : 0) |
                                             (r.gain <= 0 ? lb::kGainRightBottom : 0));
  d.baseline_limits = static_cast<std::uint16_t>((r.baseline >= kMaxBaseline ? lb::kBaselineRightTop : 0) |
                                                 (r.baseline <= 0 ? lb::kBaselineRightBottom : 0) |
                                                 (l.baseline >= kMaxBaseline ? lb::kBaselineLeftTop : 0) |
                                                 (l.baseline <= 0 ? lb::kBaselineLeftBottom : 0));
}

void update_setting_keys(DualStep& d, int pressed_event) {
  namespace lb = limit_bits;
  namespace ev = dual_event;
  const DualLiveRows& rows = d.program->rows;
  const std::uint16_t gain = blocked_keys(d.gain_limits, d.active, {lb::kGainRightTop, lb::kGainLeftTop},
                                          {lb::kGainRightBottom, lb::kGainLeftBottom});
  // The low four bits, the sides' limits, are kept; the key bits are replaced, so none from an
  // earlier choice of sides lingers.
  d.gain_limits = static_cast<std::uint16_t>((d.gain_limits & 0x0F) | gain);
  set_key(live_row(d, rows.gain_up), gain & lb::kUpBlocked, pressed_event == ev::kGainUp);
  set_key(live_row(d, rows.gain_down), gain & lb::kDownBlocked, pressed_event == ev::kGainDown);
  const std::uint16_t baseline =
      blocked_keys(d.baseline_limits, d.active, {lb::kBaselineRightTop, lb::kBaselineLeftTop},
                   {lb::kBaselineRightBottom, lb::kBaselineLeftBottom});
  d.baseline_limits = static_cast<std::uint16_t>((d.baseline_limits & 0x0F) | baseline);
  set_key(live_row(d, rows.baseline_up), baseline & lb::kUpBlocked, pressed_event == ev::kBaselineUp);
  set_key(live_row(d, rows.baseline_down), baseline & lb::kDownBlocked, pressed_event == ev::kBaselineDown);
}

// Frozen sides are taken out of the request, and an empty result falls back to the sides not
// frozen. With left frozen and right active, cycling asks for left, gets 0 and ends on right
// again. Only with both sides frozen does active stay 0, which hides the side, inflate and deflate
// keys.
void update_active_sides(DualStep& d, std::uint16_t active) {
  const std::uint16_t frozen = frozen_bits(d);
  active = static_cast<std::uint16_t>(active & ~frozen & kBothSides);
  if (active == 0) active = static_cast<std::uint16_t>(kBothSides & ~frozen);
  d.active = active;
  compute_setting_limits(d);
  // 0 is no setting key's code, so blocked keys are hidden here, not greyed.
  update_setting_keys(d, 0);
  DrawBitmap(std::string("dpp_ind_side_") + side_name(active), 503, 362, 564, 376);
  const DualLiveRows& rows = d.program->rows;
  set_row_shown(live_row(d, rows.side), active != 0);
  if (rows.inflate >= 0) set_row_shown(live_row(d, rows.inflate), active != 0);
  if (rows.deflate >= 0) set_row_shown(live_row(d, rows.deflate), active != 0);
}

// ---- Settings -------------------------------------------------------------------------

void change_dual_gain(DualStep& d, int delta, int pressed_event) {
  std::uint16_t changed = 0;
  for (int side : {kRightSide, kLeftSide}) {
    TestCapture& c = dual_capture(side);
    // Each side is judged alone: with both active, right at 10 and left at 4, a step up skips
    // right and takes left to 5. changed then names left only, so apply_dual_gains leaves the
    // right trace running.
    if (!(d.active & side_bit(side)) || group_locked(d, side, d.program->fields.gain_flags)) continue;
    if (delta > 0 ? c.gain >= kMaxGain : c.gain <= 0) continue;
    c.gain = static_cast<std::int16_t>(c.gain + delta);
    changed = static_cast<std::uint16_t>(changed | side_bit(side));
  }
  if (changed) {
    if (d.program->apply_gains)
      d.program->apply_gains(d, changed);
    else
      apply_dual_gains(d, changed);
  }
  compute_setting_limits(d);
  update_setting_keys(d, pressed_event);
}

void change_dual_baseline(DualStep& d, int delta, int pressed_event) {
  for (int side : {kRightSide, kLeftSide}) {
    TestCapture& c = dual_capture(side);
    if (!(d.active & side_bit(side)) || group_locked(d, side, d.program->fields.baseline_flags)) continue;
    if (delta > 0 ? c.baseline >= kMaxBaseline : c.baseline <= 0) continue;
    c.baseline = static_cast<std::int16_t>(c.baseline + delta);
    // The row must be worked out again before the next sample, because take_dual_value plots from
    // the stored one.
    get_baseline_row(c.baseline, record_u8(d, side, d.program->fields.baseline_flags),
                     d.baseline_row[static_cast<std::size_t>(side)]);
    send_module_command(side == kRightSide ? module_cmd::kBaselineRight : module_cmd::kBaselineLeft, c.baseline);
    restart_dual_trace(side);
  }
  compute_setting_limits(d);
  update_setting_keys(d, pressed_event);
}

void cycle_dual_sides(DualStep& d) {
  update_active_sides(d, d.active == kBothSides ? kRightBit : d.active == kRightBit ? kLeftBit : kBothSides);
}

void send_dual_volume(const DualStep& d) {
  // The clamp keeps the index inside the eleven commands from 0 to kMaxVolume.
  send_module_command(module_cmd::kVolume[static_cast<std::size_t>(std::clamp<int>(d.volume, 0, kMaxVolume))]);
}

void change_dual_volume(DualStep& d, int delta) {
  if (delta > 0 ? d.volume >= kMaxVolume : d.volume <= 0) return;
  d.volume = static_cast<std::int16_t>(d.volume + delta);
  // A volume turned up is not muted, so nothing may be waiting to be restored: from 5 to 6 the
  // saved value is 0, and Mute then swaps to 0 with 6 saved.
  if (delta > 0) d.saved_volume = 0;
  // Turned down from 1 to 0 the volume counts as muted, and the next Mute brings back 3.
  if (d.volume == 0) d.saved_volume = kMuteRestores;
  send_dual_volume(d);
}

void mute_dual_volume(DualStep& d) {
  std::swap(d.volume, d.saved_volume);
  send_dual_volume(d);
}

void apply_dual_gains(DualStep& d, std::uint16_t sides) {
  for (int side : {kRightSide, kLeftSide}) {
    if (!(sides & side_bit(side))) continue;
    const int base = side == kRightSide ? module_cmd::kGainRight : module_cmd::kGainLeft;
    // The gain is part of the command number itself, base plus 0 to 10, so a gain outside that
    // range would send some other number.
    send_module_command(static_cast<std::int16_t>(base + dual_capture(side).gain));
    restart_dual_trace(side);
  }
  draw_dual_gain_scales(d, sides);
}

// ---- Capture panes --------------------------------------------------------------------

void set_capture_choices(ButtonDef* pane, int on) {
  if (on == 1) {
    pane->state = kButtonOff;  // the choices over it take the touches
    for (int k = 1; k <= 3; ++k) {
      enable_button(&pane[k]);
      draw_button_normal(&pane[k]);
    }
  } else if (on == 0) {
    pane->state = kButtonGreyed;  // an invisible touch region
    for (int k = 1; k <= 3; ++k) disable_button(&pane[k]);
  }
}

void freeze_dual_side(DualStep& d, int side) {
  // Marked before update_active_sides, which reads it. If right is the only active side, the
  // request below is 0 and falls back to the sides not frozen; without the mark right would come
  // straight back.
  d.frozen[static_cast<std::size_t>(side)] = 1;
  dual_capture(side).capture_time = static_cast<std::int32_t>(host::wall_time());
  set_capture_choices(pane_row(d, side), 1);
  update_active_sides(d, static_cast<std::uint16_t>(d.active & ~side_bit(side)));
  host::debug_printf("%s - %s side frozen: its choices shown", d.program->name,
                     side == kRightSide ? "RIGHT" : "LEFT");
}

void delete_dual_side(DualStep& d, int side) {
  TestCapture& c = dual_capture(side);
  set_capture_choices(pane_row(d, side), 0);
  restore_trace_panels_of_width(side_bit(side), dual_panel_width(side));
  mark_dirty(flush_flag(side));
  draw_dual_panel_margin(side);
  // Still held: it is saved as a side without result.
  c.flags |= kCaptureNoResult;
  c.sample_count = 0;
  c.window_end = 0;
  c.window_start = -1;
}

void redo_dual_side(DualStep& d, int side) {
  TestCapture& c = dual_capture(side);
  set_capture_choices(pane_row(d, side), 0);
  clear_trace_strip(dual_surface(side), dual_panel_width(side));
  mark_dirty(flush_flag(side));
  draw_dual_panel_margin(side);
  // Has to be cleared before update_active_sides, which would mask the side out again.
  d.frozen[static_cast<std::size_t>(side)] = 0;
  c.flags &= static_cast<std::uint8_t>(~kCaptureNoResult);
  restart_dual_trace(side);
  update_active_sides(d, static_cast<std::uint16_t>(d.active | side_bit(side)));
}

void keep_dual_side(DualStep& d, int side) {
  // Only the choices go: the side stays frozen with its samples, and its pane is a touch region
  // again, so another touch brings the choices back.
  set_capture_choices(pane_row(d, side), 0);
  mark_dirty(flush_flag(side));
  draw_dual_panel_margin(side);
}

void reopen_inactive_sides(DualStep& d) {
  // The new set is gathered in a local so that d.active still tells which sides were inactive at
  // the start. An inactive side need not be frozen: one merely left out by the side key also loses
  // its trace and starts again.
  std::uint16_t active = d.active;
  for (int side : {kRightSide, kLeftSide}) {
    if (d.active & side_bit(side)) continue;
    TestCapture& c = dual_capture(side);
    d.frozen[static_cast<std::size_t>(side)] = 0;
    c.flags &= static_cast<std::uint8_t>(~kCaptureNoResult);
    restart_dual_trace(side);
    active = static_cast<std::uint16_t>(active | side_bit(side));
    set_capture_choices(pane_row(d, side), 0);
    clear_trace_strip(dual_surface(side), dual_panel_width(side));
    mark_dirty(flush_flag(side));
    draw_dual_panel_margin(side);
  }
  update_active_sides(d, active);
}

// ---- Acquisition ------------------------------------------------------------------------

void take_dual_value(DualStep& d, int side, int v, int aux) {
  const auto s = static_cast<std::size_t>(side);
  if (d.frozen[s]) return;
  TestCapture& c = dual_capture(side);
  // Above the threshold the word is a status, not a sample: its value bits are stored and the
  // trace restarts with the next sample.
  if (v > kStatusThreshold) {
    c.module_value = static_cast<std::int16_t>(v & kStatusValueMask);
    restart_dual_trace(side);
    return;
  }
  if (c.sample_count < kCaptureSamples) {
    // For the first sample previous becomes the sample itself, so no line is drawn from an old
    // trace, and the window end goes from 0 to -1, so that the increment below stores it at index
    // 0. The second goes to 1.
    if (c.sample_count == 0) {
      d.previous[s] = static_cast<std::int16_t>(v);
      --c.window_end;
    }
    ++c.sample_count;
  }
  ++c.window_end;
  // After the last index the ring wraps to 0. The newest sample sits at window_end, and
  // unroll_capture_ring relies on that to find the oldest right after it.
  if (c.window_end < 0 || c.window_end >= kCaptureSamples) c.window_end = 0;
  c.channel1[c.window_end] = static_cast<std::int16_t>(v);
  c.channel2[c.window_end] = static_cast<std::int16_t>(aux);
  // Plotted before the scroll, and before previous is overwritten: the column joins the last
  // sample to this one.
  plot_trace_column(dual_surface(side), d.baseline_row[s], v, d.previous[s], kNewestBitMask, kNewestByteColumn);
  scroll_trace_to_window(dual_surface(side), dual_panel_width(side), dual_panel_left(side));
  d.previous[s] = static_cast<std::int16_t>(v);
}

void take_dual_packet(DualStep& d, const ModulePacketReader& packet) {
  for (int side : {kRightSide, kLeftSide}) {
    take_dual_value(d, side, side == kRightSide ? packet.value1 : packet.value2,
                    side == kRightSide ? packet.aux1 : packet.aux2);
    // Called after the sample is stored, and for a frozen side too, so the hook must check frozen
    // itself if that matters.
    if (d.program->value_taken) d.program->value_taken(d, side, packet);
  }
}

int leave_dual_live_screen(DualStep& d, int code) {
  if (code == kNavNext) d.frozen = {1, 1};
  send_module_command(module_cmd::kStop);
  mark_dirty(kDirtyPanel2);
  mark_dirty(kDirtyPanel1);
  wait_release(d.program->live_table);
  // With nothing held and no Next the captures are not used: run_dual_pair_step deletes the pair's
  // files, so the rings can stay as they are.
  if (code != kNavNext && !d.frozen[kRightSide] && !d.frozen[kLeftSide]) return code;
  // Puts a full ring in order, oldest first, as the review reads it by plain index. A ring already
  // in order ends at kCaptureSamples - 1 and comes out unchanged, so a side held over from an
  // earlier visit keeps its order.
  unroll_dual_capture(kRightSide);
  unroll_dual_capture(kLeftSide);
  return code;
}

int run_dual_live_screen(DualStep& d) {
  const DualStepProgram& p = *d.program;
  ButtonDef* table = p.live_table;
  if (p.open_live) p.open_live(d);
  d.active = kBothSides;
  for (int side : {kRightSide, kLeftSide}) set_capture_choices(pane_row(d, side), 0);
  for (int side : {kRightSide, kLeftSide}) {
    if (!d.frozen[static_cast<std::size_t>(side)]) continue;
    set_capture_choices(pane_row(d, side), 1);
    d.active = static_cast<std::uint16_t>(d.active & ~side_bit(side));
  }
  for (int side : {kRightSide, kLeftSide})
    get_baseline_row(dual_capture(side).baseline, record_u8(d, side, p.fields.baseline_flags),
                     d.baseline_row[static_cast<std::size_t>(side)]);
  start_tick_timer(1, kReadoutPeriodMs, kTimerPeriodic);
  compute_setting_limits(d);
  update_active_sides(d, d.active);
  // Old input and a half-read packet are thrown away before the sweep command goes out, so that
  // nothing from before reaches the new traces.
  flush_module_input();
  d.reader = ModulePacketReader {};
  d.previous = {0, 0};
  start_module_silence(d.silence);
  send_module_command(static_cast<std::int16_t>(module_cmd::kSweepRate + capture_record.sweep_rate));
  host::debug_printf("%s - live screen of pair %d: sides %d, frozen %d", p.name, d.frame->current, d.active,
                     frozen_bits(d));

  const std::string site = right_site(d);
  for (;;) {
    get_stopwatch().ops.update();
    const int e = wait_button(table);
    // live_event returns -1 for whatever keeps the screen open; a code of 0 or more is a way out
    // and passes through leave_dual_live_screen, which stops the module.
    if (const int leave = live_event(d, e); leave >= 0) return leave_dual_live_screen(d, leave);
    if (tick_timer_expired(1) && p.tick) p.tick(d);
    const bool packet = read_module_packet(d.reader) == 1;
    if (packet) take_dual_packet(d, d.reader);
    if (auto text = watch_module_silence(d.silence, packet, site)) draw_site_status(*text);
  }
}

int open_dual_live_screen(DualStep& d) {
  const DualStepProgram& p = *d.program;
  // Panes as the loop starts them, so that the frame draws no choices left over.
  for (int side : {kRightSide, kLeftSide}) {
    ButtonDef* pane = pane_row(d, side);
    pane->state = kButtonGreyed;
    for (int k = 1; k <= 3; ++k) disable_button(&pane[k]);
  }
  if (p.set_up_module) p.set_up_module(d);
  load_background(p.live_background);
  draw_dual_step_screen(d, p.live_table);
  // Must follow the frame, which clears the screen and both strips.
  draw_dual_traces(d);
  const int code = run_dual_live_screen(d);
  select_outputs(0);
  return code;
}
