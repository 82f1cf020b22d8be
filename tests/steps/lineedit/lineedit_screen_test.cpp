// The notes editor on the headless instrument: values typed and saved per line,
// what is read back on re-entry, leaving at either end, a group with nothing to
// edit, the import fill, and a record whose width and length would overrun a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/import/import_control.h"
#include "exchange/import/import_record.h"
#include "platform/window.h"
#include "shell/kit/dos_memory.h"
#include "steps/lineedit/lineedit.h"
#include "tests/steps/doppler/doppler_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::InputScript;

LineEditStepRecord note(const char* label, int length, const char* def = "", int role = 0, int import = 0) {
  LineEditStepRecord r {};
  r.type = kTestLineEdit;
  r.mark = 1;
  std::memcpy(r.side, "      ", 6);
  set_text(r.site, "Notes");
  r.x = 300;  // the value from column 11
  set_text(r.label, label);
  r.max_length = static_cast<std::int8_t>(length);
  set_text(r.default_value, def);
  r.paragraph = static_cast<std::uint8_t>(role);
  r.import = static_cast<std::uint8_t>(import);
  return r;
}

class LineEditTest : public q7test::DopplerTest {
 protected:
  void SetUp() override {
    DopplerTest::SetUp();
    ASSERT_EQ(find_program(kLineEditPath), &run_lineedit_program);
    set_text(hardware_setup.data_entry, "1");
  }
  void write_notes(const std::vector<LineEditStepRecord>& records) {
    q7test::StudyBuilder b;
    for (const auto& r : records) b.add(r);
    write_study(b);
  }
  int run_notes(int count, int current = 1) {
    return run_study_step(kTestLineEdit, 1, static_cast<std::int16_t>(count), static_cast<std::int16_t>(current));
  }
  static int step_word() { return static_cast<std::int16_t>(peek_comm_word(0, 0x4F0)); }
  // A line's saved value and state.
  std::pair<std::string, int> saved_line(int step) const {
    const TestCapture c = saved(step);
    const char* v = reinterpret_cast<const char*>(c.result);
    return {std::string(v, strnlen(v, 130)), c.sample_count};
  }
};

TEST_F(LineEditTest, ExitAfterTwoEditsWritesBothFilesAndTheyAreReadBack) {
  write_notes({note("History:", 20, "none"), note("Findings:", 20)});
  InputScript s;
  s.wait_table(notes_small_buttons)
      .key(host::kVkBack)
      .key(host::kVkBack)
      .type("ne")
      .key(host::kVkDown)
      .type("normal flow")
      .click(kNavExit);
  EXPECT_EQ(run_notes(2), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(saved_line(1), (std::pair<std::string, int> {"none", 8}));
  EXPECT_EQ(saved_line(2), (std::pair<std::string, int> {"normal flow", 8}));
  EXPECT_EQ(step_word(), 2) << "the cursor's line";

  // Emptied on the next visit, the line stays empty: the saved value wins over the default.
  InputScript again;
  again.wait_table(notes_small_buttons);
  for (int i = 0; i < 4; ++i) again.key(host::kVkBack);
  again.click(kNavExit);
  EXPECT_EQ(run_notes(2), kNavExit);
  EXPECT_SCRIPT_DONE(again);
  EXPECT_EQ(saved_line(1).first, "");
  InputScript third;
  third.wait_table(notes_small_buttons).click(kNavExit);
  EXPECT_EQ(run_notes(2), kNavExit);
  EXPECT_SCRIPT_DONE(third);
  EXPECT_EQ(saved_line(1).first, "");
  EXPECT_EQ(saved_line(2).first, "normal flow");
}

TEST_F(LineEditTest, LeavingAtEitherEndGivesItsCodeAndStepWord) {
  struct Case {
    int key;
    int code;
    int word;
  };
  const Case cases[] = {{host::kVkUp, kNavBack, 0}, {host::kVkDown, kNavPastLast, 3}, {host::kVkLeft, 15, 1},
                        {host::kVkRight, 16, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    write_notes({note("A:", 10), note("B:", 10)});
    InputScript s;
    s.wait_table(notes_small_buttons);
    // Left leaves from the first line's first column, the others from the last line.
    if (c.key == host::kVkLeft) {
      s.key(host::kVkHome);
    } else if (c.key != host::kVkUp) {
      s.key(host::kVkDown);
    }
    s.key(c.key);
    EXPECT_EQ(run_notes(2, c.key == host::kVkUp ? 1 : 1), c.code);
    EXPECT_SCRIPT_DONE(s);
    EXPECT_EQ(step_word(), c.word);
  }
}

TEST_F(LineEditTest, AGroupWithNothingToEditLeavesAtOnce) {
  write_notes({note("A:", 0, "fixed"), note("B:", 0)});
  InputScript s;  // no screen
  EXPECT_EQ(run_notes(2), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(step_word(), 3);
}

TEST_F(LineEditTest, AWidthAndLengthPastTheLineAreClamped) {
  auto wide = note("Label:", 100, "");
  wide.x = 3000;
  std::memset(wide.default_value, 'd', sizeof wide.default_value);  // no NUL
  write_notes({wide});
  InputScript s;
  s.wait_table(notes_small_buttons).key(host::kVkBack).type("xyz").click(kNavExit);
  EXPECT_EQ(run_notes(1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(saved_line(1).first, "x") << "one column is left after 81 of label";
}

// import.dat of these record texts, each record whole and ended by 0.
q7test::Bytes import_dat(const std::vector<std::string>& texts) {
  q7test::Bytes out;
  for (const std::string& t : texts) {
    q7test::Bytes record(kImportRecordSize, 0);
    std::memcpy(record.data(), t.data(), std::min(t.size(), kImportRecordSize - 1));
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

TEST_F(LineEditTest, FillModesTakeTheImportedText) {
  set_text(hardware_setup.import_control, "C:\\PROGRAMS\\DICOMMWL");
  set_text(hardware_setup.import_path, "C:\\IMPORT\\");
  root.mkdir("c/import");
  const std::string long_text = std::string(80, 'a') + "bc";
  root.write("c/import/import.dat", import_dat({"SMITH, JOHN", "4711", "19600102", "normal", long_text}));
  ASSERT_EQ(import_control(-4, nullptr), 0);
  struct Case {
    int mode;
    int record;
    const char* def;
    std::string want;
  };
  const Case cases[] = {
      {0, 4, "!", "normal!"},
      {1, 4, "Left:", "Left: normal"},
      {2, 4, "Left:", "normal"},
      {3, 5, "x", long_text.substr(0, 60)},  // the paragraph's first line of 60
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto first = note("Text:", 60, c.def, 1, c.record | (c.mode << 6));
    auto second = note("", 60, "", 3);
    write_notes({first, second});
    InputScript s;
    s.wait_table(notes_small_buttons).click(kNavExit);
    EXPECT_EQ(run_notes(2), kNavExit);
    EXPECT_SCRIPT_DONE(s);
    EXPECT_EQ(saved_line(1).first, c.want);
    if (c.mode == 3) {
      EXPECT_EQ(saved_line(2).first, long_text.substr(60)) << "the rest, read on with -11";
    }
    std::filesystem::remove(root.file(file_of_step(1)));
    std::filesystem::remove(root.file(file_of_step(2)));
  }
  import_control(-7, nullptr);
}

}  // namespace
