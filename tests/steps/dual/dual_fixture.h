// The dual programs on the headless instrument: a study of RIGHT/LEFT pairs in
// c:\studies, the module on COM1 (the simulated module, or a scripted one whose
// packets the test chooses), and the steps run the way the study runner runs them.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "kit/display.h"
#include "kit/dos_memory.h"
#include "records/study_file.h"
#include "steps/dual/dual_step.h"
#include "steps/dualppg/dualppg.h"
#include "steps/dualpvr/dualpvr.h"
#include "tests/support/step_program.h"

namespace q7test {

// A DUALPPG record whose groups always start from its values.
inline DualPpgStepRecord ppg_step(const char* side, const char* site) {
  DualPpgStepRecord r {};
  r.type = kTestDualPpg;
  r.mark = 1;
  std::memcpy(r.side, side, 6);
  set_text(r.site, site);
  r.gain_flags = 0x02;
  r.gain = 5;
  r.sweep_rate = 4;
  r.baseline_flags = 0x02;
  r.baseline = 128;
  r.trace_width = 296;
  return r;
}

// A DUALPVR record: cuff to 65 mmHg, deflation to the module's target.
inline DualPvrStepRecord pvr_step(const char* side, const char* site) {
  DualPvrStepRecord r {};
  r.type = kTestDualPvr;
  r.mark = 1;
  std::memcpy(r.side, side, 6);
  set_text(r.site, site);
  r.target = 65;
  r.pressure_limit = 250;
  r.gain_flags = 0x02;
  r.gain = 5;
  r.sweep_rate = 4;
  r.baseline_flags = 0x02;
  r.baseline = 20;
  r.trace_width = 296;
  return r;
}

// A pair of records of one site.
template <class R>
void add_pair(StudyBuilder& b, R (*make)(const char*, const char*), const char* site) {
  b.add(make("RIGHT ", site)).add(make(" LEFT ", site));
}

// A byte list in full, for failures that must show where two lists part.
inline std::string bytes_text(const std::vector<int>& bytes) {
  std::string out;
  for (int b : bytes) out += (out.empty() ? "" : " ") + std::to_string(b);
  return out;
}

class DualTest : public StepProgramTest {
 public:
  void SetUp() override {
    StepProgramTest::SetUp();
    // Naming the entries links the programs in; their registration is the table's.
    ASSERT_EQ(find_program(kDualPpgPath), &run_dualppg_program);
    ASSERT_EQ(find_program(kDualPvrPath), &run_dualpvr_program);
    setup->auto_cuff_select = 1;
    choose_study(30);
  }

  static int run_ppg(int first, int count, int current) { return run_step(kTestDualPpg, first, count, current); }
  static int run_pvr(int first, int count, int current) { return run_step(kTestDualPvr, first, count, current); }
  static int step_word() { return static_cast<std::int16_t>(peek_comm_word(0, 0x4F0)); }

  // A side's test file as a capture of `count` samples of a ramp would leave it.
  static TestCapture ramp_capture(int probe, int count, int width = 296) {
    TestCapture c {};
    set_text(c.study_name, "00000030.sty");
    c.sample_count = static_cast<std::int16_t>(count);
    c.window_end = static_cast<std::int16_t>(count > 0 ? count - 1 : 0);
    c.window_start = static_cast<std::int16_t>(c.window_end - width);
    c.gain = 5;
    c.baseline = 128;
    c.probe = static_cast<std::int16_t>(probe);
    c.sweep_rate = 4;
    c.mark1 = c.mark2 = -1;
    for (int i = 0; i < count; ++i) {
      c.channel1[i] = static_cast<std::int16_t>(20 + (i * 3) % 200);
      c.channel2[i] = static_cast<std::int16_t>(60 + i % 7);
    }
    return c;
  }
  // Columns of a side's panel that show trace.
  int drawn_columns(int side) const { return drawn_columns_from(side == kRightSide ? kPanel1Left : kPanel2Left); }

  // The debug lines that start with `prefix`, while the sink is installed.
  void collect_debug(const std::string& prefix) {
    debug_lines.clear();
    host::set_debug_sink([this, prefix](std::string_view line) {
      if (line.starts_with(prefix)) debug_lines.emplace_back(line);
    });
  }

  std::vector<std::string> debug_lines;
};

}  // namespace q7test
