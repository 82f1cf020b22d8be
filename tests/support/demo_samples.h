// The demo's own files (tools/demo) for tests that want real studies and
// patients: read from the source tree, or written into a test root where the
// demo root has them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_root.h"
#include "tools/q7gen/patient_text.h"
#include "tools/q7gen/study_text.h"

namespace q7test {

// A file of the source tree, whole ("tools/demo/kesp/default.inf").
inline std::string source_text(const std::string& relative) {
  std::ifstream in(std::string(Q7_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sample study `number` as c/studies/<8 digits>.sty.
inline void write_demo_study(const TempRoot& root, int number) {
  char name[16];
  std::snprintf(name, sizeof name, "%08d", number);
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(q7gen::study_from_text(source_text(std::string("tools/demo/studies/") + name + ".txt"), bytes, error))
      << name << ": " << error;
  root.write(std::string("c/studies/") + name + ".sty", bytes);
}

// The sample studies by file name ("00000010.sty"), made from their descriptions
// in the source tree: what a sample patient's fields take their labels from.
inline bool read_demo_study(const std::string& study_file_name, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(std::string(Q7_SOURCE_DIR) + "/tools/demo/studies/" +
                   study_file_name.substr(0, study_file_name.find('.')) + ".txt");
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  std::string error;
  return q7gen::study_from_text(s.str(), bytes, error);
}

// A description of the sample patients' kind (text of their own or a sample
// changed) made into its files, the fields under the sample studies' labels.
inline bool demo_patient_files(const std::string& text, std::vector<q7gen::PatientFile>& files, std::string& error) {
  return q7gen::patient_from_text(text, files, error, read_demo_study);
}

// A sample patient's files ("abi.txt") into c/data.
inline void write_demo_patient(const TempRoot& root, const std::string& file) {
  std::vector<q7gen::PatientFile> files;
  std::string error;
  ASSERT_TRUE(demo_patient_files(source_text("tools/demo/patients/" + file), files, error)) << file << ": " << error;
  for (const q7gen::PatientFile& f : files) root.write("c/data/" + f.name, f.bytes);
}

// Sample patient `file` made temporary patient `number`: its files renamed to
// the number and the page's name "PATIENT <nnn>", so that the nine samples
// give as many distinct patients as a batch needs.
inline std::vector<q7gen::PatientFile> numbered_demo_patient(const std::string& file, int number) {
  std::vector<q7gen::PatientFile> files;
  std::string error;
  if (!demo_patient_files(source_text("tools/demo/patients/" + file), files, error))
    throw std::runtime_error(file + ": " + error);
  for (q7gen::PatientFile& f : files) {
    const std::size_t dot = f.name.find('.');
    const bool page = f.name.substr(dot + 1) == "PDF";
    f.name = page ? std::to_string(number) + ".PDF" : f.name.substr(0, dot) + "." + std::to_string(number);
    if (page) {
      char patient[30] = {};
      std::snprintf(patient, sizeof patient, "PATIENT %03d", number);
      std::copy(patient, patient + sizeof patient, f.bytes.begin() + 32);
    }
  }
  return files;
}

// Sample study `number`'s bytes, made from its description.
inline std::vector<std::uint8_t> demo_study_bytes(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "%08d.sty", number);
  std::vector<std::uint8_t> bytes;
  if (!read_demo_study(name, bytes)) throw std::runtime_error(std::string(name) + ": not made");
  return bytes;
}

}  // namespace q7test
