// The shared patient list: names of a patient's files, display lines, the date
// order, the build from the data folder with its orphan clean-up, and deletion.
#include "records/patient_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/records/patient_files.h"

namespace {

using q7test::Bytes;

// A patient number is accepted only when the whole text is plain digits with no leading zero, from
// 1 to 999. 0 is the answer for everything else, so "0" and "1000" look the same to a caller as
// "*" or an empty text.
TEST(PatientNames, NumbersAreDigitsOneTo999) {
  const std::pair<const char*, int> cases[] = {{"1", 1},  {"59", 59}, {"999", 999}, {"0", 0},  {"1000", 0},
                                               {"05", 0}, {"*", 0},   {"3a", 0},    {"", 0},   {"-3", 0},
                                               {" 3", 0}, {"?", 0},   {"1e2", 0},   {"+7", 0}, {"٣", 0}};
  // The text is quoted in the failure message so that the empty case and the leading blank of " 3"
  // can be seen.
  for (const auto& [text, n] : cases) EXPECT_EQ(parse_patient_number(text), n) << '"' << text << '"';
}

TEST(PatientNames, PagesAndTheirFilesAreMatchedLiterally) {
  // A page is a patient number followed by exactly .pdf in either case. The wildcard names must
  // give 0: read as patterns, "*.pdf" would match the pages of other patients.
  const std::pair<const char*, int> pages[] = {{"5.PDF", 5},    {"5.pdf", 5},  {"5.Pdf", 5},  {"123.pdf", 123},
                                               {"*.pdf", 0},    {"5.REF", 0},  {"5", 0},      {"5.pdf.bak", 0},
                                               {"0.pdf", 0},    {"5.pd", 0},   {"?.PDF", 0},  {"5*.PDF", 0}};
  for (const auto& [name, n] : pages) EXPECT_EQ(page_file_patient(name), n) << name;
  // Here the number after the dot names the patient and the stem must itself be a number, with 0
  // allowed. The extension is compared whole, so 7.55 is not patient 5's although it starts with
  // the same digit.
  const std::pair<const char*, bool> files[] = {{"0.5", true},   {"12.5", true},  {"abc.5", false}, {"7.55", false},
                                                {"7.5x", false}, {"5", false},    {"x.y.5", false}, {"7.*", false},
                                                {"7.?", false},  {"5.pdf", false}, {".5", false}, {"*.5", false}};
  for (const auto& [name, belongs] : files) EXPECT_EQ(belongs_by_extension(name, 5), belongs) << name;
  // Whose file a name is: the page and its import and export copies by their
  // stem, the identification and test files by their extension.
  const std::pair<const char*, int> owners[] = {
      {"5.PDF", 5},   {"5.imp", 5},    {"5.EXP", 5},  {"0.5", 5},    {"12.5", 5},   {"3.120", 120},
      {"5.REF", 0},   {"05.pdf", 0},   {"x.5", 0},    {"7.*", 0},    {"*.imp", 0},  {"5", 0},
      {"12.05", 0},   {"5.pdf.bak", 0}, {".5", 0},    {"1000.imp", 0}};
  for (const auto& [name, n] : owners) EXPECT_EQ(temp_file_patient(name), n) << name;
}

// A line is 80 characters: 29 for the name, a separator, 29 for the study title, a separator and
// 20 for the date. The separators therefore sit at 29 and 59, and the date starts at 60, where the
// sort test below reads it back.
TEST(DisplayLines, ThreeColumnsPaddedAndCut) {
  char line[kDisplayLineSize];
  format_display_line(line, "SMITH JOHN", "Carotid Doppler", "05/19/2008 12:30 PM");
  EXPECT_EQ(std::strlen(line), 80u);
  EXPECT_EQ(std::string(line, 29), "SMITH JOHN" + std::string(19, ' '));
  EXPECT_EQ(line[29], '\xB3');
  EXPECT_EQ(std::string(line + 30, 29), "Carotid Doppler" + std::string(14, ' '));
  EXPECT_EQ(line[59], '\xB3');
  EXPECT_EQ(std::string(line + 60), "05/19/2008 12:30 PM ");

  // Text that is too long must be cut at its column, or it would push the separators and the date
  // out of place. A tab becomes one blank, keeping one character to one column.
  const std::string long_name(41, 'N');
  format_display_line(line, long_name, "T\tab", "05/19/2008 12:30 PM and more");
  EXPECT_EQ(std::string(line, 29), std::string(29, 'N'));
  EXPECT_EQ(std::string(line + 30, 4), "T ab");
  EXPECT_EQ(std::string(line + 60), "05/19/2008 12:30 PM ");
  EXPECT_EQ(std::strlen(line), 80u);
}

TEST(DateOrder, MorningAfternoonAndTwelveOClock) {
  // The key is exactly 12 characters with no terminator, so it is turned into a string with an
  // explicit length.
  char key[12];
  patient_date_key("05/19/2008 12:30 PM", key);
  // Year, month, day, hour and minute follow each other so that comparing characters compares
  // times. The 05 of the month becomes " 5", and hour 12 counts as " 0", which puts it before hour
  // 1. For PM, 0x41 is added to the first hour character: blank 0x20 becomes 0x61, above every
  // digit, so afternoons follow mornings of the same day.
  EXPECT_EQ(std::string(key, 12), std::string("2008 519") + std::string(1, ' ' + 0x41) + "030");
  patient_date_key("11/02/2007 09:05 AM", key);
  EXPECT_EQ(std::string(key, 12), "200711020905");

  // The dates cover the places where plain text order fails: December 2007 against January 2008,
  // 12:15 AM before 01:00 AM, and 12:30 PM before 01:00 PM.
  const char* dates[] = {"05/19/2008 12:30 PM", "05/19/2008 01:00 AM", "01/01/2008 12:00 AM",
                         "05/19/2008 11:59 PM", "05/19/2008 12:15 AM", "12/31/2007 11:59 PM", "05/19/2008 01:00 PM"};
  const char* sorted[] = {"12/31/2007 11:59 PM", "01/01/2008 12:00 AM", "05/19/2008 12:15 AM", "05/19/2008 01:00 AM",
                          "05/19/2008 12:30 PM", "05/19/2008 01:00 PM", "05/19/2008 11:59 PM"};
  // The entries are filled directly, with no files behind them. Only the display line is set, so
  // the sort has to take the date from there.
  patient_list.count = 0;
  for (const char* d : dates) {
    PatientListEntry& e = patient_list.entries[patient_list.count++];
    format_display_line(e.display_line, "X", "Y", d);
  }
  sort_patient_list();
  for (int i = 0; i < 7; ++i) EXPECT_EQ(std::string(patient_list.entries[i].display_line + 60, 19), sorted[i]) << i;
}

// Each test gets its own folder tree, but the patient list and the hardware setup are globals
// shared by the whole program, so SetUp has to point and clear them again. The folders must be
// made before the two studies are written into them. The studies have different titles, so a
// display line shows which one was read.
struct TempList : testing::Test {
  q7test::TempRoot root;
  void SetUp() override {
    q7test::use_data_folder(root);
    q7test::reset_patient_list(kListTempFiles);
    root.write("c/studies/00000012.sty", q7test::study_bytes("Segmental PVR"));
    root.write("c/studies/00000020.sty", q7test::study_bytes("Carotid Doppler"));
  }
  std::vector<std::string> data() const { return root.list("c/data"); }
};

// Patients are written in the order 2, 1, 3, while their times run 12:15 AM, 01:00 AM, 12:30 PM
// for 3, 1, 2. Neither writing order nor number order can pass by accident.
TEST_F(TempList, ListsEachPatientWithNameStudyAndDateInDateOrder) {
  q7test::write_patient(root, 2, "SMITH JOHN", "05/19/2008 12:30 PM");
  q7test::write_patient(root, 1, "DOE JANE", "05/19/2008 01:00 AM", "00000020.sty");
  q7test::write_patient(root, 3, "ROE RICHARD", "05/19/2008 12:15 AM");
  EXPECT_EQ(build_temp_file_list(), 3);
  EXPECT_EQ(q7test::listed_names(), (std::vector<std::string> {"3.PDF", "1.PDF", "2.PDF"}));
  char expected[kDisplayLineSize];
  format_display_line(expected, "DOE JANE", "Carotid Doppler", "05/19/2008 01:00 AM");
  EXPECT_STREQ(patient_list.entries[1].display_line, expected);
  // The line is also spelled out, since the comparison above uses the same formatter on both
  // sides. The literals are split after \xB3 because the C of Carotid and the 0 of the date are
  // hex digits and would be read as part of the escape.
  EXPECT_STREQ(patient_list.entries[1].display_line,
               "DOE JANE                     " "\xB3" "Carotid Doppler              " "\xB3" "05/19/2008 01:00 AM ");
  EXPECT_EQ(data().size(), 9u);  // nothing deleted
}

// Patient 6 has both 6.PDF and 6.pdf, two separate files where the folder tells case apart. They
// must count as one patient, giving 2 and not 3.
TEST_F(TempList, PagesSpelledEitherWayAreOnePatient) {
  q7test::write_patient(root, 5, "LOWER CASE", "05/19/2008 09:00 AM", "00000012.sty", "5.pdf");
  root.write("c/data/5.IMP", Bytes {1});
  root.write("c/data/5.exp", Bytes {1});
  q7test::write_patient(root, 6, "BOTH SPELLINGS", "05/19/2008 10:00 AM");
  root.write("c/data/6.pdf", q7test::header_bytes("BOTH SPELLINGS", "05/19/2008 10:00 AM"));
  EXPECT_EQ(build_temp_file_list(), 2);
  const auto listed = q7test::listed_names();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], "5.pdf");
  // Either spelling of page 6 may be the one listed, so only its patient number is checked.
  EXPECT_EQ(page_file_patient(listed[1]), 6);
  // Their imported and exported data and their test files stay with them.
  for (const char* f : {"5.pdf", "5.IMP", "5.exp", "0.5", "1.5", "6.PDF", "6.pdf", "0.6", "1.6"})
    EXPECT_TRUE(root.exists("c/data/" + std::string(f))) << f;

  // Deleting the patient takes every spelling of its page.
  EXPECT_EQ(delete_temp_patient("6.PDF"), 0);
  EXPECT_EQ(data(), (std::vector<std::string> {"0.5", "1.5", "5.IMP", "5.exp", "5.pdf"}));
}

// The build keeps a file only if it belongs to a patient whose page is present. Patient 5's three
// files pass; the others either name a patient without a page or name none at all.
TEST_F(TempList, OrphansAreDeletedAndTheirPatientsFilesStay) {
  q7test::write_patient(root, 5, "SMITH JOHN", "05/19/2008 12:30 PM");
  root.write("c/data/7.imp", Bytes {1});       // no page 7
  root.write("c/data/3.8", q7test::capture_bytes("00000012.sty"));  // no page 8
  root.write("c/data/notes.txt", Bytes {1});   // belongs to no patient
  root.write("c/data/abc.5", Bytes {1});       // not a step's test file
  root.write("c/data/5.PDF.tmp-77", Bytes {1});  // a write that never finished
  root.mkdir("c/data/keep");                   // folders are left alone
  EXPECT_EQ(build_temp_file_list(), 1);
  EXPECT_EQ(data(), (std::vector<std::string> {"0.5", "1.5", "5.PDF", "keep"}));
}

// A page needs at least one test file to stay. Patient 5 has none, so its page goes together with
// its imported and exported data. Patient 55 shows that one test file is enough, even without an
// identification file 0.55.
TEST_F(TempList, APageWithoutTestFilesIsDeletedAndTheListRebuilt) {
  q7test::write_patient(root, 4, "KEPT", "05/19/2008 08:00 AM");
  root.write("c/data/5.PDF", q7test::header_bytes("NO TESTS", "05/19/2008 12:30 PM"));
  root.write("c/data/5.imp", Bytes {1});
  root.write("c/data/5.exp", Bytes {1});
  root.write("c/data/1.55", q7test::capture_bytes("00000012.sty"));  // patient 55's, not 5's
  root.write("c/data/55.PDF", q7test::header_bytes("FIFTY-FIVE", "05/19/2008 07:00 AM"));
  EXPECT_EQ(build_temp_file_list(), 2);
  EXPECT_EQ(q7test::listed_names(), (std::vector<std::string> {"55.PDF", "4.PDF"}));
  EXPECT_EQ(data(), (std::vector<std::string> {"0.4", "1.4", "1.55", "4.PDF", "55.PDF"}));
}

TEST_F(TempList, APatientWhoseStudyIsMissingIsListedAndKept) {
  q7test::write_patient(root, 1, "STUDY REMOVED", "05/19/2008 08:00 AM", "00000099.sty");
  root.write("c/data/1.imp", Bytes {1});
  // A study that exists but cannot be read as a file: the patient is kept, unlisted.
  root.mkdir("c/studies/00000030.sty");
  q7test::write_patient(root, 2, "STUDY UNREADABLE", "05/19/2008 09:00 AM", "00000030.sty");
  // A study file shorter than its header record: kept, unlisted.
  root.write("c/studies/00000031.sty", Bytes(299, 0));
  q7test::write_patient(root, 3, "STUDY SHORT", "05/19/2008 10:00 AM", "00000031.sty");
  q7test::write_patient(root, 4, "LISTED", "05/19/2008 11:00 AM");
  EXPECT_EQ(build_temp_file_list(), 2);
  EXPECT_EQ(q7test::listed_names(), (std::vector<std::string> {"1.PDF", "4.PDF"}));
  // The padding is computed unsigned, so this expects the missing-study title to be no longer than
  // the 29 characters of its column.
  EXPECT_EQ(std::string(patient_list.entries[0].display_line + 30, 29),
            std::string(kStudyMissingTitle) + std::string(29 - kStudyMissingTitle.size(), ' '));
  // All thirteen files remain: three for each of the four patients, and the imported data of
  // patient 1. Being unlisted is no reason for deletion.
  EXPECT_EQ(data(), (std::vector<std::string> {"0.1", "0.2", "0.3", "0.4", "1.1", "1.2", "1.3", "1.4", "1.PDF",
                                               "1.imp", "2.PDF", "3.PDF", "4.PDF"}));
  // The operator's Delete is what takes it.
  EXPECT_EQ(delete_temp_patient("1.PDF"), 0);
  EXPECT_EQ(build_temp_file_list(), 1);
}

TEST_F(TempList, AStudyFileThatCannotBeLookedAtIsNotTakenForGone) {
  // A link to itself: the folder cannot say whether the study is there.
  ASSERT_EQ(::symlink(root.file("c/studies/00000040.sty").c_str(), root.file("c/studies/00000040.sty").c_str()), 0);
  // Both studies fail to open, but only 00000041.sty is known to be absent. That patient is listed
  // as having no study, while the uncertain one is left out, and the files of both stay.
  q7test::write_patient(root, 1, "STUDY UNCERTAIN", "05/19/2008 08:00 AM", "00000040.sty");
  q7test::write_patient(root, 2, "STUDY GONE", "05/19/2008 09:00 AM", "00000041.sty");
  EXPECT_EQ(build_temp_file_list(), 1);
  EXPECT_EQ(q7test::listed_names(), (std::vector<std::string> {"2.PDF"}));
  EXPECT_EQ(data(), (std::vector<std::string> {"0.1", "0.2", "1.1", "1.2", "1.PDF", "2.PDF"}));
}

// The damaged 0.N files are written after write_patient so that they replace its good ones. The
// title must then come from test file 1.N, which still names the Carotid study. A study name
// containing a path is refused just like a file cut short.
TEST_F(TempList, ADamagedIdentificationFileDoesNotHideASoundPatient) {
  q7test::write_patient(root, 1, "SOUND TEST FILE", "05/19/2008 08:00 AM", "00000020.sty");
  root.write("c/data/0.1", Bytes(100, 0xFF));  // cut short
  q7test::write_patient(root, 2, "GARBAGE NAME", "05/19/2008 09:00 AM", "00000020.sty");
  root.write("c/data/0.2", q7test::capture_bytes("../setup.hdw"));
  EXPECT_EQ(build_temp_file_list(), 2);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(std::string(patient_list.entries[i].display_line + 30, 15), "Carotid Doppler") << i;
}

// Unlike the test above, these patients have no 1.N file to fall back on, so 2 and 3 cannot be
// listed. Their test files still exist, which keeps their pages from being deleted as pages
// without tests.
TEST_F(TempList, PagesWhoseFilesCannotBeReadAreSkippedNotDeleted) {
  q7test::write_patient(root, 1, "LISTED", "05/19/2008 08:00 AM");
  root.write("c/data/2.PDF", q7test::header_bytes("SHORT TEST FILE", "05/19/2008 09:00 AM"));
  root.write("c/data/0.2", Bytes(12012, 0));
  root.write("c/data/3.PDF", q7test::header_bytes("STUDY NAME IS A PATH", "05/19/2008 10:00 AM"));
  root.write("c/data/0.3", q7test::capture_bytes("../setup.hdw"));
  root.write("c/data/4.PDF", Bytes {0xFE});  // a page too short to show a name: listed blank
  root.write("c/data/0.4", q7test::capture_bytes("00000012.sty"));
  EXPECT_EQ(build_temp_file_list(), 2);
  // Page 4 has no readable date either, and it comes ahead of the dated patient.
  EXPECT_EQ(q7test::listed_names(), (std::vector<std::string> {"4.PDF", "1.PDF"}));
  EXPECT_EQ(std::string(patient_list.entries[0].display_line, 29), std::string(29, ' '));
  EXPECT_EQ(data().size(), 9u);
}

TEST_F(TempList, WildcardNamesDeleteNothingElse) {
  q7test::write_patient(root, 5, "FIVE", "05/19/2008 08:00 AM");
  q7test::write_patient(root, 6, "SIX", "05/19/2008 09:00 AM");
  root.write("c/data/6.imp", Bytes {1});
  for (const char* odd : {"*.pdf", "*.PDF", "*.imp", "*.exp", "*.5", "?.6", "*.*", "5.*", "6.?"})
    root.write("c/data/" + std::string(odd), q7test::header_bytes("ODD", "05/19/2008 10:00 AM"));
  // A name that gives no patient number is refused with 1 before anything is deleted, not even the
  // file that literally bears that name.
  EXPECT_EQ(delete_temp_patient("*.pdf"), 1);
  EXPECT_EQ(delete_temp_patient("?.PDF"), 1);
  // Seven real files, three for each patient and 6.imp, plus the nine odd ones.
  EXPECT_EQ(data().size(), 7u + 9u);
  // The build then removes the odd names as files of no patient. Each must be deleted by its
  // literal name, or "*.*" would empty the folder.
  EXPECT_EQ(build_temp_file_list(), 2);
  EXPECT_EQ(data(), (std::vector<std::string> {"0.5", "0.6", "1.5", "1.6", "5.PDF", "6.PDF", "6.imp"}));
}

TEST_F(TempList, DeletingAPatientTakesExactlyItsFiles) {
  q7test::write_patient(root, 5, "FIVE", "05/19/2008 08:00 AM");
  q7test::write_patient(root, 15, "FIFTEEN", "05/19/2008 09:00 AM");
  for (const char* f : {"5.imp", "5.EXP", "7.5", "3.55", "15.imp", "5.txt"}) root.write("c/data/" + std::string(f), Bytes {1});
  EXPECT_EQ(delete_temp_patient("5.PDF"), 0);
  EXPECT_EQ(data(), (std::vector<std::string> {"0.15", "1.15", "15.PDF", "15.imp", "3.55", "5.txt"}));
  EXPECT_EQ(delete_temp_patient("5.PDF"), 0);  // nothing left to delete is no error
}

TEST_F(TempList, SelectedStaysInsideTheListTopStays) {
  for (int n = 1; n <= 3; ++n) q7test::write_patient(root, n, "P" + std::to_string(n), "05/19/2008 08:00 AM");
  // Selected starts past the end of three entries and must come back to the last index, 2. With an
  // empty list there is no last entry, so -3 becomes 0.
  patient_list.selected = 4;
  patient_list.top = 2;
  EXPECT_EQ(build_temp_file_list(), 3);
  EXPECT_EQ(patient_list.selected, 2);
  EXPECT_EQ(patient_list.top, 2);
  for (int n = 1; n <= 3; ++n) delete_temp_patient(std::to_string(n) + ".PDF");
  patient_list.selected = -3;
  EXPECT_EQ(build_temp_file_list(), 0);
  EXPECT_EQ(patient_list.selected, 0);
}

// Patients beyond the limit are left out of the list but must not be mistaken for orphans: all 306
// files of the 102 patients are still there afterwards.
TEST_F(TempList, TheWalkStopsAtAHundredPages) {
  for (int n = 1; n <= 102; ++n) q7test::write_patient(root, n, "P", "05/19/2008 08:00 AM");
  EXPECT_EQ(build_temp_file_list(), 100);
  EXPECT_EQ(data().size(), 102u * 3);
}

}  // namespace
