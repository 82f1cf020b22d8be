/*
 * Captures are written, read, repaired and deleted through a temporary folder, and the results are
 * compared byte for byte or field by field. The path runs from a key and step number to a file
 * name, then through checks of length, study name and sample indices before a capture reaches
 * capture_record or the caller's own buffer. Captures marked as having no result are repaired
 * instead of refused, and TIMER and notes files use a read that leaves their indices alone. The
 * fixture sets the shared data folder before each test, and tests that read into capture_record
 * depend on its latest contents.
 */
#include "records/test_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kit/dos_services.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "tests/support/temp_root.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct TestFiles : testing::Test {
  q7test::TempRoot root;
  TestFileKey key;

  void SetUp() override {
    root.mkdir("c/data");
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    key.patient = 3;
    set_text(key.study_name, "00000012.sty");
  }

  // A capture that passes the index rule: 100 samples, with the window ending on the last one, 99.
  // Tests change single fields from here. The marked values in channel1[0] and channel2[99] make
  // lost or shifted samples show up.
  static TestCapture valid_capture() {
    TestCapture c {};
    set_text(c.study_name, "00000012.sty");
    c.sample_count = 100;
    c.window_start = -1;
    c.window_end = 99;
    c.gain = 5;
    c.channel1[0] = 77;
    c.channel2[99] = 123;
    set_text(c.output_label, "1.05");
    c.capture_time = 1200000000;
    return c;
  }

  // Comparing whole images shows that nothing beyond the intended fields has changed.
  static Bytes bytes_of(const TestCapture& c) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&c);
    return Bytes(p, p + sizeof c);
  }

  // Writes the file directly, without write_test_capture, so a test can store captures with bad
  // indices, marks or names.
  void put(const TestCapture& c, std::int16_t step = 7) const {
    root.write("c/data/" + std::to_string(step) + ".3", bytes_of(c));
  }
};

TEST_F(TestFiles, FileIsNamedAfterTheStepAndThePatientInTheDataFolder) {
  EXPECT_EQ(test_capture_path(key, 7), "C:\\DATA\\7.3");
  EXPECT_EQ(write_test_capture(key, 7, valid_capture()), 0);
  EXPECT_EQ(root.read("c/data/7.3"), bytes_of(valid_capture()));
}

TEST_F(TestFiles, WrittenCaptureReadsBackWithItsFlagsCleared) {
  TestCapture c = valid_capture();
  c.flags = kCaptureSpectral;
  ASSERT_EQ(write_test_capture(key, 7, c), 0);
  // The filler makes sure the values compared below come from the file and not from an earlier
  // test.
  std::memset(&capture_record, 0x55, sizeof capture_record);
  ASSERT_EQ(read_test_capture(key, 7), 0);
  // The flags are cleared on reading, so the expected image differs from the written one in that
  // field alone.
  c.flags = 0;
  EXPECT_EQ(bytes_of(capture_record), bytes_of(c));
}

TEST_F(TestFiles, FilesOfAnyOtherLengthCountAsMissing) {
  Bytes bytes = bytes_of(valid_capture());
  // A full capture is 12013 bytes, so these are one byte short, one byte long and empty. The first
  // two would catch a check that accepts a near match.
  for (std::size_t size : {std::size_t {12012}, std::size_t {12014}, std::size_t {0}}) {
    Bytes b = bytes;
    b.resize(size);
    root.write("c/data/7.3", b);
    EXPECT_EQ(read_test_capture(key, 7), 1) << size;
  }
  EXPECT_EQ(read_test_capture(key, 8), 1);  // no file at all
}

TEST_F(TestFiles, AnotherStudysFileCountsAsMissing) {
  TestCapture c = valid_capture();
  // The file name holds only step and patient, so another study's capture can sit at the same
  // path. The study name inside the file tells them apart.
  set_text(c.study_name, "00000013.sty");
  put(c);
  EXPECT_EQ(read_test_capture(key, 7), 1);
}

struct IndexCase {
  const char* what;
  std::int16_t count, start, end;
  bool valid;
};

TEST_F(TestFiles, IndexRuleClosesItsGaps) {
  // The count must be 0 to 2960, the end must lie below the count, and the start may go back to
  // -2960 but not pass the end. An empty capture is the exception: its end is 0, and its start
  // must lie before that.
  const IndexCase cases[] = {
      {"count 0, start -1, end 0", 0, -1, 0, true},
      {"count 0, start 0", 0, 0, 0, false},
      {"count 0, end 5000", 0, -1, 5000, false},
      {"count 0, end 5", 0, -1, 5, false},
      {"negative count", -4, -10, -5, false},
      {"count above 2960", 2961, 0, 10, false},
      {"full ring", 2960, 2663, 2959, true},
      {"end at the count", 100, 10, 100, false},
      {"start after end", 100, 60, 50, false},
      {"start far before the samples", 100, -2961, 50, false},
      {"start at the limit", 100, -2960, 50, true},
      {"negative end with samples", 5, -10, -3, false},
      // TIMER's layout holds no samples to index: its files have their own read.
      {"TIMER's window -1..-1", 0, -1, -1, false},
  };
  for (const IndexCase& c : cases) {
    TestCapture cap = valid_capture();
    cap.sample_count = c.count;
    cap.window_start = c.start;
    cap.window_end = c.end;
    EXPECT_EQ(capture_indices_hold(cap), c.valid) << c.what;
    put(cap);
    // The read has to agree with the rule: a capture whose indices fail returns 1, the same as a
    // missing file.
    EXPECT_EQ(read_test_capture(key, 7), c.valid ? 0 : 1) << c.what;
  }
}

TEST_F(TestFiles, NoResultRecordIsAcceptedWithWildIndicesResetAndItsFlagsCleared) {
  TestCapture c = valid_capture();
  c.flags = kCaptureNoResult | kCaptureSpectral;
  // Without the no-result flag these indices would make the read return 1. With it they are reset
  // to an empty capture: count 0, window -1 to 0.
  c.sample_count = -300;
  c.window_start = 9000;
  c.window_end = -7;
  put(c);
  ASSERT_EQ(read_test_capture(key, 7), 0);
  EXPECT_EQ(capture_record.flags, 0);
  EXPECT_EQ(capture_record.sample_count, 0);
  EXPECT_EQ(capture_record.window_start, -1);
  EXPECT_EQ(capture_record.window_end, 0);
  EXPECT_EQ(capture_record.gain, 5);  // the rest stays as stored

  // The pair reader keeps the flags, so the side stays a no-result side.
  TestCapture left {};
  // This read fills the caller's buffer and not capture_record. It finds the flags still set
  // because the earlier read cleared them in memory, not in the file.
  ASSERT_EQ(read_test_capture_keep_flags(key, 7, left), 0);
  EXPECT_EQ(left.flags, kCaptureNoResult | kCaptureSpectral);
  EXPECT_EQ(left.window_end, 0);
}

struct MarkCase {
  const char* what;
  std::int16_t count, end, mark;
  bool holds;
};

TEST_F(TestFiles, MarksThatAreNoSampleOfTheCaptureReadAsNone) {
  // A mark is either -1 for none or a sample index below the count. An empty capture also accepts
  // 0, but not 1.
  const MarkCase cases[] = {
      {"none", 100, 99, -1, true},
      {"first sample", 100, 99, 0, true},
      {"last sample", 100, 99, 99, true},
      {"at the count", 100, 99, 100, false},
      {"far beyond", 100, 99, 30000, false},
      {"far before", 100, 99, -30000, false},
      {"another negative", 100, 99, -2, false},
      {"0 of an empty capture", 0, 0, 0, true},
      {"1 of an empty capture", 0, 0, 1, false},
      {"full ring", 2960, 2959, 2959, true},
  };
  for (const MarkCase& c : cases) {
    TestCapture cap = valid_capture();
    cap.sample_count = c.count;
    cap.window_start = -1;
    cap.window_end = c.end;
    EXPECT_EQ(capture_mark_valid(cap, c.mark), c.holds) << c.what;
    for (const bool first : {true, false}) {
      // The tested mark goes into each slot in turn. The 5 used as the other mark is itself
      // invalid in an empty capture, which does no harm because only the tested slot is compared.
      cap.mark1 = first ? c.mark : std::int16_t {5};
      cap.mark2 = first ? std::int16_t {-1} : c.mark;
      put(cap);
      ASSERT_EQ(read_test_capture(key, 7), 0) << c.what;  // the capture itself stays
      // A bad mark costs only the mark: it reads back as -1 while the samples and the count stay
      // usable.
      const std::int16_t kept = c.holds ? c.mark : std::int16_t {-1};
      EXPECT_EQ(first ? capture_record.mark1 : capture_record.mark2, kept) << c.what;
      EXPECT_EQ(capture_record.sample_count, c.count) << c.what;
    }
  }
}

TEST_F(TestFiles, SanitizingMakesEveryIndexHoldAndSaysWhetherItHad) {
  TestCapture sound = valid_capture();
  sound.mark1 = 10;
  sound.mark2 = 90;
  TestCapture copy = sound;
  EXPECT_TRUE(sanitize_capture_indices(copy));
  // Sound input must come through unchanged, not merely still valid.
  EXPECT_EQ(bytes_of(copy), bytes_of(sound));

  TestCapture wild = valid_capture();
  wild.sample_count = 31000;
  wild.window_start = -9000;
  wild.window_end = 12000;
  // Mark 2000 lies below the stored count of 31000, but that count is reset to 0. The mark must be
  // judged against the new count, or it would point past the samples.
  wild.mark1 = 2000;
  wild.mark2 = -300;
  EXPECT_FALSE(sanitize_capture_indices(wild));
  EXPECT_TRUE(capture_indices_hold(wild));
  EXPECT_EQ(wild.sample_count, 0);
  EXPECT_EQ(wild.window_start, -1);
  EXPECT_EQ(wild.window_end, 0);
  EXPECT_EQ(wild.mark1, -1);
  EXPECT_EQ(wild.mark2, -1);

  // Indices that hold with marks that do not: only the marks change.
  TestCapture marks = valid_capture();
  // With 100 samples the last index is 99, so 100 is one too far.
  marks.mark1 = 100;
  EXPECT_FALSE(sanitize_capture_indices(marks));
  EXPECT_EQ(marks.mark1, -1);
  EXPECT_EQ(marks.window_end, 99);
}

TEST(SampleIndex, IsBoundedToTheSampleArrays) {
  // The arrays hold 2960 samples, so lower values become 0 and higher ones 2959; 2960 itself is
  // the first that must be pulled back.
  const std::pair<int, int> cases[] = {{-30000, 0}, {-1, 0},       {0, 0},    {17, 17},
                                       {2959, 2959}, {2960, 2959}, {40000, 2959}};
  for (const auto& [index, bounded] : cases) EXPECT_EQ(bounded_sample_index(index), bounded) << index;
}

TEST_F(TestFiles, NoResultRecordWithWildMarksHasThemReset) {
  TestCapture c = valid_capture();
  c.flags = kCaptureNoResult;
  c.sample_count = -5;
  c.mark1 = 40;
  c.mark2 = 0;
  put(c);
  ASSERT_EQ(read_test_capture(key, 7), 0);
  EXPECT_EQ(capture_record.mark1, -1);  // no sample 40 in the empty capture it became
  // Index 0 is accepted even in an empty capture, so this mark survives the reset.
  EXPECT_EQ(capture_record.mark2, 0);
}

// TIMER's capture as it writes it: no samples, window -1..-1, the stopwatch start
// in mark 1, its symptom times and choices in the sample arrays.
TestCapture timer_capture() {
  TestCapture c {};
  set_text(c.study_name, "00000012.sty");
  c.sample_count = 0;
  c.window_start = -1;
  c.window_end = -1;
  c.mark1 = 600;  // a ten-minute treadmill count-down
  c.mark2 = -1;
  c.sweep_rate = 4;
  c.probe = 17;
  const std::int32_t marked_at = 1200000050;  // symptom 1's clock time
  // The 32-bit time spans two 16-bit samples, channel1[0] and channel1[1]. Copying the bytes
  // avoids a misaligned or wrongly typed access.
  std::memcpy(&c.channel1[0], &marked_at, sizeof marked_at);
  c.channel2[0] = 0x0102;  // LEFT, CALF
  // Six bytes are five characters and their NUL. The next text starts at byte 10 of the same
  // field.
  std::memcpy(c.result, "03:12", 6);       // the final reading
  std::memcpy(c.result + 10, "01:47", 6);  // symptom 1 marked at
  c.capture_time = 1200000123;
  return c;
}

// The notes editor's line: its state word in the count, window 0..0.
TestCapture notes_capture(std::int16_t state) {
  TestCapture c {};
  set_text(c.study_name, "00000012.sty");
  // The state is not a number of samples, so the sample index rule must not be applied to this
  // file. With state 0 the window 0 to 0 would already be refused.
  c.sample_count = state;
  std::memcpy(c.result, "Patient walked 3 minutes.", 26);
  c.capture_time = 1200000456;
  return c;
}

TEST_F(TestFiles, TimerAndNotesFilesReadAsStoredWithTheirOwnRead) {
  struct Case {
    const char* what;
    TestCapture stored;
  };
  const Case cases[] = {
      {"TIMER", timer_capture()},
      {"notes line, state 0", notes_capture(0)},
      {"notes line, soft break", notes_capture(2)},
      {"notes line, last of its paragraph", notes_capture(9)},
  };
  for (const Case& c : cases) {
    TestCapture stored = c.stored;
    // The flag is set in the stored copy only, so comparing with c.stored shows that the read
    // clears it and keeps the rest.
    stored.flags = kCaptureNoResult;
    put(stored);
    TestCapture got;
    // Filling the target first reveals a field that the read fails to set.
    std::memset(&got, 0x55, sizeof got);
    ASSERT_EQ(read_plain_test_capture(key, 7, got), 0) << c.what;
    EXPECT_EQ(bytes_of(got), bytes_of(c.stored)) << c.what;  // flags cleared, nothing else touched
  }
}

TEST_F(TestFiles, TimerReadStillRefusesWrongLengthsAndOtherStudies) {
  Bytes b = bytes_of(timer_capture());
  // One byte less than a full capture: this read skips the index rule but not the length check.
  b.pop_back();
  root.write("c/data/7.3", b);
  TestCapture got {};
  EXPECT_EQ(read_plain_test_capture(key, 7, got), 1);
  TestCapture other = timer_capture();
  set_text(other.study_name, "00000013.sty");
  put(other);
  EXPECT_EQ(read_plain_test_capture(key, 7, got), 1);
  EXPECT_EQ(read_plain_test_capture(key, 9, got), 1);  // none
}

TEST_F(TestFiles, NoResultRecordWithSoundIndicesKeepsThem) {
  TestCapture c = valid_capture();
  c.flags = kCaptureNoResult;
  put(c);
  ASSERT_EQ(read_test_capture(key, 7), 0);
  // The no-result flag alone does not empty a capture; the indices are reset only when they fail
  // the rule.
  EXPECT_EQ(capture_record.window_end, 99);
  EXPECT_EQ(capture_record.sample_count, 100);
}

TEST_F(TestFiles, StudyNameFromAFileIsAcceptedOnlyAsEightDigitsAndSty) {
  struct Case {
    const char* stored;
    bool ok;
  };
  const Case cases[] = {
      {"00000012.sty", true},   {"00000012.STY", true},  {"..\\0012.sty", false}, {"0000/012.sty", false},
      {"C:000012.sty", false},  {"0000012.sty", false},  {"00000012.stx", false}, {"00000012.sty\x01", false},
  };
  for (const Case& c : cases) {
    TestCapture cap {};
    // The copy leaves out the NUL, which the zeroed capture supplies for the shorter names. The
    // last row puts \x01 where the terminator belongs, so a name with good characters but no
    // proper end is refused.
    std::memcpy(cap.study_name, c.stored, std::min<std::size_t>(std::strlen(c.stored), kStudyNameSize));
    char out[kStudyNameSize];
    EXPECT_EQ(study_name_of_capture(cap, out), c.ok) << c.stored;
    // An accepted name keeps its case, as with .STY, and a refused one leaves an empty string.
    EXPECT_EQ(std::string(out), c.ok ? std::string(c.stored) : std::string()) << c.stored;
  }
}

TEST_F(TestFiles, StudyNameWithASeparatorIsNotTakenAsTheProgramsStudy) {
  TestCapture c = valid_capture();
  // These twelve characters and the NUL have the length of a good name, so length alone cannot
  // rule it out.
  std::memcpy(c.study_name, "..\\00012.sty", 13);
  put(c);
  EXPECT_EQ(read_test_capture(key, 7), 1);
}

TEST_F(TestFiles, DeleteRemovesTheFileAndAMissingFileIsNoError) {
  put(valid_capture());
  delete_test_capture(key, 7);
  EXPECT_FALSE(root.exists("c/data/7.3"));
  // The second call finds no file and must simply return.
  delete_test_capture(key, 7);
  EXPECT_EQ(read_test_capture(key, 7), 1);
}

TEST_F(TestFiles, FailedWriteLeavesItsMessageForTheOperator) {
  set_text(hardware_setup.data_folder, "C:\\MISSING\\");
  // Emptied first, so the text found below must come from this write.
  message_text[0] = 0;
  EXPECT_EQ(write_test_capture(key, 12, valid_capture()), 4);
  EXPECT_STREQ(message_text, "Error writing test file 12.3.");
}

TEST(NewCapture, StartsEmptyWithTheStudyName) {
  TestCapture c;
  // The filler stands for a reused buffer: begin_capture has to set each field checked below
  // itself.
  std::memset(&c, 0x5A, sizeof c);
  char name[kStudyNameSize];
  ASSERT_TRUE(study_file_name(name, "12"));
  begin_capture(c, name);
  EXPECT_STREQ(c.study_name, "00000012.sty");
  EXPECT_EQ(c.flags, 0);
  EXPECT_EQ(c.sample_count, 0);
  EXPECT_EQ(c.window_start, -1);
  EXPECT_EQ(c.window_end, 0);
  EXPECT_EQ(c.mark1, -1);
  EXPECT_EQ(c.mark2, -1);
  EXPECT_EQ(c.module_value, 0);
  EXPECT_EQ(c.output_label[0], 0);
  EXPECT_EQ(c.result[0], 0);
  // A window of -1 to 0 with no samples is the empty form the index rule accepts, so a new capture
  // can be saved and read back before it holds a sample.
  EXPECT_TRUE(capture_indices_hold(c));
}

}  // namespace
