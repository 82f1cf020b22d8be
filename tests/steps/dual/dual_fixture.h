// The dual programs on the headless instrument: a study of RIGHT/LEFT pairs in
// c:\studies, the module on COM1 (the simulated module, or a scripted one whose
// packets the test chooses), and the steps run the way the study runner runs them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devices/module_link.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "dispatch/program_dispatch.h"
#include "kit/display.h"
#include "kit/dos_memory.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "steps/dual/dual_step.h"
#include "steps/dualppg/dualppg.h"
#include "steps/dualpvr/dualpvr.h"
#include "records/study_file.h"
#include "records/test_capture.h"
#include "trace/stopwatch.h"
#include "trace/strip_chart.h"
#include "tests/devices/link_fixture.h"
#include "tests/support/module_config.h"
#include "tests/support/screen.h"
#include "tests/support/study_builder.h"
#include "tools/q7sim/sim_peer.h"

namespace q7test {

using Bytes = std::vector<std::uint8_t>;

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

inline Bytes dual_packet(int value1, int value2, int aux1 = 0, int aux2 = 0) {
  const ModulePacket p = encode_module_packet(0, static_cast<std::uint16_t>(aux1), static_cast<std::uint16_t>(aux2),
                                              static_cast<std::uint16_t>(value1), static_cast<std::uint16_t>(value2));
  const auto b = packet_bytes(p);
  return {b.begin(), b.end()};
}

class DualTest : public ScreenTest {
 public:
  static constexpr const char* kStudy = "c/studies/00000030.sty";

  void SetUp() override {
    ScreenTest::SetUp();
    // Naming the entries links the programs in; their registration is the table's.
    ASSERT_EQ(find_program(kDualPpgPath), &run_dualppg_program);
    ASSERT_EQ(find_program(kDualPvrPath), &run_dualpvr_program);
    configure_module_on_com1();
    setup->auto_cuff_select = 1;
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    set_text(current_study_text, "30");
    set_text(current_patient_text, "1");
    reset_stopwatch();
  }
  void TearDown() override {
    host::set_debug_sink(nullptr);
    host::set_read_hook(nullptr);
    host::set_write_hook(nullptr);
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
  // Every byte the module received, in order.
  std::vector<int> module_bytes() const {
    std::vector<int> out;
    for (const auto& r : sim->module().byte_log()) out.push_back(r.byte);
    return out;
  }
  std::vector<int> scripted_bytes() const { return {scripted.received.begin(), scripted.received.end()}; }

  void write_study(StudyBuilder& b) { root.write(kStudy, b.bytes()); }

  int run_ppg(int first, int count, int current) {
    return run_study_step(kTestDualPpg, static_cast<std::int16_t>(first), static_cast<std::int16_t>(count),
                          static_cast<std::int16_t>(current));
  }
  int run_pvr(int first, int count, int current) {
    return run_study_step(kTestDualPvr, static_cast<std::int16_t>(first), static_cast<std::int16_t>(count),
                          static_cast<std::int16_t>(current));
  }
  static int step_word() { return static_cast<std::int16_t>(peek_comm_word(0, 0x4F0)); }

  static std::string file_of_step(int step) { return "c/data/" + std::to_string(step) + ".1"; }
  bool has_file(int step) const { return root.exists(file_of_step(step)); }
  // A step's test file as written.
  TestCapture saved(int step) const {
    TestCapture c {};
    const Bytes b = root.read(file_of_step(step));
    EXPECT_EQ(b.size(), kTestCaptureSize) << file_of_step(step);
    if (b.size() == kTestCaptureSize) std::memcpy(&c, b.data(), kTestCaptureSize);
    return c;
  }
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
  void write_capture(int step, const TestCapture& c) const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&c);
    root.write(file_of_step(step), Bytes(p, p + kTestCaptureSize));
  }

  // Yellow rows of a window column.
  std::vector<int> trace_rows(int x) const {
    std::vector<int> out;
    for (int y = kPanelTop; y < kPanelTop + kStripRows; ++y)
      if (pixel(x, y) == host::rgb(255, 255, 0)) out.push_back(y - kPanelTop);
    return out;
  }
  // Columns of a side's panel that show trace.
  int drawn_columns(int side) const {
    int n = 0;
    const int left = side == kRightSide ? kPanel1Left : kPanel2Left;
    for (int x = left; x < left + kStripColumns; ++x) n += !trace_rows(x).empty();
    return n;
  }

  // The debug lines that start with `prefix`, while the sink is installed.
  void collect_debug(const std::string& prefix) {
    debug_lines.clear();
    host::set_debug_sink([this, prefix](std::string_view line) {
      if (line.starts_with(prefix)) debug_lines.emplace_back(line);
    });
  }

  std::unique_ptr<q7sim::AttachedModule> sim;
  ScriptedPeer scripted;
  std::vector<std::string> debug_lines;
};

}  // namespace q7test
