// The patient behind the module's probes and cuffs: beat timing and the pulse
// shapes the Doppler, PPG and PVR channels pick up, and what a cuff does to them.
#pragma once

#include <cstdint>
#include <random>

namespace q7sim {

// Beat timing: intervals around 60 / rate, slower and faster with breathing, and
// a little irregular from beat to beat.
class HeartClock {
 public:
  HeartClock(double beats_per_minute, std::uint32_t seed);
  // Moves to time t (seconds, never backwards); returns the seconds since the
  // current beat began.
  double since_beat(double t);
  double beat_length() const { return length_; }
  // The length of the beat before the current one: its tail still shows.
  double previous_length() const { return previous_; }
  std::uint64_t beats() const { return beats_; }

 private:
  double next_length(double at);

  double mean_;
  double start_ = 0.0;
  double length_;
  double previous_;
  std::uint64_t beats_ = 0;
  std::mt19937 random_;
};

// Shapes of one beat, tau seconds after it began. The slow tails of the PPG and
// PVR run into the next beat: add the previous beat's shape at tau + its length.
// Arterial flow velocity: a sharp forward peak, a short reverse dip and a small
// late forward wave (-0.2..1).
double doppler_velocity(double tau);
// Finger or toe blood volume: a quick rise, a dicrotic notch, a slow fall (0..1).
double ppg_volume(double tau);
// Limb volume under a cuff: rounder than the PPG, with a small dicrotic wave (0..1).
double pvr_volume(double tau);
// Arterial pressure between diastolic (0) and systolic (1).
double arterial_shape(double tau);

// The share of flow that passes a cuff held at `cuff_mmhg` while the artery under
// it is at `arterial_mmhg`: all of it well below, none above.
double flow_past_cuff(double arterial_mmhg, double cuff_mmhg);
// How much of the limb's pulse a PVR cuff picks up at its pressure: nothing when
// empty, most around 60 mmHg, less as it squeezes the artery shut.
double pvr_pickup(double cuff_mmhg);

// The veins of a limb: what a calf pump does to the skin's blood volume that a
// PPG sensor sees, and how a cuff held between venous and arterial pressure fills
// the limb, which empties again when the cuff lets go.
class VenousLimb {
 public:
  static constexpr double kPumpSeconds = 5.0;    // five dorsiflexions, one a second
  static constexpr double kVenousMmhg = 12.0;    // a cuff below this holds nothing back
  static constexpr double kFullAboveMmhg = 40.0; // held this far above it, the limb fills whole
  static constexpr double kFillSeconds = 20.0;   // time constant of the filling

  VenousLimb(double refill_s, double outflow_s) : refill_s_(refill_s), outflow_s_(outflow_s) {}

  // The pump begins at t (seconds).
  void calf_pump(double t) { pump_start_ = t; }
  // The PPG's venous level at t: 0 at rest, falling to -1 over the pump, then back
  // up, within 10 % of the dip `refill_s` after the pump ended.
  double ppg_level(double t) const;

  // Runs the limb for dt seconds under a cuff at `cuff_mmhg`, the artery's
  // diastolic pressure `diastolic_mmhg`.
  void step(double dt, double cuff_mmhg, double diastolic_mmhg);
  // How full the limb is: 0..1.
  double filling() const { return filling_; }

 private:
  double refill_s_;
  double outflow_s_;
  double pump_start_ = -1e9;
  double filling_ = 0.0;
};

}  // namespace q7sim
