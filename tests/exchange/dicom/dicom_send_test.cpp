// The sender's time text, start, log line and status texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "tests/exchange/dicom/dicom_fixture.h"

namespace {

using dicomtest::DicomEndTest;

// Checks the sending side of the DICOM export, from its text helpers up to a launched process.
// Tables of cases pin the pure functions, while the fixture tests write logs, .tim files and a
// scripted sender under the fixture's root and compare what comes back. A launch yields the
// sender's exit code or a negative errno, and dos_status turns either into the text shown. The
// helper here packs a time into the 32-bit DOS layout, halving the seconds, for both the table and
// the .tim bytes.
constexpr std::uint32_t dos_time(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<std::uint32_t>(year - 1980) << 25 | static_cast<std::uint32_t>(month) << 21 |
         static_cast<std::uint32_t>(day) << 16 | static_cast<std::uint32_t>(hour) << 11 |
         static_cast<std::uint32_t>(minute) << 5 | static_cast<std::uint32_t>(second / 2);
}

TEST(DicomSendTexts, TimeText) {
  // Zero gives month and day 00 because the fields are printed unchecked. With all bits set the
  // year is 1980 + 127 = 2107, the month 15, the minute 63 and the seconds 31 * 2 = 62.
  const struct {
    std::uint32_t time;
    const char* text;
  } cases[] = {
      {0, "19800000000000"},
      {dos_time(2025, 3, 7, 14, 5, 2), "20250307140502"},
      {dos_time(2025, 3, 7, 14, 5, 3), "20250307140502"},  // two-second steps
      {dos_time(2107, 12, 31, 23, 59, 58), "21071231235958"},
      {0xFFFFFFFFu, "21071531316362"},  // out-of-range fields as they stand
  };
  for (const auto& c : cases) EXPECT_EQ(dicom_time_text(c.time), c.text) << c.time;
}

TEST(DicomSendTexts, PageNames) {
  // One to eight digits and then .vlx in any case; a ninth digit, a sign, a blank or a further
  // extension is refused.
  const struct {
    const char* name;
    bool listed;
  } cases[] = {{"12.vlx", true},       {"7.VLX", true},        {"12345678.Vlx", true},  {"123456789.vlx", false},
               {"a;b.vlx", false},     {"x.vlx", false},       {"12.vlx.bak", false},   {".vlx", false},
               {"~12.vlx", false},     {"12 .vlx", false},     {"12.vlz", false},       {"-1.vlx", false}};
  for (const auto& c : cases) EXPECT_EQ(is_dicom_page_name(c.name), c.listed) << c.name;
}

TEST(DicomSendTexts, LastLogLine) {
  // Line ends are cut from the tail first, then the text after the last remaining CR or LF is
  // taken, so a lone CR divides lines too.
  const struct {
    std::string bytes;
    const char* line;
  } cases[] = {
      {"Page 12.vlx\r\nSent 1.2.3\r\n\r\n\r\n", "Sent 1.2.3"},
      {"a\rb\r", "b"},
      {"a\nb", "b"},
      {"only", "only"},
      {"", ""},
      {"\r\n\n\r", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(last_log_line(c.bytes), std::string(c.line)) << c.bytes;
  // The length is passed because a NUL would otherwise end the literal; the NUL must survive
  // inside the line.
  EXPECT_EQ(last_log_line(std::string("x\0y\n", 4)), std::string("x\0y", 3));
}

TEST(DicomSendTexts, StatusOfAFailedSend) {
  // Negative results carry the system's errno text, positive ones are exit codes. The whole is cut
  // at 20 characters: "ERM:DOS-2:" takes 10 and leaves 10 for "No such fi".
  const struct {
    int result;
    const char* text;
  } cases[] = {
      {-ENOENT, "ERM:DOS-2:No such fi"},
      {-EACCES, "ERM:DOS-13:Permissio"},
      {3, "ERM:DOS3:failed"},
      {137, "ERM:DOS137:failed"},
      {-1, "ERM:DOS-1:Operation "},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_status(c.result), c.text) << c.result;
}

TEST_F(DicomEndTest, TheLogIsReadFromItsEnd) {
  // A missing log gives no value, which callers can tell from the empty line of an empty log.
  EXPECT_FALSE(read_last_log_line(root.file("c/export/dicom/none.log")).has_value());
  // A megabyte of progress lines, the status last.
  std::string big;
  while (big.size() < (1u << 20)) big += "progress line of the sender\r\n";
  root.write("c/export/dicom/1.log", big + "Sent 1.2.840.9\r\n\r\n");
  EXPECT_EQ(read_last_log_line(root.file("c/export/dicom/1.log")), "Sent 1.2.840.9");
  // What lies before the tail is not read: a status there does not count.
  root.write("c/export/dicom/2.log", "Sent 9.9\r\n" + std::string(kLogTail, '\n'));
  EXPECT_EQ(read_last_log_line(root.file("c/export/dicom/2.log")), "");
  root.write("c/export/dicom/3.log", "");
  EXPECT_EQ(read_last_log_line(root.file("c/export/dicom/3.log")), "");
}

TEST_F(DicomEndTest, TheSenderRunsInTheExportFolderWithItsTwoArguments) {
  sender("exit 5");
  const std::uint32_t t = dos_time(2025, 3, 7, 14, 5, 2);
  // The .tim file holds the packed time as four bytes, lowest first.
  root.write("c/export/dicom/12.tim", std::vector<std::uint8_t> {static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(t >> 8),
                                                                 static_cast<std::uint8_t>(t >> 16), static_cast<std::uint8_t>(t >> 24)});
  root.write("c/export/dicom/13.tim", "ab");  // short: the zero time
  const std::string folder = std::filesystem::canonical(root.file("c/export/dicom")).string();
  EXPECT_EQ(launch_velmdcm(out, "12.vlx", 0), 5);
  EXPECT_EQ(launch_velmdcm(out, "13.VLX", 0), 5);
  // No 14.tim exists, which gives the zero time just as the short file does.
  EXPECT_EQ(launch_velmdcm(out, "14.vlx", 0), 5);
  EXPECT_EQ(calls(), (std::vector<std::string> {"12 20250307140502 " + folder, "13 19800000000000 " + folder,
                                                 "14 19800000000000 " + folder}));

  std::filesystem::remove(root.file("c/programs/VELMDCM.EXE"));
  EXPECT_EQ(launch_velmdcm(out, "12.vlx", 0), -ENOENT);
  // The file is made executable so that the launch fails on its content, not on its permissions.
  root.write("c/programs/VELMDCM.EXE", "not a program");
  ::chmod(root.file("c/programs/VELMDCM.EXE").c_str(), 0755);
  EXPECT_EQ(launch_velmdcm(out, "12.vlx", 0), -ENOEXEC);
}

// A hung sender is stopped at its bound instead of holding the instrument.
TEST_F(DicomEndTest, AHungSenderIsStoppedAtItsBound) {
  // exec puts sleep in the shell's own process, so stopping that process leaves no sleeping child
  // behind.
  sender("exec sleep 1000");
  velmdcm_timeout_ms = 100;
  // (whether the script got as far as its call line within the bound depends on
  // the machine's load: not checked)
  EXPECT_EQ(launch_velmdcm(out, "12.vlx", 0), -ETIMEDOUT);
  EXPECT_EQ(dos_status(-ETIMEDOUT), "ERM:DOS-110:Connecti");
}

}  // namespace
