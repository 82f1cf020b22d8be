// The studies menu: vconfig.mnu as the loader takes or refuses it, and the menu
// screen walked by touch, keys and EXIT. Fixtures are written from text by q7gen.
#include "steps/studies_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/window.h"
#include "kit/buttons.h"
#include "kit/display.h"
#include "kit/input.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"
#include "tests/support/temp_root.h"
#include "tools/q7gen/menu_text.h"

namespace {

// A file that cannot be opened gives an empty string and no error here, so the failure shows up
// later, when the menu made from it is checked.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The path starts at the source folder fixed at build time, so the test does not depend on the
// folder it is run from.
std::string sample_menu() { return read_text(std::filesystem::path(Q7_SOURCE_DIR) / "tools/demo/studies/menu.txt"); }

std::vector<std::uint8_t> menu_bytes(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failure the
  // test goes on with whatever bytes were made.
  EXPECT_TRUE(q7gen::menu_from_text(text, bytes, error)) << error;
  return bytes;
}

// The text for one study entry. The number is written in quotes because the menu record stores it
// as characters, not as a binary value.
std::string study(const char* label, int number) {
  return std::string("record = study\nlabel = \"") + label + "\"\nstudy = \"" + std::to_string(number) + "\"\n";
}

// The text for one sub-menu entry. Its entries are a run of consecutive records: first gives the
// index of the first one, counted from the root at 0, and children gives how many follow.
std::string sub_menu(const char* label, int children, int first) {
  return std::string("record = menu\nlabel = \"") + label + "\"\nchildren = " + std::to_string(children) +
         "\nfirst_child = " + std::to_string(first) + "\n";
}

// A root that lists every other record: n records in all.
std::string flat_menu(int n) {
  std::string text = sub_menu("Studies", n - 1, 1);
  // The remainder keeps the study numbers within 1 to 200 however many records are asked for:
  // record 199 gets 200 and record 200 starts again at 1.
  for (int i = 1; i < n; ++i) text += study("Study", i % 200 + 1);
  return text;
}

// Root: a study at position 1 and 2, a sub-menu of two studies at position 3.
std::string small_menu() {
  // The order of the calls sets the record indexes: root 0, studies 1 and 2, Venous 3. Its first
  // entry is therefore 4, Venous Refill, and with two entries it ends at 5.
  return sub_menu("Studies", 3, 1) + study("Carotid Doppler", 20) + study("Ankle-Brachial Index", 10) +
         sub_menu("Venous", 2, 4) + study("Venous Refill", 30) + study("Venous Outflow", 31);
}

// Writes a menu file into a root of its own and runs the real loader on it. One StudyMenu is used
// for each load in a test, so a load must replace what an earlier one left.
class MenuFileTest : public testing::Test {
 protected:
  int load_text(const std::string& text) { return load_bytes(menu_bytes(text)); }
  int load_bytes(const std::vector<std::uint8_t>& bytes) {
    root.write("c/studies/VCONFIG.MNU", bytes);
    return load_study_menu(menu);
  }
  q7test::TempRoot root;
  StudyMenu menu;
};

TEST_F(MenuFileTest, TheSampleMenuIsTaken) {
  ASSERT_EQ(load_text(sample_menu()), 0);
  EXPECT_EQ(menu.count, 14);
  EXPECT_EQ(menu_label(menu.records[0]), "Studies");
  EXPECT_EQ(menu_label(menu.records[10]), "Ankle-Brachial Index");
  EXPECT_EQ(menu_study_number(menu.records[10]), 10);
}

// The result is -1 when the field does not begin with a number, which keeps that apart from a real
// study 0. Leading blanks are allowed, a sign is not.
TEST(MenuStudyNumber, IsTheWholeLeadingNumberOfTheField) {
  struct Case {
    const char* text;  // at most the field's 8 bytes; the rest stays NUL
    int number;
  } cases[] = {
      {"20", 20},          {"00000020", 20}, {"40000", 40000}, {"12345678", 12345678}, {"99999999", 99999999},
      {"  7", 7},          {"31ab", 31},     {"0", 0},         {"", -1},               {"abc", -1},
      {"-5", -1},          {"+5", -1},       {" ", -1},
  };
  for (const Case& c : cases) {
    StudyMenuRecord r {};
    r.kind = kMenuEntryStudy;
    // Eight characters fill the field and leave no NUL behind them, so for "12345678" the reader
    // has to stop at the field's end by itself.
    std::memcpy(r.study, c.text, std::strlen(c.text));
    EXPECT_EQ(menu_study_number(r), c.number) << '"' << c.text << '"';
  }
}

TEST_F(MenuFileTest, ChecksumIsTheSumOfTheSignedBytes) {
  StudyMenuRecord r {};
  r.kind = 1;
  std::memcpy(r.label, "\xE9t\xE9", 3);  // bytes above 127 count negative
  r.children = 0x0102;
  // Byte 0xE9 counts as 233 - 256 = -23, and the 16-bit 0x0102 adds its two bytes, 2 and 1. In
  // full: 1 - 23 + 116 - 23 + 3 = 74.
  EXPECT_EQ(sum_menu_record(r), 1 + (-23) + 't' + (-23) + 2 + 1);
  std::memset(&r, 0xFF, sizeof r);
  // Each 0xFF byte counts as -1, so -42 means that 42 bytes are summed and the checksum word at
  // offset 42 is left out.
  EXPECT_EQ(sum_menu_record(r), -42);
}

TEST_F(MenuFileTest, InconsistentFilesAreRefused) {
  const std::string good = small_menu();
  struct Case {
    const char* what;
    std::string text;
    int result;
  };
  // Each case is a small menu with one rule broken: both copies agree, the checksum is right, and
  // each record but the root is listed exactly once. copy_raw takes a record, a byte offset and
  // hex bytes, and changes the second copy alone. The pair 254 and 255 marks the highest count
  // taken.
  const std::vector<Case> cases = {
      {"the small menu", good, 0},
      {"a label byte of the second copy", good + "copy_raw = 2 3 41\n", 1},
      {"the checksum word of the second copy", good + "copy_raw = 4 42 0000\n", 1},
      {"a wrong checksum in both copies", sub_menu("Studies", 1, 1) + study("A", 1) + "checksum = 7\n", 1},
      {"a record listed by two sub-menus",
       sub_menu("Studies", 2, 1) + sub_menu("A", 1, 3) + sub_menu("B", 1, 3) + study("X", 1), 1},
      {"a record no sub-menu lists", sub_menu("Studies", 1, 1) + study("A", 1) + study("B", 2), 1},
      {"a sub-menu listing the root", sub_menu("Studies", 1, 1) + sub_menu("Loop", 1, 0), 1},
      {"a negative entry count", sub_menu("Studies", -1, 1) + study("A", 1), 1},
      {"entries beyond the last record", sub_menu("Studies", 3, 1) + study("A", 1) + study("B", 2), 1},
      {"a negative first entry", sub_menu("Studies", 1, -1) + study("A", 1), 1},
      {"254 records", flat_menu(254), 0},
      {"255 records", flat_menu(255), 1},
      {"a root alone", sub_menu("Studies", 0, 0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(load_text(c.text), c.result) << c.what;
}

TEST_F(MenuFileTest, EmptyShortAndMissingFilesAreRefused) {
  EXPECT_EQ(load_bytes({}), 1);
  // A refused file leaves no entries behind, so a caller that goes on with the menu finds it
  // empty.
  EXPECT_EQ(menu.count, 0);
  const auto one = menu_bytes(small_menu());
  // The first 87 bytes of a valid file, so the refusal is due to the length and not to damaged
  // contents.
  EXPECT_EQ(load_bytes(std::vector<std::uint8_t>(one.begin(), one.begin() + 87)), 1);
  std::remove(root.file("c/studies/VCONFIG.MNU").c_str());
  EXPECT_EQ(load_study_menu(menu), 1);
}

TEST_F(MenuFileTest, BytesAfterBothCopiesAreIgnored) {
  EXPECT_EQ(load_text(small_menu() + "trailing = 0102030405\n"), 0);
  EXPECT_EQ(menu.count, 6);
}

TEST_F(MenuFileTest, WindowFollowsTheSelectedPosition) {
  ASSERT_EQ(load_text(flat_menu(9)), 0);  // eight entries at the root
  struct Case {
    int selected, saved_top, top, bottom;
  };
  // Five rows show the eight entries. With saved top 0 the window opens at the selected entry, so
  // 3 gives 3 to 7, but it is held back at the end of the list, so 8 gives 4 to 8. A saved top of
  // 1 would show 1 to 5; selecting 8 moves that window to 4 to 8 as well.
  for (const Case c : {Case {1, 1, 1, 5}, Case {3, 0, 3, 7}, Case {8, 0, 4, 8}, Case {2, 4, 2, 8}, Case {8, 1, 4, 8}}) {
    // Depth 1 is the root's own list, so the selection and the saved top for it are at index 1 of
    // their arrays.
    menu.depth = 1;
    menu.path[1] = static_cast<std::uint8_t>(c.selected);
    menu.saved_top[1] = static_cast<std::uint8_t>(c.saved_top);
    set_menu_window(menu);
    EXPECT_EQ(menu.top, c.top) << c.selected << " " << c.saved_top;
    EXPECT_EQ(menu.bottom, c.bottom) << c.selected << " " << c.saved_top;
  }
}

// The menu screen.
class StudiesMenuScreen : public q7test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // Each line is copied into a string, because a string_view is valid only as long as the text
    // it points to.
    host::set_debug_sink([this](std::string_view line) { debug.emplace_back(line); });
  }
  void TearDown() override {
    // The sink holds this fixture's address, so it must be taken out before the fixture is
    // destroyed.
    host::set_debug_sink(nullptr);
    ScreenTest::TearDown();
  }
  void write_menu(const std::string& text) { root.write("c/studies/vconfig.mnu", menu_bytes(text)); }
  static ButtonDef* table() { return current_button_table(); }

  // The status of the row picture at row r: whether its number badge is drawn.
  bool row_drawn(int row) const {
    // Rows are 60 pixels apart from y = 68, and 30 more gives the middle: 98 for row 1, 278 for
    // row 4.
    const int y = 68 + 60 * (row - 1) + 30;
    // The point at (600, 470) serves as the background colour, so the test holds only while
    // nothing is drawn there and the badge differs from that colour.
    return pixel(28, y) != pixel(600, 470);  // the number badge, beside its digit
  }

  std::vector<std::string> debug;
};

// Button numbers as the script clicks them. They count down as the rows go down the screen.
constexpr int kRow1 = 215, kRow2 = 214, kRow3 = 213;
constexpr int kExit = 208;

TEST_F(StudiesMenuScreen, TouchesWalkDownToAStudy) {
  write_menu(sample_menu());
  // The script is laid out first because run_studies_menu does not return until a study is chosen
  // or the menu is left. Its steps are played while the menu runs.
  q7test::InputScript s;
  s.wait_background("stud_bkgd")
      .then([this] {
        save_screen("studies_menu_root");
        EXPECT_TRUE(row_drawn(1) && row_drawn(2) && row_drawn(3));
        EXPECT_FALSE(row_drawn(4));
        EXPECT_EQ(alt_label_font, 1);
      })
      .click(kRow1)  // Arterial
      .wait_ms(20)
      .click(kRow1)  // Lower Extremity
      .wait_ms(20)
      .then([this] {
        save_screen("studies_menu_lower_extremity");
        EXPECT_TRUE(row_drawn(4));
        EXPECT_FALSE(row_drawn(5));
      })
      .click(kRow1);  // Ankle-Brachial Index
  EXPECT_EQ(run_studies_menu(), 10);
  EXPECT_SCRIPT_DONE(s);
  // Leaving the menu puts the label font back to 0 and clears the background name, so the next
  // screen does not inherit either.
  EXPECT_EQ(alt_label_font, 0);
  EXPECT_EQ(current_background_name(), "");
  EXPECT_NE(std::find(debug.begin(), debug.end(), "studies menu - study 10 chosen"), debug.end());
  // Each level says when it has opened: what drives the menu from outside waits for it.
  const auto arterial = std::find(debug.begin(), debug.end(), "studies menu - Arterial opened");
  EXPECT_NE(arterial, debug.end());
  // The search starts at the Arterial line, so the test also fails if the two levels were reported
  // in the wrong order.
  EXPECT_NE(std::find(arterial, debug.end(), "studies menu - Lower Extremity opened"), debug.end());
}

// The path line above the rows: "Studies", then "Studies > Arterial" one level down.
TEST_F(StudiesMenuScreen, ThePathLineFollowsTheLevel) {
  write_menu(sample_menu());
  // Counts the black pixels in the band from y = 31 to 66, the full width of the screen. It ends
  // just above the first row at 68, so row labels do not add to the count.
  const auto path_ink = [this] {
    int dark = 0;
    for (int y = 31; y < 67; ++y)
      for (int x = 0; x < 640; ++x) dark += pixel(x, y) == host::rgb(0, 0, 0);
    return dark;
  };
  int root_ink = 0, level_ink = 0, back_ink = 0;
  q7test::InputScript s;
  s.wait_background("stud_bkgd")
      .wait_ms(20)
      .then([&] { root_ink = path_ink(); })
      .click(kRow1)  // Arterial
      .wait_ms(20)
      .then([&] {
        level_ink = path_ink();
        save_screen("studies_menu_path_line");
      })
      .click(kExit)
      .wait_ms(20)
      .then([&] { back_ink = path_ink(); })
      .click(kExit);
  // The first EXIT goes from Arterial back to the root and the second leaves the menu, which gives
  // -1.
  EXPECT_EQ(run_studies_menu(), -1);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_GT(root_ink, 20);
  // The longer path must add clearly more ink, while the return to the root must match to the
  // pixel, since any remains of the old text would raise the count.
  EXPECT_GT(level_ink, root_ink + 20);
  EXPECT_EQ(back_ink, root_ink) << "the longer path is erased on the way back";
}

TEST_F(StudiesMenuScreen, AStudyAtTheRootIsChosenWithOneTouch) {
  write_menu(small_menu());
  q7test::InputScript s;
  s.wait_background("stud_bkgd").click(kRow2);
  EXPECT_EQ(run_studies_menu(), 10);
  EXPECT_SCRIPT_DONE(s);
}

TEST_F(StudiesMenuScreen, EntriesAreChosenByTheirWholeNumberAndOnesWithoutAreLeftAlone) {
  // One entry has no digits, so its number is -1 and choosing it must change nothing. The other is
  // beyond 32767, so it comes back whole only if no 16-bit value is used on the way.
  write_menu(sub_menu("Studies", 2, 1) + "record = study\nlabel = \"No Number\"\nstudy = \"abc\"\n" +
             "record = study\nlabel = \"Large\"\nstudy = \"40000\"\n");
  q7test::InputScript s;
  s.wait_background("stud_bkgd")
      .click(kRow1)  // names no study file: the menu stays
      .wait_ms(20)
      .then([] { EXPECT_EQ(current_background_name(), "stud_bkgd"); })
      .key(host::kVkReturn)  // the same entry, now selected, by Enter
      .wait_ms(20)
      .click(kRow2);
  EXPECT_EQ(run_studies_menu(), 40000);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_NE(std::find(debug.begin(), debug.end(), "studies menu - the study number \"abc\" names no study file"),
            debug.end());
}

TEST_F(StudiesMenuScreen, TouchingRowFourOfAThreeEntryLevelDoesNothing) {
  write_menu(small_menu());
  q7test::InputScript s;
  s.wait_background("stud_bkgd")
      .press_point(320, 277)
      .hold_ms(100)
      .release()
      .wait_ms(20)
      .then([this] { EXPECT_FALSE(row_drawn(4)); })
      .click(kRow3)  // Venous, still the root's third entry
      .wait_ms(20)
      .click(kRow2);
  // Row 3 and then row 2 lead to Venous Outflow, 31. Had the touch on the empty row moved the
  // selection or opened something, the same clicks would end elsewhere.
  EXPECT_EQ(run_studies_menu(), 31);
  EXPECT_SCRIPT_DONE(s);
}

TEST_F(StudiesMenuScreen, ExitGoesBackALevelAndLeavesFromTheRoot) {
  write_menu(sample_menu());
  q7test::InputScript s;
  s.wait_background("stud_bkgd")
      .click(kRow3)  // Venous
      .wait_ms(20)
      .click(kExit)  // back to the root
      .wait_ms(20)
      .click(kRow2)  // Cerebrovascular
      .wait_ms(20)
      .click(kRow1);  // Carotid Doppler
  // Only a return to the root makes the next two clicks give 20, because row 2 there is
  // Cerebrovascular while row 2 inside Venous is a study.
  EXPECT_EQ(run_studies_menu(), 20);
  EXPECT_SCRIPT_DONE(s);

  q7test::InputScript leave;
  // A single EXIT is enough to leave, so a second run opens at the root and not at the level where
  // the first one ended.
  leave.wait_background("stud_bkgd").click(kExit);
  EXPECT_EQ(run_studies_menu(), -1);
  EXPECT_SCRIPT_DONE(leave);
}

TEST_F(StudiesMenuScreen, KeysChooseByNumberEnterAndLeaveByEscOrF10) {
  write_menu(sample_menu());
  struct Case {
    std::vector<int> keys;
    int result;
  };
  // A digit chooses the row with that number at once, and Enter takes the selected row, which is
  // the first when a level opens. Thus Enter, Enter, 4 goes through Arterial and Lower Extremity
  // to its fourth entry, study 14.
  const std::vector<Case> cases = {
      {{'3', '2'}, 31},                                               // Venous, Venous Outflow
      {{host::kVkReturn, host::kVkReturn, '4'}, 14},                  // Arterial, Lower Extremity, its fourth
      {{'1', host::kVkEscape, '2', host::kVkReturn}, 20},             // Esc goes back a level
      {{host::kVkEscape}, -1},
      {{'4', '5', host::kVkEscape}, -1},                              // no fourth or fifth entry at the root
  };
  for (const Case& c : cases) {
    q7test::InputScript s;
    s.wait_background("stud_bkgd");
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      // The pause lets the menu deal with one key, and open a level if need be, before the next
      // arrives. The first key needs none, as the script has just waited for the background.
      if (i > 0) s.wait_ms(10);
      s.key(c.keys[i]);
    }
    EXPECT_EQ(run_studies_menu(), c.result) << c.keys.size();
    EXPECT_SCRIPT_DONE(s);
  }
  // The row bound to F10 (the remote's exit key, hard key 17).
  q7test::InputScript f10;
  f10.wait_background("stud_bkgd").key(host::kVkF10);
  EXPECT_EQ(run_studies_menu(), -1);
  EXPECT_SCRIPT_DONE(f10);
}

TEST_F(StudiesMenuScreen, CorruptFileShowsWhatToDoAndReturnsAfterAnyEvent) {
  // Changes one byte of record 1 in the second copy, so the copies differ and the loader refuses
  // the file.
  write_menu(small_menu() + "copy_raw = 1 5 00\n");
  q7test::InputScript s;
  s.wait_background("stud_bkgd")
      .wait_ms(20)
      .then([this] {
        save_screen("studies_menu_corrupt");
        // Looks for the message by its black pixels in a strip eight lines high. The text itself
        // is not read, so this shows that something was written there, not what it says.
        int dark = 0;
        for (int y = 400; y < 408; ++y)
          for (int x = 0; x < 480; ++x) dark += pixel(x, y) == host::rgb(0, 0, 0);
        EXPECT_GT(dark, 100);  // "Configuration file was corrupted. ..."
        for (int row = 1; row <= 5; ++row) EXPECT_FALSE(row_drawn(row)) << row;
      })
      .key(host::kVkReturn);
  // The screen waits for an event so that the message can be read, then returns -1, the same
  // result as leaving with EXIT.
  EXPECT_EQ(run_studies_menu(), -1);
  EXPECT_SCRIPT_DONE(s);
}

}  // namespace
