// DUALPRES on the headless instrument: the dual programs' fixture with DUALPRES
// records, its entry and the test files a capture leaves.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "steps/dualpres/dualpres.h"
#include "tests/steps/dual/dual_fixture.h"

namespace q7test {

// A DUALPRES record: the cuffs to 180 and down to 20 mmHg, groups always from the
// record, RIGHT on output 1 of the low pair and LEFT on output 1 of the high pair.
inline DualPresStepRecord pres_step(const char* side, const char* site) {
  DualPresStepRecord r {};
  r.type = kTestDualPres;
  r.mark = 1;
  std::memcpy(r.side, side, 6);
  set_text(r.site, site);
  r.inflate_mode = 0;
  r.inflate_target = 180;
  r.deflate_mode = 0;
  r.deflate_target = 20;
  r.gain_flags = 0x02;
  r.gain = 5;
  r.sweep_rate = 4;
  r.baseline_flags = 0x02;
  r.baseline = 128;
  r.pressure_limit = 250;
  r.output_code = std::strncmp(side, "RIGHT", 5) == 0 ? 1 : 8;
  return r;
}

class DualPresTest : public DualTest {
 public:
  void SetUp() override {
    DualTest::SetUp();
    ASSERT_EQ(find_program(kDualPresPath), &run_dualpres_program);
  }
  static int run_pres(int first, int count, int current) { return run_step(kTestDualPres, first, count, current); }
  // One pair of records, each changed by `edit` first.
  template <class Edit>
  void write_pair(Edit edit, const char* site = "Ankle") {
    StudyBuilder b;
    auto right = pres_step("RIGHT ", site);
    auto left = pres_step(" LEFT ", site);
    edit(right, left);
    b.add(right).add(left);
    write_study(b);
  }
  void write_pair() {
    write_pair([](DualPresStepRecord&, DualPresStepRecord&) {});
  }
};

}  // namespace q7test
