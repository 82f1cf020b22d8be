/*
 * Checks how check_export_arguments turns a command line of program, patient, output path and code
 * into an ExportCall. The table test feeds it argument counts and patient texts under the three
 * patient limits and compares the result, then the filled fields if the call was accepted. A
 * second test keeps the patient at END and varies only the fourth argument, to pin how its leading
 * number becomes a 16-bit code.
 */
#include "exchange/frame/export_call.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table. A row whose result is 1 carries false and 0 in end and number, which are
// then not compared.
struct ArgumentCase {
  int argc;
  const char* patient;
  int limit;
  int result;
  bool end;
  int number;
};

class ExportArgumentsTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ExportArgumentsTest, ChecksCountAndPatientNumber) {
  const ArgumentCase& c = GetParam();
  std::vector<std::string> text = {"C:\\PROGRAMS\\DELIMEX", c.patient, "C:\\EXPORT\\", "24"};
  // The pointers refer into text, so text must not change once they are taken. The closing null
  // also gives the row with a count of five a fifth element to read.
  std::vector<char*> argv;
  for (auto& t : text) argv.push_back(t.data());
  argv.push_back(nullptr);
  ExportCall call;
  // A value no row expects, so END has to set the number to 0 and cannot just leave it alone.
  call.patient = -7;
  EXPECT_EQ(check_export_arguments(c.argc, argv.data(), c.limit, call), c.result);
  if (c.result != 0) return;
  EXPECT_EQ(call.end, c.end);
  EXPECT_EQ(call.patient, c.number);
  EXPECT_EQ(call.patient_text, c.end ? "" : std::to_string(c.number));
  EXPECT_EQ(call.out, "C:\\EXPORT\\");
  EXPECT_EQ(call.code, 24);
}

// 999 passes under the Delimex and Vestra limits but not under the DICOM one, where 998 is still
// accepted. END counts only in capitals, and a leading zero, a sign or trailing letters make a
// number invalid.
INSTANTIATE_TEST_SUITE_P(Table, ExportArgumentsTest,
                         ::testing::Values(ArgumentCase {3, "1", kDelimexPatientLimit, 1, false, 0},
                                           ArgumentCase {5, "1", kDelimexPatientLimit, 1, false, 0},
                                           ArgumentCase {4, "END", kDelimexPatientLimit, 0, true, 0},
                                           ArgumentCase {4, "end", kDelimexPatientLimit, 1, false, 0},
                                           ArgumentCase {4, "999", kDelimexPatientLimit, 0, false, 999},
                                           ArgumentCase {4, "999", kVestraPatientLimit, 0, false, 999},
                                           ArgumentCase {4, "999", kDicomPatientLimit, 1, false, 0},
                                           ArgumentCase {4, "998", kDicomPatientLimit, 0, false, 998},
                                           ArgumentCase {4, "1000", kDelimexPatientLimit, 1, false, 0},
                                           ArgumentCase {4, "0", kDelimexPatientLimit, 1, false, 0},
                                           ArgumentCase {4, "-1", kDelimexPatientLimit, 1, false, 0},
                                           ArgumentCase {4, "5abc", kDelimexPatientLimit, 1, false, 0},
                                           ArgumentCase {4, "../1", kDelimexPatientLimit, 1, false, 0},
                                           ArgumentCase {4, "", kDelimexPatientLimit, 1, false, 0},
                                           ArgumentCase {4, "012", kDelimexPatientLimit, 1, false, 0},
                                           ArgumentCase {4, "1", kDelimexPatientLimit, 0, false, 1}));

// The code wraps instead of being refused: 65536 gives 0 and 65561 gives 65561 - 65536 = 25.
// Reading stops at the first character that is not a digit, so 24x gives 24.
TEST(ExportArguments, CodeIsASixteenBitWordOfTheLeadingNumber) {
  struct {
    const char* text;
    std::uint16_t code;
  } cases[] = {{"0", 0}, {"1", 1}, {"24x", 24}, {"65535", 65535}, {"65536", 0}, {"65561", 25}, {"", 0}};
  for (const auto& c : cases) {
    std::vector<std::string> text = {"C", "END", "D:\\", c.text};
    char* argv[] = {text[0].data(), text[1].data(), text[2].data(), text[3].data(), nullptr};
    ExportCall call;
    ASSERT_EQ(check_export_arguments(4, argv, kDelimexPatientLimit, call), 0) << c.text;
    EXPECT_EQ(call.code, c.code) << c.text;
  }
}

}  // namespace
