/*
 * Checks the conversion between a text description and the fixed binary layout of a capture file,
 * in both directions. One description, kReview, is turned into bytes whose offsets are checked,
 * then read by the program's own reader, then dumped back to text. Refusals are tested by calling
 * the converter directly, since the write() helper counts a refusal as a failure.
 */
#include "tools/q7gen/capture_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "records/test_capture.h"
#include "tests/support/temp_root.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes write(const std::string& text) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(q7gen::capture_from_text(text, out, error)) << error;
  return out;
}

// The top byte is made unsigned before the shift, since a value of 0x80 or more would not fit a
// signed int.
std::int32_t le32(const Bytes& b, std::size_t at) {
  return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The first number on a channel line is the index of its first sample. The three channel1 lines
// start at 0, 16 and 32, and the last holds 8 values, so they fill samples 0 to 39, matching
// sample_count.
const char* kReview =
    "study_name = \"00000012.sty\"\n"
    "sample_count = 40\n"
    "window_start = -1\n"
    "window_end = 39\n"
    "baseline = 64\n"
    "mark1 = -1\n"
    "mark2 = -1\n"
    "gain = 5\n"
    "sweep_rate = 4\n"
    "probe = 16\n"
    "channel1 = 0 64 70 90 130 180 210 190 150 110 90 80 74 70 68 66 64\n"
    "channel1 = 16 64 70 90 130 180 210 190 150 110 90 80 74 70 68 66 64\n"
    "channel1 = 32 64 70 90 130 180 210 190 150\n"
    "channel2 = 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 120\n"
    "output_label = \"0.95\"\n"
    "capture_time = 1230000000\n";

TEST(CaptureText, FieldsLandAtTheirOffsets) {
  const Bytes file = write(kReview);
  ASSERT_EQ(file.size(), 12013u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data())), "00000012.sty");
  EXPECT_EQ(file[14], 40);
  EXPECT_EQ(file[16], 0xFF);  // window start -1
  EXPECT_EQ(file[17], 0xFF);
  EXPECT_EQ(file[18], 39);
  EXPECT_EQ(file[32], 16);
  // Samples take two bytes each. With 2960 per channel, channel1 runs from 34 to 34 + 5920 = 5954,
  // where channel2 starts, and channel2 ends at 11874, where the label starts.
  EXPECT_EQ(file[34 + 2 * 5], 210);     // channel1[5]
  EXPECT_EQ(file[5954 + 2 * 15], 120);  // channel2[15]
  EXPECT_EQ(file[11874], '0');
  EXPECT_EQ(le32(file, 12009), 1230000000);
}

TEST(CaptureText, DescribedCapturePassesTheProgramsReader) {
  q7test::TempRoot root;
  root.mkdir("c/data");
  set_text(hardware_setup.data_folder, "C:\\DATA\\");
  TestFileKey key;
  key.patient = 3;
  set_text(key.study_name, "00000012.sty");
  // The reader builds this name from the step and the patient: step 7 of patient 3 is 7.3 in the
  // data folder.
  root.write("c/data/7.3", write(kReview));
  ASSERT_EQ(read_test_capture(key, 7), 0);
  EXPECT_EQ(capture_record.window_end, 39);
  EXPECT_EQ(capture_record.channel1[5], 210);
  EXPECT_STREQ(capture_record.output_label, "0.95");
  // Fixtures one byte short or long count as missing.
  root.write("c/data/8.3", write(std::string(kReview) + "file_size = 12012\n"));
  root.write("c/data/9.3", write(std::string(kReview) + "file_size = 12014\n"));
  EXPECT_EQ(read_test_capture(key, 8), 1);
  EXPECT_EQ(read_test_capture(key, 9), 1);
}

TEST(CaptureText, DescriptionAndAnyFileRoundTrip) {
  const Bytes file = write(kReview);
  const std::string text = q7gen::capture_to_text(file);
  EXPECT_EQ(write(text), file);
  std::mt19937 rng(5);
  for (std::size_t size : {std::size_t {12013}, std::size_t {12013 + 236802}, std::size_t {100}}) {
    Bytes any(size);
    // About three bytes in four are zero, so the files mix runs of zeros with arbitrary values.
    // The fixed seed makes a failure repeatable.
    for (auto& b : any) b = static_cast<std::uint8_t>(rng() % 4 ? 0 : rng());
    const std::string t = q7gen::capture_to_text(any);
    EXPECT_EQ(write(t), any) << size;
    EXPECT_EQ(q7gen::capture_to_text(write(t)), t) << size;
  }
}

TEST(CaptureText, BadDescriptionsAreRefused) {
  Bytes out;
  std::string error;
  // Eleven values from index 2950 end at 2960, one past the last sample.
  EXPECT_FALSE(q7gen::capture_from_text("channel1 = 2950 1 2 3 4 5 6 7 8 9 10 11\n", out, error));
  EXPECT_EQ(error, "line 1: samples beyond index 2959");
  // The name has 14 characters, one more than the field takes.
  EXPECT_FALSE(q7gen::capture_from_text("study_name = \"0000000012.sty\"\n", out, error));
  EXPECT_EQ(error, "line 1: study_name holds at most 13 bytes");
  EXPECT_FALSE(q7gen::capture_from_text("window_end = 40000\n", out, error));
  EXPECT_EQ(error, "line 1: window_end is out of range");
  EXPECT_FALSE(q7gen::capture_from_text("samples = 1\n", out, error));
  EXPECT_EQ(error, "line 1: unknown field 'samples'");
}

}  // namespace
