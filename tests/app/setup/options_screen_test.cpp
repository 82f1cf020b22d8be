// The options screen: the option bits, the hidden gesture, and accept running the
// menu builder (its stand-in) with the one argument it is owed.
#include "app/setup/options_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/window.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "tests/app/setup/setup_fixture.h"
#include "tests/support/message_lines.h"
#include "tests/support/script.h"

namespace {

using OptionsScreenTest = q7test::SetupScreenTest;

// Clears the whole field first so no tail of a longer name remains, then copies at most the
// field's size. A name that fills the field therefore has no terminating zero.
void set_name(const char* name) {
  std::memset(setup->facility_name, 0, sizeof setup->facility_name);
  std::memcpy(setup->facility_name, name, std::min(std::strlen(name), sizeof setup->facility_name));
}

// In these rows the first number is 1, plus 1 for dual, 2 for toe waveform and 4 for toe pressure:
// dual with toe pressure gives 1 + 1 + 4 = 6. The low two bits pick the chart limits: 1 and 2 each
// have their own six, while 0 and 3 both give zeros.
TEST(OptionText, FollowsTheChartAndTheOptionBits) {
  char name[30] = "NAME";
  const struct {
    std::uint8_t options;
    const char* text;
  } cases[] = {
      {0x00, "1 0 0 0 0 0 0 0 0 0 \"NAME\""},
      {kOptionDual | kOptionToePressure | 1, "6 1.25 0.97 0.96 0.75 0.74 0.50 0 0 0 \"NAME\""},
      {kOptionToeWaveform | 2, "3 1.30 0.90 0.89 0.70 0.69 0.40 0 0 0 \"NAME\""},
      {kOptionDual | kOptionToePressure | kOptionToeWaveform | 3, "8 0 0 0 0 0 0 0 0 0 \"NAME\""},
      {kOptionDual, "2 0 0 0 0 0 0 0 0 0 \"NAME\""},
  };
  // The cast makes a failure print the options as a number; the byte type would print as a
  // character.
  for (const auto& c : cases) EXPECT_EQ(daxomnu_option_text(c.options, name), c.text) << int(c.options);
}

// All 30 bytes are letters with no zero after them, so the reader must stop by size. One byte too
// many would show before the closing quote.
TEST(OptionText, AFullUnterminatedNameIsReadToItsLastByte) {
  char name[30];
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(daxomnu_option_text(0, name), "1 0 0 0 0 0 0 0 0 0 \"" + std::string(30, 'x') + "\"");
}

// Only the low two bits move: 0x1E is 0x1C with chart 2, and the next step gives 0x1C, off. The
// unused value 3 counts as off, so 0x03 goes to 0x01.
TEST(OptionText, AbiChartCyclesOffOneTwoOffAndKeepsTheOtherBits) {
  const struct {
    std::uint8_t before, after;
  } cases[] = {{0x00, 0x01}, {0x01, 0x02}, {0x02, 0x00}, {0x03, 0x01}, {0x1C, 0x1D}, {0x1E, 0x1C}};
  for (const auto& c : cases) EXPECT_EQ(next_abi_chart(c.before), c.after) << int(c.before);
  // A double quote would end the quoted name early in the option text; apostrophes and repeated
  // spaces do no harm there.
  EXPECT_FALSE(facility_name_acceptable("The \"Best\" Lab"));
  EXPECT_TRUE(facility_name_acceptable("St. Mary's  Vein Lab"));
}

// The first script taps the pane three times in all, but the dual button comes between the second
// and third, so the count starts again and cancel returns 0. Three taps with nothing between them
// return 1.
TEST_F(OptionsScreenTest, TheHiddenPaneOpensTheMenuOnlyOnThreeTapsInARow) {
  {
    q7test::InputScript s;
    s.wait_table(options_buttons)
        .click(kOptUnlock)
        .click(kOptUnlock)
        .click(kOptDual)
        .wait_table(options_buttons)
        .click(kOptUnlock)
        .click(kOptCancel);
    EXPECT_EQ(options_screen(), 0);
    EXPECT_SCRIPT_DONE(s);
  }
  q7test::InputScript s;
  s.wait_table(options_buttons).click(kOptUnlock).click(kOptUnlock).click(kOptUnlock);
  EXPECT_EQ(options_screen(), 1);
  EXPECT_SCRIPT_DONE(s);
}

TEST_F(OptionsScreenTest, CancelKeepsTheOptionsByteAndTheFile) {
  setup->options = kOptionToePressure | 2;
  // Gives the file a known content to compare with after the cancel.
  ASSERT_EQ(save_setup(), 0);
  const auto before = setup_bytes();
  q7test::InputScript s;
  s.wait_table(options_buttons);
  // Every option button is pressed once, so each setting on the screen differs from the record
  // before cancel; the chart, for one, goes from 2 to off.
  for (int code : {kOptDual, kOptToePressure, kOptToeWaveform, kOptAbi}) s.click(code).wait_table(options_buttons);
  s.click(kOptCancel);
  EXPECT_EQ(options_screen(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(setup->options, kOptionToePressure | 2);
  EXPECT_EQ(setup_bytes(), before);
  EXPECT_TRUE(boxes().empty());
}

// The ABI indicator shows the state the next accept would send, each press.
TEST_F(OptionsScreenTest, AbiIndicatorFollowsTheCycle) {
  setup->options = 3;  // treated as off
  std::vector<std::uint32_t> seen;
  q7test::InputScript s;
  s.wait_table(options_buttons);
  for (int i = 0; i < 4; ++i) {
    // Runs at its place in the script, between presses, so the pixels are those of the state just
    // drawn. It captures by reference, and the readings are declared before the script so that
    // they outlive it.
    s.then([&] {
      // An order-sensitive sum over the indicator's 103 by 31 pixels: moved pixels change it as
      // well as recoloured ones.
      std::uint32_t sum = 0;
      for (int y = 270; y <= 300; ++y)
        for (int x = 445; x <= 547; ++x) sum = sum * 31 + pixel(x, y);
      seen.push_back(sum);
    });
    // Four readings need three presses; the last reading is taken after the cycle has closed.
    if (i < 3) s.click(kOptAbi).wait_table(options_buttons);
  }
  s.click(kOptCancel);
  EXPECT_EQ(options_screen(), 0);
  EXPECT_SCRIPT_DONE(s);
  // Stops the test here if a reading is missing, since the lines below index all four.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_NE(seen[0], seen[1]);  // off -> chart 1
  EXPECT_NE(seen[1], seen[2]);  // chart 1 -> chart 2
  EXPECT_NE(seen[0], seen[2]);
  EXPECT_EQ(seen[3], seen[0]);  // back to off
}

// The name is edited in the record itself: cancel drops the options but not the
// name, which goes to the file with the next save.
TEST_F(OptionsScreenTest, ANameTypedBeforeCancelStaysInTheRecordInMemory) {
  set_name("");
  ASSERT_EQ(save_setup(), 0);
  const auto before = setup_bytes();
  q7test::InputScript s;
  s.wait_table(options_buttons)
      .click(kOptDual)
      .wait_table(options_buttons)
      .click(kOptFacility)
      .wait_background("set_bkgd")
      .type("Vein Lab")
      .click(0)
      .wait_table(options_buttons)
      .click(kOptCancel);
  EXPECT_EQ(options_screen(), 0);
  EXPECT_SCRIPT_DONE(s);
  // The length is bounded because a full field has no terminating zero.
  EXPECT_EQ(std::string(setup->facility_name, strnlen(setup->facility_name, 30)), "Vein Lab");
  EXPECT_EQ(setup->options, 0);
  EXPECT_EQ(setup_bytes(), before);
}

TEST_F(OptionsScreenTest, AcceptSavesAndSendsTheNameWholeInOneArgument) {
  install_daxomnu();
  // The double space would be lost if the argument were split at blanks and joined again.
  set_name("St. Mary's  Vein Lab");
  setup->options = 0;
  q7test::InputScript s;
  s.wait_table(options_buttons)
      .click(kOptDual)
      .wait_table(options_buttons)
      .click(kOptToePressure)
      .wait_table(options_buttons)
      .click(kOptAbi)
      .wait_table(options_buttons)
      .click(kOptAccept);
  EXPECT_EQ(options_screen(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(boxes().empty());
  const auto log = log_lines("c/programs/vconfig/daxomnu.log");
  ASSERT_EQ(log.size(), 1u);
  // An argc of 2 is the program name plus one argument, so the spaces in the option text and in
  // the name split nothing.
  EXPECT_EQ(log[0],
            "argc=2 argv0=DAXOMNU argv1=6 1.25 0.97 0.96 0.75 0.74 0.50 0 0 0 \"St. Mary's  Vein Lab\" grammar=ok");
  const auto saved = setup_bytes();
  // Read from the bytes of the file, not from the record, so it shows that accept saved the new
  // options.
  EXPECT_EQ(saved[offsetof(HardwareSetup, options)], kOptionDual | kOptionToePressure | 1);
}

TEST_F(OptionsScreenTest, ADoubleQuoteInTheNameIsRefusedBeforeAnythingIsSaved) {
  // The builder is installed so that the missing log at the end means it was not run, not that it
  // could not be found.
  install_daxomnu();
  set_name("The \"Best\" Lab");
  ASSERT_EQ(save_setup(), 0);
  const auto before = setup_bytes();
  q7test::InputScript s;
  s.wait_table(options_buttons)
      .click(kOptDual)
      .wait_table(options_buttons)
      .click(kOptAccept)
      .answer_message(kIdOk)
      .wait_table(options_buttons)
      .click(kOptCancel);
  EXPECT_EQ(options_screen(), 0);
  EXPECT_SCRIPT_DONE(s);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_TRUE(boxes()[0].starts_with("Facility Name: ")) << boxes()[0];
  // 15 is the length of "Facility Name: ", so only the message body is checked for its line
  // breaks.
  EXPECT_TRUE(q7test::breaks_at_words(boxes()[0].substr(15)));
  EXPECT_EQ(setup_bytes(), before);
  EXPECT_FALSE(root.exists("c/programs/vconfig/daxomnu.log"));
}

// The builder is not installed here. The script waits for the options table again after the
// message, which shows that a failed run does not close the screen.
TEST_F(OptionsScreenTest, AMissingMenuBuilderIsNamedAndTheScreenStays) {
  q7test::InputScript s;
  s.wait_table(options_buttons)
      .click(kOptAccept)
      .answer_message(kIdOk)
      .wait_table(options_buttons)
      .click(kOptCancel);
  EXPECT_EQ(options_screen(), 0);
  EXPECT_SCRIPT_DONE(s);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0], "Error running DaxoMNU: DaxoMNU.EXE not found");
}

// The codes lie on both sides of the change in wording: 3 and 127 give the fatal message, 130 the
// runtime one.
TEST_F(OptionsScreenTest, ExitCodesGiveTheFatalOrRuntimeMessage) {
  install_daxomnu();
  const struct {
    int code;
    const char* box;
  } cases[] = {{3, "DaxoMNU Fatal Error: \r\rError #3"},
               {127, "DaxoMNU Fatal Error: \r\rError #127"},
               {130, "DaxoMNU Runtime Error: \r\rError #130"}};
  for (const auto& c : cases) {
    // Drops the previous case's box, so the single box checked below belongs to this exit code.
    debug.clear();
    root.write("c/programs/vconfig/daxomnu.exit", std::to_string(c.code));
    q7test::InputScript s;
    // Retry brings the options table back, and the single box shows that the builder is not run
    // again until accept is pressed.
    s.wait_table(options_buttons)
        .click(kOptAccept)
        .answer_message(kIdRetry)
        .wait_table(options_buttons)
        .click(kOptCancel);
    EXPECT_EQ(options_screen(), 0);
    EXPECT_SCRIPT_DONE(s);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], c.box);
  }
}

}  // namespace
