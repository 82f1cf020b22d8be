// Temporary patients for the page builder's tests: study files built record by
// record, patients written by q7gen from descriptions, and IPROC run on them as
// the dispatcher runs it.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pages/builder/iproc.h"
#include "records/page_file.h"
#include "dispatch/program_dispatch.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "records/step_records.h"
#include "records/study_file.h"
#include "records/test_capture.h"
#include "tests/support/study_builder.h"
#include "tests/support/temp_root.h"
#include "tools/q7gen/patient_text.h"

namespace iproc_test {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int64_t kExam = 1211184000;  // the identification files' creation time

inline DopplerStepRecord doppler(const char* side, const char* site, int reference = 0) {
  DopplerStepRecord r {};
  r.type = kTestDoppler;
  r.mark = 1;
  std::memcpy(r.side, side, sizeof r.side);
  set_text(r.site, site);
  r.panel_letter = 'A';
  r.switch_off = static_cast<std::uint8_t>(reference);
  return r;
}

inline StudyEndRecord end_record(int page_length = 0) {
  StudyEndRecord e {};
  e.type = kRecordEnd;
  e.mark = 1;
  e.page_length = static_cast<std::int16_t>(page_length);
  return e;
}

inline FormulaPageRecord formulas(const char* f1, const char* f2 = "", const char* f3 = "") {
  FormulaPageRecord r {};
  r.type = kRecordFormulas;
  r.mark = 1;
  set_text(r.formula1, f1);
  set_text(r.formula2, f2);
  set_text(r.formula3, f3);
  return r;
}

// One step of a patient description: a Doppler trace whose module value tells
// where a test file came from.
struct StepText {
  int step;
  int value;                     // module_value
  std::int64_t captured = kExam;
  bool spectral = false;
  std::string study_name = {};   // another study than the patient's
};

struct PatientText {
  int number;
  int study = 20;
  std::string name = "SMITH JOHN";
  std::string id = "4711";
  std::vector<StepText> steps = {};
  std::int64_t created = kExam;
};

inline std::string describe(const PatientText& p) {
  std::string t = "patient = " + std::to_string(p.number) + "\nstudy = " + std::to_string(p.study) +
                  "\ncreated = " + std::to_string(p.created) + "\nname = \"" + p.name + "\"\nid = \"" + p.id +
                  "\"\nexam_date = \"05/19/2008 08:00 AM\"\nright_line1 = \"Vascular Laboratory\"\n";
  for (const StepText& s : p.steps) {
    t += "step = " + std::to_string(s.step) + "\ntrace = doppler\nsamples = 300\nmark1 = 10\nmodule_value = " +
         std::to_string(s.value) + "\ncaptured = " + std::to_string(s.captured) + "\n";
    if (s.spectral) t += "spectral = grey\n";
    if (!s.study_name.empty()) t += "study_name = \"" + s.study_name + "\"\n";
  }
  return t;
}

// Every file of the root with its bytes: what a run touched shows as a difference.
using Tree = std::map<std::string, Bytes>;

// Public, so that tables of cases can arrange files through it.
class IprocTest : public testing::Test {
 public:
  void SetUp() override {
    hardware_setup = default_setup();
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    root.mkdir("c/data");
    root.mkdir("c/studies");
  }

  void write_study(int number, q7test::StudyBuilder& study) {
    char name[kStudyNameSize];
    study_file_name(name, std::to_string(number));
    root.write(std::string("c/studies/") + name, study.bytes());
  }

  void write_patient(const PatientText& p) {
    std::vector<q7gen::PatientFile> files;
    std::string error;
    ASSERT_TRUE(q7gen::patient_from_text(describe(p), files, error)) << error;
    for (const q7gen::PatientFile& f : files) root.write("c/data/" + f.name, f.bytes);
  }

  void clear_data() {
    std::filesystem::remove_all(root.file("c/data"));
    root.mkdir("c/data");
  }

  // IPROC as the dispatcher calls it.
  int iproc(const std::string& n) {
    std::string args[2] = {kIprocPath, n};
    char* argv[3] = {args[0].data(), args[1].data(), nullptr};
    return run_iproc_program(2, argv);
  }

  Bytes data(const std::string& name) const { return root.read("c/data/" + name); }

  TestCapture capture(const std::string& name) const {
    TestCapture c {};
    const Bytes b = data(name);
    EXPECT_GE(b.size(), sizeof c) << name;
    if (b.size() >= sizeof c) std::memcpy(&c, b.data(), sizeof c);
    return c;
  }

  Tree tree() const {
    Tree t;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root.path()))
      if (e.is_regular_file())
        t[std::filesystem::relative(e.path(), root.path()).string()] = root.read(
            std::filesystem::relative(e.path(), root.path()).string());
    return t;
  }

  void set_times(const std::string& relative, std::int64_t access, std::int64_t write) const {
    const struct timespec ts[2] = {{static_cast<time_t>(access), 0}, {static_cast<time_t>(write), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, root.file(relative).c_str(), ts, 0), 0);
  }

  q7test::TempRoot root;
};

}  // namespace iproc_test
