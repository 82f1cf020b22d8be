// Test files: one 12013-byte record per step in the data folder, named
// <step>.<patient>, holding what the step captured. The identification file
// 0.<patient> has the same layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/study_file.h"

inline constexpr int kCaptureSamples = 2960;

// Capture flags.
inline constexpr std::uint8_t kCaptureNoResult = 0x01;   // the operator left this step or side out
inline constexpr std::uint8_t kCaptureSpectral = 0x02;   // a spectral block follows the record

#pragma pack(push, 1)
struct TestCapture {
  char study_name[kStudyNameSize];  // "NNNNNNNN.sty"
  std::uint8_t flags;
  std::int16_t sample_count;        // 0..2960
  std::int16_t window_start;        // the window shows the samples after this index
  std::int16_t window_end;          // newest sample shown
  std::int16_t baseline;
  std::int16_t mark1;               // sample index, -1 none
  std::int16_t mark2;
  std::int16_t gain;
  std::int16_t sweep_rate;
  std::int16_t module_value;        // last channel value above 999, masked with 0x1FFF
  std::int16_t probe;
  std::int16_t channel1[kCaptureSamples];
  std::int16_t channel2[kCaptureSamples];
  char output_label[5];
  std::uint8_t result[130];
  std::int32_t capture_time;        // seconds since 1970
};
#pragma pack(pop)

static_assert(sizeof(TestCapture) == 12013);
static_assert(offsetof(TestCapture, flags) == 13);
static_assert(offsetof(TestCapture, sample_count) == 14);
static_assert(offsetof(TestCapture, window_start) == 16);
static_assert(offsetof(TestCapture, window_end) == 18);
static_assert(offsetof(TestCapture, baseline) == 20);
static_assert(offsetof(TestCapture, mark1) == 22);
static_assert(offsetof(TestCapture, mark2) == 24);
static_assert(offsetof(TestCapture, gain) == 26);
static_assert(offsetof(TestCapture, sweep_rate) == 28);
static_assert(offsetof(TestCapture, module_value) == 30);
static_assert(offsetof(TestCapture, probe) == 32);
static_assert(offsetof(TestCapture, channel1) == 34);
static_assert(offsetof(TestCapture, channel2) == 5954);
static_assert(offsetof(TestCapture, output_label) == 11874);
static_assert(offsetof(TestCapture, result) == 11879);
static_assert(offsetof(TestCapture, capture_time) == 12009);

inline constexpr std::size_t kTestCaptureSize = sizeof(TestCapture);

// The record being captured or reviewed: a single step or the RIGHT side of a
// pair, and the LEFT side. Shared by every step program.
extern TestCapture capture_record;
extern TestCapture capture_record_left;

// Whose test files a program reads and writes: the patient number N and the
// study file name the files must carry.
struct TestFileKey {
  std::int16_t patient = 0;
  char study_name[kStudyNameSize] = {};
};

// "<data folder><step>.<N>", a DOS path.
std::string test_capture_path(const TestFileKey& key, std::int16_t step);

// The index rule: count 0..2960; window end 0 when the count is 0, else below the
// count; window start -2960..window end and below the count.
bool capture_indices_hold(const TestCapture& capture);
// A mark holds when it is -1 (none) or one of the capture's samples: 0..count - 1,
// or 0 when the count is 0 (as the window end).
bool capture_mark_valid(const TestCapture& capture, int mark);
// An empty capture's indices: count 0, window start -1, window end 0.
void reset_capture_indices(TestCapture& capture);
// Makes every index of a capture hold: indices that break the rule become an empty
// capture's, marks that do not hold become -1. Returns false when it changed
// anything. read_test_capture does this; every other reader of a file with
// samples (the page builders' step data, the exports, study recognition) must call
// it before it indexes the sample arrays. Not for TIMER's or the notes editor's
// files, which keep other values in these fields.
bool sanitize_capture_indices(TestCapture& capture);
// Any index bounded to the sample arrays (0..2959), for readers that compute one.
inline int bounded_sample_index(int index) {
  return index < 0 ? 0 : index >= kCaptureSamples ? kCaptureSamples - 1 : index;
}

// The settings a step program takes back from a test file and turns into module
// command bytes and table indices: gain 0..10, baseline 0..255, sweep rate 0..4 and
// one of the program's probe codes. A file outside them is no valid capture of the
// program (DUALPPG, DUALPVR, DUALPRES and ONEPRES check their files with it).
bool capture_settings_in_range(const TestCapture& capture, std::span<const std::int16_t> probes);

// A new capture: the study file name, flags 0, count 0, window start -1, window
// end 0, marks -1, module value 0, output label and result area empty.
void begin_capture(TestCapture& capture, const char (&study_name)[kStudyNameSize]);

// Forget the kept gain, baseline and probe, so the next capture takes the record's.
void forget_kept_settings(TestCapture& capture);

// The readers below on a file's bytes, which they read through these: 0 when the
// bytes are one record that carries the key's study name (copied into `into`),
// else 1. test_capture_from_bytes also applies the index rule as
// read_test_capture does and keeps the flags; plain_test_capture_from_bytes
// checks only length and name, as read_plain_test_capture.
int test_capture_from_bytes(std::span<const std::uint8_t> file, const TestFileKey& key, TestCapture& into);
int plain_test_capture_from_bytes(std::span<const std::uint8_t> file, const TestFileKey& key, TestCapture& into);

// 0: a valid file was loaded into `into` and its flags cleared; 1: no valid file
// (`into` then holds no defined capture); 4: the file has the right length but
// could not be read. Indices that break the rule make the file invalid, unless it
// is a no-result record, whose indices are reset; marks that do not hold are -1.
int read_test_capture(const TestFileKey& key, std::int16_t step, TestCapture& into = capture_record);
// As read_test_capture without touching the flags, so a no-result side stays one.
int read_test_capture_keep_flags(const TestFileKey& key, std::int16_t step, TestCapture& into);
// The read of TIMER and the notes editor, whose files keep other values in the
// index fields: TIMER count 0, window -1..-1 and its stopwatch start in mark 1;
// the notes editor a line's state word in the count. Length and study name are
// checked and the flags cleared as read_test_capture does; the index fields come
// back as stored and must never index the sample arrays.
int read_plain_test_capture(const TestFileKey& key, std::int16_t step, TestCapture& into);
// 0, or 4 when the file cannot be written whole; the operator is told.
int write_test_capture(const TestFileKey& key, std::int16_t step, const TestCapture& from = capture_record);
// Removing a missing file is not an error.
void delete_test_capture(const TestFileKey& key, std::int16_t step);

// A study file name taken from a test file, accepted only as eight digits and
// ".sty" within its 13 bytes, since it becomes part of a path. False leaves `out`
// empty.
bool study_name_of_capture(const TestCapture& capture, char (&out)[kStudyNameSize]);
