// The sound patient the page-builder fuzz targets build from, under a root of its
// own: q7gen writes its page header, identification file and a test file per step
// (Doppler traces, one with its spectrum, and a PVR trace). Before each run the
// patient's files are written afresh and the input becomes the study file, its
// header's format and record size made right so that the fuzzer reaches the
// records behind it.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "records/step_records.h"
#include "tools/q7gen/patient_text.h"

namespace {

constexpr const char* kPatient = R"(patient = 7
study = 20
created = 1211184000
name = "SMITH JOHN"
id = "4711"
exam_date = "05/19/2008 08:00 AM"
right_line1 = "Vascular Laboratory"
step = 1
trace = doppler
samples = 300
mark1 = 10
module_value = 1
step = 2
trace = doppler
samples = 600
mark1 = 200
spectral = grey
step = 3
trace = pvr
cuff = 65
samples = 400
step = 5
trace = doppler
samples = 120
mark1 = 5
)";

std::string g_data;  // the data folder on the host
std::vector<q7gen::PatientFile> g_patient;

void set_up_once(const char* name) {
  if (!g_patient.empty()) return;
  const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string templ = base + "/" + name + "-XXXXXX";
  if (!::mkdtemp(templ.data())) std::abort();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(host::root(), ec);
  });
  host::set_root(templ);
  host::set_current_dos_dir("C:\\PROGRAMS\\");
  std::filesystem::create_directories(templ + "/c/data");
  std::filesystem::create_directories(templ + "/c/studies");
  std::filesystem::create_directories(templ + "/c/temp");
  g_data = templ + "/c/data/";
  std::string error;
  if (!q7gen::patient_from_text(kPatient, g_patient, error)) std::abort();
  hardware_setup = default_setup();
}

// `name` names the root folder, once.
void write_patient_and_study(const char* name, const std::uint8_t* data, std::size_t size) {
  set_up_once(name);
  set_text(hardware_setup.data_folder, "C:\\DATA\\");
  for (const q7gen::PatientFile& f : g_patient)
    if (host::write_file_atomic(g_data + f.name, f.bytes) != 0) std::abort();
  std::vector<std::uint8_t> study(data, data + size);
  if (study.size() >= kStudyRecordSize) {
    StudyHeaderRecord header;
    std::memcpy(&header, study.data(), sizeof header);
    header.format = 0;
    header.record_size = static_cast<std::int16_t>(kStudyRecordSize);
    std::memcpy(study.data(), &header, sizeof header);
  }
  if (host::write_file_atomic(host::root() + "/c/studies/00000020.sty", study) != 0) std::abort();
}

}  // namespace
