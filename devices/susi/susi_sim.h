// Our own SUSI library over a simulated front panel: the six functions q7win
// calls, and two for tests and demos that play the panel and make a step fail.
// q7win loads it as c:\programs\Susi.dll (install libsusi-sim.so under that name).
//
// A step fails on request: "fail init", "fail available", "fail initial", "fail
// read", "fail write" (SusiSimControl), or the same word in $SUSI_SIM_FAIL when
// SusiInit runs; "fail none" clears it. Every other control line is the panel's
// (press, release, tap, bounce, status: see platform/front_panel_sim.h).
#pragma once

#include <cstdint>

#define SUSI_EXPORT extern "C" __attribute__((visibility("default")))

SUSI_EXPORT int SusiInit();
SUSI_EXPORT int SusiIOAvailable();
SUSI_EXPORT int SusiIOInitial(std::uint32_t flags);
SUSI_EXPORT int SusiIOReadMulti(std::uint32_t mask, std::uint32_t* value);
SUSI_EXPORT int SusiIOWriteMulti(std::uint32_t mask, std::uint32_t value);
SUSI_EXPORT int SusiUnInit();

// Applies one control line and copies the reply (NUL-terminated) into `reply`.
// Also "calls": how often each function ran, "init N avail N initial N read N
// write N uninit N".
SUSI_EXPORT void SusiSimControl(const char* line, char* reply, int reply_size);
