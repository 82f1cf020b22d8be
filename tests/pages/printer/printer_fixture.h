// A printer on the file back-end for the queue's tests: destinations P1 (the
// default) and P2, each job a file in the root's "jobs" folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pages/print_queue.h"
#include "pages/printer/printer.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "tests/support/screen.h"

namespace printtest {

using Bytes = std::vector<std::uint8_t>;

struct Job {
  Bytes data;
  // Filled from the text file that lies beside the job's data, one key=value pair to a line.
  std::map<std::string, std::string> info;  // printer, title, format
};

struct PrinterTest : q7test::ScreenTest {
  // The text of each message box shown, in order; tests that run several cases clear it between
  // them.
  std::vector<std::string> messages;

  void SetUp() override {
    ScreenTest::SetUp();
    host::set_setting("printer", "backend", "file");
    host::set_setting("printer", "folder", root.file("jobs"));
    host::set_setting("printer", "default", "P1");
    // P2 comes from the list of names, P1 only from the default above.
    host::set_setting("printer", "names", "P2");
    root.mkdir("c/temp");
    root.mkdir("c/data");
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    // A plus sign alone means the default printer in GDI mode; tests that need another choice set
    // their own.
    set_text(hardware_setup.print_control, "+");
    *get_print_queue() = PrintQueue {};
    release_print_job();
    printer_selection = PrinterSelection {};
    // Message boxes are seen through the debug output. The prefix is 14 characters long, which is
    // what substr cuts off. The sink holds this fixture's address, so TearDown has to remove it.
    host::set_debug_sink([this](std::string_view m) {
      if (m.starts_with("message_box - ")) messages.emplace_back(m.substr(14));
    });
  }
  void TearDown() override {
    host::set_debug_sink({});
    release_print_job();
    ScreenTest::TearDown();
  }

  // The jobs the back-end received, in order.
  std::vector<Job> jobs() const {
    std::vector<Job> out;
    // The folder may not exist before the first job, and that counts as no jobs.
    if (!root.exists("jobs")) return out;
    for (const std::string& name : root.list("jobs")) {
      if (!name.ends_with(".prn")) continue;
      Job job;
      job.data = root.read("jobs/" + name);
      // The same name with its last four characters, .prn, replaced by .txt.
      std::ifstream info(root.file("jobs/" + name.substr(0, name.size() - 4) + ".txt"));
      for (std::string line; std::getline(info, line);)
        if (auto eq = line.find('='); eq != std::string::npos) job.info[line.substr(0, eq)] = line.substr(eq + 1);
      out.push_back(std::move(job));
    }
    return out;
  }

  void write_job_file(int slot, const Bytes& bytes) {
    char name[16];
    // The slot number has two digits, so slot 5 is 05.PRT and slot 12 is 12.PRT.
    std::snprintf(name, sizeof name, "c/temp/%02d.PRT", slot);
    root.write(name, bytes);
  }
  bool job_file_exists(int slot) const {
    char name[16];
    std::snprintf(name, sizeof name, "c/temp/%02d.PRT", slot);
    return root.exists(name);
  }
};

}  // namespace printtest
