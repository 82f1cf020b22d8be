// The study number an archived page's record gets, from the study file name at
// the start of the temporary patient's identification or test files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archiving/archiving.h"
#include "tests/archive/archiving/archive_fixture.h"

namespace {

using q7test::Bytes;

// Page 3.PDF looks for files whose extension is exactly 3: 0.13 and 0.4 hold good study names and
// still give 0. The letter case of .PDF does not matter, and every failure gives 0 instead of an
// error. A study of 300 is past the 255 a byte holds, so it gives 0 too.
TEST(TempPatientStudy, ComesFromThePatientsOwnFirstFile) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> files;  // in the data folder
    const char* page;
    int expected;
  };
  const auto named = [](const std::string& text) { return q7test::capture_bytes(text); };
  const Case cases[] = {
      {"identification file", {{"0.3", named("00000044.sty")}}, "3.PDF", 44},
      {"a test file when it comes first", {{"1.3", named("00000020.sty")}, {"2.3", named("00000031.sty")}}, "3.pdf", 20},
      {"a number that does not fit a byte", {{"0.3", named("00000300.sty")}}, "3.PDF", 0},
      {"no file of the patient", {{"0.13", named("00000044.sty")}, {"0.4", named("00000012.sty")}}, "3.PDF", 0},
      {"fewer than 13 bytes", {{"0.3", Bytes {'0', '0', '4', '4'}}}, "3.PDF", 0},
      {"no number", {{"0.3", named("vconfig.sty")}}, "3.PDF", 0},
      {"not a page name", {{"0.3", named("00000044.sty")}}, "3.TXT", 0},
  };
  for (const Case& c : cases) {
    // A new root for each case, so that a file left by the case before cannot supply the number.
    q7test::TempRoot root;
    q7test::use_data_folder(root);
    for (const auto& [name, bytes] : c.files) root.write("c/data/" + name, bytes);
    EXPECT_EQ(temp_patient_study(c.page), c.expected) << c.what;
  }
}

// The study and date columns differ in every pair, so a true result can come only from the name.
// SMITH against smith jr shows that a matching start is not enough.
TEST(SamePatient, TheNameColumnInAnyCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"SMITH", "smith", true},
      {"SMITH", "smith jr", false},
      {"Smith John", "SMITH JOHN", true},
      {"SMITH", "SMYTH", false},
  };
  for (const Case& c : cases) {
    char a[kDisplayLineSize], b[kDisplayLineSize];
    format_display_line(a, c.a, "Carotid Doppler", "05/19/2008 08:00 AM");
    format_display_line(b, c.b, "Segmental PVR", "05/20/2008 09:00 AM");  // other columns differ
    EXPECT_EQ(same_patient(a, b), c.same) << c.a << " / " << c.b;
  }
}

}  // namespace
