// Small fixtures for temporary patients: study files, identification and test
// files, page headers, laid into a test root's data folder C:\DATA\.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "records/patient_list.h"
#include "records/page_file.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "records/study_file.h"
#include "records/test_capture.h"
#include "tests/support/temp_root.h"

namespace q7test {

using Bytes = std::vector<std::uint8_t>;

// A study file with a titled header and `steps` blank DOPPLER records.
inline Bytes study_bytes(const std::string& title, int steps = 1) {
  Bytes out;
  StudyHeaderRecord header {};
  set_text(header.title, title);
  header.step_count = static_cast<std::int16_t>(steps);
  header.record_size = 300;
  StudyRecord rec = to_study_record(header);
  seal_study_record(rec);
  out.insert(out.end(), rec.bytes, rec.bytes + 300);
  for (int i = 0; i < steps; ++i) {
    StudyRecord step {};
    step.bytes[0] = 6;
    step.bytes[1] = 1;
    seal_study_record(step);
    out.insert(out.end(), step.bytes, step.bytes + 300);
  }
  return out;
}

inline Bytes capture_bytes(const std::string& study_name) {
  TestCapture c {};
  set_text(c.study_name, study_name);
  c.capture_time = 1211200000;
  const auto* b = reinterpret_cast<const std::uint8_t*>(&c);
  return Bytes(b, b + sizeof c);
}

inline Bytes header_bytes(const std::string& name, const std::string& date) {
  PageHeader h {};
  set_text(h.name, name);
  set_text(h.exam_date, date);
  const auto b = page_header_bytes(h);
  return Bytes(b.begin(), b.end());
}

// The instrument's data folder in the test root.
inline void use_data_folder(const TempRoot& root) {
  root.mkdir("c/data");
  root.mkdir("c/studies");
  set_text(hardware_setup.data_folder, "C:\\DATA\\");
}

// Temporary patient N: page <page_name>, identification file 0.N and test file 1.N
// of study `study` (which must exist for the patient to be listed).
inline void write_patient(const TempRoot& root, int n, const std::string& name, const std::string& date,
                          const std::string& study = "00000012.sty", const std::string& page_name = "") {
  const std::string stem = std::to_string(n);
  root.write("c/data/" + (page_name.empty() ? stem + ".PDF" : page_name), header_bytes(name, date));
  root.write("c/data/0." + stem, capture_bytes(study));
  root.write("c/data/1." + stem, capture_bytes(study));
}

// The shared list as a test reads it.
inline std::vector<std::string> listed_names() {
  std::vector<std::string> out;
  for (int i = 0; i < patient_list.count; ++i) out.emplace_back(patient_list.entries[i].file_name);
  return out;
}

inline void reset_patient_list(std::int16_t source) {
  patient_list.count = 0;
  patient_list.top = 0;
  patient_list.selected = 0;
  patient_list_source = source;
}

}  // namespace q7test
