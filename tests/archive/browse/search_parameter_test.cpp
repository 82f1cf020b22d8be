// "Enter Search Parameter" on the headless instrument: the wrap taken off and
// put back, overwrite from the start, the line cut to its size, and CANCEL,
// Esc and Page Down keeping the old pattern. On-screen letters type in lower
// case unless CAPS is on.
#include "archive/browse/search_parameter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/window.h"
#include "kit/fixed_text.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"

namespace {

using q7test::InputScript;

// Both texts are whole fields, ends included. The editor takes one character off each end and puts
// '*' back on both, which is why SMITH^JOHN without a wrap comes back as *MITH^JOH*.
struct Case {
  const char* what;
  const char* stored;
  const char* label;
  // Counts label and text together, and the line is cut to size - 2. With size 10 and the six
  // characters of "NAME: ", 10 - 2 - 6 = 2 are left for the text, so *ABCDE* comes back as *AB*.
  int size;
  std::function<void(InputScript&)> keys;
  // 0 when the entry ends with OK, 1 when it ends with CANCEL, Esc or Page Down; on 1 the field
  // must still hold the stored text.
  int result;
  const char* after;
};

class SearchParameter : public q7test::ScreenTest {};

TEST_F(SearchParameter, EditsTheTextInsideTheWrap) {
  const Case cases[] = {
      {"OK keeps the text", "*SMITH*", "NAME: ", 35, [](InputScript& s) { s.click(kEntryOk); }, 0, "*SMITH*"},
      {"typing goes after the text", "*AB*", "NAME: ", 35, [](InputScript& s) { s.click('C').click(kEntryOk); },
       0, "*ABc*"},
      {"CAPS types capitals", "*AB*", "NAME: ", 35,
       [](InputScript& s) { s.click(kEntryCaps).click('C').click(kEntryCaps).click('D').click(kEntryOk); }, 0,
       "*ABCd*"},
      {"overwrite from the start", "*SMITH*", "NAME: ", 35,
       [](InputScript& s) { s.key(host::kVkHome).click('J').click(kEntryOk); }, 0, "*jMITH*"},
      {"insert from the start", "*SMITH*", "NAME: ", 35,
       [](InputScript& s) { s.click(kEntryInsert).key(host::kVkHome).click('J').click(kEntryOk); }, 0,
       "*jSMITH*"},
      {"BACK at the start does nothing", "*AB*", "ID: ", 33,
       [](InputScript& s) { s.key(host::kVkHome).click(kEntryBackspace).click(kEntryOk); }, 0, "*AB*"},
      {"BACK at the end takes the last", "*AB*", "ID: ", 33,
       [](InputScript& s) { s.click(kEntryBackspace).click(kEntryOk); }, 0, "*A*"},
      {"the label is never edited", "*AB*", "ID: ", 33,
       [](InputScript& s) { s.click(kEntryLeft).click(kEntryLeft).click(kEntryLeft).click('X').click(kEntryOk); },
       0, "*xB*"},
      {"DELETE under the cursor", "*SMITH*", "NAME: ", 35,
       [](InputScript& s) { s.key(host::kVkHome).click(kEntryDelete).click(kEntryOk); }, 0, "*MITH*"},
      {"CLEAR", "*SMITH*", "DATE: ", 35, [](InputScript& s) { s.click(kEntryClear).click('5').click(kEntryOk); },
       0, "*5*"},
      {"END after HOME", "*AB*", "NAME: ", 35,
       [](InputScript& s) { s.key(host::kVkHome).key(host::kVkEnd).click('?').click(kEntryOk); }, 0, "*AB?*"},
      {"the line is cut to size - 2", "*ABCDE*", "NAME: ", 10, [](InputScript& s) { s.click(kEntryOk); }, 0,
       "*AB*"},
      {"a full line types over its last cell", "*ABCDE*", "NAME: ", 10,
       [](InputScript& s) { s.click('Z').click(kEntryOk); }, 0, "*Az*"},
      {"a full line takes no insert", "*ABCDE*", "NAME: ", 10,
       [](InputScript& s) { s.click(kEntryInsert).key(host::kVkHome).click('Z').click(kEntryOk); }, 0, "*AB*"},
      {"an unwrapped pattern loses its ends", "SMITH^JOHN", "NAME: ", 35,
       [](InputScript& s) { s.click(kEntryOk); }, 0, "*MITH^JOH*"},
      {"an empty pattern", "", "NAME: ", 35, [](InputScript& s) { s.click(kEntryOk); }, 0, "**"},
      {"a one-character field is empty", "*", "NAME: ", 35, [](InputScript& s) { s.type("ab").click(kEntryOk); },
       0, "*ab*"},
      {"CANCEL keeps the pattern", "*SMITH*", "NAME: ", 35,
       [](InputScript& s) { s.click(kEntryClear).click('X').click(kEntryCancel); }, 1, "*SMITH*"},
      {"Esc keeps the pattern", "*SMITH*", "NAME: ", 35,
       [](InputScript& s) { s.click('X').key(host::kVkEscape); }, 1, "*SMITH*"},
      {"Page Down keeps the pattern", "*SMITH*", "NAME: ", 35,
       [](InputScript& s) { s.click('X').key(host::kVkNext); }, 1, "*SMITH*"},
  };
  for (const Case& c : cases) {
    // Thirty bytes just hold the longest line possible here: size 35 less 2 less a six-character
    // label leaves 27, and two '*' and the terminator make 30. The "ID: " cases use 33 to arrive
    // at the same 27.
    char field[30] = {};
    std::snprintf(field, sizeof field, "%s", c.stored);
    InputScript s;
    // The whole script is queued before the call, since the call returns only when the entry is
    // over; a new case must therefore end its keys with OK, CANCEL, Esc or Page Down. The wait
    // comes first so that the clicks find the entry's buttons.
    s.wait_table(search_entry_buttons);
    c.keys(s);
    EXPECT_EQ(edit_search_parameter(field, c.label, c.size), c.result) << c.what;
    // Fails when input is left over, for example when the editor returned before the last click.
    EXPECT_SCRIPT_DONE(s);
    EXPECT_STREQ(field, c.after) << c.what;
  }
}

TEST_F(SearchParameter, HomeAndEndAreKeysOnly) {
  // The table carries no count; a row with left at -1 ends it. HOME and END keep their rows but
  // must be off.
  for (const ButtonDef* row = search_entry_buttons; row->left != -1; ++row) {
    if (row->code == kEntryHome || row->code == kEntryEnd) {
      EXPECT_EQ(row->state, kButtonOff) << row->code;
    } else {
      EXPECT_NE(row->state, kButtonOff) << row->code;
    }
  }
}

}  // namespace
