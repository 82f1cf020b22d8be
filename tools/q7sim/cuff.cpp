/*
 * Simulates the air pressure in one cuff and the module's reading of it. Motion commands set only
 * motion_, and step() then moves pressure_ by a rate times dt, so a command has no effect on the
 * pressure until the caller steps. Target and limit are in reported mmHg while pressure_ is true
 * mmHg, so step() converts them through true_for_reported() with the calibration in force at that
 * moment.
 */
#include "tools/q7sim/cuff.h"

#include <algorithm>
#include <cmath>

namespace q7sim {

double Cuff::raw_counts() const { return transducer_.zero_counts + pressure_ * transducer_.counts_per_mmhg; }

double Cuff::reported() const {
  // With the default span of 128 this is 10 counts per mmHg, so at offset 128 a count of 1128
  // reads as 100.
  const double per_mmhg = 9.5 + span_ / 256.0;
  return (raw_counts() - offset_) / per_mmhg;
}

int Cuff::reported_mmhg() const {
  return std::clamp(static_cast<int>(std::lround(reported())), 0, 511);
}

// Inverts reported(), so both must use the same per_mmhg formula.
double Cuff::true_for_reported(double value) const {
  const double per_mmhg = 9.5 + span_ / 256.0;
  return (value * per_mmhg + offset_ - transducer_.zero_counts) / transducer_.counts_per_mmhg;
}

void Cuff::inflate_to_target() { motion_ = Motion::kInflateToTarget; }
void Cuff::inflate_held() { motion_ = Motion::kInflateHeld; }

void Cuff::stop_inflating() {
  if (motion_ == Motion::kInflateHeld || motion_ == Motion::kInflateToTarget) motion_ = Motion::kIdle;
}

void Cuff::deflate_to_target() {
  // With nothing to deflate to (the target is where the cuff stands), let it all out.
  motion_ = reported() > target_ + 2 ? Motion::kDeflateToTarget : Motion::kVent;
}

void Cuff::deflate_held() { motion_ = Motion::kDeflateHeld; }

void Cuff::stop_deflating() {
  if (motion_ == Motion::kDeflateHeld || motion_ == Motion::kDeflateToTarget || motion_ == Motion::kVent) {
    motion_ = Motion::kIdle;
  }
}

void Cuff::vent() { motion_ = Motion::kVent; }

// While a pressure is applied, step() holds it and ignores motion_. On nullopt the cuff carries on
// from the last applied pressure, under whatever motion was commanded meanwhile.
void Cuff::apply_pressure(std::optional<double> mmhg) {
  applied_ = mmhg;
  if (applied_) {
    pressure_ = std::max(0.0, *applied_);
    motion_ = Motion::kIdle;
  }
}

bool Cuff::step(double dt) {
  if (applied_) {
    pressure_ = std::max(0.0, *applied_);
    return false;
  }
  const double limit_true = true_for_reported(limit_);
  switch (motion_) {
    case Motion::kIdle: return false;
    case Motion::kInflateToTarget: {
      const double goal = std::min(true_for_reported(target_), limit_true);
      if (pressure_ > goal + 0.5) {
        // Above the target already: let out down to it.
        pressure_ = std::max(goal, pressure_ - std::max(30.0, pressure_ * 1.5) * dt);
      } else {
        pressure_ = std::min(goal, pressure_ + kInflateRate * dt);
      }
      // The min and max above land on the goal itself, so a tiny tolerance is enough. Going idle
      // here makes the true result come once per inflation.
      if (std::abs(pressure_ - goal) < 1e-9) {
        motion_ = Motion::kIdle;
        return true;
      }
      return false;
    }
    case Motion::kInflateHeld:
      pressure_ += kInflateRate * dt;
      if (pressure_ >= limit_true) {
        pressure_ = std::max(0.0, limit_true);
        motion_ = Motion::kIdle;
      }
      return false;
    case Motion::kDeflateToTarget: {
      const double goal = std::max(0.0, true_for_reported(target_));
      // Venting falls faster at higher pressure, but the floor of 30 mmHg a second lets it reach
      // the goal instead of creeping towards it.
      const double rate = reported() < kVentBelow ? std::max(30.0, pressure_ * 1.5) : kDeflateRate;
      pressure_ = std::max(goal, pressure_ - rate * dt);
      if (pressure_ <= goal) motion_ = Motion::kIdle;
      return false;
    }
    case Motion::kDeflateHeld: {
      const double rate = reported() < kVentBelow ? std::max(30.0, pressure_ * 1.5) : kHeldDeflateRate;
      pressure_ = std::max(0.0, pressure_ - rate * dt);
      if (pressure_ <= 0.0) motion_ = Motion::kIdle;
      return false;
    }
    case Motion::kVent:
      pressure_ = std::max(0.0, pressure_ - std::max(30.0, pressure_ * 1.5) * dt);
      if (pressure_ <= 0.0) motion_ = Motion::kIdle;
      return false;
  }
  return false;
}

}  // namespace q7sim
