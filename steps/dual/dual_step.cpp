// The pair walk, the pair step and the pair test files of the dual programs.
#include "steps/dual/dual_step.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "devices/module_link.h"
#include "platform/debug.h"
#include "platform/little_endian.h"
#include "kit/buttons.h"
#include "kit/display.h"
#include "kit/fixed_text.h"
#include "kit/input.h"
#include "trace/stopwatch.h"
#include "trace/strip_chart.h"

namespace {

bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The pair's ways out that write its files.
bool writes_pair(int code) {
  return code == kNavNext || code == kNavExit || code == kNavPastLast || code == kNavBack || code == kNavView;
}

// A side left out when the operator leaves the pair with the other side held.
void mark_no_result(int side) {
  TestCapture& c = dual_capture(side);
  c.flags |= kCaptureNoResult;
  c.window_start = -1;
  c.sample_count = 0;
  c.window_end = 0;
}

// After a test file that could not be read the live screen goes on with the
// captures as they are. A capture that is not one of this study's (the zeroed
// records of the first pair) or whose settings the module cannot be sent starts
// anew; any other keeps its settings, with indices that hold, since the ring is
// written at its window end.
void keep_captures_as_they_are(DualStep& d) {
  for (int side : {kRightSide, kLeftSide}) {
    TestCapture& c = dual_capture(side);
    const bool ours = text_of(c.study_name) == text_of(d.frame->files.study_name);
    if (!ours || !capture_settings_in_range(c, d.program->file_probes[side])) {
      new_dual_capture(d, side);
    } else {
      sanitize_capture_indices(c);
    }
  }
}

int review_pair(DualStep& d) {
  return d.program->review_screen ? d.program->review_screen(d) : run_dual_review_screen(d);
}

int open_live_screen(DualStep& d) {
  return d.program->live_screen ? d.program->live_screen(d) : open_dual_live_screen(d);
}

}  // namespace

TestCapture& dual_capture(int side) { return side == kRightSide ? capture_record : capture_record_left; }

void set_flag_bits(std::uint16_t& word, std::uint16_t mask) { word = static_cast<std::uint16_t>(word | mask); }
void clear_flag_bits(std::uint16_t& word, std::uint16_t mask) { word = static_cast<std::uint16_t>(word & ~mask); }
bool has_all_flags(std::uint16_t value, std::uint16_t mask) { return (value & mask) == mask; }

const StudyRecord& dual_record(const DualStep& d, int side) {
  return side == kRightSide ? d.frame->record : d.frame->record_left;
}

std::uint8_t record_u8(const DualStep& d, int side, std::size_t offset) { return dual_record(d, side).bytes[offset]; }

std::int16_t record_s16(const DualStep& d, int side, std::size_t offset) {
  const auto& b = dual_record(d, side).bytes;
  return static_cast<std::int16_t>(host::get_le16(&b[offset]));
}

int dual_panel_width(int side) {
  return std::min(panel_width(side == kRightSide ? trace_panel1_units : trace_panel2_units), kStripColumns);
}

host::Surface* dual_surface(int side) { return side == kRightSide ? trace_dc_wide : trace_dc_half; }

int dual_panel_left(int side) { return side == kRightSide ? kPanel1Left : kPanel2Left; }

void finish_dual_panel(DualStep& d, int side) {
  if (d.program && d.program->finish_panel)
    d.program->finish_panel(d, side);
  else
    mark_dirty(side == kRightSide ? kDirtyPanel1 : kDirtyPanel2);
}

// ---- Pair test files ------------------------------------------------------------

int read_test_capture_pair(const DualStep& d, std::int16_t right_step, std::int16_t left_step) {
  const TestFileKey& key = d.frame->files;
  for (int side : {kRightSide, kLeftSide}) {
    const int r = read_test_capture_keep_flags(key, side == kRightSide ? right_step : left_step, dual_capture(side));
    if (r != 0) return r;
    // Gain, baseline, sweep rate and probe become command bytes and table indices.
    if (!capture_settings_in_range(dual_capture(side), d.program->file_probes[side])) {
      host::debug_printf("%s - the test file of step %d has settings out of range", d.program->name,
                         side == kRightSide ? right_step : left_step);
      return 1;
    }
  }
  return 0;
}

int write_test_capture_pair(const DualStep& d, std::int16_t right_step, std::int16_t left_step) {
  if (write_test_capture(d.frame->files, right_step, capture_record) != 0) return 4;
  return write_test_capture(d.frame->files, left_step, capture_record_left) != 0 ? 4 : 0;
}

void delete_test_capture_pair(const DualStep& d, std::int16_t right_step, std::int16_t left_step) {
  delete_test_capture(d.frame->files, right_step);
  delete_test_capture(d.frame->files, left_step);
}

// ---- Captures -------------------------------------------------------------------

void new_dual_capture(DualStep& d, int side) {
  TestCapture& c = dual_capture(side);
  const DualRecordFields& f = d.program->fields;
  begin_capture(c, d.frame->files.study_name);
  // A kept value the program could not have left counts as not set.
  if (!in_range(c.gain, 0, 10)) c.gain = -1;
  if (!in_range(c.baseline, 0, 255)) c.baseline = -1;
  c.baseline = start_setting<std::int16_t>(record_u8(d, side, f.baseline_flags), record_s16(d, side, f.baseline),
                                           c.baseline);
  c.gain = start_setting<std::int16_t>(record_u8(d, side, f.gain_flags),
                                       static_cast<std::int8_t>(record_u8(d, side, f.gain)), c.gain);
  c.sweep_rate = static_cast<std::int8_t>(record_u8(d, side, f.sweep_rate));
  c.probe = d.program->probe[static_cast<std::size_t>(side)];
  clear_trace_strip(dual_surface(side), dual_panel_width(side));
}

void restart_dual_trace(int side) {
  TestCapture& c = dual_capture(side);
  c.sample_count = 0;
  c.window_end = 0;
}

void unroll_capture_ring(TestCapture& c, int width) {
  if (c.sample_count == kCaptureSamples && c.window_end >= 0 && c.window_end < kCaptureSamples) {
    // Through copies: the record is packed, its arrays need not be aligned.
    auto* record = reinterpret_cast<std::uint8_t*>(&c);
    for (std::size_t at : {offsetof(TestCapture, channel1), offsetof(TestCapture, channel2)}) {
      std::int16_t ring[kCaptureSamples];
      std::int16_t ordered[kCaptureSamples];
      std::memcpy(ring, record + at, sizeof ring);
      for (int i = 0; i < kCaptureSamples; ++i) ordered[i] = ring[(c.window_end + 1 + i) % kCaptureSamples];
      std::memcpy(record + at, ordered, sizeof ordered);
    }
    c.window_end = kCaptureSamples - 1;
  }
  c.window_start = static_cast<std::int16_t>(c.window_end - width);
}

void unroll_dual_capture(int side) { unroll_capture_ring(dual_capture(side), dual_panel_width(side)); }

// ---- The pair step and the walk -------------------------------------------------

int run_dual_pair_step(DualStep& d) {
  StepFrame& f = *d.frame;
  Stopwatch& sw = get_stopwatch();
  sw.ops.hide();
  if (record_u8(d, kRightSide, d.program->fields.stopwatch) & 1) sw.ops.show();

  if (d.program->pair_opened) d.program->pair_opened(d);
  d.frozen = {0, 0};
  // A file that fails its checks may still have been read over a capture: the
  // values the last pair left must survive it.
  const std::int16_t kept_gain[2] = {capture_record.gain, capture_record_left.gain};
  const std::int16_t kept_baseline[2] = {capture_record.baseline, capture_record_left.baseline};
  const int found = read_test_capture_pair(d, f.current, static_cast<std::int16_t>(f.current + 1));
  host::debug_printf("%s - pair %d: test files %s", d.program->name, f.current,
                     found == 0 ? "valid" : found == 1 ? "none" : "unreadable");

  int code = kNavDoOver;  // into the live screen
  if (found == 0) {
    // Both held from the start; unlike the single programs the files stay on
    // disk while they are reviewed.
    d.frozen = {1, 1};
    code = review_pair(d);
  } else if (found == 1) {
    for (int side : {kRightSide, kLeftSide}) {
      dual_capture(side).gain = kept_gain[side];
      dual_capture(side).baseline = kept_baseline[side];
      new_dual_capture(d, side);
    }
  } else {
    keep_captures_as_they_are(d);
  }

  while (code == kNavDoOver) {
    const int g = open_live_screen(d);
    if (g == kNavNext) {
      code = review_pair(d);
      continue;
    }
    if (d.frozen[kRightSide] || d.frozen[kLeftSide]) {
      for (int side : {kRightSide, kLeftSide})
        if (!d.frozen[static_cast<std::size_t>(side)]) mark_no_result(side);
      write_test_capture_pair(d, f.current, static_cast<std::int16_t>(f.current + 1));
    } else {
      delete_test_capture_pair(d, f.current, static_cast<std::int16_t>(f.current + 1));
    }
    return g;
  }
  // The picker may have moved the pair: its files go under the chosen steps.
  if (writes_pair(code)) write_test_capture_pair(d, f.current, static_cast<std::int16_t>(f.current + 1));
  return code;
}

int run_dual_steps(DualStep& d, const DualStepProgram& program, int argc, char** argv) {
  capture_record = TestCapture {};
  capture_record_left = TestCapture {};
  d = DualStep {};
  d.program = &program;
  StepProgram p;
  p.options = program.frame;
  p.options.pairs = true;
  p.begin = [&d](StepFrame& f) {
    d.frame = &f;
    get_stopwatch();
    send_module_command(module_cmd::kStop);
    set_live_input();
    for (TestCapture* c : {&capture_record, &capture_record_left}) {
      c->gain = -1;
      c->baseline = -1;
    }
    d.frozen = {0, 0};
    d.volume = 0;
    d.saved_volume = 3;
  };
  p.prepare = [&d](StepFrame&) {
    const std::size_t width = d.program->fields.trace_width;
    if (width == 0) {
      trace_panel1_units = trace_panel2_units = 18;
    } else {
      trace_panel1_units = static_cast<std::int16_t>(((record_s16(d, kRightSide, width) / 8) - 1) / 2);
      trace_panel2_units = static_cast<std::int16_t>(((record_s16(d, kLeftSide, width) / 8) - 1) / 2);
    }
  };
  p.step = [&d](StepFrame&) { return run_dual_pair_step(d); };
  p.end = [&d](StepFrame&) {
    restore_default_background();
    set_normal_input();
    d.frame = nullptr;
  };
  return run_step_frame(argc, argv, p);
}
