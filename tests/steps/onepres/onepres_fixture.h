// ONEPRES on the headless instrument: the single-step fixture (a study in
// c:\studies, the module on COM1) with single-pressure records.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "steps/onepres/onepres.h"
#include "tests/steps/doppler/doppler_fixture.h"

namespace q7test {

// A ONEPRES record: the RIGHT cuff to 180 and down to 20 mmHg, the RIGHT PPG
// sensor, every group from the record.
inline OnePresStepRecord onepres_step(const char* side = "RIGHT ", const char* site = "Ankle") {
  OnePresStepRecord r {};
  r.type = kTestOnePres;
  r.mark = 1;
  std::memcpy(r.side, side, 6);
  set_text(r.site, site);
  r.probe_flags = 0x02;
  r.probe = 5;
  r.inflate_target = 180;
  r.deflate_target = 20;
  r.gain_flags = 0x02;
  r.gain = 5;
  r.sweep_rate = 4;
  r.baseline_flags = 0x02;
  r.baseline = 128;
  r.filter_setting = 3;
  r.volume_flags = 0x02;
  r.volume = 5;
  r.pressure_limit = 250;
  r.cuff = 0x01;
  return r;
}

class OnePresTest : public DopplerTest {
 protected:
  void SetUp() override {
    DopplerTest::SetUp();
    ASSERT_EQ(find_program(kOnePresPath), &run_onepres_program);
  }
  static int run_one(int first, int count, int current) { return run_step(kTestOnePres, first, count, current); }
  // A study of the records given, each edited by `edit` first.
  template <class Edit>
  void write_steps(int count, Edit edit) {
    StudyBuilder b;
    for (int i = 0; i < count; ++i) {
      auto r = onepres_step(i % 2 ? " LEFT " : "RIGHT ");
      edit(r, i);
      b.add(r);
    }
    write_study(b);
  }
  void write_steps(int count = 1) {
    write_steps(count, [](OnePresStepRecord&, int) {});
  }
  // A capture of `count` samples with the cuff pressure `pressure(i)` under each.
  template <class Pressure>
  void write_pressure_capture(int step, int count, Pressure pressure) {
    TestCapture c {};
    set_text(c.study_name, "00000020.sty");
    c.sample_count = static_cast<std::int16_t>(count);
    c.window_end = static_cast<std::int16_t>(count - 1);
    c.window_start = static_cast<std::int16_t>(count - 1 - 296);
    c.gain = 5;
    c.baseline = 128;
    c.probe = 5;
    c.sweep_rate = 4;
    c.mark1 = c.mark2 = -1;
    for (int i = 0; i < count; ++i) {
      c.channel1[i] = static_cast<std::int16_t>(128 + ((i * 7) % 100) - 50);
      c.channel2[i] = static_cast<std::int16_t>(pressure(i));
    }
    write_capture(step, c);
  }
};

}  // namespace q7test
