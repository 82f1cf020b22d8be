// libFuzzer target: any bytes read as a step's test file are either refused or
// give a capture whose indices and marks hold, so that the samples they name lie
// inside the arrays; the plain reader takes the record as stored; the step list's
// status rules take any record, held or not; a capture whose settings a program
// takes back holds only values its command bytes and tables have.
//
// Each input is read as it is and again as the tail of a whole record that
// carries the key's study name, so that short inputs reach the index rule.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "steps/study_steps.h"
#include "records/test_capture.h"

namespace {

TestFileKey fuzz_key() {
  TestFileKey key;
  key.patient = 1;
  std::memcpy(key.study_name, "00000010.sty", kStudyNameSize);
  return key;
}

void status_rules_take(const TestCapture& c) {
  StudyStepEntry e {};
  waveform_status(e, c);
  pressure_status(e, c);
  text_status(e, c);
  char line[36];
  step_display_line(e, line);
  char name[kStudyNameSize];
  if (study_name_of_capture(c, name) && std::strlen(name) != 12) std::abort();
}

// Sums the samples of the window, as a review or a page reads them.
int window_sum(const TestCapture& c) {
  int sum = 0;
  for (int i = std::max(c.window_start + 1, 0); i <= c.window_end && c.sample_count > 0; ++i)
    sum += c.channel1[i] + c.channel2[i];
  for (int mark : {c.mark1, c.mark2})
    if (mark >= 0) sum += c.channel1[mark];
  return sum;
}

// What the dual review draws of a side: the panel's width of samples ending at
// the window end, those before the first sample left out.
int panel_sum(const TestCapture& c, int width) {
  int sum = 0;
  for (int i = c.window_end - width + 1; i <= c.window_end; ++i)
    if (i >= 0 && i < c.sample_count) sum += c.channel1[i] + c.channel1[i > 0 ? i - 1 : 0];
  return sum;
}

void settings_taken_back(const TestCapture& c) {
  static constexpr std::int16_t kProbes[] = {5, 6, 9, 10, 15, 16};
  if (!capture_settings_in_range(c, kProbes)) return;
  if (c.gain < 0 || c.gain > 10 || c.baseline < 0 || c.baseline > 255 || c.sweep_rate < 0 || c.sweep_rate > 4)
    std::abort();
  (void)panel_sum(c, 8);
  (void)panel_sum(c, 296);
}

void check(std::span<const std::uint8_t> file) {
  const TestFileKey key = fuzz_key();
  static TestCapture capture;
  if (plain_test_capture_from_bytes(file, key, capture) == 0) {
    if (std::memcmp(&capture, file.data(), sizeof capture) != 0) std::abort();
  }
  if (file.size() == kTestCaptureSize) status_rules_take(*reinterpret_cast<const TestCapture*>(file.data()));

  const int r = test_capture_from_bytes(file, key, capture);
  if (r != 0 && r != 1) std::abort();
  if (r != 0) return;
  if (file.size() != kTestCaptureSize || std::memcmp(capture.study_name, key.study_name, kStudyNameSize) != 0)
    std::abort();
  if (!capture_indices_hold(capture) || !capture_mark_valid(capture, capture.mark1) ||
      !capture_mark_valid(capture, capture.mark2))
    std::abort();
  // Nothing is left for another reader's sanitising to change.
  if (!sanitize_capture_indices(capture)) std::abort();
  // Besides the indices the record is the file's.
  if (capture.flags != file[offsetof(TestCapture, flags)]) std::abort();
  constexpr std::size_t kPastMarks = offsetof(TestCapture, gain);
  if (std::memcmp(reinterpret_cast<const std::uint8_t*>(&capture) + kPastMarks, file.data() + kPastMarks,
                  sizeof capture - kPastMarks) != 0)
    std::abort();
  (void)window_sum(capture);
  status_rules_take(capture);
  settings_taken_back(capture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check({data, size});

  std::vector<std::uint8_t> whole(kTestCaptureSize, 0);
  const TestFileKey key = fuzz_key();
  std::memcpy(whole.data(), key.study_name, kStudyNameSize);
  std::copy_n(data, std::min(size, kTestCaptureSize - kStudyNameSize), whole.begin() + kStudyNameSize);
  check(whole);
  return 0;
}
