// A headless instrument for the page exports: pages in C:\DATA\, IPROC standing
// in (the page is taken as it is), the stand-in outside programs installed in
// C:\PROGRAMS\ as the demo installs them, and the debug lines kept.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "records/patient_list.h"
#include "exchange/page_exports/export_common.h"
#include "exchange/page_exports/page_exports.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/crash_points.h"
#include "dispatch/program_dispatch.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/program_registry.h"
#include "tests/support/screen.h"

namespace pagetest {

inline std::vector<std::string> iproc_stems;
// Reads argv[1] without checking the count, so it must be called with a stem.
inline int stand_in_iproc(int, char** argv) {
  iproc_stems.emplace_back(argv[1]);
  return 0;
}

struct PageExportTest : q7test::ScreenTest {
  std::vector<std::string> debug_lines;

  void SetUp() override {
    ScreenTest::SetUp();
    for (const char* d : {"c/data", "c/temp", "c/smtp", "c/programs", "d"}) root.mkdir(d);
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    register_program(kIprocPath, stand_in_iproc);
    iproc_stems.clear();
    // A test may replace a runner to watch or fake a command, so both are set again here and in
    // TearDown.
    outside_runners = {host::run_command_line_env, host::run_program};
    host::set_debug_sink([this](std::string_view m) { debug_lines.emplace_back(m); });
  }
  void TearDown() override {
    // The sink holds a pointer to this fixture and must be removed before the fixture is
    // destroyed, or a later debug line would write into a dead vector.
    host::set_debug_sink({});
    outside_runners = {host::run_command_line_env, host::run_program};
    register_program(kIprocPath, nullptr);
    ScreenTest::TearDown();
  }

  void install(const char* built, const std::string& as) const {
    std::filesystem::copy_file(built, root.file("c/programs/" + as),
                               std::filesystem::copy_options::overwrite_existing);
  }

  // Patient n's page and the display line the export screen hands over.
  void add_page(int n, const std::string& name, const std::string& type = "Carotid Doppler",
                const std::string& date = "05/19/2008 09:00 AM") const {
    root.write("c/data/" + std::to_string(n) + ".PDF", "page of " + std::to_string(n));
    set_exinfo(name, type, date);
  }
  // There is one exinfo file, so it describes one patient at a time: write it, export that
  // patient, then write the next.
  void set_exinfo(const std::string& name, const std::string& type, const std::string& date) const {
    char line[kDisplayLineSize];
    format_display_line(line, name, type, date);
    // The whole fixed-size buffer is written, not just the text up to a null.
    root.write("c/temp/exinfo", std::vector<std::uint8_t>(line, line + kDisplayLineSize));
  }

  // Calls the module directly instead of through the registry, so the test sees its return value
  // unchanged.
  int call(int (*module)(int, char**), const char* control, const std::string& stem, const std::string& folder,
           int code) {
    ExportArgs args(control, stem, folder, code);
    return module(ExportArgs::argc, args.argv.data());
  }

  // Bytes are copied one for one, so a comparison also covers CR LF and padding blanks.
  std::string text(const std::string& relative) const {
    const auto b = root.read(relative);
    return std::string(b.begin(), b.end());
  }

  bool debug_has(const std::string& text) const {
    for (const std::string& l : debug_lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

}  // namespace pagetest
