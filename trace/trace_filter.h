// Smoothing of the Doppler traces, in two places: the module's own filter, chosen
// by command 208 with a value that depends on the sweep rate, and a third-order
// recursive low-pass filter that the program runs over every received sample.
// Each program that uses it keeps its own state.
#pragma once

#include <cstdint>

// Filter codes: bits 0..2 the cutoff index (0 off), bit 3 the module's second
// filter bank.
inline constexpr int kFilterBank2 = 0x08;

struct TraceFilter {
  double x[4] = {};  // the last four inputs divided by g, oldest first
  double y[4] = {};  // the last four outputs, oldest first
  double g = 1.0;    // gain divisor
  double c1 = 0.0, c2 = 0.0, c3 = 0.0;  // feedback of y[n-3], y[n-2], y[n-1]
  int cutoff = 0;    // 2..5 while the program filters; 0: samples pass unchanged
  int prime = 0;     // the next sample fills the history
};

// Tells the module (command 208 and its value for the sweep rate and bank) and
// loads the program's filter for the code's cutoff; nothing is sent for a cutoff
// outside 2..5 or a sweep rate outside 0..4.
void set_trace_filter(int filter_code, int sweep_rate, TraceFilter& filter);

// The filtered sample: the value plotted and stored. Samples pass unchanged while
// the program does not filter; an input above 256 is taken as 0, and an output
// below the strip is 257.
int filter_trace_sample(int sample, TraceFilter& filter);
