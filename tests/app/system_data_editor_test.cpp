// The system data editor and its field line editor on the headless instrument:
// how settings are shown, the editing keys, moving between rows, numbers that do
// not fit refused, and the record saved on EXIT as q7gen dumps it.
#include "app/system_data_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "kit/dos_memory.h"
#include "kit/field_line.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "tests/support/crash_harness.h"
#include "tests/support/crash_trees.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"
#include "tools/q7gen/setup_text.h"

namespace {

using q7test::InputScript;

// Row numbers of the editor's table.
constexpr int kRowDataEntry = 3;
// Row numbers count from 0 and equal the number of NEXT clicks needed from the first row. A row
// inserted into the editor's table shifts the ones after it, and these numbers must follow.
constexpr int kRowTouchPort = 6;
constexpr int kRowTouchIrq = 7;
constexpr int kRowVascularPort = 12;
constexpr int kRowExportCode1 = 31;
constexpr int kRowImportControl = 37;
constexpr int kRowImportPath = 38;
constexpr int kRowRightBpOffset = 44;
constexpr int kRowLast = 47;

// Takes the text by its length field, label included. It reads the live global line, so it has to
// be called from a script step while the editor is running.
std::string line() { return std::string(field_line.text, static_cast<std::size_t>(field_line.length)); }

class SystemDataEditor : public q7test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // hardware_setup and bios_kbd_flags are globals that outlive a test. Without this reset, a
    // value or a Caps Lock left by one test would change what the next one shows and types.
    hardware_setup = default_setup();
    bios_kbd_flags = 0;
  }

  // NEXT until row `row` (from row 0).
  static InputScript& to_row(InputScript& s, int row) {
    // Only queues the clicks; nothing moves until the editor runs the script. The count is right
    // only from row 0 and with valid numbers in the rows passed, since a refused number holds its
    // row.
    for (int i = 0; i < row; ++i) s.click(kFieldNext);
    return s;
  }
  // The record as the editor saved it.
  HardwareSetup saved() const {
    HardwareSetup rec {};
    const auto bytes = host::read_file(root.file("c/studies/setup.hdw"));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
    // When the file cannot be read, the failure is recorded and the caller gets a zeroed record.
    EXPECT_TRUE(bytes && bytes->size() == kSetupFileSize);
    if (bytes) setup_from_bytes(rec, *bytes);
    return rec;
  }
};

TEST_F(SystemDataEditor, TheTableIsTheOneTheServiceManualPrints) {
  // Every row's capacity as printed, and no value longer than its field.
  const int capacities[kSystemDataRows] = {8, 8,  63, 1,  8,  1,  8,  9,  8,  1, 8, 8, 8, 8, 8, 8,
                                           8, 8,  30, 63, 1,  1,  1,  1,  30, 3, 30, 3, 6, 63, 63, 6,
                                           15, 63, 63, 6, 15, 63, 63, 8, 6,  20, 8, 8, 8, 8, 8, 8};
  for (int row = 0; row < kSystemDataRows; ++row) {
    const SystemDataField& f = system_data_fields[row];
    const int label = static_cast<int>(std::strlen(f.label));
    // The field's width counts the label too, so what is left for typing is the width less the
    // label's length.
    EXPECT_EQ(f.width - label, capacities[row]) << f.label;
    EXPECT_LE(f.width, kFieldLineMax) << f.label;
    // Each label must end in a colon and a space, as the tests that compare whole lines expect.
    EXPECT_EQ(std::string(f.label).substr(static_cast<std::size_t>(label - 2)), ": ") << f.label;
    if (f.kind == SystemDataKind::kText) {
      for (const SetupField& s : setup_fields()) {
        // A table row and a setup field are paired by their byte offset in the record. One byte of
        // the field is kept for the terminator, so a row taking 20 characters needs a field of at
        // least 21 bytes.
        if (s.offset != f.offset) continue;
        EXPECT_LE(capacities[row], static_cast<int>(s.width) - 1) << f.label;
      }
    }
  }
  // Checks some row constants against the table itself. If rows were moved, the failure would show
  // here and not only as text typed into the wrong setting elsewhere.
  EXPECT_STREQ(system_data_fields[kRowImportControl].label, "Import Control: ");
  EXPECT_EQ(system_data_fields[kRowImportControl].offset, 0x1B1);
  EXPECT_EQ(system_data_fields[kRowVascularPort].offset, 0x52);
  EXPECT_EQ(system_data_fields[kRowRightBpOffset].offset, 0xC);
}

TEST_F(SystemDataEditor, SettingsAreShownAsTheirTexts) {
  struct Case {
    int row;
    std::function<void()> set;
    const char* shown;
  };
  // Ports and offsets show in lowercase hexadecimal without a prefix, the touch IRQ as signed
  // decimal: 200 stored in a signed byte is 200 - 256 = -56. An empty Data Entry shows as its
  // default, 1.
  const std::vector<Case> cases = {
      {kRowVascularPort, [] { hardware_setup.vascular_port = 0x2F8; }, "Vascular Port: 2f8"},
      {kRowTouchIrq, [] { hardware_setup.touch_irq = static_cast<std::int8_t>(200); }, "Touch IRQ: -56"},
      {kRowDataEntry, [] { set_text(hardware_setup.data_entry, ""); }, "Data Entry (1=small, 2=large, 3=touch: 1"},
      {kRowRightBpOffset, [] { hardware_setup.right_bp_offset = 0xB0; }, "Right BP Offset: b0"},
      {kRowExportCode1, [] { hardware_setup.export_code_1 = 4; }, "Export Code 1: 4"},
      {kRowTouchPort, [] { hardware_setup.touch_port = 0xFFFF; }, "Touch Port: ffff"},
      {kRowImportPath, [] { set_text(hardware_setup.import_path, "C:\\IMPORT\\"); }, "Import Path: C:\\IMPORT\\"},
  };
  // All the settings are made before the editor starts, so one walk through the table serves every
  // case. This works only while each case has a row of its own.
  for (const Case& c : cases) c.set();
  std::vector<std::string> lines(kSystemDataRows);
  InputScript s;
  s.wait_table(field_line_buttons).then([&] { lines[0] = line(); });
  // The row is captured by value because the step runs later, when the loop variable is gone. The
  // vector already has its full size, so each step can write to its own index.
  for (int row = 1; row < kSystemDataRows; ++row) s.click(kFieldNext).then([&lines, row] { lines[row] = line(); });
  s.then([this] { save_screen("system_data_editor"); }).click(kFieldExit);
  edit_system_data();
  EXPECT_SCRIPT_DONE(s);
  for (const Case& c : cases) EXPECT_EQ(lines[c.row], c.shown) << "row " << c.row;
  EXPECT_EQ(lines[0], "Printout in (0-Color  1-Mono): 0");
  EXPECT_STREQ(saved().data_entry, "1") << "an empty Data Entry is saved as its default";
}

TEST_F(SystemDataEditor, NumbersAreStoredBackInTheirBase) {
  struct Case {
    int row;
    const char* typed;
    // Reads the global record and not a copy, so the same function checks the value in memory and,
    // once the file has been loaded over the global, the value saved.
    std::function<long()> stored;
    long want;
  };
  // Hexadecimal rows take digits with or without 0x and stop at the first character that is no
  // digit: 3f8zz gives 0x3F8. Decimal rows stop the same way, so 0x10 gives 0 there. An empty
  // number is 0. The IRQ 200 is held as -56 and is 200 again only when read as unsigned.
  const std::vector<Case> cases = {
      {kRowVascularPort, "0x2e8", [] { return static_cast<long>(hardware_setup.vascular_port); }, 0x2E8},
      {kRowVascularPort, "2E8", [] { return static_cast<long>(hardware_setup.vascular_port); }, 0x2E8},
      {kRowVascularPort, "3f8zz", [] { return static_cast<long>(hardware_setup.vascular_port); }, 0x3F8},
      {kRowVascularPort, "", [] { return static_cast<long>(hardware_setup.vascular_port); }, 0},
      {kRowTouchIrq, "200", [] { return static_cast<long>(static_cast<std::uint8_t>(hardware_setup.touch_irq)); }, 200},
      {kRowTouchIrq, "-128", [] { return static_cast<long>(hardware_setup.touch_irq); }, -128},
      {kRowTouchIrq, "12abc", [] { return static_cast<long>(hardware_setup.touch_irq); }, 12},
      {kRowTouchIrq, "0x10", [] { return static_cast<long>(hardware_setup.touch_irq); }, 0},
      {kRowRightBpOffset, "ff", [] { return static_cast<long>(hardware_setup.right_bp_offset); }, 0xFF},
  };
  for (const Case& c : cases) {
    hardware_setup = default_setup();
    InputScript s;
    s.wait_table(field_line_buttons);
    to_row(s, c.row).click(kFieldClear).type(c.typed).click(kFieldExit);
    edit_system_data();
    EXPECT_SCRIPT_DONE(s) << c.typed;
    EXPECT_EQ(c.stored(), c.want) << "row " << c.row << " typed " << c.typed;
    // Replaces the edited record with the one read from the file, so the second check cannot pass
    // on what was merely left in memory.
    hardware_setup = saved();
    EXPECT_EQ(c.stored(), c.want) << "saved: row " << c.row << " typed " << c.typed;
  }
}

TEST_F(SystemDataEditor, ANumberThatDoesNotFitIsRefusedAndTheRowStays) {
  struct Case {
    int row;
    const char* typed;
    int leave_with;
    const char* message;
  };
  // Most values lie just past a limit: -129 is one below -128, and in hexadecimal 10000 is one
  // above ffff and 100 one above ff. NEXT, BACK and EXIT each appear, as all three must refuse to
  // leave the row.
  const Case cases[] = {
      {kRowTouchIrq, "300", kFieldNext, "message_box - Edit System Data: Touch IRQ\rmust be from -128 to 255."},
      {kRowTouchIrq, "-129", kFieldBack, "message_box - Edit System Data: Touch IRQ\rmust be from -128 to 255."},
      {kRowVascularPort, "10000", kFieldExit,
       "message_box - Edit System Data: Vascular Port\rmust be from 0 to ffff (hexadecimal)."},
      {kRowRightBpOffset, "100", kFieldNext,
       "message_box - Edit System Data: Right BP Offset\rmust be from 0 to ff (hexadecimal)."},
      {kRowTouchIrq, "99999999999999999999", kFieldNext,
       "message_box - Edit System Data: Touch IRQ\rmust be from -128 to 255."},
  };
  for (const Case& c : cases) {
    hardware_setup = default_setup();
    const HardwareSetup before = hardware_setup;
    std::vector<std::string> messages;
    // The message box is observed through the debug output. The listener holds a reference to the
    // local vector, so it is removed right after the editor ends, before an ASSERT can leave the
    // function.
    const int listener = host::add_debug_listener([&](std::string_view m) {
      if (m.starts_with("message_box - ")) messages.emplace_back(m);
    });
    std::string after_refusal;
    InputScript s;
    s.wait_table(field_line_buttons);
    // The refused number brings up the message box, which is answered with OK before the line is
    // read. The 1 typed afterwards is valid in every row used here, so the last EXIT can leave the
    // editor.
    to_row(s, c.row)
        .click(kFieldClear)
        .type(c.typed)
        .click(c.leave_with)
        .answer_message(kIdOk)
        .wait_table(field_line_buttons)
        .then([&] { after_refusal = line(); })
        .click(kFieldClear)
        .type("1")
        .click(kFieldExit);
    edit_system_data();
    host::remove_debug_listener(listener);
    EXPECT_SCRIPT_DONE(s) << c.typed;
    ASSERT_EQ(messages.size(), 1u) << c.typed;
    EXPECT_EQ(messages[0], c.message);
    const SystemDataField& f = system_data_fields[c.row];
    // The field cuts off what does not fit, so the expected text is cut too. Touch IRQ takes 9
    // characters: of the twenty nines only 999999999 stays, which is still far out of range.
    EXPECT_EQ(after_refusal, std::string(f.label) + std::string(c.typed).substr(0, f.width - std::strlen(f.label)))
        << "the row stays, as typed";
    // Nothing of the refused number reached the record; the 1 typed after did.
    HardwareSetup want = before;
    // Writes through the table's offset, so no case has to name its member. A word is stored low
    // byte first and its high byte must be cleared: 0x2F8 with only the low byte set would become
    // 0x201. For a one-byte setting the next byte belongs to something else and is left alone.
    reinterpret_cast<std::uint8_t*>(&want)[system_data_fields[c.row].offset] = 1;
    if (system_data_fields[c.row].kind == SystemDataKind::kHexWord)
      reinterpret_cast<std::uint8_t*>(&want)[system_data_fields[c.row].offset + 1] = 0;
    // Comparing dumps of the whole record also shows that the refusal changed no other setting.
    EXPECT_EQ(q7gen::setup_to_text(saved()), q7gen::setup_to_text(want)) << c.typed;
  }
}

TEST_F(SystemDataEditor, TheEditingKeysWorkOnTheLine) {
  struct Case {
    const char* name;
    std::function<void(InputScript&)> keys;  // on row 37, Import Control, empty
    const char* line;
    int cursor;  // column, from the end of the label
  };
  const std::string label = "Import Control: ";
  // Returns the script, so that further keys can be chained after the moves.
  const auto left = [](InputScript& s, int n) -> InputScript& {
    for (int i = 0; i < n; ++i) s.click(kFieldLeft);
    return s;
  };
  const std::vector<Case> cases = {
      {"typing_overwrites_at_the_end", [](InputScript& s) { s.type("ABC"); }, "ABC", 3},
      {"left_and_overwrite", [&](InputScript& s) { left(s.type("ABC"), 2).type("x"); }, "AxC", 2},
      {"insert_moves_the_rest", [&](InputScript& s) { left(s.type("AC"), 1).click(kFieldInsert).type("B"); }, "ABC", 2},
      {"left_stops_at_the_label", [&](InputScript& s) { left(s.type("A"), 3); }, "A", 0},
      {"right_stops_after_the_text", [](InputScript& s) { s.type("AB").click(kFieldRight).click(kFieldRight); }, "AB",
       2},
      {"backspace", [](InputScript& s) { s.type("ABC").click(kFieldBackspace); }, "AB", 2},
      {"backspace_at_the_label_does_nothing", [&](InputScript& s) { left(s.type("AB"), 2).click(kFieldBackspace); },
       "AB", 0},
      {"delete_at_the_cursor", [&](InputScript& s) { left(s.type("ABC"), 2).click(kFieldDelete); }, "AC", 1},
      {"delete_at_the_end_does_nothing", [](InputScript& s) { s.type("AB").click(kFieldDelete); }, "AB", 2},
      {"clear_keeps_the_label", [](InputScript& s) { s.type("ABC").click(kFieldClear); }, "", 0},
      {"keyboard_keys_follow_caps_lock", [](InputScript& s) { s.click('Q').click(kFieldCaps).click('Q'); }, "qQ", 2},
      {"keyboard_space_and_signs", [](InputScript& s) { s.click('#').click(' ').click('\'').click('@'); }, "# '@", 4},
      {"real_keys",
       [](InputScript& s) {
         // Traced: ab puts the cursor at 2, Left at 1, and Backspace removes the a, leaving b with
         // the cursor at 0. With insert on, X goes in front: Xb, cursor 1.
         s.type("ab").key(host::kVkLeft).key(host::kVkBack).key(host::kVkInsert).type("X");
       },
       "Xb", 1},
  };
  for (const Case& c : cases) {
    hardware_setup = default_setup();
    // The Caps Lock case may leave its flag set, which would turn the letters of later cases into
    // capitals.
    bios_kbd_flags = 0;
    std::string got;
    int cursor = -1;
    InputScript s;
    s.wait_table(field_line_buttons);
    to_row(s, kRowImportControl);
    c.keys(s);
    s.wait_ms(20).then([&] {
       got = line();
       cursor = field_line.cursor - field_line.start;
     }).click(kFieldExit);
    edit_system_data();
    EXPECT_SCRIPT_DONE(s) << c.name;
    EXPECT_EQ(got, label + c.line) << c.name;
    EXPECT_EQ(cursor, c.cursor) << c.name;
    // The label is part of the line but not of the setting: the line "Import Control: AxC" is
    // saved as AxC.
    EXPECT_EQ(text_of(saved().import_control), c.line) << c.name;
  }
}

TEST_F(SystemDataEditor, AFullLineDropsInsertedCharactersAndOverwritesItsLast) {
  // Import Text takes 20 characters.
  hardware_setup = default_setup();
  // Exactly 20 characters, so the row is full before the first key.
  set_text(hardware_setup.import_text, "ABCDEFGHIJKLMNOPQRST");
  std::string insert_line, overwrite_line;
  int insert_cursor = -1, overwrite_cursor = -1;
  InputScript s;
  s.wait_table(field_line_buttons);
  // Row 41 is Import Text. The cursor starts on the first column of the text, and a dropped
  // character does not move it, hence the expected insert cursor of 0.
  to_row(s, 41)
      .click(kFieldInsert)
      .type("xy")
      .wait_ms(20)
      .then([&] {
        insert_line = line();
        insert_cursor = field_line.cursor - field_line.start;
      })
      .click(kFieldInsert);
  // More moves than the row has columns, so the cursor ends at its limit. In a full line that is
  // the last character, column 19, as there is no free column after it.
  for (int i = 0; i < 25; ++i) s.click(kFieldRight);
  // Insert is off again here. The x replaces T, the cursor cannot advance, and the y then replaces
  // the x, so the text ends in RSy.
  s.type("xy").wait_ms(20).then([&] {
     overwrite_line = line();
     overwrite_cursor = field_line.cursor - field_line.start;
   }).click(kFieldExit);
  edit_system_data();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(insert_line, "Import Text: ABCDEFGHIJKLMNOPQRST") << "inserted characters are dropped";
  EXPECT_EQ(insert_cursor, 0);
  EXPECT_EQ(overwrite_line, "Import Text: ABCDEFGHIJKLMNOPQRSy") << "the last character is replaced";
  EXPECT_EQ(overwrite_cursor, 19) << "the cursor stays on the last column";
  EXPECT_STREQ(saved().import_text, "ABCDEFGHIJKLMNOPQRSy");
}

TEST_F(SystemDataEditor, NextAndBackStayInsideTheRows) {
  std::vector<std::string> labels;
  const auto note = [&] { labels.emplace_back(line()); };
  InputScript s;
  s.wait_table(field_line_buttons).click(kFieldBack).then(note);
  // 49 clicks from row 0, two more than needed to reach row 47. BACK then gives row 46, Page Up
  // row 45 and Page Down row 46 again.
  to_row(s, kRowLast + 2).then(note).click(kFieldBack).then(note);
  s.key(host::kVkPrior).then(note).key(host::kVkNext).then(note);
  s.click(kFieldExit);
  edit_system_data();
  EXPECT_SCRIPT_DONE(s);
  ASSERT_EQ(labels.size(), 5u);
  EXPECT_EQ(labels[0].rfind("Printout in", 0), 0u) << "BACK on row 0 stays on row 0";
  EXPECT_EQ(labels[1].rfind("Left BP Span: ", 0), 0u) << "NEXT on row 47 stays on row 47";
  EXPECT_EQ(labels[2].rfind("Left BP Offset: ", 0), 0u);
  EXPECT_EQ(labels[3].rfind("Right BP Span: ", 0), 0u) << "Page Up is BACK";
  EXPECT_EQ(labels[4].rfind("Left BP Offset: ", 0), 0u) << "Page Down is NEXT";
}

TEST_F(SystemDataEditor, CapsTogglesCapsLockAndItsIndicatorFollows) {
  // The CAPS indicator is black text at (80, 40) on the light background.
  const auto caps_drawn = [this] {
    // Counts dark pixels in the 32 by 8 area of the indicator. More than 10 means text is there,
    // without depending on the exact shape of the letters.
    int dark = 0;
    for (int y = 40; y < 48; ++y)
      for (int x = 80; x < 112; ++x) dark += host::red_of(pixel(x, y)) < 80;
    return dark > 10;
  };
  const auto insert_drawn = [this] {
    int dark = 0;
    for (int y = 40; y < 48; ++y)
      for (int x = 8; x < 56; ++x) dark += host::red_of(pixel(x, y)) < 80;
    return dark > 10;
  };
  std::vector<bool> caps, caps_shown, insert_shown;
  InputScript s;
  // The states are sampled three times: at the start, after one click on each key and after a
  // second click. Flag and screen are read in the same step, so they can be compared pair by pair.
  s.wait_table(field_line_buttons).then([&] {
    caps.push_back(bios_kbd_flags & kCapsLockFlag);
    caps_shown.push_back(caps_drawn());
    insert_shown.push_back(insert_drawn());
  });
  s.click(kFieldCaps).click(kFieldInsert).wait_ms(50).then([&] {
    caps.push_back(bios_kbd_flags & kCapsLockFlag);
    caps_shown.push_back(caps_drawn());
    insert_shown.push_back(insert_drawn());
    save_screen("system_data_editor_caps_insert");
  });
  s.click(kFieldCaps).click(kFieldInsert).wait_ms(50).then([&] {
    caps.push_back(bios_kbd_flags & kCapsLockFlag);
    caps_shown.push_back(caps_drawn());
    insert_shown.push_back(insert_drawn());
  });
  s.click(kFieldExit);
  edit_system_data();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(caps, (std::vector<bool> {false, true, false}));
  EXPECT_EQ(caps_shown, caps);
  EXPECT_EQ(insert_shown, (std::vector<bool> {false, true, false}));
}

TEST_F(SystemDataEditor, ExitSavesTheRecordAsQ7genDumpsIt) {
  // A record with values everywhere; the editor changes three and keeps the rest
  // byte for byte (texts past their terminator included, as q7gen dumps them).
  hardware_setup = default_setup();
  set_text(hardware_setup.print_control, "Laser 2");
  set_text(hardware_setup.facility_name, "Vascular Lab");
  hardware_setup.touch_irq = static_cast<std::int8_t>(200);
  hardware_setup.volume_word = 7;
  // Both volumes are given the same value, so the expected record holds 7 whichever of the two the
  // save takes.
  run_time_volume = 7;
  // Copied after the unusual values are set and before the editor runs. Only the three settings
  // changed below may differ from what the editor was given.
  HardwareSetup want = hardware_setup;
  set_text(want.import_control, "C:\\PROGRAMS\\DICOMMWL");
  set_text(want.import_path, "C:\\IMPORT\\");
  want.vascular_port = 0x3E8;
  InputScript s;
  s.wait_table(field_line_buttons);
  to_row(s, kRowVascularPort).click(kFieldClear).type("3e8");
  // 25 clicks, from row 12 to row 37.
  for (int row = kRowVascularPort; row < kRowImportControl; ++row) s.click(kFieldNext);
  // Real keys stand in for the buttons here: Return moves on to row 38, Import Path, and Escape
  // leaves the editor and saves as EXIT does.
  s.type("C:\\PROGRAMS\\DICOMMWL").key(host::kVkReturn).type("C:\\IMPORT\\").key(host::kVkEscape);
  edit_system_data();
  EXPECT_SCRIPT_DONE(s);
  const auto bytes = host::read_file(root.file("c/studies/setup.hdw"));
  ASSERT_TRUE(bytes);
  HardwareSetup file {};
  ASSERT_EQ(setup_from_bytes(file, *bytes), kSetupFileSize);
  EXPECT_EQ(q7gen::setup_to_text(file), q7gen::setup_to_text(want));
}

// EXIT saves the edited record: killed before each file-changing call of the
// save, setup.hdw is the old record or the new one, whole, and nothing else in
// C:\STUDIES\ reads as a file of the instrument; the editor run again saves the
// new one.
TEST_F(SystemDataEditor, ASaveKilledAtEachCallLeavesTheOldOrTheNewRecord) {
  // A killed process does not lose what it has already handed to the system, so the outcome does
  // not rest on flushing to disk. The switch is global and is turned on again at the end.
  host::set_flush_to_disk(false);
  hardware_setup = default_setup();
  ASSERT_EQ(save_setup(), 0);
  const std::vector<std::uint8_t> old = root.read("c/studies/setup.hdw");
  // Removes the whole folder, not just the record, so files left by a killed save cannot reach the
  // next run. The record in memory goes back to the defaults as well.
  const auto reset = [&] {
    std::filesystem::remove_all(root.file("c/studies"));
    root.write("c/studies/setup.hdw", old);
    hardware_setup = default_setup();
  };
  const auto operation = [] {
    InputScript s;
    s.wait_table(field_line_buttons);
    to_row(s, kRowVascularPort).click(kFieldClear).type("2f8").click(kFieldExit);
    edit_system_data();
    return 0;
  };
  // One run without a kill gives the finished tree that the later runs are compared with. The
  // check of the port makes sure that the edit really reached the file.
  reset();
  operation();
  const q7test::FileTree done = q7test::file_tree(root, {"c/studies"});
  ASSERT_EQ(saved().vascular_port, 0x2F8);
  const q7test::FileTree before = {{"c/studies/setup.hdw", old}};
  q7test::CrashHarness h;
  h.reset = reset;
  h.operation = operation;
  h.after_kill = [&](const q7test::ChildRun& run) {
    q7test::expect_old_or_new(q7test::file_tree(root, {"c/studies"}), before, done, run.where);
  };
  h.end_state = [&](const q7test::ChildRun& run) {
    q7test::expect_done(q7test::file_tree(root, {"c/studies"}), done, "run again after " + run.where);
  };
  // The count guards against a run in which nothing was killed: the checks above would then never
  // be called and the test would prove nothing.
  EXPECT_GE(h.run().size(), 4u);
  host::set_flush_to_disk(true);
}

TEST_F(SystemDataEditor, ClosingTheWindowSavesAndLeavesEvenWithARefusedNumber) {
  InputScript s;
  s.wait_table(field_line_buttons);
  // No answer to a message box is queued: closing the window has to end the editor without waiting
  // for OK, although 300 is out of range.
  to_row(s, kRowTouchIrq).click(kFieldClear).type("300").close_window();
  edit_system_data();
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(saved().touch_irq, default_setup().touch_irq) << "the refused number is not stored";
}

}  // namespace
