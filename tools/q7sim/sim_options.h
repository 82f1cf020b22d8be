// What the simulated vascular module is like: its firmware, its line, the
// patient on the other end of its cuffs and probes, and the faults it can show.
#pragma once

#include <array>
#include <cstdint>

namespace q7sim {

inline constexpr int kRight = 0;
inline constexpr int kLeft = 1;

// A cuff's pressure transducer: raw counts = zero + mmHg x per_mmhg. The module
// reports pressure through its offset and span bytes, so an uncalibrated module
// reads wrong until the alignment screen has set them.
struct Transducer {
  double zero_counts = 128.0;
  double counts_per_mmhg = 10.0;
};

struct Faults {
  bool split_packets = false;     // packets arrive in two parts with a pause between
  bool stray_bytes = false;       // now and then data bytes between packets
  bool header_in_packet = false;  // now and then a packet cut short by the next header
  bool noise = false;             // random bytes on the line (about 40 a second), garbled packet bytes
  bool no_answer = false;         // the module sends nothing at all
  int corrupt_block = -1;         // this firmware block arrives damaged, once
};

struct SimOptions {
  std::uint8_t version = 5;        // firmware version the module reports
  std::uint8_t image_version = 5;  // version of the program's image: reported after a download
  bool line_timing = true;         // bytes take their time on a 9600-baud line
  bool paced = true;               // packets at the sweep rate (else as fast as the line goes)
  std::uint32_t seed = 1;

  double heart_rate_bpm = 70.0;
  std::array<double, 2> systolic = {132.0, 126.0};  // mmHg at the RIGHT and LEFT cuff
  std::array<double, 2> diastolic = {78.0, 76.0};
  std::array<Transducer, 2> transducer {};
  std::array<double, 2> pvr_amplitude = {520.0, 480.0};  // status value of a cuff at its best pressure
  double doppler_test_step = 64.0;  // channel difference between the two Doppler test states
  // Veins: after a calf pump the PPG level is back within 10 % of its dip in the
  // refill time; a PVR cuff's release lets 90 % of the limb's filling out in the
  // outflow time (seconds, RIGHT and LEFT).
  std::array<double, 2> refill_s = {25.0, 25.0};
  std::array<double, 2> outflow_s = {2.5, 2.5};

  Faults faults {};
};

}  // namespace q7sim
