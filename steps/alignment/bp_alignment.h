// The blood-pressure alignment screen: per cuff the operator applies 0 and 300
// mmHg, the module's raw count at each gives the side's offset and span bytes,
// which go to the module at once and, after SAVE, into the record.
#pragma once

#include <cstdint>

#include "kit/buttons.h"
#include "trace/module_commands.h"

extern ButtonDef bp_alignment_buttons[];

inline constexpr std::int16_t kBpRightZero = 100, kBpRightFull = 101, kBpLeftZero = 102, kBpLeftFull = 103,
                              kBpSave = 0, kBpCancel = 1;

// Rounding half up in double: the floor, plus 1 when the fraction is 0.5 or more.
int round_half_up(double v);
// The span byte of a side's zero and 300 mmHg raw counts, clamped to 0..255.
std::uint8_t bp_span_byte(int zero_raw, int full_raw);
// The offset byte: the zero point's low byte.
std::uint8_t bp_offset_byte(int zero_raw);
// Where a side's 300 mmHg point lies for its record bytes.
int bp_300_point(std::uint8_t offset, std::uint8_t span);

// Longest label: an arrow, ") R 300mm=", eight hex digits of a negative count.
inline constexpr int kBpLabelSize = 1 + 10 + 8 + 1;

struct BpAlignment {
  int raw[2] = {};        // RIGHT, LEFT: channel value - 6144
  int reading[2] = {};    // the module's pressure, mmHg
  int last_value[2] = {};
  int last_flag[2] = {};
  ModulePacketReader reader;
  char labels[4][kBpLabelSize] = {};
};
extern BpAlignment bp_alignment;

// 0 after SAVE, 1 after CANCEL; the caller saves the record after SAVE.
int run_bp_alignment();
// The service program's entry (its arguments are not used).
int run_bp_alignment_program(int argc, char** argv);
