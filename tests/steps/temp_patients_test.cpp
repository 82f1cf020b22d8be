// Creating temporary patients: the number chosen, the five-patient limit, the
// identification file and page header written, and what the operator is told.
#include "steps/temp_patients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/debug.h"
#include "kit/dos_services.h"
#include "kit/message_box.h"
#include "tests/records/patient_files.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"

namespace {

using q7test::Bytes;

// 2008-05-19 12:26:40 UTC, the wall time every test runs at.
constexpr std::time_t kNow = 1211200000;

// \r is the line break within a message box, and the blank between two of them makes an empty
// line.
constexpr const char* kFull =
    "Temp. Files is FULL. Save/Print and then\rdelete temporary patient files.\r \rOnly room for 5 pages in Temp. Files.";

// Runs create_temp_patient against a temporary disk and a scripted operator. Message texts are
// collected from the debug output, so a test can check both what was said and how many boxes
// appeared.
struct TempPatients : q7test::ScreenTest {
  std::vector<std::string> messages;

  void SetUp() override {
    ScreenTest::SetUp();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Together with the UTC time zone this fixes the local time at 12:26 PM on any machine, which
    // the exam date checks rely on.
    host::set_virtual_wall_time(kNow);
    q7test::use_data_folder(root);
    // Tests start on the archive list, so creating a patient has to switch to the temporary files
    // and rebuild the list from disk. Tests that fill the list by hand reset it to kListTempFiles
    // first, because a rebuild would discard their entries.
    q7test::reset_patient_list(kListArchive);
    // The header is a global. Texts left by an earlier test would otherwise end up in the page
    // that this one writes.
    std::memset(&patient_header, 0, sizeof patient_header);
    root.write("c/studies/00000012.sty", q7test::study_bytes("Segmental PVR", 8));
    root.write("c/studies/00000020.sty", q7test::study_bytes("Carotid Doppler", 4));
    host::set_debug_sink([this](std::string_view m) {
      // The prefix is 14 characters long and the text is taken from 16, so two more characters are
      // skipped. substr throws if the line is shorter than 16, so a change to the log format has
      // to be matched here.
      if (m.starts_with("message_box - ")) messages.emplace_back(m.substr(16));
    });
  }
  void TearDown() override {
    // The sink holds this fixture's address. It has to go before the fixture does, or the next
    // debug line would write into a destroyed object.
    host::set_debug_sink({});
    ScreenTest::TearDown();
  }

  std::vector<std::string> data() const { return root.list("c/data"); }

  // Runs create_temp_patient, answering `answers` message boxes with OK.
  int create(int mode, const char* study, int& n, int answers = 0) {
    q7test::InputScript script;
    // The answers are queued before the call because the message box comes up inside it. The check
    // afterwards that the script is done fails if an expected box did not appear.
    for (int i = 0; i < answers; ++i) script.answer_message(kIdOk);
    const int r = create_temp_patient(mode, study, n);
    EXPECT_SCRIPT_DONE(script);
    return r;
  }
};

TEST_F(TempPatients, TheSmallestFreeNumberIsTaken) {
  // Patients 1, 2 and 4 leave 3 as the smallest gap.
  for (int n : {1, 2, 4}) q7test::write_patient(root, n, "P" + std::to_string(n), "05/19/2008 08:00 AM");
  set_text(patient_header.name, "SMITH JOHN");
  set_text(patient_header.id, "12345");
  set_text(patient_header.exam_date, "05/19/2008 12:30 PM");
  int n = 0;
  ASSERT_EQ(create(kNewStudySamePatient, "12", n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(messages.empty());
  // The list switched to the temporary files, gained 3.PDF and selects it.
  EXPECT_EQ(patient_list_source, kListTempFiles);
  ASSERT_EQ(patient_list.count, 4);
  // The new patient is appended, not sorted in: the list reads 1, 2, 4, 3, and the selection
  // follows it to index 3.
  EXPECT_STREQ(patient_list.entries[3].file_name, "3.PDF");
  EXPECT_EQ(patient_list.selected, 3);

  // The identification file takes the place of step 0, so it is named 0 with the patient number as
  // its extension.
  const Bytes id = root.read("c/data/0.3");
  ASSERT_EQ(id.size(), kTestCaptureSize);
  TestCapture c;
  std::memcpy(&c, id.data(), sizeof c);
  EXPECT_STREQ(c.study_name, "00000012.sty");
  EXPECT_EQ(+c.capture_time, 1211200000);
  // 1211200000 is 0x48317200, stored low byte first as 00 72 31 48. The comparison runs to the end
  // of the file, so it also fixes the time as the last four bytes of the record.
  EXPECT_EQ(Bytes(id.begin() + 12009, id.end()), (Bytes {0x00, 0x72, 0x31, 0x48})) << "little-endian at 12009";
  // A zeroed record is given just the two fields that should be set and compared byte for byte, so
  // a stray value in any other field fails the test.
  TestCapture blank {};
  std::memcpy(blank.study_name, c.study_name, sizeof blank.study_name);
  blank.capture_time = c.capture_time;
  EXPECT_EQ(std::memcmp(&blank, &c, sizeof c), 0) << "all else zero";

  const Bytes page = root.read("c/data/3.PDF");
  ASSERT_EQ(page.size(), kPageHeaderSize);
  PageHeader h;
  page_header_from_bytes(page, h);
  EXPECT_EQ(text_of(h.name), "SMITH JOHN");
  EXPECT_EQ(text_of(h.id), "12345");
  EXPECT_EQ(text_of(h.exam_date), "05/19/2008 12:30 PM");
  EXPECT_FALSE(page_is_built(h));
}

TEST_F(TempPatients, ANewStudyForTheSamePatientCarriesOnlyItsTexts) {
  // The current header was read from a built page: marks, panels and item offsets.
  set_text(patient_header.name, "SMITH JOHN");
  // These values make the current header look like that of a finished page. If they were copied
  // along, the new page would claim content that its file of header size does not have.
  patient_header.mark[0] = 0xFE;
  patient_header.mark[1] = 0x01;
  patient_header.panels[0].x = 150;
  patient_header.columns[7] = 99;
  patient_header.text_offset = 4869;
  patient_header.text_count = 12;
  patient_header.block_offset = 9000;
  int n = 0;
  ASSERT_EQ(create(kNewStudySamePatient, "20", n), 0);
  const Bytes page = root.read("c/data/" + std::to_string(n) + ".PDF");
  ASSERT_EQ(page.size(), kPageHeaderSize);
  PageHeader h;
  page_header_from_bytes(page, h);
  EXPECT_EQ(text_of(h.name), "SMITH JOHN");
  EXPECT_FALSE(page_is_built(h));
  // The texts lie before panels in the header, so from that offset on the file must be zero. A
  // field added after panels is covered by this check as well.
  EXPECT_TRUE(std::all_of(page.begin() + offsetof(PageHeader, panels), page.end(), [](std::uint8_t b) { return b == 0; }));
  // The new page's header has to be cleaned on a copy, because the caller may still be showing the
  // old page.
  EXPECT_EQ(+patient_header.text_count, 12) << "the caller's header is left as it was";
}

TEST_F(TempPatients, ASixthPatientIsRefusedWithTheFullMessage) {
  for (int n = 1; n <= 5; ++n) q7test::write_patient(root, n, "P", "05/19/2008 08:00 AM");
  const auto before = data();
  // 77 is an arbitrary mark: a refusal must leave the caller's number untouched.
  int n = 77;
  EXPECT_EQ(create(kNewPatient, "12", n, 1), 4);
  EXPECT_EQ(n, 77);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], kFull);
  // The box is given the whole text while message_text keeps only what fits, one byte being
  // reserved for the terminator.
  EXPECT_EQ(std::string(message_text), std::string(kFull).substr(0, kMessageTextSize - 1)) << "what fits the buffer";
  EXPECT_EQ(data(), before);
  // The count is five although the test began on the archive list, so the switch to the temporary
  // files happens before the limit is checked.
  EXPECT_EQ(patient_list.count, 5);
}

TEST_F(TempPatients, OldFilesOfTheNumberAreClearedFirst) {
  // The list is already the temporary files list, so it is not rebuilt: the
  // stale files of a removed patient 3 are still there.
  q7test::reset_patient_list(kListTempFiles);
  // The files alone are not enough here. As the list is not rebuilt, the entries and the count
  // have to be set by hand to match them.
  for (int n : {1, 2}) {
    q7test::write_patient(root, n, "P", "05/19/2008 08:00 AM");
    set_text(patient_list.entries[n - 1].file_name, std::to_string(n) + ".PDF");
  }
  patient_list.count = 2;
  root.write("c/data/7.3", q7test::capture_bytes("00000020.sty"));
  root.write("c/data/0.3", q7test::capture_bytes("00000020.sty"));
  // 7.33 belongs to patient 33. Clearing patient 3 must compare the whole extension, since a match
  // on its beginning would delete another patient's capture.
  root.write("c/data/7.33", q7test::capture_bytes("00000020.sty"));
  int n = 0;
  ASSERT_EQ(create(kNewPatient, "12", n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_FALSE(root.exists("c/data/7.3"));
  EXPECT_TRUE(root.exists("c/data/7.33"));
  EXPECT_FALSE(root.exists("c/data/3.PDF")) << "a new patient's header comes from the patient-information screen";
  const Bytes id = root.read("c/data/0.3");
  ASSERT_EQ(id.size(), kTestCaptureSize);
  // 0.3 existed before with study 20. Finding study 12 in it shows that it was replaced and not
  // kept.
  EXPECT_STREQ(reinterpret_cast<const char*>(id.data()), "00000012.sty");
  EXPECT_EQ(patient_list.count, 3);
}

TEST_F(TempPatients, StudyNumbersThatNameNoStudyFile) {
  // A study name is eight digits, ".sty" and a terminator, 13 bytes in all, and shorter numbers
  // are padded with zeros on the left. Nine digits would need 14.
  int n = 0;
  // Nine digits do not fit the 13-byte study name: refused before anything is written.
  EXPECT_EQ(create(kNewPatient, "123456789", n, 1), 4);
  EXPECT_EQ(create(kNewPatient, "", n, 1), 4);
  EXPECT_EQ(create(kNewPatient, "1/2", n, 1), 4);
  EXPECT_TRUE(data().empty());
  // A study that does not exist: the identification file stays written.
  EXPECT_EQ(create(kNewPatient, "99", n, 1), 4);
  // The four refusals share one text, so the operator cannot tell a malformed number from a
  // missing study. The check that the folder is empty has to come before the last call, which
  // leaves 0.1 behind.
  EXPECT_EQ(messages, (std::vector<std::string>(4, "Error setting up study")));
  ASSERT_TRUE(root.exists("c/data/0.1"));
  EXPECT_STREQ(reinterpret_cast<const char*>(root.read("c/data/0.1").data()), "00000099.sty");
}

// The history update as the archive would run it: records what it was asked
// and answers with `result`.
struct HistoryUpdate {
  // The service is set from a plain function, which can carry no state of its own, so the calls
  // and the answer are static. They last from test to test and have to be set at the start of each
  // one that uses them.
  static inline std::vector<std::string> calls;
  static inline int result = 0;
  static int run(int patient, std::string_view page, std::string_view study) {
    calls.push_back(std::to_string(patient) + " " + std::string(page) + " " + std::string(study));
    return result;
  }
};

TEST_F(TempPatients, ANewVisitStartsAnEmptyHeaderWithTodaysDate) {
  set_text(hardware_setup.archive_path_1, "C:\\ARCHIVE\\");
  HistoryUpdate::calls.clear();
  HistoryUpdate::result = 0;
  temp_patient_services.update_history = HistoryUpdate::run;
  patient_list.count = 1;
  set_text(patient_list.entries[0].file_name, "00000007");
  // A new visit must not inherit this name: the header is emptied before the date is set.
  set_text(patient_header.name, "LEFT OVER");
  int n = 0;
  ASSERT_EQ(create(kNewVisitArchived, "20", n), 0);
  // The archived entry's name was taken before the list was rebuilt.
  EXPECT_EQ(HistoryUpdate::calls, (std::vector<std::string> {"1 C:\\ARCHIVE\\00000007 00000020.sty"}));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(text_of(patient_header.name), "");
  // The time is 12:26:40, and the seconds are dropped, not rounded up to 12:27.
  EXPECT_EQ(text_of(patient_header.exam_date), "05/19/2008 12:26 PM");
  // On disk: a header of zeros but for the exam date at 92.
  Bytes expected(kPageHeaderSize, 0);
  const std::string date = "05/19/2008 12:26 PM";
  std::copy(date.begin(), date.end(), expected.begin() + 92);
  EXPECT_EQ(root.read("c/data/1.PDF"), expected);

  // From the temporary files list there is no archived page to start from.
  EXPECT_EQ(create(kNewVisitArchived, "20", n, 1), 4);
  EXPECT_EQ(messages, (std::vector<std::string> {"Invalid filtype."}));
  // The services are global too. Left in place, the stub would answer for later tests.
  temp_patient_services.update_history = nullptr;
}

TEST_F(TempPatients, AFailedOrMissingHistoryUpdateIsTold) {
  HistoryUpdate::calls.clear();
  HistoryUpdate::result = 4;
  // The first round has a service that fails with 4, the second has none. The operator is told the
  // same in both.
  for (auto service : {HistoryUpdate::run, static_cast<decltype(HistoryUpdate::run)*>(nullptr)}) {
    temp_patient_services.update_history = service;
    // The source is set again for each round because creating a patient can switch it, and from
    // the temporary files this mode ends in a different message.
    patient_list_source = kListArchive;
    patient_list.count = 1;
    patient_list.selected = 0;
    set_text(patient_list.entries[0].file_name, "7");
    messages.clear();
    int n = 0;
    EXPECT_EQ(create(kNewVisitArchived, "20", n, 1), 4);
    EXPECT_EQ(messages, (std::vector<std::string> {"Error performing update history."}));
  }
  // One call over two rounds shows that the null service was recognised and not called.
  EXPECT_EQ(HistoryUpdate::calls.size(), 1u);
  temp_patient_services.update_history = nullptr;
}

TEST_F(TempPatients, APageTheListSkippedKeepsItsNumber) {
  root.write("c/data/1.PDF", q7test::header_bytes("UNREADABLE TESTS", "05/19/2008 08:00 AM"));
  // 500 bytes is not the size of a capture, so the list cannot use patient 1. Its 1.PDF is still
  // on disk, so the number counts as taken and its files are left alone.
  root.write("c/data/0.1", Bytes(500, 1));
  int n = 0;
  ASSERT_EQ(create(kNewPatient, "12", n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(root.read("c/data/0.1"), Bytes(500, 1));
}

TEST_F(TempPatients, AFailedIdentificationFileIsReported) {
  // The folder does not exist, so the first file to be written, the identification file, cannot be
  // created.
  set_text(hardware_setup.data_folder, "C:\\MISSING\\");
  int n = 0;
  EXPECT_EQ(create(kNewPatient, "12", n, 1), 4);
  EXPECT_EQ(messages, (std::vector<std::string> {"Error creating 0-idf."}));
}

TEST_F(TempPatients, NumbersPast59FollowTheLargest) {
  q7test::reset_patient_list(kListTempFiles);
  for (int i = 0; i < 59; ++i) set_text(patient_list.entries[i].file_name, std::to_string(i + 1) + ".PDF");
  patient_list.entries[20].file_name[0] = '9';  // "91.PDF" in place of 21: 21 is free
  patient_list.count = 59;
  char text[12];
  // A free number from 1 to 59 is looked for first, and 21 is the one gap.
  EXPECT_EQ(choose_temp_patient_number(text), 21);
  EXPECT_STREQ(text, "21");
  EXPECT_STREQ(patient_list.entries[59].file_name, "21.PDF");
  EXPECT_EQ(patient_list.count, 60);
  EXPECT_EQ(patient_list.selected, 59);
  // Five rows from 55 show entries 55 to 59, the last being the new one.
  EXPECT_EQ(patient_list.top, 55) << "scrolled until the new entry is among the five rows";
  // 1 to 59 are now all taken, so the number is the largest plus one, 91 + 1 = 92, even though 60
  // is free.
  EXPECT_EQ(choose_temp_patient_number(text), 92);

  for (int i = 0; i < 60; ++i) set_text(patient_list.entries[i].file_name, "999.PDF");
  // Each successful choice adds an entry, so the count is set back before the next case.
  patient_list.count = 60;
  EXPECT_EQ(choose_temp_patient_number(text), 1);
  for (int i = 0; i < 59; ++i) set_text(patient_list.entries[i].file_name, std::to_string(i + 1) + ".PDF");
  set_text(patient_list.entries[59].file_name, "999.PDF");
  patient_list.count = 60;
  // With 1 to 59 taken the largest plus one would be 1000. The result stays at 999 even though
  // that number is already in the list.
  EXPECT_EQ(choose_temp_patient_number(text), 999) << "never past 999";
  patient_list.count = kPatientListSize;
  // 0 means that the list has no room. It must be tested for before the number is used, and no
  // entry is added.
  EXPECT_EQ(choose_temp_patient_number(text), 0);
  EXPECT_EQ(patient_list.count, kPatientListSize);
}

}  // namespace
