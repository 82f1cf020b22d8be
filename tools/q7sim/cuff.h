// One blood-pressure cuff of the module: its pump and valves, and the pressure
// the module measures through its transducer and calibration bytes.
#pragma once

#include <optional>

#include "tools/q7sim/sim_options.h"

namespace q7sim {

class Cuff {
 public:
  enum class Motion { kIdle, kInflateToTarget, kInflateHeld, kDeflateToTarget, kDeflateHeld, kVent };

  static constexpr double kInflateRate = 25.0;   // mmHg a second
  static constexpr double kDeflateRate = 3.0;    // controlled deflation for a reading
  static constexpr double kHeldDeflateRate = 5.0;
  static constexpr double kVentBelow = 20.0;     // a deflation vents freely below this

  explicit Cuff(const Transducer& transducer) : transducer_(transducer) {}

  // Commands.
  void set_target(int mmhg) { target_ = mmhg; }
  void set_limit(int mmhg) { limit_ = mmhg; }
  void set_calibration_offset(int byte) { offset_ = byte; }
  void set_calibration_span(int byte) { span_ = byte; }
  void inflate_to_target();
  void inflate_held();
  void stop_inflating();
  void deflate_to_target();
  void deflate_held();
  void stop_deflating();
  void vent();
  // Pressure applied from outside (a hand pump on the alignment bench); nullopt
  // hands the cuff back to the module.
  void apply_pressure(std::optional<double> mmhg);

  // Runs the pump and valves for dt seconds. True when an inflation to target
  // has just settled at its target.
  bool step(double dt);

  // The true pressure in the cuff, and the module's reading of it.
  double pressure() const { return pressure_; }
  double raw_counts() const;
  double reported() const;
  int reported_mmhg() const;
  Motion motion() const { return motion_; }
  bool moving() const { return motion_ != Motion::kIdle || applied_.has_value(); }
  int target() const { return target_; }
  int limit() const { return limit_; }

 private:
  double true_for_reported(double reported) const;

  Transducer transducer_;
  double pressure_ = 0.0;
  Motion motion_ = Motion::kIdle;
  std::optional<double> applied_;
  int target_ = 0;
  int limit_ = 300;
  int offset_ = 128;
  int span_ = 128;
};

}  // namespace q7sim
