// The Doppler alignment screen: a step program on the service study, which sets
// the module's Doppler channel up from each step, switches its test oscillator
// between two levels every 50 packets and shows the channel's difference between
// them, which should be 64.
#pragma once

#include <cstdint>

#include "kit/buttons.h"
#include "trace/module_commands.h"

extern ButtonDef doppler_alignment_buttons[];

inline constexpr std::int16_t kDopAlignGainUp = 102, kDopAlignGainDown = 103, kDopAlignBaselineUp = 104,
                              kDopAlignBaselineDown = 105, kDopAlignSide = 106, kDopAlignVolumeUp = 107,
                              kDopAlignVolumeDown = 108;

inline constexpr int kTestPhasePackets = 50;

struct DopplerAlignment {
  int volume = -1;
  int probe_selection = 1;  // 1 or 2
  int packet_count = 0;     // 0..49
  int phase = 0;
  int reference = 0;
  int difference = -1;      // the last shown, -1 before the first
  int last_value = -1;
  int last_flag = -1;
  int baseline_row = -1;
  int previous = 0;
  ModulePacketReader reader;
};
extern DopplerAlignment doppler_alignment;

// The study's entry with the step-program arguments ("dopalign", "dopalign",
// patient, first, count, current): the navigation code of the last step, 4 for bad
// arguments or a bad file.
int run_doppler_alignment(int argc, char** argv);

// The frequency grid around a trace of this width (clamped to the trace panel).
void draw_frequency_grid(int trace_width);
