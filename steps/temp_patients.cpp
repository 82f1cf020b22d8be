#include "steps/temp_patients.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "records/patient_list.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/dos_services.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "steps/end_of_study.h"
#include "steps/step_frame.h"
#include "records/study_file.h"
#include "records/test_capture.h"

PageHeader patient_header {};
TempPatientServices temp_patient_services;

namespace {

// The messages go through the shared message text, except the one that is longer
// than that buffer: it is shown whole, and the buffer keeps what fits.
int fail(std::string_view text) {
  const std::size_t kept = std::min(text.size(), sizeof message_text - 1);
  std::memcpy(message_text, text.data(), kept);
  message_text[kept] = '\0';
  if (kept == text.size())
    show_message_text();
  else
    show_text(text);
  return 4;
}

constexpr std::string_view kFullMessage =
    "Temp. Files is FULL. Save/Print and then\rdelete temporary patient files.\r \r"
    "Only room for 5 pages in Temp. Files.";

std::string data_file(const std::string& name) { return std::string(text_of(hardware_setup.data_folder)) + name; }

// The file could be created but not filled: the drive is full or failing.
bool is_write_error(int err) { return err == ENOSPC || err == EIO || err == EFBIG || err == EDQUOT; }

int write_identification_file(int patient, const char (&study_name)[kStudyNameSize]) {
  TestCapture id {};
  std::memcpy(id.study_name, study_name, kStudyNameSize);
  id.capture_time = static_cast<std::int32_t>(host::wall_time());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&id);
  const int err = host::write_file_atomic(host::host_path(data_file("0." + std::to_string(patient))),
                                          {bytes, kTestCaptureSize});
  if (err == 0) return 0;
  return fail(is_write_error(err) ? "Error writing to 0-idf." : "Error creating 0-idf.");
}

std::string page_path(int patient) { return data_file(std::to_string(patient) + ".PDF"); }

}  // namespace

int choose_temp_patient_number(char (&text)[12]) {
  std::memset(text, 0, sizeof text);
  if (patient_list.count < 0 || patient_list.count >= kPatientListSize) return 0;
  std::array<bool, kPreferredPatientNumbers + 1> used {};
  int largest = 0;
  const auto mark = [&](int n) {
    largest = std::max(largest, n);
    if (n >= 1 && n <= kPreferredPatientNumbers) used[static_cast<std::size_t>(n)] = true;
  };
  for (int i = 0; i < patient_list.count; ++i) mark(step_argument_number(patient_list.entries[i].file_name));
  // A page that the list skipped (its files could not be read) still owns its
  // number: reusing it would delete that patient's test files.
  for (const host::DirEntry& e : host::find_entries(data_file("*.*")))
    if (!e.is_dir) mark(page_file_patient(e.name));

  int n = 1;
  while (n <= kPreferredPatientNumbers && used[static_cast<std::size_t>(n)]) ++n;
  if (n > kPreferredPatientNumbers) n = largest + 1;
  n = std::clamp(n, 1, kMaxPatientNumber);

  std::snprintf(text, sizeof text, "%d", n);
  PatientListEntry& entry = patient_list.entries[patient_list.count];
  std::memset(&entry, 0, sizeof entry);
  std::snprintf(entry.file_name, sizeof entry.file_name, "%d.PDF", n);
  patient_list.selected = patient_list.count++;
  while (patient_list.selected >= patient_list.top + kPatientListRows) ++patient_list.top;
  return n;
}

int create_temp_patient(int mode, const char* study_number_text, int& patient) {
  // The archived page's name is what the history update reads from: taken before
  // the list is rebuilt from the data folder.
  std::string archived_page;
  if (mode == kNewVisitArchived) {
    if (patient_list_source != kListArchive || patient_list.selected < 0 ||
        patient_list.selected >= patient_list.count)
      return fail("Invalid filtype.");
    const char* name = patient_list.entries[patient_list.selected].file_name;
    archived_page = std::string(text_of(hardware_setup.archive_path_1)) + std::string(name, strnlen(name, 12));
  }
  if (patient_list_source != kListTempFiles) {
    patient_list_source = kListTempFiles;
    build_temp_file_list();
  }
  if (patient_list.count >= kMaxTempPatients)
    return fail(kFullMessage);

  // A study number that cannot name a study file is refused before anything is written.
  char study_name[kStudyNameSize];
  if (!study_number_text || !study_file_name(study_name, study_number_text)) return fail("Error setting up study");
  char number_text[12];
  const int n = choose_temp_patient_number(number_text);
  if (n == 0) return fail(kFullMessage);

  delete_files_by_extension(n);
  if (write_identification_file(n, study_name) != 0) return 4;

  if (mode == kNewStudySamePatient) {
    // Only the patient's texts carry over: an unmarked header without panels or
    // items, as a page that is not built yet must be.
    PageHeader header = patient_header;
    header.mark[0] = header.mark[1] = 0;
    clear_page_body(header);
    if (write_page_header_file(page_path(n), header) != 0) return fail("Error creating newer pdf file.");
  } else if (mode == kNewVisitArchived) {
    std::memset(&patient_header, 0, sizeof patient_header);
    char now[24] = {};
    format_date_time(now);
    set_text(patient_header.exam_date, std::string_view(now).substr(0, 21));
    if (int err = write_page_header_file(page_path(n), patient_header); err != 0)
      return fail(is_write_error(err) ? "Error writing new pdf file." : "Error creating new pdf file.");
    // Without the update the new visit would start nameless: a missing service
    // is told, not passed over.
    if (!temp_patient_services.update_history ||
        temp_patient_services.update_history(n, archived_page, study_name) != 0)
      return fail("Error performing update history.");
  }

  if (load_study_steps(std::string(kStudyFolder) + study_name, n) < 0)
    return fail("Error setting up study");
  patient = n;
  return 0;
}
