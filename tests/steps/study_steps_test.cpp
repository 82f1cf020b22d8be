// The step list: which records become entries, each step's status from its test
// file, the refusals of a bad study file, and the end record's patient fields.
#include "steps/study_steps.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "steps/patient_info_fields.h"
#include "tests/steps/eos_fixture.h"

namespace {

using eos_test::capture;
using eos_test::Study;

// The number and the path below have to name the same study: tests write the file through kStudy
// and load it through kStudyPath, so changing one alone would make the loads miss the file.
constexpr int kStudy = 12;
constexpr const char* kStudyPath = "C:\\STUDIES\\00000012.sty";

// Each test gets its own temporary root, while the step list and patient_info_fields are globals
// that outlive a test. SetUp clears the step list itself; a test that depends on stale patient
// fields sets them up first.
struct StudySteps : testing::Test {
  q7test::TempRoot root;
  void SetUp() override {
    eos_test::use_data_folder();
    study_steps = {};
  }
  // Both helpers take the field's full fixed width instead of stopping at a NUL, so the padding
  // blanks are part of what is compared and an expected status must be exactly five characters
  // long.
  std::string status(int entry) const { return std::string(study_steps.entries[entry].status, kStepStatusSize); }
  std::string text(int entry) const { return std::string(study_steps.entries[entry].text, kStepTextSize); }
};

TEST_F(StudySteps, RunnableStepsAreListedAndSwitchedOffStepsAreNot) {
  // The eight records are numbered from 1 in the order they are added. Record 3 is switched off
  // and 5 and 6 are pages, which leaves 1, 2, 4, 7 and 8 as entries.
  Study s("Segmental");
  s.step(kTestOnePres, "RIGHT ", "Brachial")
      .step(kTestDoppler, "RIGHT ", "Common Femoral")
      .step(kTestDoppler, "RIGHT ", "Popliteal", true)
      .step(kTestDoppler, " LEFT ", "Common Femoral")
      .page(kRecordText)
      .page(kRecordGraphic)
      .step(kTestTimer, "WALK  ", "Treadmill")
      .step(kTestLineEdit, "NOTES ", "Findings");
  s.write(root, kStudy);
  ASSERT_EQ(load_study_steps(kStudyPath, 0), 5);
  // Records that are left out still use up a number, so an entry's index cannot stand in for its
  // step: entry 2 is step 4. Test files are named by the step number, which is why the entry has
  // to carry it.
  const int steps[] = {1, 2, 4, 7, 8};
  const std::uint8_t types[] = {kTestOnePres, kTestDoppler, kTestDoppler, kTestTimer, kTestLineEdit};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // The unary plus passes a plain int copy. EXPECT_EQ takes its arguments by reference, which a
    // member of a packed record may not allow.
    EXPECT_EQ(+study_steps.entries[i].step, steps[i]);
    EXPECT_EQ(study_steps.entries[i].type, types[i]);
    EXPECT_EQ(status(i), "     ");
    EXPECT_EQ(study_steps.entries[i].separator, 0xB3);
    EXPECT_EQ(study_steps.entries[i].end, '\0');
  }
  EXPECT_EQ(text(1), "RIGHT Common Femoral         ") << "side and site, padded with blanks";
  EXPECT_EQ(text(2), " LEFT Common Femoral         ");
  EXPECT_EQ(study_title(), "Segmental");
  // Patient 0 means no patient, so no step has a status and nothing counts as done.
  EXPECT_EQ(nothing_done(), 1);

  // The line joins status, separator, text and terminator: 5 + 1 + 29 + 1 = 36 characters.
  // Widening either text field means widening this buffer.
  char line[36];
  step_display_line(study_steps.entries[2], line);
  // The blank that begins " LEFT" also ends the hex escape; a hex digit directly after \xB3 would
  // be read as part of it.
  EXPECT_STREQ(line, "     \xB3 LEFT Common Femoral         ");
}

TEST_F(StudySteps, AnEndRecordClosesTheList) {
  StudyEndRecord end {};
  end.type = kRecordEnd;
  end.mark = 1;
  Study s;
  // The second Doppler step is there to be ignored. If loading went on past the end record the
  // count would be 2.
  s.step(kTestDoppler).end(end).step(kTestDoppler);
  s.write(root, kStudy);
  EXPECT_EQ(load_study_steps(kStudyPath, 0), 1);
}

TEST_F(StudySteps, StatusesFromTheStepsTestFiles) {
  Study s;
  s.step(kTestDoppler)                   // 1
      .step(kTestDoppler)                // 2
      .step(kTestDualPpg)                // 3
      .step(kTestDoppler)                // 4
      .step(kTestDoppler)                // 5
      .step(kTestOnePres)                // 6
      .step(kTestOnePres)                // 7
      .step(kTestDualPres)               // 8
      .step(kTestOnePres)                // 9
      .step(kTestOnePres)                // 10
      .step(kTestLineEdit)               // 11
      .step(kTestLineEdit)               // 12
      .step(kTestTimer)                  // 13
      .step(kTestDoppler)                // 14: no file
      .step(kTestDoppler)                // 15: a file cut short
      .step(kTestDoppler);               // 16: the record and a spectral block after it
  s.write(root, kStudy);
  // The patient number is the extension of a test file and the step number its name, so step 15 of
  // this patient is 15.3. The two files written by hand further down must use the same 3.
  const int n = 3;
  auto put = [&](int step, TestCapture c) { eos_test::write_capture(root, step, n, c); };

  put(1, capture(kStudy, 100, -1, 99));        // 100 samples: 100 x 75 / 296 = 25
  // The window runs from 2000 back to 1000, a width of -1000. The status is held at "0mm" and does
  // not show a negative length.
  put(2, capture(kStudy, 2960, 2000, 1000));   // a window that ends before it starts
  // The window would give a length, but the no-result flag comes first and the status is "D".
  TestCapture left_out = capture(kStudy, 500, -1, 499);
  left_out.flags = kCaptureNoResult;
  put(3, left_out);
  // 32000 - (-1) = 32001 samples would be 32001 x 75 / 296 = 8108 mm. The status stops at 999, the
  // largest number that leaves room for "mm" in five characters.
  put(4, capture(kStudy, 2960, -1, 32000));    // longer than the samples could be
  put(5, capture(kStudy, 2960, 2663, 2959));   // the full strip: 296 x 75 / 296

  TestCapture labelled = capture(kStudy, 100, -1, 50);
  // memcpy leaves out the terminator that strcpy would add as a sixth byte. The status must take
  // the five characters as they are, and the label wins over the pressure value.
  std::memcpy(labelled.output_label, "12345", 5);  // five characters, no terminator
  put(6, labelled);
  TestCapture over = capture(kStudy, 100, -1, 50);
  // A pressure status is the channel 2 value at the last mark, here index 50. 1234 has more than
  // three digits and shows as "***", while the 87 given to step 8 is shown as it is.
  over.channel2[50] = 1234;
  put(7, over);
  TestCapture pressure = capture(kStudy, 100, -1, 50);
  pressure.channel2[50] = 87;
  put(8, pressure);
  // With the mark at 5000 in place of 50 the status is "***", not a number picked up from
  // elsewhere.
  TestCapture outside = capture(kStudy, 100, -1, 5000);
  put(9, outside);
  TestCapture negative = capture(kStudy, 100, -1, 40);
  // -32768 is the lowest 16-bit value and has no positive counterpart in 16 bits, so it also tests
  // a conversion that negates before it prints. The expected status is "***".
  negative.channel2[40] = -32768;
  put(10, negative);

  TestCapture note = capture(kStudy);
  // A note's status is its first five characters, so "Normal flow" becomes "Norma".
  std::strcpy(reinterpret_cast<char*>(note.result), "Normal flow");
  put(11, note);
  put(12, capture(kStudy));  // an empty note is not done
  TestCapture timer = capture(kStudy);
  timer.flags = kCaptureNoResult;
  put(13, timer);
  auto cut = eos_test::capture_bytes(capture(kStudy, 100, -1, 99));
  // One byte short is enough: the step then reads as if it had no file, with a blank status and no
  // share in the done count.
  cut.pop_back();
  root.write("c/data/15.3", cut);
  auto spectral = eos_test::capture_bytes(capture(kStudy, 100, -1, 99));
  spectral[13] = kCaptureSpectral;
  // The extra 4000 bytes make the file longer than the capture record. The status still comes from
  // the record at the front, 25mm as for step 1, so a reader must not insist on the exact size
  // here.
  spectral.resize(spectral.size() + 4000, 7);
  root.write("c/data/16.3", spectral);

  ASSERT_EQ(load_study_steps(kStudyPath, n), 16);
  const char* expected[] = {"25mm ", "0mm  ", "D    ", "999mm", "75mm ", "12345", "***  ", "87   ",
                            "***  ", "***  ", "Norma", "     ", "D    ", "     ", "     ", "25mm "};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(status(i), expected[i]) << "step " << i + 1;
  // Of the 16 steps, 12 (empty note), 14 (no file) and 15 (cut short) are not done. "D" and "***"
  // do count, because a capture exists even though it has no number to show.
  EXPECT_EQ(steps_done(), 13);
  EXPECT_EQ(nothing_done(), 0);
}

TEST_F(StudySteps, StatusesAreThoseOfTheGivenPatientOnly) {
  Study s;
  s.step(kTestDoppler);
  s.write(root, kStudy);
  // This writes step 1 of patient 12, and no other patient has a file. Each load below works the
  // statuses out afresh for the patient it is given.
  eos_test::write_capture(root, 1, 12, capture(kStudy, 100, -1, 99));
  ASSERT_EQ(load_study_steps(kStudyPath, 0), 1);
  EXPECT_EQ(status(0), "     ") << "no patient: no status";
  ASSERT_EQ(load_study_steps(kStudyPath, 4), 1);
  EXPECT_EQ(status(0), "     ");
  ASSERT_EQ(load_study_steps(kStudyPath, 12), 1);
  EXPECT_EQ(status(0), "25mm ");
}

TEST_F(StudySteps, BadStudyFilesAreRefusedAndTheListKept) {
  Study good("Kept");
  good.step(kTestDoppler).step(kTestDoppler);
  good.write(root, 1);
  // This good load is the baseline: two entries and the title "Kept" must survive each refusal
  // below.
  ASSERT_EQ(load_study_steps("C:\\STUDIES\\00000001.sty", 0), 2);

  struct Case {
    const char* what;
    // The bytes are built when the case runs. An empty result means that no file is written.
    std::function<eos_test::Bytes()> file;
    int result;
  };
  // "missing" has to stay first. The root is shared by the cases, so after any other case
  // 00000012.sty exists. Files that are absent or too short give -1, files of the right length
  // that fail a checksum give -2.
  const Case cases[] = {
      {"missing", [] { return eos_test::Bytes(); }, -1},
      {"header cut short", [] { return eos_test::Bytes(299, 0); }, -1},
      {"fewer records than counted",
       [] {
         Study s;
         s.step(kTestDoppler).step(kTestDoppler);
         auto b = s.bytes();
         // The header still counts two records but the second lacks its last byte. The complete
         // first record must not be loaded on its own.
         b.pop_back();
         return b;
       },
       -1},
      {"header checksum",
       [] {
         Study s;
         s.step(kTestDoppler);
         auto b = s.bytes();
         b[298] ^= 1;
         return b;
       },
       -2},
      {"step checksum",
       [] {
         Study s;
         s.step(kTestDoppler).step(kTestDoppler);
         auto b = s.bytes();
         // Byte 610 is well past the 300-byte header. Damage this late must still refuse the whole
         // study, so the records have to be checked before the current list is replaced.
         b[600 + 10] ^= 0x20;
         return b;
       },
       -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = c.file();
    if (!bytes.empty()) root.write("c/studies/00000012.sty", bytes);
    EXPECT_EQ(load_study_steps(kStudyPath, 0), c.result);
    EXPECT_EQ(study_steps.count, 2);
    EXPECT_EQ(study_title(), "Kept");
  }
}

TEST_F(StudySteps, TheCountIsCappedAt200) {
  Study s;
  // 230 steps are 30 more than the list holds. The first 200 are kept, so the last entry is step
  // 200 and the rest are dropped without an error.
  for (int i = 0; i < 230; ++i) s.step(kTestDoppler);
  s.write(root, kStudy);
  EXPECT_EQ(load_study_steps(kStudyPath, 0), 200);
  EXPECT_EQ(+study_steps.entries[199].step, 200);
}

TEST_F(StudySteps, TheEndRecordSetsThePatientFields) {
  // A study loaded before leaves labels and flags that the next one must clear.
  patient_info_fields[kFieldRightLine3].enabled = 1;
  set_text(patient_info_fields[kFieldRightLine3].label, "Old: ");
  patient_info_fields[kFieldRightLine1].has_default = true;

  StudyEndRecord e {};
  e.type = kRecordEnd;
  e.mark = 1;
  set_text(e.field5_default, "Carotid Doppler");
  set_text(e.field4_label, "Referring: ");
  set_text(e.field4_default, "Dr. Who");
  set_text(e.field6_label, "Tech: ");
  set_text(e.field8_label, "Room: ");
  set_text(e.field8_default, "2");
  // 0x2E sets bits 1, 2, 3 and 5: the first three cover fields 4, 6 and 7, and bit 5 covers name
  // and ID together. 0x40 is bit 6.
  e.field_flags_a = 0x2E | 0x40;  // fields 4, 6 and 7 editable, name and ID editable, field 5 imported
  e.field_flags_b = 0x11 | 0x80;  // field 4 imported and editable without import, field 8 editable without
  Study s;
  s.step(kTestDoppler).end(e);
  s.write(root, kStudy);
  ASSERT_EQ(load_study_steps(kStudyPath, 0), 1);

  const PatientInfoField* f = patient_info_fields;
  // In import and without, -1 means that the row's value is not checked. The exam date row uses it
  // for both.
  struct Want {
    int row;
    const char* label;
    const char* def;
    int enabled, import, without;
  };
  const Want want[] = {
      {kFieldName, "     Name: ", "", 1, 1, 0},
      {kFieldId, "     ID #: ", "", 1, 1, 0},
      {kFieldExamDate, "Exam Date: ", "", 0, -1, -1},
      {kFieldLeftLine4, "Referring: ", "Dr. Who", 1, 1, 1},
      {kFieldRightLine1, "", "Carotid Doppler", 0, 1, 0},
      {kFieldRightLine2, "Tech: ", "", 1, 0, 0},
      {kFieldRightLine3, "", "", 1, 0, 0},
      {kFieldRightLine4, "Room: ", "2", 0, 0, 1},
  };
  for (const Want& w : want) {
    SCOPED_TRACE(w.row);
    EXPECT_EQ(text_of(f[w.row].label), w.label);
    EXPECT_EQ(text_of(f[w.row].default_text), w.def);
    EXPECT_EQ(f[w.row].enabled, w.enabled);
    if (w.import >= 0) {
      EXPECT_EQ(f[w.row].import, w.import);
    }
    if (w.without >= 0) {
      EXPECT_EQ(f[w.row].editable_without_import, w.without);
    }
  }

  // Bit 5 clear: name and ID come only from an import.
  e.field_flags_a = 0;
  Study s2;
  s2.step(kTestDoppler).end(e);
  s2.write(root, kStudy);
  ASSERT_EQ(load_study_steps(kStudyPath, 0), 1);
  // f still points at the global table, so it shows the second load's values. With bit 5 clear the
  // two flags swap compared with the first load: enabled goes from 1 to 0 and
  // editable_without_import from 0 to 1.
  for (int row : {kFieldName, kFieldId}) {
    EXPECT_EQ(f[row].enabled, 0);
    EXPECT_EQ(f[row].editable_without_import, 1);
  }
  EXPECT_EQ(f[kFieldLeftLine4].enabled, 0);
}

TEST_F(StudySteps, WithoutAnEndRecordTheStudysOwnFieldsAreOff) {
  patient_info_fields[kFieldRightLine2].enabled = 1;
  set_text(patient_info_fields[kFieldRightLine2].label, "Tech: ");
  Study s;
  s.step(kTestDoppler);
  s.write(root, kStudy);
  ASSERT_EQ(load_study_steps(kStudyPath, 0), 1);
  // The loop covers the rows from the exam date to the end, so it relies on kFieldName being
  // numbered below kFieldExamDate. The name stays editable without an end record, as the last
  // check shows.
  for (int row = kFieldExamDate; row < kPatientInfoFieldCount; ++row) EXPECT_EQ(patient_info_fields[row].enabled, 0);
  EXPECT_EQ(text_of(patient_info_fields[kFieldRightLine2].label), "");
  EXPECT_EQ(patient_info_fields[kFieldName].enabled, 1);
}

}  // namespace
