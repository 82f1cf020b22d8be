// VELMVEX: the copy, the viewer started with an argument vector, VELMVIEW.CMD's
// line with quoted values, and the window minimised while they run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/crash_points.h"
#include "platform/window.h"
#include "kit/display.h"
#include "tests/exchange/page_exports/page_export_fixture.h"

namespace {

using pagetest::PageExportTest;

struct VelmvexTest : PageExportTest {
  void SetUp() override {
    PageExportTest::SetUp();
    // One stub program is installed under two names. The export starts VELMVIEW itself and the
    // tests' VELMVIEW.CMD names VIEWER, and both add to the one log that viewer_runs() reads.
    install(Q7_VELMVIEW, "VELMVIEW");
    install(Q7_VELMVIEW, "VIEWER");
    ::unsetenv("VELMVIEW_EXIT");
  }
  void TearDown() override {
    ::unsetenv("VELMVIEW_EXIT");
    PageExportTest::TearDown();
  }
  // The viewer's runs, each the list of its arguments.
  std::vector<std::vector<std::string>> viewer_runs() const {
    std::vector<std::vector<std::string>> runs;
    std::ifstream log(root.file("c/programs/velmview.log"));
    // A "run" line opens a new list and each "arg " line adds what follows its four-character
    // prefix. With no log the first read fails and the result is empty, which is how a test sees
    // that nothing was started.
    for (std::string line; std::getline(log, line);) {
      if (line == "run") runs.emplace_back();
      else if (line.starts_with("arg ") && !runs.empty()) runs.back().push_back(line.substr(4));
    }
    return runs;
  }
};

TEST_F(VelmvexTest, TheCommandLineGetsTheFolderAndNameAsOneArgument) {
  // %2 is the folder and %4 the name, so %2%4.vlx joins to D:\OUT\12.vlx and reaches the viewer as
  // the host's path. The single run expected below also shows that the second line is not carried
  // out.
  root.write("c/programs/VELMVIEW.CMD", "VIEWER %2%4.vlx\r\nsecond line\r\n");
  root.mkdir("d/OUT");
  add_page(12, "Smith, John");
  EXPECT_EQ(call(velmvex_export, kVelmvexPath, "12", "D:\\OUT\\", 0x28), 0);
  EXPECT_EQ(text("d/OUT/12.vlx"), "page of 12");
  EXPECT_EQ(viewer_runs(), (std::vector<std::vector<std::string>> {{root.file("d/OUT/12.vlx")}}));
}

TEST_F(VelmvexTest, AHostileFolderNameStaysOneArgumentAndRunsNothingElse) {
  const std::string folder = "a b'c;touch pwned;\"d";
  root.write("c/programs/VELMVIEW.CMD", "VIEWER %2%4.vlx %3\n");
  root.mkdir("d/" + folder);
  add_page(12, "Smith, John");
  const std::string cwd_marker = std::filesystem::current_path() / "pwned";
  // A marker left by an earlier run would fail the test for no reason.
  std::filesystem::remove(cwd_marker);
  EXPECT_EQ(call(velmvex_export, kVelmvexPath, "12", "D:\\" + folder + "\\", 0x28), 0);
  // The space, quotes and semicolons stay inside the first argument. %3 is the option value in
  // decimal: 0x28 arrives as "40".
  EXPECT_EQ(viewer_runs(),
            (std::vector<std::vector<std::string>> {{root.file("d/" + folder + "/12.vlx"), "40"}}));
  EXPECT_FALSE(std::filesystem::exists(cwd_marker));
  EXPECT_FALSE(std::filesystem::exists(root.file("pwned")));
  EXPECT_FALSE(std::filesystem::exists(root.file("c/programs/pwned")));
}

TEST_F(VelmvexTest, Bit10StartsTheViewerAndItsFailureIsTheResultAndStopsTheCommand) {
  root.write("c/programs/VELMVIEW.CMD", "VIEWER %2%4.vlx\n");
  root.mkdir("d/OUT");
  add_page(3, "Smith, John");
  ::setenv("VELMVIEW_EXIT", "0", 1);  // the stand-in page is no built page
  EXPECT_EQ(call(velmvex_export, kVelmvexPath, "3", "D:\\OUT\\", 0x18), 0);
  EXPECT_EQ(viewer_runs(), (std::vector<std::vector<std::string>> {{root.file("d/OUT/3.vlx")}}));
  ::setenv("VELMVIEW_EXIT", "1", 1);
  // 0x38 holds both 0x10, the viewer, and 0x20, the command line. The viewer exits with 1, so the
  // command line is skipped and the export returns 1.
  EXPECT_EQ(call(velmvex_export, kVelmvexPath, "3", "D:\\OUT\\", 0x38), 1);
  EXPECT_EQ(viewer_runs().size(), 2u);  // VELMVIEW once more, the command line not at all
  // The command line's own failure is not the export's.
  EXPECT_EQ(call(velmvex_export, kVelmvexPath, "3", "D:\\OUT\\", 0x28), 0);
  EXPECT_EQ(viewer_runs().size(), 3u);
}

TEST_F(VelmvexTest, AFailedCopyStartsNothingAndLeavesNoPartialFile) {
  root.write("c/programs/VELMVIEW.CMD", "VIEWER %2%4.vlx\n");
  root.mkdir("d/OUT");
  EXPECT_EQ(call(velmvex_export, kVelmvexPath, "3", "D:\\OUT\\", 0x18), 1);  // no page
  add_page(3, "Smith, John");
  for (int point = 1; point <= 4; ++point) {
    SCOPED_TRACE(point);
    // Each pass makes a different point of the copy fail with a full disk. The points are disarmed
    // before the folder is listed, and it must be empty each time.
    host::arm_crash_points({point, ENOSPC});
    EXPECT_EQ(call(velmvex_export, kVelmvexPath, "3", "D:\\OUT\\", 0x38), 1);
    host::arm_crash_points({});
    EXPECT_TRUE(root.list("d/OUT").empty());
  }
  EXPECT_TRUE(viewer_runs().empty());
  // "END" in place of a page number succeeds and starts nothing, though both start bits are set.
  EXPECT_EQ(call(velmvex_export, kVelmvexPath, "END", "D:\\OUT\\", 0x38), 0);
  EXPECT_TRUE(viewer_runs().empty());
}

bool minimised_while_running = false;
int observing_program(const std::vector<std::string>&) {
  minimised_while_running = host::window_minimised();
  return 0;
}

TEST_F(VelmvexTest, Bit80MinimisesWhileTheViewerRunsThenRestoresWithAFullRepaint) {
  root.mkdir("d/OUT");
  add_page(3, "Smith, John");
  outside_runners.program = observing_program;
  struct Case {
    int code;
    bool minimised;
  } cases[] = {{0x90, true}, {0x10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Seeded with the opposite of the expected value, so a runner that is not called fails the
    // case.
    minimised_while_running = !c.minimised;
    dirty_flags = 0;
    EXPECT_EQ(call(velmvex_export, kVelmvexPath, "3", "D:\\OUT\\", c.code), 0);
    EXPECT_EQ(minimised_while_running, c.minimised);
    EXPECT_FALSE(host::window_minimised());
    EXPECT_EQ((dirty_flags & kDirtyWindow) != 0, c.minimised);
  }
}

}  // namespace
