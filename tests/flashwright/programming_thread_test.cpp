// The worker: what it reports and in which order, and how the application
// waits for it.
#include "flashwright/programming_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>

#include "flashwright/command_line.h"
#include "flashwright/isp_programming.h"
#include "tests/flashwright/fixture.h"

namespace {

using fwtest::kOkEnabled;
using ::testing::ElementsAre;

constexpr const char* kSupport = "Please Contact VELMORA Technical Support";

// Runs the worker against a temporary root, a virtual clock and a view that records reports with
// their times. No programming library is installed here, so a test that needs one calls
// root.Install first; without it the run ends with result 54.
class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("FLASHWRIGHT_COM2", root.file("none").c_str(), 1); }
  fwtest::TempRoot root;
  fwtest::VirtualClock clock;
  // Declared after clock, whose address it takes: members are built in this order and destroyed in
  // reverse, so the clock outlives the view.
  fwtest::RecordingView view{&clock};
};

TEST_F(WorkerTest, NamesTheFileWaitsASecondThenRunsTheSequenceAndEnablesOk) {
  root.Install(FW_SCRIPTED_ATISP);
  SetFirmwareFileName("/firmware/v2.hex");
  EXPECT_EQ(ProgrammingThreadProc(), 0);
  const auto events = view.events();
  const auto times = view.times();
  // Two opening lines, 15 lines from the sequence at indexes 2 to 16, then the OK event at 17. The
  // assertion stops the test before those fixed indexes could run past the end.
  ASSERT_EQ(events.size(), 2 + 15 + 1u);
  EXPECT_EQ(events[0], "Firmware File Name: /firmware/v2.hex");
  EXPECT_EQ(times[0], 0u);
  EXPECT_EQ(events[1], "Beginning ISP Programming Routine.....");
  EXPECT_EQ(times[1], 1000u);
  EXPECT_EQ(events[16], "DEVICE REPROGRAMMING COMPLETED SUCCESSFULLY......PASS");
  EXPECT_EQ(events[17], kOkEnabled);  // and no support line
}

TEST_F(WorkerTest, FailureEnablesOkThenAddsTheSupportLine) {
  SetFirmwareFileName("fw.hex");
  EXPECT_EQ(ProgrammingThreadProc(), 54);
  EXPECT_THAT(view.events(), ElementsAre("Firmware File Name: fw.hex", "Beginning ISP Programming Routine.....",
                                         "atisp.dll not found", kOkEnabled, kSupport));
}

// With only the program name, JoinCommandLine gives an empty name. The worker does not reject it
// up front: the device is already erased when parsing fails.
TEST_F(WorkerTest, EmptyCommandLineFailsAtParsingAfterTheErase) {
  root.Install(ATISP_SIM_LIBRARY);
  const char* argv[] = {"flashwright"};
  SetFirmwareFileName(JoinCommandLine(1, argv));
  EXPECT_NE(ProgrammingThreadProc(), 0);
  const auto events = view.events();
  EXPECT_EQ(events.front(), "Firmware File Name: ");
  // Guards size() - 3 below, which is unsigned and would wrap on a shorter list.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[events.size() - 3], "Parsing HEX file......FAIL");
  EXPECT_EQ(events[events.size() - 2], kOkEnabled);
  EXPECT_EQ(events.back(), kSupport);
  EXPECT_NE(std::find(events.begin(), events.end(), "Erasing FLASH......PASS"), events.end());
}

TEST_F(WorkerTest, QuotesStayPartOfTheFileName) {
  root.Install(FW_SCRIPTED_ATISP);
  ::setenv("FW_SCRIPT_CALLS", root.file("calls").c_str(), 1);
  const char* argv[] = {"flashwright", "\"/firmware/new", "board.hex\""};
  SetFirmwareFileName(JoinCommandLine(3, argv));
  ProgrammingThreadProc();
  EXPECT_EQ(view.events().front(), "Firmware File Name: \"/firmware/new board.hex\"");
  EXPECT_NE(root.Read("calls").find("ispParseHexFile(\"/firmware/new board.hex\")"), std::string::npos);
}

// How failing runs end in the list: the step's FAIL line(s), OK, then the support line.
struct FailingBoard {
  const char* name;
  // Text placed under [chip] in the simulator's chip.ini to provoke the failure.
  const char* chip;
  std::vector<std::string> tail;
};

void PrintTo(const FailingBoard& b, std::ostream* os) { *os << b.name; }

class FailingBoardTest : public WorkerTest, public ::testing::WithParamInterface<FailingBoard> {};

TEST_P(FailingBoardTest, EndsWithItsFailLinesThenOkThenTheSupportLine) {
  const FailingBoard& b = GetParam();
  root.Install(ATISP_SIM_LIBRARY);
  root.Write("c/programs/atisp-sim/chip.ini", std::string("[chip]\n") + b.chip);
  root.Write("image.hex", testhex::Hex({{0x0000, testhex::Pattern(64)}}));
  SetFirmwareFileName(root.file("image.hex"));
  EXPECT_NE(ProgrammingThreadProc(), 0);
  const auto events = view.events();
  ASSERT_GE(events.size(), b.tail.size());
  EXPECT_EQ(std::vector<std::string>(events.end() - static_cast<long>(b.tail.size()), events.end()), b.tail);
  // The tail alone would miss a support line added earlier in the run as well.
  EXPECT_EQ(std::count(events.begin(), events.end(), kSupport), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, FailingBoardTest,
    ::testing::Values(
        FailingBoard{"never_enters_the_bootloader", "boot_after_requests = never\n",
                     {"Hardware selection......PASS", "Opening USB port......FAIL", kOkEnabled, kSupport}},
        FailingBoard{"no_board", "present = no\n", {"Opening USB port......FAIL", kOkEnabled, kSupport}},
        FailingBoard{"blank_check_28", "blank_check_fails_at = 0x0100\n",
                     {"Erasing FLASH......PASS", "Blank checking FLASH memory......FAIL", "at 0x......FAIL",
                      "0100......FAIL", kOkEnabled, kSupport}}),
    [](const auto& p) { return std::string(p.param.name); });

// The recording view still exists here, so its empty list shows that the reports were dropped and
// not sent through the old pointer.
TEST_F(WorkerTest, ReportsGoNowhereOnceTheViewHasGone) {
  SetProgressView(nullptr);
  AppendProgressLine("lost");
  EnableOkButton();
  EXPECT_TRUE(view.events().empty());
}

// The hook blocks the worker in its opening wait, so the first bounded wait must time out and no
// result exists yet. Once released, the worker finds no library and ends with 54.
TEST_F(WorkerTest, ApplicationWaitsForTheWorkerOnlyAsLongAsAllowed) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  clock.before_sleep = [&] {
    std::unique_lock lock(m);
    // The predicate covers both spurious wake-ups and a release that happens before the worker
    // gets here.
    cv.wait(lock, [&] { return release; });
  };
  SetFirmwareFileName("fw.hex");
  StartProgrammingThread();
  EXPECT_TRUE(ProgrammingThreadRunning());
  EXPECT_FALSE(WaitForProgrammingThread(20));
  EXPECT_FALSE(ProgrammingResult().has_value());
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  // An upper limit, not a delay. The worker must also be finished before the test returns, because
  // the hook refers to these locals.
  EXPECT_TRUE(WaitForProgrammingThread(10000));
  EXPECT_FALSE(ProgrammingThreadRunning());
  EXPECT_EQ(ProgrammingResult(), 54);
}

TEST(WorkerNotStarted, NothingToWaitFor) {
  EXPECT_FALSE(ProgrammingThreadRunning());
  EXPECT_TRUE(WaitForProgrammingThread(0));
}

// The program name is dropped and one blank goes between arguments, so an empty argument still
// leaves its blank: "" and "x" give " x". Quotes pass through unchanged.
TEST(CommandLine, IsTheArgumentsJoinedWithBlanks) {
  struct Case {
    std::vector<const char*> argv;
    std::string line;
  };
  for (const Case& c : {Case{{"flashwright"}, ""}, Case{{"flashwright", "a.hex"}, "a.hex"},
                        Case{{"flashwright", "my", "firmware.hex"}, "my firmware.hex"},
                        Case{{"flashwright", "\"c:\\fw", "v2.hex\""}, "\"c:\\fw v2.hex\""},
                        Case{{"flashwright", "", "x"}, " x"}}) {
    EXPECT_EQ(JoinCommandLine(static_cast<int>(c.argv.size()), c.argv.data()), c.line);
  }
}

}  // namespace
