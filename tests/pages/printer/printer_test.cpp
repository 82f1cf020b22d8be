// Printer selection, the print settings and where the page lands on the sheet.
#include <gtest/gtest.h>

#include <climits>

#include "pages/printer/printer.h"
#include "kit/message_box.h"
#include "tests/pages/printer/printer_fixture.h"
#include "tests/support/script.h"

namespace {

using printtest::PrinterTest;

// The tests compare the whole text, including the carriage returns that break it into lines.
constexpr const char* kNoDefault =
    "Error: Unable to get default printer.\rPress Cancel to go on without printing.\rIf this is the first time "
    "connecting\ryour printer, wait and then press Retry.";
constexpr const char* kNotFound = "Error: Printer not found. Unable to print.";

TEST_F(PrinterTest, PrintControlChoosesThePrinterAndItsMode) {
  // A leading plus sign turns on GDI mode and stays in the stored name, so a plain + becomes +P1
  // with the default filled in. A name that is no destination, such as LOST, is kept, but the
  // printer stays closed with status 0.
  struct Case {
    const char* control;
    const char* name;
    bool gdi;
    int status;
  } cases[] = {
      {"+", "+P1", true, 0x98},  {"", "P1", false, 0x98},  {"P1", "P1", false, 0x98},
      {"+P2", "+P2", true, 0x98}, {"P2", "P2", false, 0x98}, {"LOST", "LOST", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    release_print_job();
    printer_selection = PrinterSelection {};
    messages.clear();
    PrintQueue& q = *get_print_queue();
    q = PrintQueue {};
    // A queue with work in it, to show that selecting a printer halts it at 14 and frees its
    // slots, even when no printer is found.
    q.state = kQueueNext;
    q.slots[4] = {2, kSlotQueued};
    set_text(hardware_setup.print_control, c.control);
    q7test::InputScript script;
    // Only a printer that is not found puts up a message, so only that case needs an answer.
    if (c.status == 0) script.answer_message(kIdOk);
    EXPECT_EQ(select_printer(), c.status);
    EXPECT_STREQ(printer_selection.name, c.name);
    EXPECT_EQ(printer_selection.gdi, c.gdi);
    EXPECT_EQ(printer_selection.open, c.status != 0);
    EXPECT_EQ(q.printer_status, c.status);
    EXPECT_EQ(q.state, 14);
    EXPECT_EQ(q.slots[4].state, kSlotFree);
    EXPECT_EQ(q.slots_cleared, 1);
    EXPECT_EQ(messages, c.status ? std::vector<std::string> {} : std::vector<std::string> {kNotFound});
  }
}

TEST_F(PrinterTest, WithoutADefaultTheOperatorRetriesThenGoesOnWithoutPrinting) {
  host::set_setting("printer", "default", "");
  for (const char* control : {"", "+"}) {
    SCOPED_TRACE(control);
    messages.clear();
    printer_selection = PrinterSelection {};
    set_text(hardware_setup.print_control, control);
    q7test::InputScript script;
    // Retry looks again and brings the same message back, Cancel gives up the search, and the last
    // answer closes the message that no printer was found.
    script.answer_message(kIdRetry).answer_message(kIdCancel).answer_message(kIdOk);
    EXPECT_EQ(select_printer(), 0);
    EXPECT_SCRIPT_DONE(script);
    EXPECT_EQ(messages, (std::vector<std::string> {kNoDefault, kNoDefault, kNotFound}));
    EXPECT_STREQ(printer_selection.name, "");
    EXPECT_FALSE(printer_selection.open);
    EXPECT_EQ(get_print_queue()->printer_status, 0);
  }
}

TEST_F(PrinterTest, ARetryFindsTheDefaultOnceItIsThere) {
  host::set_setting("printer", "default", "");
  set_text(hardware_setup.print_control, "+");
  // The default destination shows up while the message is on the screen.
  q7test::InputScript script;
  // The setting changes before Retry is answered, so the second look finds P2 and no further
  // message appears.
  script.then([] { host::set_setting("printer", "default", "P2"); }).answer_message(kIdRetry);
  EXPECT_EQ(select_printer(), 0x98);
  EXPECT_SCRIPT_DONE(script);
  EXPECT_STREQ(printer_selection.name, "+P2");
  EXPECT_TRUE(printer_selection.gdi);
  EXPECT_TRUE(printer_selection.open);
  EXPECT_EQ(messages, (std::vector<std::string> {kNoDefault}));
}

TEST(MulDiv, RoundsHalvesAwayFromZeroAndRefusesWhatDoesNotFit) {
  // The result is a * b / c, rounded once at the end: 7 / 2 = 3.5 gives 4 and -3.5 gives -4,
  // whichever argument has the sign, while 301 * 250 / 1000 = 75.25 gives 75. A zero divisor and a
  // result too large for an int both give -1.
  struct Case {
    int a, b, c, expected;
  } cases[] = {
      {2400, 600, 300, 4800}, {7, 1, 2, 4},    {-7, 1, 2, -4},        {7, -1, 2, -4},      {7, 1, -2, -4},
      {5, 1, 3, 2},           {4, 1, 3, 1},    {3150, 301, 300, 3161}, {301, 500, 1000, 151}, {301, 250, 1000, 75},
      {5, 1, 0, -1},          {INT_MAX, 2, 1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(mul_div(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}

TEST(PageRectangle, FollowsResolutionOffsetsMarginsAndScale) {
  // Margins are in thousandths of an inch, less the printer's offset: 600 * 250 / 1000 - 40 = 110.
  // The offset may not push the corner below 0, so 75 - 100 becomes 0 and the size stays. Scales
  // are in ten-thousandths. The last height is rounded in two stages: 3150 * 301 / 300 gives 3161,
  // and 3161 * 3333 / 10000 gives 1054, where a single rounding of 1053.39 would give 1053.
  struct Case {
    const char* what;
    host::PrinterGeometry g;
    PrintSettings s;
    PageRect expected;
  } cases[] = {
      {"600 dpi, defaults", {600, 600, 40, 30}, {}, {150 - 40, 150 - 30, 4800, 6300}},
      {"300 dpi, no offsets", {300, 300, 0, 0}, {}, {75, 75, 2400, 3150}},
      {"half scale", {300, 300, 0, 0}, {250, 250, 250, 250, 5000, 5000}, {75, 75, 1200, 1575}},
      {"offset beyond the margin", {300, 300, 100, 90}, {}, {0, 0, 2400, 3150}},
      {"odd resolution rounds", {301, 301, 0, 0}, {500, 250, 250, 250, 10000, 3333}, {151, 75, 2408, 1054}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PageRect r = page_rectangle(c.g, c.s);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
}

TEST_F(PrinterTest, PrintSettingsTakeOnlyTheValuesThatArePresent) {
  host::set_setting("print", "page.left", "500");
  host::set_setting("print", "print.scaley", "7500");
  // Text that is no number counts as absent, so the bottom margin keeps its default of 250.
  host::set_setting("print", "page.bottom", "not a number");
  // Starts with the defaults, and reading replaces only the fields whose setting holds a number.
  PrintSettings s;
  read_print_settings(s);
  EXPECT_EQ(s.page_left, 500);
  EXPECT_EQ(s.page_top, 250);
  EXPECT_EQ(s.page_bottom, 250);
  EXPECT_EQ(s.scale_x, 10000);
  EXPECT_EQ(s.scale_y, 7500);
}

}  // namespace
