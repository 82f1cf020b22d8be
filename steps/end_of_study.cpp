#include "steps/end_of_study.h"

#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "platform/paths.h"
#include "shell/dos_services.h"
#include "steps/study_file.h"

// Until the end-of-study screen is built, a study is only checked the way the
// runner will load it (header, length, checksum) and its step count returned, and
// the screen tells the operator that it is not there yet.
int load_study_steps(std::string_view path, int) {
  const auto bytes = host::read_file(host::host_path(path));
  if (!bytes || bytes->size() < kStudyRecordSize) return -1;
  StudyRecord header;
  std::copy_n(bytes->begin(), kStudyRecordSize, header.bytes);
  const int count = study_step_count(header);
  if (bytes->size() < static_cast<std::size_t>(count + 1) * kStudyRecordSize) return -1;
  if (check_study_record(header) != 0) return -2;
  return count;
}

int run_end_of_study_screen(int, int) {
  std::snprintf(message_text, sizeof message_text, "The end-of-study screen is not available yet.");
  show_message_text();
  return 0;
}
