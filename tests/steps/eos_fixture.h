// Small fixtures for the step list, the runner and the end-of-study screen: study
// files built record by record, test files of chosen contents, a temporary
// patient laid into C:\DATA\, and step programs that record how they were called
// and answer as a test says.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "records/page_file.h"
#include "kit/dos_memory.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "dispatch/program_dispatch.h"
#include "records/step_records.h"
#include "steps/step_frame.h"
#include "records/study_file.h"
#include "records/test_capture.h"
#include "tests/support/temp_root.h"

namespace eos_test {

using Bytes = std::vector<std::uint8_t>;

// The switch-off byte of each type's record.
inline std::size_t switch_off_byte(std::uint8_t type) {
  switch (type) {
    case kTestDualPvr: return 211;
    case kTestOnePres: return 61;
    case kTestDualPpg: return 195;
    case kTestDoppler: return 199;
    case kTestOnePvr: return 212;
    case kTestOnePpg: return 196;
    case kTestLineEdit: return 203;
    case kTestDualPres: return 56;
    case kTestVrt: return 200;
    case kTestThermo: return 254;
    default: return 0;
  }
}

struct Study {
  std::vector<StudyRecord> records;
  bool keep_count = false;

  explicit Study(const std::string& title = "Test Study") {
    StudyHeaderRecord h {};
    set_text(h.title, title);
    h.record_size = 300;
    records.push_back(to_study_record(h));
  }
  Study& step(std::uint8_t type, const char* side = "RIGHT ", const char* site = "Site", bool off = false) {
    StudyRecord r {};
    r.bytes[0] = type;
    r.bytes[1] = 1;
    std::memcpy(r.bytes + 2, side, 6);
    std::strncpy(reinterpret_cast<char*>(r.bytes + 8), site, 24);
    if (off) r.bytes[switch_off_byte(type)] = 1;
    records.push_back(r);
    return *this;
  }
  // A page record (text, graphic, formulas): no step.
  Study& page(std::uint8_t type = kRecordText) {
    StudyRecord r {};
    r.bytes[0] = type;
    r.bytes[1] = 1;
    records.push_back(r);
    return *this;
  }
  Study& end(const StudyEndRecord& e) {
    records.push_back(to_study_record(e));
    return *this;
  }
  Bytes bytes() {
    auto h = record_as<StudyHeaderRecord>(records[0]);
    if (!keep_count) h.step_count = static_cast<std::int16_t>(records.size() - 1);
    records[0] = to_study_record(h);
    Bytes out;
    for (StudyRecord& r : records) {
      seal_study_record(r);
      out.insert(out.end(), r.bytes, r.bytes + kStudyRecordSize);
    }
    return out;
  }
  void write(const q7test::TempRoot& root, int number) {
    char name[kStudyNameSize];
    study_file_name(name, std::to_string(number));
    root.write(std::string("c/studies/") + name, bytes());
  }
};

inline TestCapture capture(int study, int count = 0, int start = -1, int end = 0) {
  TestCapture c {};
  char name[kStudyNameSize];
  study_file_name(name, std::to_string(study));
  std::memcpy(c.study_name, name, sizeof name);
  c.sample_count = static_cast<std::int16_t>(count);
  c.window_start = static_cast<std::int16_t>(start);
  c.window_end = static_cast<std::int16_t>(end);
  c.mark1 = c.mark2 = -1;
  c.capture_time = 1211200000;
  return c;
}

inline Bytes capture_bytes(const TestCapture& c) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&c);
  return Bytes(p, p + sizeof c);
}

inline void write_capture(const q7test::TempRoot& root, int step, int patient, const TestCapture& c) {
  root.write("c/data/" + std::to_string(step) + "." + std::to_string(patient), capture_bytes(c));
}

// Temporary patient N of study S: its page header and identification file.
inline void write_patient(const q7test::TempRoot& root, int patient, int study, const std::string& name) {
  PageHeader h {};
  set_text(h.name, name);
  set_text(h.exam_date, "05/19/2008 08:00 AM");
  const auto b = page_header_bytes(h);
  root.write("c/data/" + std::to_string(patient) + ".PDF", Bytes(b.begin(), b.end()));
  write_capture(root, 0, patient, capture(study));
}

// How a recorded program was called, and what it answered.
struct Call {
  std::string program;
  std::string study;
  std::string patient;
  int first = 0;
  int count = 0;
  int current = 0;
};

struct Answer {
  int code = 0;
  int word = -1;  // the step word left; -1: first + count, as a run past the last step
  std::function<void(const Call&)> action = nullptr;  // what the program does first
};

inline std::vector<Call> calls;
inline std::deque<Answer> answers;

inline int recorded_program(int argc, char** argv) {
  Call c;
  std::string path = argc > 0 ? argv[0] : "";
  c.program = path.substr(path.rfind('\\') + 1);
  if (argc >= 6) {
    c.study = argv[1];
    c.patient = argv[2];
    c.first = std::atoi(argv[3]);
    c.count = std::atoi(argv[4]);
    c.current = std::atoi(argv[5]);
  }
  calls.push_back(c);
  Answer a;
  if (!answers.empty()) {
    a = answers.front();
    answers.pop_front();
  }
  if (a.action) a.action(c);
  const int word = a.word >= 0 ? a.word : c.first + c.count;
  poke_comm_word(0, 0x4F0, static_cast<std::uint16_t>(word));
  return a.code;
}

// The step programs a test runs in place of the real ones.
inline void record_step_programs() {
  for (const char* path : {kDopplerPath, kDualPpgPath, kOnePresPath, kDualPresPath, kDualPvrPath, kTimerPath})
    register_program(path, recorded_program);
  calls.clear();
  answers.clear();
}

inline void use_data_folder() {
  hardware_setup = default_setup();
  hardware_setup.vascular_module_present = 0;
  set_text(hardware_setup.data_folder, "C:\\DATA\\");
}

}  // namespace eos_test
