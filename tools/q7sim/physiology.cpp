#include "tools/q7sim/physiology.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace q7sim {
namespace {

double bell(double tau, double centre, double width) {
  const double x = (tau - centre) / width;
  return std::exp(-x * x);
}

// A bell that rises over `rise` and falls over `fall`.
double skewed_bell(double tau, double centre, double rise, double fall) {
  return bell(tau, centre, tau < centre ? rise : fall);
}

}  // namespace

HeartClock::HeartClock(double beats_per_minute, std::uint32_t seed)
    : mean_(60.0 / std::clamp(beats_per_minute, 20.0, 240.0)), length_(mean_), previous_(mean_), random_(seed) {}

double HeartClock::next_length(double at) {
  // Breathing every 4.5 s speeds and slows the heart by about 3 %.
  const double breathing = 0.03 * std::sin(2.0 * std::numbers::pi * at / 4.5);
  std::normal_distribution<double> jitter(0.0, 0.01);
  return mean_ * (1.0 + breathing + std::clamp(jitter(random_), -0.03, 0.03));
}

double HeartClock::since_beat(double t) {
  while (t >= start_ + length_) {
    start_ += length_;
    previous_ = length_;
    length_ = next_length(start_);
    ++beats_;
  }
  return std::max(0.0, t - start_);
}

double doppler_velocity(double tau) {
  return 1.0 * skewed_bell(tau, 0.11, 0.028, 0.045) - 0.22 * bell(tau, 0.235, 0.035) +
         0.14 * bell(tau, 0.35, 0.05);
}

double ppg_volume(double tau) {
  return 1.0 * skewed_bell(tau, 0.19, 0.07, 0.13) + 0.30 * bell(tau, 0.41, 0.065) +
         0.16 * skewed_bell(tau, 0.47, 0.1, 0.32);
}

double pvr_volume(double tau) {
  return 1.0 * skewed_bell(tau, 0.17, 0.065, 0.17) + 0.14 * bell(tau, 0.43, 0.06) +
         0.12 * skewed_bell(tau, 0.45, 0.1, 0.3);
}

double arterial_shape(double tau) {
  return std::min(1.0, 1.0 * skewed_bell(tau, 0.16, 0.06, 0.22) + 0.12 * bell(tau, 0.40, 0.06));
}

double flow_past_cuff(double arterial_mmhg, double cuff_mmhg) {
  // The artery opens over a few mmHg around the cuff's pressure.
  const double x = std::clamp((arterial_mmhg - cuff_mmhg) / 8.0 + 0.5, 0.0, 1.0);
  return x * x * (3.0 - 2.0 * x);
}

double pvr_pickup(double cuff_mmhg) {
  if (cuff_mmhg <= 0.0) return 0.0;
  const double r = cuff_mmhg / 60.0;
  return r * std::exp(1.0 - r);
}

double VenousLimb::ppg_level(double t) const {
  const double since = t - pump_start_;
  if (since < 0.0) return 0.0;
  if (since < kPumpSeconds) return -since / kPumpSeconds;
  // 10 % of the dip left after the refill time.
  const double tau = std::max(refill_s_, 0.1) / std::log(10.0);
  return -std::exp(-(since - kPumpSeconds) / tau);
}

void VenousLimb::step(double dt, double cuff_mmhg, double diastolic_mmhg) {
  // The filling a cuff holds back: the veins close under it, the arteries still
  // fill the limb until it stands at the cuff's pressure.
  const double held = std::clamp((cuff_mmhg - kVenousMmhg) / kFullAboveMmhg, 0.0, 1.0);
  if (held < filling_) {
    // The cuff lets go of what it no longer holds: 90 % of it out in the outflow time.
    const double tau = std::max(outflow_s_, 0.05) / std::log(10.0);
    filling_ = held + (filling_ - held) * std::exp(-dt / tau);
  } else if (cuff_mmhg < diastolic_mmhg) {
    // Above the diastolic pressure the arteries close too and nothing comes in.
    filling_ = held + (filling_ - held) * std::exp(-dt / kFillSeconds);
  }
}

}  // namespace q7sim
