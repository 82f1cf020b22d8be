// The end-of-study screen on the headless instrument: C:\DATA\ as the data
// folder, recorded step programs, no later screens linked in, and the messages
// the operator is shown.
#pragma once

#include <string>
#include <vector>

#include "records/patient_list.h"
#include "platform/debug.h"
#include "steps/end_of_study.h"
#include "tests/steps/eos_fixture.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"

namespace eos_test {

class EosScreen : public q7test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    use_data_folder();
    record_step_programs();
    // The screens this screen's tests stand in for; print, export and the firmware
    // check stay the program's own.
    end_of_study_services.patient_info_screen = nullptr;
    end_of_study_services.archive_screen = nullptr;
    end_of_study_services.print_page_file = nullptr;
    eos_state = {};
    study_steps = {};
    patient_list_source = kListArchive;
    patient_list.count = patient_list.selected = patient_list.top = 0;
    host::set_debug_sink([this](std::string_view line) {
      debug.emplace_back(line);
      if (line.starts_with("message_box - : ")) messages.emplace_back(line.substr(16));
    });
  }
  void TearDown() override {
    host::set_debug_sink({});
    ScreenTest::TearDown();
  }

  // A touch on row r of the list.
  static void touch_row(q7test::InputScript& s, int row) {
    s.press_point(200, kEosListTop + kEosRowHeight * row + 8).release();
  }
  std::vector<std::string> data() const { return root.list("c/data"); }
  bool logged(std::string_view text) const {
    for (const auto& l : debug)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  std::vector<std::string> debug;
  std::vector<std::string> messages;
};

}  // namespace eos_test
