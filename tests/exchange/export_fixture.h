// The export screen's tests: a headless instrument with temporary patients in
// C:\DATA\, destinations in the setup and export modules standing in for the
// real ones, each recording what it was called with.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "records/patient_list.h"
#include "exchange/export_lock.h"
#include "exchange/export_screen.h"
#include "platform/debug.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "dispatch/program_dispatch.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/program_registry.h"
#include "tests/records/patient_files.h"
#include "tests/support/lock_holder.h"
#include "tests/support/screen.h"

namespace exptest {

// What a module saw in one call: argv[1], the name column of c:\temp\exinfo
// (blanks cut), and whether the folder lock was held.
struct ModuleCall {
  std::string stem;
  std::string exinfo_name;
  bool locked = false;
  bool operator==(const ModuleCall&) const = default;
};

inline std::vector<ModuleCall> calls;
inline std::map<std::string, int> results;  // by argv[1]; 0 when absent
inline std::vector<std::string> args_seen;  // argv[0], argv[2], argv[3] of the last call

inline int stand_in_module(int argc, char** argv) {
  if (argc != 4) return 99;
  ModuleCall call {argv[1], "", export_folder_locked()};
  if (auto info = host::read_file(host::host_path("c:\\temp\\exinfo")); info && info->size() >= 29) {
    call.exinfo_name.assign(info->begin(), info->begin() + 29);
    call.exinfo_name.erase(call.exinfo_name.find_last_not_of(' ') + 1);
  }
  calls.push_back(call);
  args_seen = {argv[0], argv[2], argv[3]};
  auto r = results.find(argv[1]);
  return r == results.end() ? 0 : r->second;
}

using q7test::LockHolder;

struct ExportTest : q7test::ScreenTest {
  std::vector<std::string> messages;

  void SetUp() override {
    ScreenTest::SetUp();
    q7test::use_data_folder(root);
    root.mkdir("c/temp");
    root.mkdir("c/export");
    root.write("c/studies/00000012.sty", q7test::study_bytes("Carotid Doppler"));
    q7test::reset_patient_list(kListTempFiles);
    set_text(hardware_setup.exp_control_1, kSmtpexPath);
    set_text(hardware_setup.export_path_1, "C:\\EXPORT\\");
    hardware_setup.export_code_1 = 0;
    set_text(hardware_setup.exp_control_2, "");
    set_text(hardware_setup.export_path_2, "");
    hardware_setup.export_code_2 = 0;
    register_program(kSmtpexPath, stand_in_module);
    register_program(kVelmpdfPath, stand_in_module);
    calls.clear();
    results.clear();
    args_seen.clear();
    host::set_debug_sink([this](std::string_view m) {
      if (m.starts_with("message_box - ")) messages.emplace_back(m.substr(14));
    });
  }
  void TearDown() override {
    host::set_debug_sink({});
    register_program(kSmtpexPath, nullptr);
    register_program(kVelmpdfPath, nullptr);
    ScreenTest::TearDown();
  }

  // Patient n, dated n o'clock so that the list keeps this order.
  void add_patient(int n, const std::string& name) {
    q7test::write_patient(root, n, name, "05/19/2008 0" + std::to_string(n) + ":00 AM");
  }

  bool message_seen(const std::string& text) const {
    for (const std::string& m : messages)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
};

inline std::vector<std::string> stems(const std::vector<ModuleCall>& cs) {
  std::vector<std::string> out;
  for (const ModuleCall& c : cs) out.push_back(c.stem);
  return out;
}

}  // namespace exptest
