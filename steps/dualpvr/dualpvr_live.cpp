// What DUALPVR adds to the dual live screen: the cuffs on Inflate and Deflate,
// each side's cuff pressure and scaled status value, and the cc indicators.
#include <cstddef>

#include "platform/debug.h"
#include "kit/display.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "steps/dualpvr/dualpvr.h"
#include "records/step_records.h"
#include "trace/module_commands.h"
#include "trace/trace_readouts.h"

namespace {

namespace ev = dual_event;

constexpr LogicalPoint kPressureAt[2] = {{202, 241}, {528, 241}};
constexpr LogicalPoint kScaledAt[2] = {{239, 219}, {566, 219}};

struct CuffCommands {
  std::uint8_t to_target, held, stop;
  std::uint8_t held_bit;
};
constexpr CuffCommands kInflate[2] = {
    {module_cmd::kRightInflate, module_cmd::kRightInflateHeld, module_cmd::kRightInflateStop, kHeldRightInflate},
    {module_cmd::kLeftInflate, module_cmd::kLeftInflateHeld, module_cmd::kLeftInflateStop, kHeldLeftInflate}};
constexpr CuffCommands kDeflate[2] = {
    {module_cmd::kRightDeflate, module_cmd::kRightDeflateHeld, module_cmd::kRightDeflateStop, kHeldRightDeflate},
    {module_cmd::kLeftDeflate, module_cmd::kLeftDeflateHeld, module_cmd::kLeftDeflateStop, kHeldLeftDeflate}};

std::size_t at(int side) { return static_cast<std::size_t>(side); }

std::int8_t record_s8(const DualStep& d, int side, std::size_t offset) {
  return static_cast<std::int8_t>(record_u8(d, side, offset));
}

// A press: the while-held command (and the side's held bit) when the record says
// so, else the to-target command with the side's trace restarted, so that a
// capture after an inflation holds only what came since.
void press_cuffs(DualStep& d, const CuffCommands (&commands)[2], std::size_t mode_offset, bool held_when_one) {
  for (int side : {kRightSide, kLeftSide}) {
    if (!(d.active & side_bit(side))) continue;  // a frozen side's cuff gets nothing
    const int mode = record_s8(d, side, mode_offset);
    const bool held = held_when_one ? mode == kCuffWhileHeld : mode != 0;
    if (held) {
      send_module_command(commands[at(side)].held);
      dualpvr.held = static_cast<std::uint8_t>(dualpvr.held | commands[at(side)].held_bit);
    } else {
      send_module_command(commands[at(side)].to_target);
      restart_dual_trace(side);
    }
  }
}

// Held beyond the delay (counted in auto-repeats), a key holds its cuffs moving.
void repeat_cuffs(DualStep& d, const CuffCommands (&commands)[2], int& delay) {
  if (delay > 0) {
    --delay;
    return;
  }
  for (int side : {kRightSide, kLeftSide}) {
    if (!(d.active & side_bit(side))) continue;
    send_module_command(commands[at(side)].held);
    dualpvr.held = static_cast<std::uint8_t>(dualpvr.held | commands[at(side)].held_bit);
  }
}

// The release stops only the cuffs that were moving while held.
void release_cuffs(DualStep& d, const CuffCommands (&commands)[2], int& delay, int reload) {
  for (int side : {kRightSide, kLeftSide}) {
    if ((d.active & side_bit(side)) && (dualpvr.held & commands[at(side)].held_bit))
      send_module_command(commands[at(side)].stop);
  }
  dualpvr.held = static_cast<std::uint8_t>(dualpvr.held & ~(commands[0].held_bit | commands[1].held_bit));
  delay = reload;
}

void draw_pressure(int side, int value) {
  draw_pressure_readout(nullptr, value, dualpvr.pressure_shown[at(side)], dualpvr.threshold[at(side)],
                        kPressureAt[side].x, kPressureAt[side].y, 0);
}

void draw_scaled(int side) {
  draw_scaled_readout(dual_capture(side).module_value, dualpvr.scaled_shown[at(side)], kScaledAt[side].x,
                      kScaledAt[side].y);
}

bool no_result_side() {
  return ((capture_record.flags | capture_record_left.flags) & kCaptureNoResult) != 0;
}

}  // namespace

bool dualpvr_live_event(DualStep& d, int e) {
  constexpr std::size_t kCuffMode = offsetof(DualPvrStepRecord, cuff_mode);
  constexpr std::size_t kDeflateMode = offsetof(DualPvrStepRecord, deflate_mode);
  switch (e) {
    case ev::kInflate: press_cuffs(d, kInflate, kCuffMode, true); return true;
    case ev::kDeflate: press_cuffs(d, kDeflate, kDeflateMode, false); return true;
    case ev::kInflate | kRepeatFlag: repeat_cuffs(d, kInflate, dualpvr.inflate_delay); return true;
    case ev::kDeflate | kRepeatFlag: repeat_cuffs(d, kDeflate, dualpvr.deflate_delay); return true;
    case -ev::kInflate: release_cuffs(d, kInflate, dualpvr.inflate_delay, setup->inflate_delay); return true;
    case -ev::kDeflate: release_cuffs(d, kDeflate, dualpvr.deflate_delay, setup->deflate_delay); return true;
    default: return false;
  }
}

void dualpvr_tick(DualStep& d) {
  for (int side : {kRightSide, kLeftSide})
    if (!d.frozen[at(side)]) draw_pressure(side, dualpvr.last_pressure[at(side)]);
}

void dualpvr_value_taken(DualStep& d, int side, const ModulePacketReader& packet) {
  const int value = side == kRightSide ? packet.value1 : packet.value2;
  if (!d.frozen[at(side)]) {
    if (value > kStatusThreshold) draw_scaled(side);
    dualpvr.last_pressure[at(side)] = side == kRightSide ? packet.aux1 : packet.aux2;
  }
  if (value <= kStatusThreshold || no_result_side()) return;
  // One update a packet: after the RIGHT value only when the LEFT one is a sample.
  if (side == kRightSide && packet.value2 > kStatusThreshold) return;
  host::debug_printf("DUALPVR - cc indicators: RIGHT %d, LEFT %d", capture_record.module_value,
                     capture_record_left.module_value);
  update_cc_indicators(capture_record.module_value, capture_record_left.module_value);
}

void reset_dualpvr_readouts(DualStep&) {
  dualpvr.pressure_shown = {-1, -1};
  dualpvr.scaled_shown = {-1, -1};
}

void open_dualpvr_live_screen(DualStep& d) {
  dualpvr.inflate_delay = setup->inflate_delay;
  dualpvr.deflate_delay = setup->deflate_delay;
  dualpvr.held = 0;
  dualpvr.last_pressure = {-1, -1};
  reset_dualpvr_readouts(d);
  for (int side : {kRightSide, kLeftSide}) {
    if (!d.frozen[at(side)]) continue;
    const TestCapture& c = dual_capture(side);
    if (c.sample_count > 0) draw_pressure(side, c.channel2[c.window_end]);
    draw_scaled(side);
  }
}

void finish_dualpvr_panel(DualStep&, int side) {
  mark_dirty(side == kRightSide ? kDirtyPanel1 : kDirtyPanel2);
  const TestCapture& c = dual_capture(side);
  // A side without samples has no pressure under its window yet.
  if (c.sample_count > 0 && c.window_end >= 0 && c.window_end < kCaptureSamples)
    draw_pressure(side, c.channel2[c.window_end]);
  draw_scaled(side);
}
