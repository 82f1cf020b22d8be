// A screen test with the setup screens' outside programs at hand: the stand-ins
// copied into the root where the screens look for them, and the message boxes
// seen, by their debug lines.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/debug.h"
#include "kit/hardware_setup.h"
#include "tests/support/screen.h"

namespace q7test {

class SetupScreenTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    hardware_setup = default_setup();
    ASSERT_EQ(save_setup(), 0);
    host::set_debug_sink([this](std::string_view line) { debug.emplace_back(line); });
  }
  void TearDown() override {
    host::set_debug_sink(nullptr);
    ScreenTest::TearDown();
  }

  // Copies a stand-in to a place below the root, executable.
  void install(const char* standin, const std::string& relative) {
    std::filesystem::create_directories(std::filesystem::path(root.file(relative)).parent_path());
    std::filesystem::copy_file(standin, root.file(relative), std::filesystem::copy_options::overwrite_existing);
  }
  void install_daxomnu() { install(DAXOMNU_STANDIN, "c/programs/vconfig/DAXOMNU"); }

  // A stand-in's log lines.
  std::vector<std::string> log_lines(const std::string& relative) const {
    std::vector<std::string> lines;
    std::ifstream in(root.file(relative));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::vector<std::string> boxes() const {
    std::vector<std::string> out;
    for (const auto& l : debug)
      if (l.starts_with("message_box - ")) out.push_back(l.substr(14));
    return out;
  }

  std::vector<std::uint8_t> setup_bytes() const { return root.read("c/studies/setup.hdw"); }

  std::vector<std::string> debug;
};

}  // namespace q7test
