// DOPPLER on the headless instrument: a study in c:\studies, the module on COM1
// (the simulated module, or a scripted one whose packets the test chooses), and
// the step run the way the study runner runs it.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "steps/doppler/doppler.h"
#include "records/study_file.h"
#include "tests/support/step_program.h"
#include "tools/q7gen/study_text.h"

namespace q7test {

inline DopplerStepRecord doppler_step(const char* side, const char* site) {
  DopplerStepRecord d {};
  d.type = kTestDoppler;
  d.mark = 1;
  std::memcpy(d.side, side, 6);
  set_text(d.site, site);
  d.probe_flags = 0x02;
  d.probe = 16;
  d.gain_flags = 0x02;
  d.gain = 5;
  d.sweep_rate = 4;
  d.baseline_flags = 0x02;
  d.baseline = 64;
  d.volume_flags = 0x02;
  d.volume = 5;
  d.trace_width = 296;
  return d;
}

// One packet of the first channel.
inline Bytes packet(int value1, int aux1 = 0) { return module_packet(value1, 0, aux1, 0); }

class DopplerTest : public StepProgramTest {
 protected:
  void SetUp() override {
    StepProgramTest::SetUp();
    // Taking the entry's address links the program in; its registration is its own.
    ASSERT_EQ(find_program(kDopplerPath), &run_doppler_program);
    choose_study(20);
  }

  // The sample carotid study of the demo root, made from its description.
  void write_carotid_study() {
    std::ifstream in(std::filesystem::path(Q7_SOURCE_DIR) / "tools/demo/studies/00000020.txt");
    std::ostringstream text;
    text << in.rdbuf();
    Bytes file;
    std::string error;
    ASSERT_TRUE(q7gen::study_from_text(text.str(), file, error)) << error;
    root.write(study_file, file);
  }

  static int run(int first, int count, int current) { return run_step(kTestDoppler, first, count, current); }

  using StepProgramTest::write_capture;
  // A test file for a step, as a capture of `count` samples would have left it.
  void write_capture(int step, int count, int window_end, int width = 296) {
    TestCapture c {};
    set_text(c.study_name, "00000020.sty");
    c.sample_count = static_cast<std::int16_t>(count);
    c.window_end = static_cast<std::int16_t>(window_end);
    c.window_start = static_cast<std::int16_t>(window_end - width);
    c.gain = 5;
    c.baseline = 64;
    c.probe = 16;
    c.sweep_rate = 4;
    c.mark1 = c.mark2 = -1;
    for (int i = 0; i < count; ++i) c.channel1[i] = static_cast<std::int16_t>(128 + ((i * 7) % 100) - 50);
    write_capture(step, c);
  }

  // Columns of the first panel's strip that show trace.
  int drawn_columns() const { return drawn_columns_from(kPanel1Left); }
  // The trace rows of every column of the first panel's strip, left to right.
  std::vector<std::vector<int>> strip_rows() const {
    std::vector<std::vector<int>> out;
    for (int x = kPanel1Left; x < kPanel1Left + kStripColumns; ++x) out.push_back(trace_rows(x));
    return out;
  }
};

}  // namespace q7test
