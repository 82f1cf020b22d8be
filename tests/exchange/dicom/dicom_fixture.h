// A headless instrument for the DICOM export's END phase: pages in the export
// folder C:\EXPORT\DICOM\, a sender script in C:\PROGRAMS\VELMDCM.EXE that does
// what the test says and records each call, and a template expansion standing in
// for the export frame's.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "exchange/dicom/dicom_list.h"
#include "exchange/dicom/dicom_send.h"
#include "records/page_file.h"
#include "platform/debug.h"
#include "tests/support/screen.h"

namespace dicomtest {

inline int expand_calls = 0;
inline int expand_result = 0;
inline std::string expand_title = "Carotid Doppler";
inline int stand_in_expand(const std::string& out, const std::string& name, std::string& title) {
  ++expand_calls;
  title = expand_title;
  (void)out;
  (void)name;
  return expand_result;
}

struct DicomEndTest : q7test::ScreenTest {
  std::vector<std::string> debug_lines;
  const std::string out = "C:\\EXPORT\\DICOM\\";

  void SetUp() override {
    ScreenTest::SetUp();
    for (const char* d : {"c/export/dicom", "c/temp", "c/programs"}) root.mkdir(d);
    expand_calls = 0;
    expand_result = 0;
    expand_title = "Carotid Doppler";
    velmdcm_timeout_ms = 600'000;
    host::set_debug_sink([this](std::string_view m) { debug_lines.emplace_back(m); });
  }
  void TearDown() override {
    host::set_debug_sink({});
    velmdcm_timeout_ms = 600'000;
    ScreenTest::TearDown();
  }

  // The sender: each call appends "<B> <time> <working folder>" to calls.txt in
  // the root, then runs `body` in the export folder ($1 is B).
  void sender(const std::string& body) const {
    root.write("c/programs/VELMDCM.EXE",
               "#!/bin/sh\necho \"$1 $2 $(pwd)\" >> '" + root.file("calls.txt") + "'\n" + body + "\n");
    ::chmod(root.file("c/programs/VELMDCM.EXE").c_str(), 0755);
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::string line;
    for (std::uint8_t b : root.exists("calls.txt") ? root.read("calls.txt") : std::vector<std::uint8_t> {}) {
      if (b == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line.push_back(static_cast<char>(b));
      }
    }
    return lines;
  }

  // A page in the export folder whose header names the patient.
  void page(const std::string& file, const std::string& name = "SMITH JOHN", const std::string& id = "0042-7") const {
    std::vector<std::uint8_t> bytes(kPageHeaderSize + 16, 0);
    std::copy(name.begin(), name.end(), bytes.begin() + offsetof(PageHeader, name));
    std::copy(id.begin(), id.end(), bytes.begin() + offsetof(PageHeader, id));
    root.write("c/export/dicom/" + file, bytes);
  }

  int run_end(std::uint8_t code = 0) { return dicom_end_phase(out, code, DicomEndHooks {stand_in_expand}); }

  // The status column of a list row, blanks cut.
  static std::string status(int index) {
    std::string s(dicom_list.entries[index].row + 60, 20);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  int debug_count(const std::string& text) const {
    int n = 0;
    for (const std::string& l : debug_lines) n += l == text;
    return n;
  }
};

}  // namespace dicomtest
