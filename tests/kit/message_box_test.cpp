/*
 * Checks how message text is split into the box's lines, and how the message, confirm and keyboard
 * panels answer input. The text tests call the splitting functions directly and need no screen.
 * The panel tests queue a script first, because a panel call returns only once its input has
 * arrived; the script's steps are then used up in order, across several calls if need be. Results
 * are read from return values, the caller's text buffer, the Caps Lock flag and single pixels.
 */
#include "kit/message_box.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/window.h"
#include "kit/buttons.h"
#include "kit/display.h"
#include "kit/dos_memory.h"
#include "kit/dos_services.h"
#include "platform/debug.h"
#include "kit/input.h"
#include "tests/support/message_lines.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"

namespace {

// Each row holds 40 characters and a terminating zero. The returned count says how many of the
// five rows were filled, so rows past it are never read.
std::vector<std::string> lines_of(std::string_view text) {
  char lines[5][41];
  const int n = split_message_lines(text, lines);
  return std::vector<std::string>(lines, lines + n);
}

TEST(MessageLines, CarriageReturnsBreakLinesAndEmptyLinesAreSkipped) {
  EXPECT_EQ(lines_of("A\rB\r\rC"), (std::vector<std::string> {"A", "B", "C"}));
}

TEST(MessageLines, LongTextWrapsAtFortyCharacters) {
  const std::string text(100, 'x');
  const auto lines = lines_of(text);
  // Stops the test here on a wrong count, since the lines below index three elements.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 40u);
  EXPECT_EQ(lines[1].size(), 40u);
  EXPECT_EQ(lines[2].size(), 20u);
}

TEST(MessageLines, ControlAndHighBytesAreDroppedAndAtMostFiveLinesShown) {
  // The literal is split before "c" because a hex escape takes every hex digit after it, and \xA9c
  // would be one oversized escape.
  EXPECT_EQ(lines_of("a\tb\xC3\xA9" "c"), std::vector<std::string> {"abc"});
  EXPECT_EQ(lines_of("1\r2\r3\r4\r5\r6\r7").size(), 5u);
  // The explicit length of 5 carries the zero byte into the view; the text ends there and "cd" is
  // not shown.
  EXPECT_EQ(lines_of(std::string_view("ab\0cd", 5)), std::vector<std::string> {"ab"});
}

// The check the program's own messages are held to: a line the box ends because
// it is full must end between words.
TEST(MessageLines, WordsAreCutOnlyWhereTheBoxIsFullInTheMiddleOfOne) {
  struct Case {
    const char* text;
    bool whole_words;
  };
  const Case cases[] = {
      {"The setup menus are not available in this version.", false},  // "thi" / "s version."
      {"Patient information is not available yet.", false},            // a lone "."
      {"The setup menus are not available\rin this version.", true},
      {"Patient information\ris not available yet.", true},
      {"Forty characters then a space follows it here", true},  // the 41st is a blank
      {"A\rB\r\rC", true},
      {"1\r2\r3\r4\r5\r6", false},  // the sixth line is never shown
  };
  for (const Case& c : cases) EXPECT_EQ(static_cast<bool>(q7test::breaks_at_words(c.text)), c.whole_words) << c.text;
}

// Texts made up at run time are broken where the program's own are: between
// words, each line within the box's 40 characters, nothing lost or added.
TEST(MessageLines, RunTimeTextsBreakAtWords) {
  struct Case {
    std::string text, broken;
  };
  // In the first case "1.PDF not archived in C:\ARCHIVE\: No" is 37 characters; a blank and
  // "space" would make 43, so the break falls after "No".
  const Case cases[] = {
      {"1.PDF not archived in C:\\ARCHIVE\\: No space left on device.",
       "1.PDF not archived in C:\\ARCHIVE\\: No\rspace left on device."},
      {"Short enough.", "Short enough."},
      {"Forty characters then a space follows it here", "Forty characters then a space follows it\rhere"},
      {"Kept\rline ends stay where they are, and a long line after them is broken too.",
       "Kept\rline ends stay where they are, and a\rlong line after them is broken too."},
      {std::string(45, 'x') + " tail", std::string(45, 'x') + " tail"},  // no blank to break at
      {"12.PDF not archived in D:\\A\\VERY\\LONG\\FOLDER\\NAME\\: Input/output error.",
       "12.PDF not archived in\rD:\\A\\VERY\\LONG\\FOLDER\\NAME\\:\rInput/output error."},
  };
  for (const Case& c : cases) {
    const std::string broken = message_at_words(c.text);
    EXPECT_EQ(broken, c.broken) << c.text;
    // A break takes the place of a blank, so the length stays the same.
    EXPECT_EQ(broken.size(), c.text.size()) << c.text;
    // A word of more than 40 characters has to be cut by the box, so the whole-word check cannot
    // hold for it.
    if (c.text.find(std::string(41, 'x')) == std::string::npos) {
      EXPECT_TRUE(q7test::breaks_at_words(broken)) << broken;
    }
  }
}

using Panels = q7test::ScreenTest;

TEST_F(Panels, MessageBoxReturnsTheButtonPressed) {
  q7test::InputScript script;
  script.answer_message(kIdCancel).answer_message(kIdOk);
  EXPECT_EQ(message_box("Delete this patient?", "Patients", kMbOkCancel), kIdCancel);
  EXPECT_EQ(message_box("Delete this patient?", "Patients", kMbOkCancel), kIdOk);
  // The panel stays drawn: white body, dark red bands, black text.
  EXPECT_EQ(pixel(320, 300), host::rgb(255, 255, 255));
  EXPECT_EQ(pixel(320, 112), host::rgb(128, 0, 0));
  EXPECT_EQ(pixel(320, 385), host::rgb(128, 0, 0));
  int dark = 0;
  // Counts black pixels in the left half of the text row; a minimum count does not tie the test to
  // exact letter shapes.
  for (int x = 0; x < 320; ++x)
    for (int y = 169; y < 186; ++y)
      if (pixel(x, y) == host::rgb(0, 0, 0)) ++dark;
  EXPECT_GT(dark, 50);  // the text line
  save_screen("message_box");
}

// Space and Esc give codes other than kIdOk even with a single button, so a caller cannot take
// kIdOk as the only answer.
TEST_F(Panels, OkOnlyBoxAnswersSpaceWithRetryAndEscWithCancel) {
  q7test::InputScript script;
  script.key(host::kVkSpace);
  EXPECT_EQ(message_box("Printer not ready", nullptr, kMbOk), kIdRetry);
  q7test::InputScript esc;
  esc.key(host::kVkEscape);
  EXPECT_EQ(message_box("Printer not ready", nullptr, kMbOk), kIdCancel);
}

// No script is queued: the box must return by itself, and it reports kIdOk though nothing was
// pressed.
TEST_F(Panels, NoButtonBoxReturnsAtOnceAndStaysDrawn) {
  EXPECT_EQ(message_box("Please wait", "Backup", kMbNoButtons), kIdOk);
  EXPECT_EQ(pixel(320, 200), host::rgb(255, 255, 255));
}

TEST_F(Panels, ConfirmPanelAnswersByKeyAndByTouch) {
  q7test::InputScript script;
  // One answer for each call below: Esc gives 0, Y gives 1, button 101 gives 0 and button 100
  // gives 1.
  script.key(host::kVkEscape).key('Y').click(101).click(100);
  EXPECT_EQ(confirm_yes_no(), 0);
  EXPECT_EQ(confirm_yes_no(), 1);
  EXPECT_EQ(confirm_yes_no(), 0);
  EXPECT_EQ(confirm_yes_no(), 1);
  EXPECT_EQ(pixel(210, 200), host::rgb(77, 77, 77));
  save_screen("confirm_yes_no");
}

TEST_F(Panels, KeyboardAcceptReplacesTheTextAndForcesCapsLock) {
  // Cleared first, so that the flag found set at the end can only come from the keyboard panel.
  bios_kbd_flags = 0;
  char text[11] = "OLD";
  q7test::InputScript script;
  // Each 1050 erases one character, so three of them remove "OLD" before Q, 7 and a are entered; 0
  // accepts.
  script.wait_background("set_bkgd").click(1050).click(1050).click(1050).click(81 /* Q */).type("7a").click(0);
  keyboard_entry_plain("Patient name", text, 10, 0);
  EXPECT_SCRIPT_DONE(script);
  EXPECT_STREQ(text, "Q7a");  // the on-screen key arrives in capitals, typed text as typed
  EXPECT_EQ(bios_kbd_flags & kCapsLockFlag, kCapsLockFlag);
  save_screen("keyboard_plain");
}

TEST_F(Panels, KeyboardExitLeavesTheTextAndFlagBit7LeavesCapsLock) {
  bios_kbd_flags = 0;
  char text[11] = "KEEP";
  q7test::InputScript script;
  // 1070 empties the field and 1 leaves without accepting, so neither the clearing nor "new"
  // reaches the caller's text.
  script.wait_background("set_bkgd").click(1070).type("new").click(1);
  keyboard_entry_plain("Patient name", text, 10, 0x80);
  EXPECT_STREQ(text, "KEEP");
  EXPECT_EQ(bios_kbd_flags & kCapsLockFlag, 0);
}

TEST_F(Panels, KeyboardAcceptWithAnEmptyFieldEmptiesTheText) {
  char text[11] = "GONE";
  q7test::InputScript script;
  script.wait_background("set_bkgd").click(1070).click(0);
  keyboard_entry_plain("Patient name", text, 10, 0);
  EXPECT_STREQ(text, "");
}

TEST_F(Panels, KeyboardIgnoresCharactersBeyondItsMaximum) {
  // Four characters and the terminating zero fill this buffer exactly; a fifth accepted character
  // would overrun it.
  char text[5] = "";
  q7test::InputScript script;
  script.wait_background("set_bkgd").type("12345").click(0);
  keyboard_entry_plain("PIN", text, 4, 0);
  EXPECT_STREQ(text, "1234");
}

TEST_F(Panels, KeyboardRefusesABadMaximumOrPromptWithoutShowingAnything) {
  char text[50] = "same";
  // 41 is refused although this buffer could hold it. With no script queued, both calls must
  // return without waiting.
  keyboard_entry_plain("Prompt", text, 41, 0);
  keyboard_entry_plain("", text, 10, 0);
  EXPECT_STREQ(text, "same");
  EXPECT_EQ(current_background_name(), "");
}

TEST_F(Panels, BoldNumericKeyboardHidesLettersButTakesTypedCharacters) {
  char text[9] = "";
  q7test::InputScript script;
  script.wait_background("set_bkgd")
      .then([] {
        // Letter rows are off, digits on.
        ButtonDef* t = current_button_table();
        // These indexes are positions in the keyboard's button table, so reordering its rows
        // changes which keys are checked.
        EXPECT_EQ(t[16].state, kButtonOff);
        EXPECT_EQ(t[45].state, kButtonOff);
        EXPECT_EQ(t[6].state, kButtonOn);
      })
      .click(49 /* 1 */)
      .type("b")
      .click(0);
  keyboard_entry_bold("Height", text, 8, 0, 1);
  EXPECT_STREQ(text, "1b");
  save_screen("keyboard_bold_numeric");
}

TEST_F(Panels, ShowMessageTextShowsTheSharedBuffer) {
  std::snprintf(message_text, sizeof message_text, "iproc error: File error.");
  std::vector<std::string> shown;
  // The sink holds a reference to the local vector, so it has to be removed before the test ends.
  host::set_debug_sink([&](std::string_view m) { shown.emplace_back(m); });
  q7test::InputScript script;
  script.answer_message(kIdOk);
  show_message_text();
  host::set_debug_sink({});
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "message_box - : iproc error: File error.");
}

}  // namespace
