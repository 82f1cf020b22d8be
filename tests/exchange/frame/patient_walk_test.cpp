// The per-patient phase on whole temporary patients: one export record per
// patient name and ID, the patient fields' rules, and the results that end it.
#include "exchange/frame/patient_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "exchange/frame/step_fillers.h"
#include "exchange/frame/step_loader.h"
#include "tests/pages/builder/iproc_fixture.h"

namespace iproc_test {
namespace {

// Slot that receives the Doppler step's strings; it is set in the study and read back from the
// records.
constexpr int kDopplerField = 77;

int dated_load(ExportWork& work, int step, int reference, int count) {
  // Passes everything through unchanged; the wrapper gives the hook table a plain function to
  // point to.
  return find_previous_test_dated(work, step, reference, count);
}

// DICOM's use of the frame, as its module will set it up.
const ExportFamilyHooks kDicomLikeHooks {
    &kDicomRecord, ExportFamily::kDicom, fill_dicom_patient_fields, dated_load, select_dicom_template, nullptr, 11,
};

// Sets up study 20 with a Doppler step, a text page and an end record, so that tests only add
// patients. run() performs the whole phase for one patient, and records() splits the resulting
// DELIMDB into records.
class PatientWalk : public IprocTest {
 protected:
  void SetUp() override {
    IprocTest::SetUp();
    root.mkdir("c/temp");
    q7test::StudyBuilder study("Carotid");
    DopplerStepRecord right = doppler("RIGHT ", "Common Carotid");
    right.export_field = kDopplerField;
    TextPageRecord selects {};
    selects.type = kRecordText;
    selects.export_field = 240;
    study.add(right).add(selects).add(end_record());
    write_study(20, study);
  }

  int run(int patient, const ExportFamilyHooks& hooks = kDelimexHooks) {
    ExportCall call;
    call.patient = patient;
    call.patient_text = std::to_string(patient);
    ExportWork work;
    // The work area must be prepared for the same record kind that the hooks use, before the phase
    // starts.
    begin_export_work(work, call, *hooks.kind);
    return export_patient_phase(work, hooks);
  }

  // The records of DELIMDB.
  std::vector<ExportRecord> records(const ExportRecordKind& kind) const {
    std::vector<ExportRecord> out;
    const Bytes db = root.exists("c/temp/DELIMDB") ? root.read("c/temp/DELIMDB") : Bytes {};
    // A remainder would mean a torn file or one written with the other kind's record size.
    EXPECT_EQ(db.size() % kind.size, 0u);
    for (std::size_t at = 0; at + kind.size <= db.size(); at += kind.size) {
      out.emplace_back(kind);
      std::copy_n(db.begin() + static_cast<std::ptrdiff_t>(at), kind.size, out.back().bytes.begin());
    }
    return out;
  }

  // Patches the page header at the start of the patient's PDF file, so write_patient must have run
  // before. The old text is cleared first, or the end of a longer line would remain; the new text
  // must fit the field.
  void set_right_line1(int patient, const std::string& text) {
    Bytes pdf = data(std::to_string(patient) + ".PDF");
    std::memset(pdf.data() + offsetof(PageHeader, right_line1), 0, sizeof(PageHeader::right_line1));
    std::memcpy(pdf.data() + offsetof(PageHeader, right_line1), text.data(), text.size());
    root.write("c/data/" + std::to_string(patient) + ".PDF", pdf);
  }
};

// The 20 is the study that SetUp writes. With the default ID, patients share one name and ID and
// so one export record.
PatientText patient(int number, const std::string& id = "4711", int value = 100) {
  return {number, 20, "SMITH JOHN", id, {{1, value}}};
}

// Patients 1 and 2 share name and ID and end up in one record, while patient 3 differs by ID and
// gets a second. Running 1 before 2 matters: Delimex keeps the line of the first page, DICOM takes
// that of the later one.
TEST_F(PatientWalk, OneRecordPerNameAndIdWithTheFamilysPatientFields) {
  for (const ExportFamilyHooks* hooks : {&kDelimexHooks, &kDicomLikeHooks}) {
    SCOPED_TRACE(hooks->kind->size);
    clear_data();
    // The two families use different record sizes, so the second must not start from the first
    // one's file.
    std::remove(root.file("c/temp/DELIMDB").c_str());
    write_patient(patient(1));
    write_patient(patient(2));
    write_patient(patient(3, "9999"));
    set_right_line1(1, "First page");
    set_right_line1(2, "Second page");
    ASSERT_EQ(run(1, *hooks), 0);
    ASSERT_EQ(run(2, *hooks), 0);
    ASSERT_EQ(run(3, *hooks), 0);
    const auto r = records(*hooks->kind);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].name_key(), "SMITH JOHN");
    EXPECT_EQ(slot_string(r[0].slot(kFieldId), 1), "4711");
    EXPECT_EQ(slot_string(r[0].slot(kFieldRightLine1), 1),
              hooks == &kDelimexHooks ? "First page" : "Second page");
    EXPECT_EQ(slot_string(r[1].slot(kFieldId), 1), "9999");
    EXPECT_EQ(slot_string(r[0].slot(kFieldDate), 1), "05/19/2008");
    EXPECT_EQ(r[0].selection(0), '0');
    // The expected probe name is taken from patient 2's capture, the last one merged into this
    // record.
    EXPECT_EQ(slot_string(r[0].slot(kDopplerField), 6), capture("1.2").probe == 16 ? "DP5" : "DP8");
    if (hooks == &kDelimexHooks) {
      EXPECT_EQ(slot_string(r[0].slot(kDopplerField), 7), "1.2") << "the later page's step";
      // A reference is the step number, a dot and the patient number. The Doppler slot is
      // rewritten, so step 1 of patient 2 stands there. Slot 240 collects instead: its first
      // append goes to position 1, behind an empty first string, and the next to 1 + 4 = 5, which
      // makes them strings 2 and 3.
      EXPECT_EQ(slot_string(r[0].slot(240), 2), "2.1");
      EXPECT_EQ(slot_string(r[0].slot(240), 3), "2.2") << "behind the last reference";
    } else {
      EXPECT_EQ(slot_string(r[0].slot(kDopplerField), 7), "") << "DICOM appends no reference";
    }
  }
}

// A missing or short page header gives 9, failures to load the study or tests give 10. Each case
// damages one file of an otherwise valid patient, so the result can come only from that damage.
TEST_F(PatientWalk, ResultsThatEndThePhase) {
  struct Case {
    const char* what;
    std::function<void(PatientWalk&)> arrange;
    // The families agree except on a step of type 0, where Delimex gives 10 and DICOM 11.
    int delimex, dicom;
  } cases[] = {
      {"no page header", [](PatientWalk& t) { std::filesystem::remove(t.root.file("c/data/1.PDF")); }, 9, 9},
      {"a short page header", [](PatientWalk& t) { t.root.write("c/data/1.PDF", Bytes(4868, 0)); }, 9, 9},
      {"no test file", [](PatientWalk& t) {
         std::filesystem::remove(t.root.file("c/data/0.1"));
         std::filesystem::remove(t.root.file("c/data/1.1"));
       }, 10, 10},
      {"no study", [](PatientWalk& t) { std::filesystem::remove(t.root.file("c/studies/00000020.sty")); }, 10, 10},
      {"a study of another record size", [](PatientWalk& t) {
         Bytes s = t.root.read("c/studies/00000020.sty");
         s[36] = 200;
         t.root.write("c/studies/00000020.sty", s);
       }, 10, 10},
      {"a study shorter than its step count", [](PatientWalk& t) {
         Bytes s = t.root.read("c/studies/00000020.sty");
         // Records are 300 bytes, so this keeps the header and step 1 and cuts step 2 after 100
         // bytes.
         s.resize(2 * 300 + 100);
         t.root.write("c/studies/00000020.sty", s);
       }, 10, 10},
      {"a step of type 0", [](PatientWalk& t) {
         Bytes s = t.root.read("c/studies/00000020.sty");
         // Offset 600 is the first byte of the third record, which is step 2, and that byte is its
         // type.
         s[600] = 0;
         t.root.write("c/studies/00000020.sty", s);
       }, 10, 11},
      {"a notes step in mode 2", [](PatientWalk& t) {
         Bytes s = t.root.read("c/studies/00000020.sty");
         LineEditStepRecord note {};
         note.type = kTestLineEdit;
         note.flags = 2;
         std::memcpy(s.data() + 600, &note, sizeof note);
         t.root.write("c/studies/00000020.sty", s);
       }, 11, 11},
  };
  for (const Case& c : cases) {
    for (const ExportFamilyHooks* hooks : {&kDelimexHooks, &kDicomLikeHooks}) {
      SCOPED_TRACE(c.what);
      clear_data();
      // Called again by hand because several cases damage the study file, which clear_data is not
      // relied on to restore.
      SetUp();
      write_patient(patient(1));
      // One whole record whose key matches no patient here. Any write to the file, even a plain
      // append, would show in the comparison.
      root.write("c/temp/DELIMDB", Bytes(hooks->kind->size, 0x41));
      // Runs after the patient is written, since it removes or alters those very files.
      c.arrange(*this);
      EXPECT_EQ(run(1, *hooks), hooks == &kDelimexHooks ? c.delimex : c.dicom);
      EXPECT_EQ(root.read("c/temp/DELIMDB"), Bytes(hooks->kind->size, 0x41)) << "the batch's records stay";
    }
  }
}

// DICOM writes a file of its own between the merge and the replacement of the
// record file: it sees the merged copy beside the old records, and its failure
// leaves both.
struct BetweenStore {
  // The hook is a plain function without a place for context, so its input and what it saw live in
  // static members. They outlast a run, and the test has to reset calls and set result before each
  // one.
  static inline int calls = 0, result = 0;
  static inline bool copy_there = false;
  static inline Bytes db_then;
  static int hook(ExportWork&) {
    ++calls;
    // Recorded during the call, because the rename that follows a result of 0 changes both files.
    copy_there = std::filesystem::exists(between_root->file("c/temp/DELIMDBC"));
    db_then = between_root->read("c/temp/DELIMDB");
    return result;
  }
  // Borrowed from the running fixture and dereferenced by the hook, so it must be set before
  // run().
  static inline const q7test::TempRoot* between_root = nullptr;
};

TEST_F(PatientWalk, BetweenStoreRunsAfterTheMergeBeforeTheRename) {
  ExportFamilyHooks hooks = kDicomLikeHooks;
  hooks.between_store = BetweenStore::hook;
  BetweenStore::between_root = &root;
  // With 0 the phase finishes and the file grows to two records, the old one and the new. With 10
  // the phase returns that value and the rename does not take place.
  for (const int result : {0, 10}) {
    SCOPED_TRACE(result);
    BetweenStore::calls = 0;
    BetweenStore::result = result;
    clear_data();
    write_patient(patient(1));
    const Bytes old(kDicomRecord.size, 0x41);
    root.write("c/temp/DELIMDB", old);
    EXPECT_EQ(run(1, hooks), result);
    EXPECT_EQ(BetweenStore::calls, 1);
    EXPECT_TRUE(BetweenStore::copy_there);
    EXPECT_EQ(BetweenStore::db_then, old);
    if (result == 0) {
      EXPECT_EQ(root.read("c/temp/DELIMDB").size(), 2 * kDicomRecord.size);
      EXPECT_FALSE(root.exists("c/temp/DELIMDBC"));
    } else {
      EXPECT_EQ(root.read("c/temp/DELIMDB"), old);
      EXPECT_TRUE(root.exists("c/temp/DELIMDBC")) << "the merge files stay";
      std::remove(root.file("c/temp/DELIMDBC").c_str());
      std::remove(root.file("c/temp/DELIMDBT").c_str());
    }
  }
}

// A test file may carry more than its capture (a spectral block behind it):
// what is read is its first whole capture, as the page builder reads it.
TEST_F(PatientWalk, TestFilesLongerThanOneCaptureStillLoad) {
  write_patient(patient(1));
  // Read before the files are lengthened, so it is the value the loader must still find.
  const std::int32_t exam = capture("0.1").capture_time;
  ASSERT_NE(exam, 0);
  for (const auto& e : std::filesystem::directory_iterator(root.file("c/data"))) {
    // The extension is the patient number, so only patient 1's test files are changed. They are
    // rewritten under their own names, which adds no entries to the directory being walked.
    if (e.path().extension() != ".1") continue;
    Bytes b = root.read("c/data/" + e.path().filename().string());
    b.resize(b.size() + 700, 0x5A);
    root.write("c/data/" + e.path().filename().string(), b);
  }
  ExportCall call;
  call.patient = 1;
  call.patient_text = "1";
  ExportWork work;
  begin_export_work(work, call, kDelimexRecord);
  EXPECT_EQ(load_export_patient(work), 0);
  EXPECT_EQ(work.exam_time, exam);
  // The Doppler step, the text page and the end record from SetUp; the end record is counted too.
  EXPECT_EQ(work.step_count, 3);
}

// The slot holds the time as text and, from byte 20, the hour on a 24-hour clock: 9 PM gives 9 +
// 12 = 21, 12 AM gives 00 and 12 PM stays 12. A time without digits keeps its text but gets no
// hour.
TEST(PatientFields, ExamTimeAndLinesAfterTheirColon) {
  struct Case {
    const char* time;
    const char* text;
    const char* hour;  // bytes 20..21, "" when left zero
  } cases[] = {
      {"08:00 AM", "08:00 AM", "08"}, {" 9:05 PM", "09:05 PM", "21"}, {"12:30 AM", "12:30 AM", "00"},
      {"12:30 PM", "12:30 PM", "12"}, {"ab:cd PM", "ab:cd PM", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    ExportWork work;
    set_text(work.header.name, "DOE JANE");
    // Date and time lie one behind the other: ten characters, a terminator, then the time at
    // offset 11. The blank before the 5 must come out as a zero, as must the one before a
    // one-digit hour.
    const std::string date = std::string(" 5/19/2008") + '\0' + c.time;
    std::memcpy(work.header.exam_date, date.data(), date.size());
    set_text(work.header.left_line4, "Ref: Dr Who");
    set_text(work.header.right_line2, "Tech:AB");
    set_text(work.header.right_line3, "no colon");
    fill_delimex_patient_fields(work);
    const ExportRecord& r = work.record_out;
    EXPECT_EQ(slot_string(r.slot(kFieldName), 1), "DOE JANE");
    EXPECT_EQ(slot_string(r.slot(kFieldDate), 1), "05/19/2008");
    EXPECT_EQ(slot_string(r.slot(kFieldTime), 1), c.text);
    // The two digits need not be followed by a terminator, so the length is limited to 2; bytes
    // left zero give an empty string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.slot(kFieldTime).data()) + 20, strnlen(
                  reinterpret_cast<const char*>(r.slot(kFieldTime).data()) + 20, 2)), c.hour);
    // Text starts two characters behind the colon, which suits "Ref: Dr Who" but turns "Tech:AB"
    // into B. A line without a colon leaves its slot empty.
    EXPECT_EQ(slot_string(r.slot(kFieldLeftLine4), 1), "Dr Who");
    EXPECT_EQ(slot_string(r.slot(kFieldRightLine2), 1), "B") << "the character behind the colon is skipped";
    EXPECT_TRUE(slot_empty(r.slot(kFieldRightLine3)));
  }
}

// All three fills go into the same record, so their order matters: the second Delimex fill finds
// Lab A in place and keeps it, then the DICOM fill replaces it with Lab B.
TEST(PatientFields, DelimexKeepsWhatIsThereDicomRewrites) {
  ExportWork work;
  set_text(work.header.name, "DOE JANE");
  set_text(work.header.right_line1, "Lab A");
  fill_delimex_patient_fields(work);
  set_text(work.header.right_line1, "Lab B");
  set_text(work.header.name, "OTHER");
  fill_delimex_patient_fields(work);
  EXPECT_EQ(slot_string(work.record_out.slot(kFieldRightLine1), 1), "Lab A");
  fill_dicom_patient_fields(work);
  EXPECT_EQ(slot_string(work.record_out.slot(kFieldRightLine1), 1), "Lab B");
  EXPECT_EQ(slot_string(work.record_out.slot(kFieldName), 1), "DOE JANE") << "the name only while empty";
}

}  // namespace
}  // namespace iproc_test
