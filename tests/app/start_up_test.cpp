// q7win itself, started on roots it cannot run on: it says why on stderr (and in
// a message box on a display), ends with status 3 and never opens its window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string err;
};

// Runs q7win headless on `root` with the program's own files in `assets` (empty:
// where the build put them), its stderr collected.
Outcome run_q7win(const std::string& root, const std::string& assets) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::setenv("Q7_ROOT", root.c_str(), 1);
    ::setenv("Q7_HEADLESS", "1", 1);
    if (assets.empty())
      ::unsetenv("Q7_ASSETS");
    else
      ::setenv("Q7_ASSETS", assets.c_str(), 1);
    ::execl(Q7WIN_PATH, Q7WIN_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  Outcome run;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) run.err.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

void write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

TEST(StartUp, ARootTheProgramCannotUseIsNamedAndTheProgramEndsWithStatus3) {
  struct Case {
    const char* what;
    std::function<void(const std::string& r)> lay;
    std::string said;  // "<root>" stands for the root
  };
  const Case cases[] = {
      {"no drive C: folder",
       [](const std::string& r) {
         write(r + "/host.ini", "[com]\n1 = /dev/ttyS0\n");
         fs::create_directories(r + "/d");
       },
       "The instrument's drive C: folder <root>/c is missing."},
      {"host.ini a folder",
       [](const std::string& r) {
         fs::create_directories(r + "/host.ini");
         fs::create_directories(r + "/c/studies");
       },
       "The host configuration <root>/host.ini is a folder, not a file."},
      {"host.ini with a broken line",
       [](const std::string& r) {
         write(r + "/host.ini", "[drives\nd = /media/usb\n");
         fs::create_directories(r + "/c/studies");
       },
       "The host configuration <root>/host.ini: line 1 is no setting."},
  };
  q7test::TempRoot base;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string r = base.file("root" + std::to_string(++n));
    c.lay(r);
    std::string said = c.said;
    said.replace(said.find("<root>"), 6, r);
    const Outcome run = run_q7win(r, "");
    EXPECT_EQ(run.status, 3);
    // Its own line, and the message box's (headless: on stderr too).
    EXPECT_NE(run.err.find("q7win: " + said + "\nq7win: the program ends.\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Error: " + said + "\n\nThe program ends."), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Failed to create window."), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(r + "/c/studies/setup.hdw")) << "nothing written on a root it cannot use";
  }
}

// A new root without the program's bitmaps: setup.hdw gets the defaults first,
// then the first missing file is named.
TEST(StartUp, AMissingProgramFileIsNamedAfterTheDefaultsAreWritten) {
  q7test::TempRoot base;
  const std::string r = base.file("new-root");
  const std::string assets = base.file("assets");
  fs::create_directories(assets + "/_bmp");
  for (const auto& e : fs::directory_iterator(Q7_ASSETS_DIR))
    if (e.path().filename() != "glbl_exit_n.bmp") fs::copy(e.path(), assets + "/_bmp/" + e.path().filename().string());
  const Outcome run = run_q7win(r, assets);
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("q7win: The program's file _bmp\\glbl_exit_n.bmp is missing.\nIt is neither in C:\\PROGRAMS\\ (" +
                         r + "/c/programs) nor among the program's own files (" + assets + ")."),
            std::string::npos)
      << run.err;
  EXPECT_EQ(fs::file_size(r + "/c/studies/setup.hdw"), 856u);
  for (const char* folder : {"c/programs", "c/temp", "c/data", "c/archive"}) EXPECT_TRUE(fs::is_directory(r + "/" + folder));
}

}  // namespace
