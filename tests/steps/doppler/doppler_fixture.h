// DOPPLER on the headless instrument: a study in c:\studies, the module on COM1
// (the simulated module, or a scripted one whose packets the test chooses), and
// the step run the way the study runner runs it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devices/module_link.h"
#include "platform/clock.h"
#include "platform/surface.h"
#include "platform/serial.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "dispatch/program_dispatch.h"
#include "steps/doppler/doppler.h"
#include "trace/stopwatch.h"
#include "trace/strip_chart.h"
#include "records/study_file.h"
#include "records/test_capture.h"
#include "tests/devices/link_fixture.h"
#include "tests/support/screen.h"
#include "tools/q7gen/study_text.h"
#include "tools/q7sim/sim_peer.h"
#include "tests/support/module_config.h"
#include "tests/support/study_builder.h"

namespace q7test {

using Bytes = std::vector<std::uint8_t>;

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

inline std::vector<std::uint8_t> packet(int value1, int aux1 = 0) {
  const ModulePacket p = encode_module_packet(0, static_cast<std::uint16_t>(aux1), 0, static_cast<std::uint16_t>(value1), 0);
  const auto b = packet_bytes(p);
  return {b.begin(), b.end()};
}

class DopplerTest : public ScreenTest {
 protected:
  static constexpr const char* kStudy = "c/studies/00000020.sty";

  void SetUp() override {
    ScreenTest::SetUp();
    // Taking the entry's address links the program in; its registration is its own.
    ASSERT_EQ(find_program(kDopplerPath), &run_doppler_program);
    q7test::configure_module_on_com1();
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    set_text(current_study_text, "20");
    set_text(current_patient_text, "1");
    reset_stopwatch();
  }
  void TearDown() override {
    close_module_port();
    host::attach_serial_peer(1, nullptr);
    sim.reset();
    ScreenTest::TearDown();
  }

  void start_sim(const q7sim::SimOptions& options = {}) {
    sim = std::make_unique<q7sim::AttachedModule>(1, options);
    ASSERT_EQ(open_module_port(), 0);
  }
  void start_scripted() {
    host::attach_serial_peer(1, &scripted);
    ASSERT_EQ(open_module_port(), 0);
  }
  q7sim::VascularModule& module() { return sim->module(); }
  std::vector<int> module_bytes() const {
    std::vector<int> out;
    for (const auto& r : sim->module().byte_log()) out.push_back(r.byte);
    return out;
  }

  void write_study(StudyBuilder& b) { root.write(kStudy, b.bytes()); }
  // The sample carotid study of the demo root, made from its description.
  void write_carotid_study() {
    std::ifstream in(std::filesystem::path(Q7_SOURCE_DIR) / "tools/demo/studies/00000020.txt");
    std::ostringstream text;
    text << in.rdbuf();
    Bytes file;
    std::string error;
    ASSERT_TRUE(q7gen::study_from_text(text.str(), file, error)) << error;
    root.write(kStudy, file);
  }

  int run(int first, int count, int current) {
    return run_study_step(kTestDoppler, static_cast<std::int16_t>(first), static_cast<std::int16_t>(count),
                          static_cast<std::int16_t>(current));
  }

  static std::string file_of_step(int step) { return "c/data/" + std::to_string(step) + ".1"; }
  // A step's test file as written.
  TestCapture saved(int step) const {
    TestCapture c {};
    const Bytes b = root.read(file_of_step(step));
    EXPECT_EQ(b.size(), kTestCaptureSize) << file_of_step(step);
    if (b.size() == kTestCaptureSize) std::memcpy(&c, b.data(), kTestCaptureSize);
    return c;
  }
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
    const auto* p = reinterpret_cast<const std::uint8_t*>(&c);
    root.write(file_of_step(step), Bytes(p, p + kTestCaptureSize));
  }

  // Yellow rows of a window column.
  std::vector<int> trace_rows(int x) const {
    std::vector<int> out;
    for (int y = 46; y < 46 + 156; ++y)
      if (pixel(x, y) == host::rgb(255, 255, 0)) out.push_back(y - 46);
    return out;
  }

  // Columns of the first panel's strip that show trace.
  int drawn_columns() const {
    int n = 0;
    for (int x = kPanel1Left; x < kPanel1Left + kStripColumns; ++x) n += !trace_rows(x).empty();
    return n;
  }
  // The trace rows of every column of the first panel's strip, left to right.
  std::vector<std::vector<int>> strip_rows() const {
    std::vector<std::vector<int>> out;
    for (int x = kPanel1Left; x < kPanel1Left + kStripColumns; ++x) out.push_back(trace_rows(x));
    return out;
  }

  std::unique_ptr<q7sim::AttachedModule> sim;
  ScriptedPeer scripted;
};

}  // namespace q7test
