// A step program on the headless instrument: the module on COM1 (the simulated
// module, or a scripted one sending the packets the test chooses), the study the
// runner would have chosen, and the test files its steps write. The step-program
// fixtures (doppler, dual, onepres, dualpres, alignment) build on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devices/module_link.h"
#include "dispatch/program_dispatch.h"
#include "kit/buttons.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "platform/surface.h"
#include "records/test_capture.h"
#include "trace/module_commands.h"
#include "trace/stopwatch.h"
#include "trace/strip_chart.h"
#include "tests/devices/link_fixture.h"
#include "tests/support/module_config.h"
#include "tests/support/screen.h"
#include "tests/support/study_builder.h"
#include "tools/q7sim/sim_peer.h"

namespace q7test {

using Bytes = std::vector<std::uint8_t>;

// One live packet of both channels, as the module sends it.
inline Bytes module_packet(int value1, int value2 = 0, int aux1 = 0, int aux2 = 0) {
  const ModulePacket p = encode_module_packet(0, static_cast<std::uint16_t>(aux1), static_cast<std::uint16_t>(aux2),
                                              static_cast<std::uint16_t>(value1), static_cast<std::uint16_t>(value2));
  const auto b = packet_bytes(p);
  return {b.begin(), b.end()};
}

class StepProgramTest : public ScreenTest {
 public:
  void SetUp() override {
    ScreenTest::SetUp();
    configure_module_on_com1();
  }
  void TearDown() override {
    // A sink or hook left behind would outlive what it captured.
    host::set_debug_sink(nullptr);
    host::set_read_hook(nullptr);
    host::set_write_hook(nullptr);
    close_module_port();
    host::attach_serial_peer(1, nullptr);
    sim.reset();
    ScreenTest::TearDown();
  }

  // The runner's choice: study `number` (c:\studies\<number>.sty) for patient 1,
  // test files in c:\data, the stopwatch at rest.
  void choose_study(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "%08d.sty", number);
    study_file = std::string("c/studies/") + name;
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    set_text(current_study_text, std::to_string(number));
    set_text(current_patient_text, "1");
    reset_stopwatch();
  }
  void write_study(StudyBuilder& b) { root.write(study_file, b.bytes()); }

  void start_sim(const q7sim::SimOptions& options = {}) {
    sim = std::make_unique<q7sim::AttachedModule>(1, options);
    ASSERT_EQ(open_module_port(), 0);
  }
  void start_scripted() {
    host::attach_serial_peer(1, &scripted);
    ASSERT_EQ(open_module_port(), 0);
  }
  q7sim::VascularModule& module() { return sim->module(); }
  // Every byte the simulated module received, in order.
  std::vector<int> module_bytes() const {
    std::vector<int> out;
    for (const auto& r : sim->module().byte_log()) out.push_back(r.byte);
    return out;
  }
  // The commands the simulated module received: command and value (-1 none).
  std::vector<std::pair<int, int>> commands() const {
    std::vector<std::pair<int, int>> out;
    for (const auto& c : sim->module().command_log()) out.emplace_back(c.command, c.value);
    return out;
  }
  // Every byte the scripted module received, in order.
  std::vector<int> scripted_bytes() const { return {scripted.received.begin(), scripted.received.end()}; }

  // The step as the study runner runs it.
  static int run_step(int type, int first, int count, int current) {
    return run_study_step(type, static_cast<std::int16_t>(first), static_cast<std::int16_t>(count),
                          static_cast<std::int16_t>(current));
  }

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
  // Columns of the panel whose strip starts at `left` that show trace.
  int drawn_columns_from(int left) const {
    int n = 0;
    for (int x = left; x < left + kStripColumns; ++x) n += !trace_rows(x).empty();
    return n;
  }
  // Whether the program's bitmap `name` is shown whole at (x, y).
  bool shows_bitmap(const std::string& name, int x, int y) const {
    host::Surface bmp;
    if (!host::load_bmp(bitmap_path(name), bmp)) return false;
    for (int j = 0; j < bmp.height(); ++j)
      for (int i = 0; i < bmp.width(); ++i)
        if (pixel(x + i, y + j) != bmp.pixel(i, j)) return false;
    return true;
  }

  std::string study_file;
  std::unique_ptr<q7sim::AttachedModule> sim;
  ScriptedPeer scripted;
};

}  // namespace q7test
