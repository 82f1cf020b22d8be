// The patient-information screen on the headless instrument: what it loads from
// the page file, the import records, the carry-over and the defaults; which
// fields it visits; its line editor; and what it writes (checked by an
// independent decode of the header) or leaves alone.
#include "exchange/patient_info.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dispatch/import_control.h"
#include "records/page_file.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/window.h"
#include "dispatch/program_dispatch.h"
#include "kit/display.h"
#include "kit/dos_memory.h"
#include "kit/dos_services.h"
#include "kit/field_line.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "steps/patient_info_fields.h"
#include "steps/temp_patients.h"
#include "tests/support/outside_tools.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Decoded = std::map<std::string, std::string>;
using q7test::InputScript;

// Builds an import file of fixed-size records, each text at the front of its record with zeros
// after it. A text must not be longer than kImportRecordSize, as the copy does not check.
Bytes import_dat(const std::vector<std::string>& texts) {
  Bytes out;
  for (const std::string& t : texts) {
    Bytes record(kImportRecordSize, 0);
    std::memcpy(record.data(), t.data(), t.size());
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

// The keyboard's ACCEPT and EXIT, touched as the operator does (the screen's
// own Enter and Esc rows come first in its table).
constexpr int kAcceptX = 533, kExitX = 78, kKeysY = 443;

// The text being edited, label included, cut by the line's own length and not by a terminator.
std::string line() { return std::string(field_line.text, static_cast<std::size_t>(field_line.length)); }

class PatientInfo : public q7test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    hardware_setup = default_setup();
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    hardware_setup.caps_lock = 1;  // leave Caps Lock as the test sets it
    // Together with the data folder this makes C:\DATA\1.PDF the page file, the path that
    // write_header() and decode() use.
    set_text(current_patient_text, "1");
    std::memset(&patient_header, 0, sizeof patient_header);
    reset_patient_info_fields(patient_info_fields);
    set_text(import_name, "");
    // Caps Lock starts on, so the on-screen letter keys give capitals. The Caps Lock test clears
    // it for itself.
    bios_kbd_flags = kCapsLockFlag;
    // The screen reports each field it opens as a debug line, and the number after the
    // 28-character prefix is the row. This gives the tests the order of visits, repeats included.
    host::set_debug_sink([this](std::string_view l) {
      if (l.starts_with("patient information - field ")) visited.push_back(std::stoi(std::string(l.substr(28))));
    });
  }
  void TearDown() override {
    // The sink holds a pointer to this fixture, so it has to go before the fixture does. The write
    // hook is cleared here too, for tests that end with it still set.
    host::set_debug_sink({});
    host::set_write_hook(nullptr);
    ScreenTest::TearDown();
  }

  // A study's own line: label, capacity as shipped, enabled.
  static void study_line(int row, const char* label, bool enabled = true) {
    set_text(patient_info_fields[row].label, label);
    patient_info_fields[row].enabled = enabled;
  }
  // Changes the enabled flags alone; labels and import settings stay as the test set them.
  static void only_enabled(std::initializer_list<int> rows) {
    for (PatientInfoField& f : patient_info_fields) f.enabled = 0;
    for (int r : rows) patient_info_fields[r].enabled = 1;
  }
  void write_header(const PageHeader& h) const {
    const auto b = page_header_bytes(h);
    root.write("c/data/1.PDF", Bytes(b.begin(), b.end()));
  }
  // A worklist patient in C:\IMPORT\, loaded as the main menu loads it.
  void imported_patient(const std::vector<std::string>& records) const {
    set_text(hardware_setup.import_control, "C:\\PROGRAMS\\DICOMMWL");
    set_text(hardware_setup.import_path, "C:\\IMPORT\\");
    root.write("c/import/import.dat", import_dat(records));
    root.write("c/import/EXPORT.DAT", "AccessionNumber=A1");
    // A failed ASSERT here ends this helper, not the test that called it, so the test goes on to
    // its own checks.
    ASSERT_EQ(import_control(-4, nullptr), 0);
  }
  // The header file as Python's struct module reads it.
  Decoded decode() const {
    Decoded out;
    // Splits at the first '=', so a value may itself contain one. Lines without '=' are skipped,
    // and a key the script did not print makes at() throw in the test.
    for (const std::string& l : q7test::output_lines({Q7_PYTHON, Q7_PAGE_HEADER_PY, root.file("c/data/1.PDF")})) {
      const auto eq = l.find('=');
      if (eq != std::string::npos) out[l.substr(0, eq)] = l.substr(eq + 1);
    }
    return out;
  }
  // Every text field of the decoded header is terminated and zero-padded.
  static void expect_clean(const Decoded& d) {
    for (const char* f : {"right_line1", "name", "id", "exam_date", "left_line4", "right_line2", "right_line3",
                          "right_line4"}) {
      EXPECT_EQ(d.at(std::string(f) + ".terminated"), "1") << f;
      EXPECT_EQ(d.at(std::string(f) + ".padded"), "1") << f;
    }
  }
  static std::string today() {
    char now[24] = {};
    format_date_time(now);
    return now;
  }

  std::vector<int> visited;
};

TEST_F(PatientInfo, LeavingWithoutAChangeWritesNothingAndKeepsTheImportFiles) {
  study_line(kFieldLeftLine4, "Ref: ");
  PageHeader h {};
  set_text(h.name, "SMITH, JOHN");
  set_text(h.id, "4711");
  set_text(h.exam_date, "05/19/2008 08:00 AM");
  set_text(h.left_line4, "Ref: DR WHO");
  h.panels[0].x = 123;  // a built page's body is not compared
  write_header(h);
  imported_patient({"SMITH, JOHN", "4711", "20080519"});
  // A time far in the past shows up a rewrite even when the bytes written would be the same.
  const host::FileTimes old_times {1000000000, 0, 1000000000, 0};
  ASSERT_EQ(host::write_file_atomic(root.file("c/data/1.PDF"), root.read("c/data/1.PDF"), old_times), 0);
  const Bytes before = root.read("c/data/1.PDF");

  // Both ways out are tried on the same file. Exit leaves from the first field and returns 1;
  // ACCEPT has to pass name, ID and the study's line, and the third press leaves with 0.
  for (int leave : {kInfoExit, kInfoAccept}) {
    InputScript s;
    s.wait_background("set_bkgd").then([] { EXPECT_EQ(line(), "     Name: SMITH, JOHN"); });
    if (leave == kInfoAccept) {
      s.press_point(kAcceptX, kKeysY).release().then([] { EXPECT_EQ(line(), "     ID #: 4711"); });
      s.press_point(kAcceptX, kKeysY).release().then([] {
        EXPECT_EQ(line(), "Ref: DR WHO") << "the label stays in front, once";
      });
    }
    s.press_point(leave == kInfoExit ? kExitX : kAcceptX, kKeysY).release();
    EXPECT_EQ(patient_info_screen(0), leave == kInfoExit ? 1 : 0);
    EXPECT_SCRIPT_DONE(s);
    EXPECT_EQ(root.read("c/data/1.PDF"), before);
    EXPECT_EQ(host::file_times(root.file("c/data/1.PDF"))->write_s, old_times.write_s) << "not even rewritten";
    EXPECT_FALSE(root.exists("c/data/1.imp"));
    EXPECT_FALSE(root.exists("c/data/1.exp"));
    // While editing, the label and the value are handled apart, so the header in memory must be
    // put together again even when nothing is saved.
    EXPECT_EQ(text_of(patient_header.left_line4), "Ref: DR WHO") << "the header is as stored again";
  }
}

TEST_F(PatientInfo, ANewPatientTakesTheImportedTextsAndKeepsItsImportFiles) {
  // Name and ID editable, imported: filled and, being the import's, not visited;
  // so is the study's line taken from record 4.
  study_line(kFieldLeftLine4, "Acc: ");
  // An import value of 1 takes the fourth record, the first one after name, ID and date.
  patient_info_fields[kFieldLeftLine4].import = 1;
  imported_patient({"SMITH, JOHN", "4711", "20080519", "ACC-99"});
  // No input script is needed: with no field to open, the screen writes the header and returns 0
  // by itself.
  EXPECT_EQ(patient_info_screen(0), 0);
  EXPECT_TRUE(visited.empty());
  const Decoded d = decode();
  EXPECT_EQ(d.at("size"), "4869");
  EXPECT_EQ(d.at("name"), "SMITH, JOHN");
  EXPECT_EQ(d.at("id"), "4711");
  EXPECT_EQ(d.at("left_line4"), "Acc: ACC-99");
  EXPECT_EQ(d.at("exam_date"), today());
  EXPECT_EQ(d.at("mark"), "0000");
  expect_clean(d);
  // The import files are kept beside the page file under the patient's number, byte for byte.
  EXPECT_EQ(root.read("c/data/1.imp"), import_dat({"SMITH, JOHN", "4711", "20080519", "ACC-99"}));
  EXPECT_EQ(root.read("c/data/1.exp"), root.read("c/import/EXPORT.DAT"));
}

TEST_F(PatientInfo, FieldsTheImportLeavesEmptyAreOpened) {
  // A study whose name and ID come from the import only: the ID the worklist
  // left empty opens for typing, the name does not.
  for (int row : {kFieldName, kFieldId}) {
    // Disabled, yet editable when the import brings no text. That makes the choice for each row
    // separately: the name is filled and stays shut, the empty ID opens.
    patient_info_fields[row].enabled = 0;
    patient_info_fields[row].editable_without_import = 1;
  }
  imported_patient({"SMITH, JOHN", "", "20080519"});
  std::string shown;
  InputScript s;
  // The start field asked for is 0, but the first line shown is the ID's, with nothing after its
  // label.
  s.wait_background("set_bkgd").then([&] { shown = line(); }).type("99").press_point(kAcceptX, kKeysY).release();
  EXPECT_EQ(patient_info_screen(0), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(visited, std::vector<int> {kFieldId});
  EXPECT_EQ(shown, "     ID #: ");
  const Decoded d = decode();
  EXPECT_EQ(d.at("name"), "SMITH, JOHN");
  EXPECT_EQ(d.at("id"), "99");
  EXPECT_TRUE(root.exists("c/data/1.imp")) << "the name is the imported one";
}

TEST_F(PatientInfo, ChangesKeepTheImportFilesOnlyWhileTheNameIsTheImportedOne) {
  // Pat. Info on a patient with a header: every field open. A new ID keeps the
  // imported patient's files with this patient; another name does not.
  struct Case {
    const char* field_keys;
    int row;
    const char* typed;
    bool kept;
  };
  for (const Case& c : {Case {"ID", kFieldId, "4712", true}, Case {"name", kFieldName, "JONES", false}}) {
    // Files kept by the case before would otherwise pass for files kept by this one.
    std::filesystem::remove(root.file("c/data/1.imp"));
    std::filesystem::remove(root.file("c/data/1.exp"));
    PageHeader h {};
    set_text(h.name, "SMITH, JOHN");
    set_text(h.id, "4711");
    write_header(h);
    imported_patient({"SMITH, JOHN", "4711", "20080519"});
    for (PatientInfoField& f : patient_info_fields) f.enabled = 1;
    InputScript s;
    // Clear empties the field before typing, so the new text replaces the stored one. Leaving by
    // Exit returns 1 but still stores the change, as the decode shows.
    s.wait_background("set_bkgd").click(kInfoClear).type(c.typed).press_point(kExitX, kKeysY).release();
    EXPECT_EQ(patient_info_screen(c.row), 1) << c.field_keys;
    EXPECT_SCRIPT_DONE(s) << c.field_keys;
    const Decoded d = decode();
    EXPECT_EQ(d.at(c.row == kFieldId ? "id" : "name"), c.typed);
    EXPECT_EQ(root.exists("c/data/1.imp"), c.kept) << c.field_keys;
    EXPECT_EQ(root.exists("c/data/1.exp"), c.kept) << c.field_keys;
  }
}

TEST_F(PatientInfo, ANewStudyWithNothingEnabledWritesTheCarriedTextsAndReturnsAtOnce) {
  // The patient's first study had "Ref: " in row 3; the new study has it in row 6
  // and "Tech: " in row 5, which the first did not have.
  PageHeader first {};
  set_text(first.name, "SMITH, JOHN");
  set_text(first.left_line4, "Ref: DR WHO");
  set_text(first.exam_date, "05/19/2008 08:00 AM");
  study_line(kFieldLeftLine4, "Ref: ");
  // Splits the stored line into the study's label and the value behind it: "Ref: DR WHO" is kept
  // as "Ref: " and "DR WHO". The value can then follow its label to another row.
  keep_patient_info_carry_over(patient_info_fields, first);
  EXPECT_EQ(text_of(patient_info_carry_over.field4_label), "Ref: ");
  EXPECT_EQ(text_of(patient_info_carry_over.field4_default), "DR WHO");
  write_header(first);  // the new study's patient starts from the same header

  StudyEndRecord next {};
  next.type = 255;
  set_text(next.field6_label, "Tech: ");
  set_text(next.field6_default, "RN");
  // The same label as the old row 3 but with no default, so "DR WHO" can only come from the
  // carry-over.
  set_text(next.field7_label, "Ref: ");
  next.field_flags_a = 0x20 | 0x04 | 0x08;  // name, ID and rows 5 and 6 editable
  reset_patient_info_fields(patient_info_fields);
  apply_study_end_record(patient_info_fields, next);
  for (PatientInfoField& f : patient_info_fields) f.enabled = 1;  // as New study leaves them
  // A start of -1 stands for a new study. The carried texts, the defaults and today's date are
  // written without any field being opened.
  EXPECT_EQ(patient_info_screen(-1), 0);
  EXPECT_TRUE(visited.empty()) << "no field can be visited";
  const Decoded d = decode();
  EXPECT_EQ(d.at("name"), "SMITH, JOHN");
  EXPECT_EQ(d.at("right_line3"), "Ref: DR WHO");
  EXPECT_EQ(d.at("right_line2"), "Tech: RN") << "a label not carried takes its default";
  EXPECT_EQ(d.at("left_line4"), "") << "the old row is the new study's, empty";
  EXPECT_EQ(d.at("exam_date"), today()) << "a new study, a new date";
  expect_clean(d);
  // The rows were all enabled before the call, so it is the screen itself that turned them off.
  for (const PatientInfoField& f : patient_info_fields) EXPECT_EQ(f.enabled, 0);
}

TEST_F(PatientInfo, ANewStudyOpensFieldsTheImportLeftEmpty) {
  // The name comes from the import only; with no imported patient it becomes
  // editable, except for a new study, which clears that for name and ID.
  patient_info_fields[kFieldRightLine1].import = 1;
  patient_info_fields[kFieldRightLine1].editable_without_import = 1;
  // Name and ID are enabled here as well, yet the single visit expected below shows that the new
  // study shuts them. One ACCEPT therefore ends the screen.
  for (PatientInfoField& f : patient_info_fields) f.enabled = 1;
  InputScript s;
  s.wait_background("set_bkgd").type("ROOM 4").press_point(kAcceptX, kKeysY).release();
  EXPECT_EQ(patient_info_screen(-1), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(visited, std::vector<int> {kFieldRightLine1});
  EXPECT_EQ(decode().at("right_line1"), "ROOM 4");
}

TEST_F(PatientInfo, CarriedTextsAreReadWithinTheirFields) {
  // A full 30-byte value of field 6 followed at once by field 7's label: only
  // the 30 bytes are the value.
  StudyEndRecord& c = patient_info_carry_over;
  c = {};
  std::memset(c.field6_label, 0, sizeof c.field6_label);
  // Copies three characters without a terminator; the record was cleared above, so a zero follows
  // them.
  std::memcpy(c.field6_label, "X: ", 3);
  // Fills the value to its last byte and leaves no terminator. A read that looks for one would run
  // on into "LEAK: ".
  std::memset(c.field6_default, 'V', sizeof c.field6_default);
  std::memcpy(c.field7_label, "LEAK: ", 6);
  study_line(kFieldLeftLine4, "X: ");
  EXPECT_EQ(patient_info_screen(-1), 0);
  // The stored line is the 3 characters of the label and the 30 of the value, 33 in all.
  EXPECT_EQ(decode().at("left_line4"), "X: " + std::string(30, 'V'));
}

TEST_F(PatientInfo, TheStartFieldIsClampedAndADisabledOneFallsBack) {
  struct Case {
    int start;
    std::vector<int> enabled;
    int opened;
  };
  // Start, enabled rows, row opened. A start of 9 is clamped to 7 and -7 to 0. When the clamped
  // row is disabled, the highest enabled one opens: 9 with rows 0, 1 and 5 gives 5, and 3 with
  // rows 0 and 1 gives 1.
  const std::vector<Case> cases = {
      {9, {0, 1, 7}, 7}, {9, {0, 1, 5}, 5}, {-7, {0, 1}, 0}, {2, {0, 1, 6}, 6}, {3, {0, 1}, 1}, {0, {3}, 3},
  };
  for (const Case& c : cases) {
    reset_patient_info_fields(patient_info_fields);
    for (PatientInfoField& f : patient_info_fields) f.enabled = 0;
    for (int r : c.enabled) patient_info_fields[r].enabled = 1;
    visited.clear();
    InputScript s;
    s.wait_background("set_bkgd").press_point(kExitX, kKeysY).release();
    EXPECT_EQ(patient_info_screen(c.start), 1);
    EXPECT_SCRIPT_DONE(s);
    // An ASSERT, because the next line reads the first element.
    ASSERT_FALSE(visited.empty()) << c.start;
    EXPECT_EQ(visited[0], c.opened) << "start " << c.start;
  }
  // Nothing to visit: the header is written and the screen returns 0.
  for (PatientInfoField& f : patient_info_fields) f.enabled = 0;
  visited.clear();
  // With the old file gone, a header that can be decoded must have been written by this call.
  std::filesystem::remove(root.file("c/data/1.PDF"));
  EXPECT_EQ(patient_info_screen(3), 0);
  EXPECT_TRUE(visited.empty());
  EXPECT_EQ(decode().at("exam_date"), today());
}

TEST_F(PatientInfo, BackGoesToTheFieldBeforeAndNeverAboveTheFirst) {
  only_enabled({0, 1, 4});
  // Both start as the opposite of what is expected, so a step of the script that does not run
  // fails the test.
  bool back_shown_on_0 = true, back_shown_on_1 = false;
  // The Back key counts as drawn when the screen differs from the bare background at a point
  // inside it.
  const auto back_drawn = [this] { return pixel(292, 443) != background_dc->pixel(292, 443); };
  InputScript s;
  s.wait_background("set_bkgd")
      .wait_ms(20)
      .then([&] { back_shown_on_0 = back_drawn(); })
      .key(host::kVkPrior)  // Page Up on field 0
      .press_point(kAcceptX, kKeysY).release()
      .wait_ms(20)
      .then([&] {
        back_shown_on_1 = back_drawn();
        save_screen("patient_info_field_1");
      })
      .press_point(kAcceptX, kKeysY).release()
      .click(kInfoPrevious)  // from 4 over the disabled 3 and 2, stopping at 1
      .click(kInfoPrevious)
      .press_point(kExitX, kKeysY).release();
  EXPECT_EQ(patient_info_screen(0), 1);
  EXPECT_SCRIPT_DONE(s);
  // Page Up on field 0 opens 0 again, two ACCEPTs lead to 1 and 4, and two Backs lead to 1 and 0.
  EXPECT_EQ(visited, (std::vector<int> {0, 0, 1, 4, 1, 0}));
  EXPECT_FALSE(back_shown_on_0) << "no Back on the first field";
  EXPECT_TRUE(back_shown_on_1);

  // Back never goes below field 1 over fields that cannot be visited: it stops
  // on field 1 even when 1 cannot be visited either.
  only_enabled({0, 3});
  visited.clear();
  InputScript t;
  t.wait_background("set_bkgd").press_point(kAcceptX, kKeysY).release().click(kInfoPrevious);
  t.press_point(kExitX, kKeysY).release();
  EXPECT_EQ(patient_info_screen(0), 1);
  EXPECT_SCRIPT_DONE(t);
  EXPECT_EQ(visited, (std::vector<int> {0, 3, 1}));
}

// Typing goes straight on into the next field: the dispatcher drops input for a
// moment on a new screen, and a field is none.
TEST_F(PatientInfo, TheNextFieldTakesTypingAtOnce) {
  // A list and not a flag, so the comparison also proves that the check ran exactly once.
  std::vector<bool> settled;
  InputScript s;
  s.wait_background("set_bkgd").type("A").key(host::kVkReturn).then([&] { settled.push_back(input_settled()); });
  // The "1" follows Return with no wait between. If the new field dropped early input, the ID
  // would be stored empty.
  s.type("1").press_point(kAcceptX, kKeysY).release();
  EXPECT_EQ(patient_info_screen(0), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(settled, std::vector<bool> {true});
  EXPECT_EQ(decode().at("name"), "A");
  EXPECT_EQ(decode().at("id"), "1");
}

TEST_F(PatientInfo, ANameHoldsTwentyNineCharacters) {
  const std::string typed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";  // 30
  for (bool insert : {false, true}) {
    InputScript s;
    // The second pass finds the name stored by the first, so the field is emptied before typing.
    s.wait_background("set_bkgd").click(kInfoClear);
    if (insert) s.click(kInfoInsert);
    s.type(typed).press_point(kExitX, kKeysY).release();
    patient_info_screen(0);
    EXPECT_SCRIPT_DONE(s);
    const Decoded d = decode();
    // Overwrite replaces the last character; insert drops what does not fit.
    EXPECT_EQ(d.at("name"), insert ? typed.substr(0, 29) : typed.substr(0, 28) + "4") << insert;
    expect_clean(d);
  }
}

TEST_F(PatientInfo, AStudyLabelThatFillsItsLineLeavesOneColumn) {
  // One character more than the screen uses: the label is cut to 39 so that one of the 40 columns
  // is left for typing. "X" lands there and "Y" replaces it.
  const std::string label(40, 'L');
  study_line(kFieldLeftLine4, label.c_str());
  only_enabled({kFieldLeftLine4});
  std::string shown;
  InputScript s;
  s.wait_background("set_bkgd").then([&] { shown = line(); }).type("XY").press_point(kAcceptX, kKeysY).release();
  EXPECT_EQ(patient_info_screen(0), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(shown, std::string(39, 'L'));
  EXPECT_EQ(decode().at("left_line4"), std::string(39, 'L') + "Y");

  // Reopened, the stored label comes off the front again.
  shown.clear();
  InputScript t;
  t.wait_background("set_bkgd").then([&] { shown = line(); }).press_point(kExitX, kKeysY).release();
  EXPECT_EQ(patient_info_screen(0), 1);
  EXPECT_SCRIPT_DONE(t);
  EXPECT_EQ(shown, std::string(39, 'L') + "Y");
  // Editing starts behind the label, at column 39. Had the label not been recognised in the stored
  // text, it would stand in front a second time.
  EXPECT_EQ(field_line.start, 39);
}

TEST_F(PatientInfo, TheLineEditorKeysOfThisScreen) {
  struct Case {
    const char* name;
    std::function<void(InputScript&)> keys;  // on the name "ABCD", cursor at its end
    const char* name_after;
  };
  // Typing overwrites unless Insert was pressed. In left_right the cursor goes from 4 to 3, 2 and
  // back to 3, so "x" replaces the D.
  const std::vector<Case> cases = {
      {"home_then_type", [](InputScript& s) { s.click(kInfoHome).type("X"); }, "XBCD"},
      {"home_end_type", [](InputScript& s) { s.click(kInfoHome).click(kInfoEnd).type("E"); }, "ABCDE"},
      {"left_right", [](InputScript& s) { s.click(kInfoLeft).click(kInfoLeft).click(kInfoRight).type("x"); }, "ABCx"},
      {"insert", [](InputScript& s) { s.click(kInfoLeft).click(kInfoInsert).type("x"); }, "ABCxD"},
      {"backspace_button", [](InputScript& s) { s.click(kInfoBackspace).click(kInfoBackspace); }, "AB"},
      {"backspace_at_the_start_does_nothing",
       [](InputScript& s) { s.click(kInfoHome).click(kInfoBackspace); }, "ABCD"},
      {"delete", [](InputScript& s) { s.click(kInfoHome).click(kInfoDelete); }, "BCD"},
      {"clear", [](InputScript& s) { s.click(kInfoClear).type("Z"); }, "Z"},
      {"keys", [](InputScript& s) {
         // Home and Delete leave "BCD", End and Back leave "BC", Left puts the cursor before the
         // C, and with Insert on "-" gives "B-C". Right then moves to the end for the last
         // character.
         s.key(host::kVkHome).key(host::kVkDelete).key(host::kVkEnd).key(host::kVkBack).key(host::kVkLeft)
             .key(host::kVkInsert).type("-").key(host::kVkRight).type("'");
       }, "B-C'"},
      {"keyboard_keys", [](InputScript& s) { s.click('Q').click(' ').click(',').click('7'); }, "ABCDQ ,7"},
  };
  for (const Case& c : cases) {
    PageHeader h {};
    set_text(h.name, "ABCD");
    write_header(h);
    // With a single field open, the Return at the end of the script leaves the screen and stores
    // the name.
    only_enabled({0});
    InputScript s;
    s.wait_background("set_bkgd");
    c.keys(s);
    s.key(host::kVkReturn);
    EXPECT_EQ(patient_info_screen(0), 0) << c.name;
    EXPECT_SCRIPT_DONE(s) << c.name;
    EXPECT_EQ(decode().at("name"), c.name_after) << c.name;
  }
}

TEST_F(PatientInfo, CapsLockIsTurnedOnUnlessTheSetupLeavesItAlone) {
  for (int leave_alone : {0, 1}) {
    hardware_setup.caps_lock = static_cast<std::int8_t>(leave_alone);
    // Without a page file the name starts empty, so the one letter pressed is the whole stored
    // name.
    std::filesystem::remove(root.file("c/data/1.PDF"));
    // Caps Lock starts off. With the setup at 0 the screen turns it on and the key gives "Q"; with
    // 1 it stays off and the same key gives "q".
    bios_kbd_flags = 0;
    only_enabled({0});
    InputScript s;
    s.wait_background("set_bkgd").click('Q').press_point(kAcceptX, kKeysY).release();
    patient_info_screen(0);
    EXPECT_SCRIPT_DONE(s);
    EXPECT_EQ(decode().at("name"), leave_alone ? "q" : "Q") << leave_alone;
  }
}

TEST_F(PatientInfo, AFailedWriteKeepsTheOldFileAndGoesBackToTheLastField) {
  PageHeader h {};
  set_text(h.name, "OLD NAME");
  write_header(h);
  const Bytes before = root.read("c/data/1.PDF");
  only_enabled({0, 1, 7});
  study_line(kFieldRightLine4, "Note: ");
  // Only the page file fails, and only once its data is written; a result of 0 lets other writes
  // go on. This is the late case, where a half-replaced file would show.
  host::set_write_hook([](const std::string& path, host::WritePoint point) {
    return path.ends_with("1.PDF") && point == host::WritePoint::Written ? ENOSPC : 0;
  });
  Bytes during;
  InputScript s;
  s.wait_background("set_bkgd")
      .click(kInfoClear)
      .type("NEW NAME")
      .press_point(kExitX, kKeysY).release()
      .answer_message(kIdOk)
      .wait_background("set_bkgd")
      .then([&] {
        // The file is read while the failure is still in force. Lifting the hook then lets the
        // second Exit save the same edits, without typing them again.
        during = root.read("c/data/1.PDF");
        host::set_write_hook(nullptr);
      })
      .press_point(kExitX, kKeysY).release();
  EXPECT_EQ(patient_info_screen(0), 1);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(during, before) << "the old file stays whole";
  EXPECT_EQ(visited, (std::vector<int> {0, 7})) << "back to the last field";
  EXPECT_EQ(decode().at("name"), "NEW NAME");
  EXPECT_EQ(decode().at("right_line4"), "") << "no label put in front twice";
}

TEST_F(PatientInfo, TheStudysLinesAreStoredWithTheirLabels) {
  study_line(kFieldLeftLine4, "Ref: ");
  study_line(kFieldRightLine2, "Tech: ");
  study_line(kFieldRightLine3, "Room: ");
  only_enabled({kFieldLeftLine4, kFieldRightLine2, kFieldRightLine3});
  PageHeader h {};
  // Stored with its label, so only "4" is open to editing and Clear leaves the label alone on the
  // line.
  set_text(h.right_line3, "Room: 4");
  write_header(h);
  InputScript s;
  // Each ACCEPT moves on to the next enabled row, so the three typed parts go to rows 3, 5 and 6
  // in turn. The third ACCEPT ends the screen with 0.
  s.wait_background("set_bkgd").type("DR WHO").press_point(kAcceptX, kKeysY).release();
  s.type("RN SMITH").press_point(kAcceptX, kKeysY).release();
  s.click(kInfoClear).press_point(kAcceptX, kKeysY).release();
  EXPECT_EQ(patient_info_screen(0), 0);
  EXPECT_SCRIPT_DONE(s);
  const Decoded d = decode();
  EXPECT_EQ(d.at("left_line4"), "Ref: DR WHO");
  EXPECT_EQ(d.at("right_line2"), "Tech: RN SMITH");
  EXPECT_EQ(d.at("right_line3"), "") << "an emptied line loses its label too";
  expect_clean(d);
}

TEST_F(PatientInfo, ClosingTheWindowLeavesTheScreen) {
  InputScript s;
  // Closing the window counts as Exit: the result is 1 and the text typed so far is stored.
  s.wait_background("set_bkgd").type("SMITH").close_window();
  EXPECT_EQ(patient_info_screen(0), 1);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(decode().at("name"), "SMITH");
}

TEST_F(PatientInfo, AScreenThatCannotWriteLeavesOnceTheWindowCloses) {
  // Fails as soon as a file is opened for writing, whatever its path, and stays set until
  // TearDown.
  host::set_write_hook([](const std::string&, host::WritePoint point) {
    return point == host::WritePoint::Opened ? ENOSPC : 0;
  });
  InputScript s;
  // The script has no answer for a message and no second try. The call must come back by itself
  // after the failed write, or the test would hang.
  s.wait_background("set_bkgd").close_window();
  EXPECT_EQ(patient_info_screen(0), 1);
  EXPECT_FALSE(root.exists("c/data/1.PDF"));
}

}  // namespace
