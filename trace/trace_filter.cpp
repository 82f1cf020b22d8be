/*
 * Chooses filter coefficients for a cutoff and sweep rate, then runs samples through a recursive
 * filter whose history lives in the caller's TraceFilter. Call set_trace_filter first and again
 * whenever the code or rate changes; it requests a fresh history, which the next filtered sample
 * fills.
 */
#include "trace/trace_filter.h"

#include <cmath>

#include "trace/module_commands.h"

namespace {

struct Coefficients {
  double g, c1, c2, c3;
};

// Rows by cutoff (2..5); cutoff k has rows 0..k - 2. The row follows the sweep
// rate, so the filter's corner stays at the same frequency on the screen.
constexpr Coefficients kRows[4][4] = {
    {{4.427680255, -0.0371284475, -0.3746720013, -0.3950147543}},
    {{23.01615238, 0.1548776808, -0.7575353553, 1.2550756865},
     {2.571532139, -0.1491636627, -0.7369855456, -1.2248366037}},
    {{134.0564934, 0.4062229451, -1.5794376329, 2.1135383544},
     {13.44259787, 0.0878869778, -0.5201548847, 0.8371448454},
     {2.571532141, -0.1491636625, -0.7369855449, -1.2248366027}},
    {{888.0258701, 0.6392577842, -2.2026514676, 2.5543849369},
     {74.84092995, 0.3223461847, -1.3250970824, 1.8958575172},
     {13.44259788, 0.0878869779, -0.5201548849, 0.8371448459},
     {1.42299057, -0.4938356898, -1.826643265, -2.3014838097}},
};

constexpr int kModuleValue[5] = {102, 85, 68, 51, 34};
constexpr int kRowForRate[5] = {-1, 3, 2, 1, 0};
constexpr int kBankValue = 136;

}  // namespace

void set_trace_filter(int filter_code, int sweep_rate, TraceFilter& f) {
  const int cutoff = filter_code & 7;
  const int bank = (filter_code & kFilterBank2) ? kBankValue : 0;
  // Cleared first, so an early return leaves samples passing unchanged.
  f.cutoff = 0;
  if (cutoff < 2 || cutoff > 5) return;
  if (sweep_rate < 0 || sweep_rate > 4) return;
  send_module_command(module_cmd::kFilter, static_cast<std::int16_t>(kModuleValue[sweep_rate] + bank));
  const int row = kRowForRate[sweep_rate];
  // The module has its command by now, even if the program has no row: cutoff 2 at rate 3 asks for
  // row 1 but has only row 0.
  if (row < 0 || row > cutoff - 2) return;
  const Coefficients& c = kRows[cutoff - 2][row];
  f.cutoff = cutoff;
  f.g = c.g;
  f.c1 = c.c1;
  f.c2 = c.c2;
  f.c3 = c.c3;
  f.prime = 1;
}

int filter_trace_sample(int s, TraceFilter& f) {
  if (f.cutoff < 2 || f.cutoff > 5) return s;
  if (s < 0) s = 0;
  if (s > 256) s = -1;  // out of range: the filter sees 0
  // Shifting by one frees 0 to mean below the strip.
  const double a = s + 1;
  if (f.prime) {
    for (int i = 0; i < 4; ++i) {
      // Fills the history as if this sample had always been there; since 8 / g + c1 + c2 + c3 is
      // about 1, a steady input comes out unchanged.
      f.y[i] = a;
      f.x[i] = a / f.g;
    }
    f.prime = 0;
  }
  f.x[0] = f.x[1];
  f.x[1] = f.x[2];
  f.x[2] = f.x[3];
  f.x[3] = a / f.g;
  f.y[0] = f.y[1];
  f.y[1] = f.y[2];
  f.y[2] = f.y[3];
  f.y[3] = f.x[0] + f.x[3] + 3 * (f.x[1] + f.x[2]) + f.c1 * f.y[0] + f.c2 * f.y[1] + f.c3 * f.y[2];
  // Rounding and clamping touch only the result; the history keeps the exact value.
  double r = std::floor(f.y[3] + 0.5);
  if (!(r >= 0)) r = 0;  // also a NaN, were the history ever to overflow
  if (r > 257) r = 257;
  const int out = static_cast<int>(r) - 1;
  return out < 0 ? 257 : out;
}
