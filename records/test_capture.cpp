/*
 * Loads, checks and stores fixed-size capture records. A read builds the path, demands the exact
 * record length, copies the bytes over a TestCapture and compares the study name. The readers of
 * sampled captures then make the indices and marks hold, while the plain ones hand them back as
 * stored; both go through read_file_with and differ in the checking function they pass. A write
 * sends out the struct's own bytes, so its packed layout is the file format.
 */
#include "records/test_capture.h"

#include <cstring>
#include <vector>

#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/dos_services.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"

TestCapture capture_record {};
TestCapture capture_record_left {};

namespace {

// The whole file into `bytes`: 1 when it is missing or not one record long, 4 when
// it has that length but cannot be read.
int read_record_file(const TestFileKey& key, std::int16_t step, std::vector<std::uint8_t>& bytes) {
  return host::read_sized_file(host::host_path(test_capture_path(key, step)), kTestCaptureSize, bytes);
}

// The file through one of the byte readers: 0, 1 or 4 as read_test_capture.
int read_file_with(int (*from_bytes)(std::span<const std::uint8_t>, const TestFileKey&, TestCapture&),
                   const TestFileKey& key, std::int16_t step, TestCapture& into) {
  std::vector<std::uint8_t> bytes;
  if (const int r = read_record_file(key, step, bytes); r != 0) return r;
  return from_bytes(bytes, key, into);
}

}  // namespace

std::string test_capture_path(const TestFileKey& key, std::int16_t step) {
  // No separator is added, so data_folder must end in one; step 3 of patient 12 becomes "3.12"
  // behind it.
  return std::string(text_of(hardware_setup.data_folder)) + std::to_string(step) + "." + std::to_string(key.patient);
}

bool capture_indices_hold(const TestCapture& c) {
  const int count = c.sample_count, start = c.window_start, end = c.window_end;
  if (count < 0 || count > kCaptureSamples) return false;
  // An empty capture has no newest sample, so its end must be exactly 0; with 5 samples the end
  // may be 0..4.
  if (count == 0 ? end != 0 : (end < 0 || end >= count)) return false;
  return start >= -kCaptureSamples && start <= end && start < count;
}

bool capture_mark_valid(const TestCapture& c, int mark) {
  return mark == -1 || (mark >= 0 && (mark < c.sample_count || mark == 0));
}

bool sanitize_capture_indices(TestCapture& c) {
  bool held = true;
  // The indices come before the marks, because a reset drops the count to 0 and so changes which
  // marks hold: a mark of 50 then becomes -1, while 0 stays.
  if (!capture_indices_hold(c)) {
    reset_capture_indices(c);
    held = false;
  }
  for (std::int16_t* mark : {&c.mark1, &c.mark2}) {
    if (!capture_mark_valid(c, *mark)) {
      *mark = -1;
      held = false;
    }
  }
  return held;
}

// The -1 that forget_kept_settings stores fails here, and an empty probe list accepts no capture.
bool capture_settings_in_range(const TestCapture& c, std::span<const std::int16_t> probes) {
  const auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  if (!in(c.gain, 0, 10) || !in(c.baseline, 0, 255) || !in(c.sweep_rate, 0, 4)) return false;
  for (std::int16_t p : probes)
    if (c.probe == p) return true;
  return false;
}

void reset_capture_indices(TestCapture& c) {
  c.sample_count = 0;
  c.window_start = -1;
  c.window_end = 0;
}

// Gain, baseline, sweep rate, probe, samples and capture time keep their earlier values.
void begin_capture(TestCapture& c, const char (&study_name)[kStudyNameSize]) {
  std::memcpy(c.study_name, study_name, kStudyNameSize);
  c.flags = 0;
  reset_capture_indices(c);
  c.mark1 = -1;
  c.mark2 = -1;
  c.module_value = 0;
  c.output_label[0] = 0;
  c.result[0] = 0;
}

void forget_kept_settings(TestCapture& c) {
  c.gain = -1;
  c.baseline = -1;
  c.probe = -1;
}

int plain_test_capture_from_bytes(std::span<const std::uint8_t> file, const TestFileKey& key, TestCapture& into) {
  if (file.size() != kTestCaptureSize) return 1;
  // The copy comes before the name check, so a file with another study's name has already
  // overwritten `into` when 1 is returned.
  std::memcpy(&into, file.data(), kTestCaptureSize);
  if (text_of(into.study_name) != text_of(key.study_name)) return 1;
  return 0;
}

int test_capture_from_bytes(std::span<const std::uint8_t> file, const TestFileKey& key, TestCapture& into) {
  if (const int r = plain_test_capture_from_bytes(file, key, into); r != 0) return r;
  // A no-result record is accepted whatever its indices say, but the screens and
  // the page builder index the sample arrays with them.
  if (!capture_indices_hold(into) && !(into.flags & kCaptureNoResult)) return 1;
  // Needed even when the indices hold, since the marks have not been checked yet. Its result is
  // ignored: a cleared mark does not make the file invalid.
  sanitize_capture_indices(into);
  return 0;
}

int read_test_capture(const TestFileKey& key, std::int16_t step, TestCapture& into) {
  const int r = read_file_with(test_capture_from_bytes, key, step, into);
  // Cleared only after the checks, which still need the stored no-result flag to accept such a
  // record.
  if (r == 0) into.flags = 0;
  return r;
}

int read_test_capture_keep_flags(const TestFileKey& key, std::int16_t step, TestCapture& into) {
  return read_file_with(test_capture_from_bytes, key, step, into);
}

int read_plain_test_capture(const TestFileKey& key, std::int16_t step, TestCapture& into) {
  const int r = read_file_with(plain_test_capture_from_bytes, key, step, into);
  if (r == 0) into.flags = 0;
  return r;
}

int write_test_capture(const TestFileKey& key, std::int16_t step, const TestCapture& from) {
  const std::string dos = test_capture_path(key, step);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&from);
  if (int err = host::write_file_atomic(host::host_path(dos), {bytes, kTestCaptureSize}); err != 0) {
    host::debug_printf("write_test_capture - %s: %s", dos.c_str(), std::strerror(err));
    // Without a word the step would only show as not done; the capture is lost.
    const std::string_view name = host::dos_name_part(dos);
    set_text(message_text, "Error writing test file " + std::string(name) + ".");
    show_message_text();
    return 4;
  }
  return 0;
}

void delete_test_capture(const TestFileKey& key, std::int16_t step) {
  host::remove_file(host::host_path(test_capture_path(key, step)));
}

bool study_name_of_capture(const TestCapture& capture, char (&out)[kStudyNameSize]) {
  std::memset(out, 0, sizeof out);
  const char* n = capture.study_name;
  for (int i = 0; i < 8; ++i)
    if (n[i] < '0' || n[i] > '9') return false;
  if (n[8] != '.' || n[12] != '\0') return false;
  // Setting bit 0x20 folds case, so 'S' (0x53) matches 's' (0x73); the name is copied out in the
  // case it was stored in.
  for (int i = 0; i < 3; ++i)
    if ((n[9 + i] | 0x20) != "sty"[i]) return false;
  std::memcpy(out, n, kStudyNameSize);
  return true;
}
