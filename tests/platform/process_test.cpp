#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ProgramStart : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("q7-process-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes, mode_t mode) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    ::chmod(p.c_str(), mode);
    return p.string();
  }
  std::string slurp(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

// The caller's message depends on why the start failed, so each reason must come
// back as its own errno rather than one "could not start".
TEST_F(ProgramStart, AFailedStartReportsItsReason) {
  const struct {
    const char* what;
    std::string path;
    int error;
  } cases[] = {
      {"missing", (dir_ / "NOPE").string(), ENOENT},
      {"not a program", write("GARBAGE", std::string("\x01\x02\x03 not a program"), 0755), ENOEXEC},
      {"not executable", write("PLAIN", "#!/bin/sh\nexit 0\n", 0644), EACCES},
      {"relative", "bin/sh", EINVAL},
      {"empty", "", EINVAL},
  };
  for (const auto& c : cases) {
    const host::ProgramRun r = host::run_program_named(c.path, {"DAXOMNU", "x"});
    EXPECT_EQ(r.exit_code, -1) << c.what;
    EXPECT_EQ(r.start_error, c.error) << c.what;
  }
}

TEST_F(ProgramStart, AnArgumentListTooLongIsReportedAsSuch) {
  const host::ProgramRun r = host::run_program_named("/bin/true", {"true", std::string(4 << 20, 'a')});
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.start_error, E2BIG);
}

// Argument 0 is the caller's, not the path, and every entry arrives whole: blanks,
// quotes and apostrophes are never split or interpreted.
TEST_F(ProgramStart, TheArgumentVectorArrivesAsGiven) {
  const std::string out = (dir_ / "cmdline").string();
  const std::string text = "1 0 0 0 0 0 0 0 0 0 \"St. Mary's  Vein Lab\"";
  const host::ProgramRun r = host::run_program_named(
      "/bin/sh", {"DAXOMNU", "-c", "tr '\\000' '\\n' < /proc/$$/cmdline > \"$0\"; exit 0", out, text});
  EXPECT_EQ(r.start_error, 0);
  EXPECT_EQ(r.exit_code, 0);
  const std::string expected =
      "DAXOMNU\n-c\ntr '\\000' '\\n' < /proc/$$/cmdline > \"$0\"; exit 0\n" + out + "\n" + text + "\n";
  EXPECT_EQ(slurp("cmdline"), expected);
}

// A started program's 127 is its own exit code here, not a failed start.
TEST_F(ProgramStart, ExitCodesAndSignalsComeBack) {
  const struct {
    const char* script;
    int code;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 127", 127}, {"kill -INT $$", 130}, {"kill -TERM $$", 143}};
  for (const auto& c : cases) {
    const host::ProgramRun r = host::run_program_named("/bin/sh", {"sh", "-c", c.script});
    EXPECT_EQ(r.start_error, 0) << c.script;
    EXPECT_EQ(r.exit_code, c.code) << c.script;
  }
}

// The sender of an export runs in the export folder with names relative to it, and
// a hung one must not hold the instrument: folder, vector, start errors and the
// bound each come back as such.
TEST_F(ProgramStart, AProgramRunsInItsFolderWithinItsBound) {
  fs::create_directories(dir_ / "out");
  const std::string out = (dir_ / "out").string();
  const host::BoundedRun ran = host::run_program_in(
      "/bin/sh", {"SENDER", "-c", "pwd > where; echo \"$0|$1\" >> where; exit 7", "12", "a b;c"}, out, 10000);
  EXPECT_EQ(ran.start_error, 0);
  EXPECT_FALSE(ran.timed_out);
  EXPECT_EQ(ran.exit_code, 7);
  EXPECT_EQ(slurp("out/where"), fs::canonical(out).string() + "\n12|a b;c\n");
  EXPECT_NE(fs::current_path(), fs::canonical(out));

  const struct {
    const char* what;
    std::string path;
    std::string folder;
    int error;
  } failures[] = {
      {"missing program", (dir_ / "NOPE").string(), out, ENOENT},
      {"missing folder", "/bin/true", (dir_ / "gone").string(), ENOENT},
      {"relative program", "bin/true", out, EINVAL},
      {"no folder", "/bin/true", "", EINVAL},
  };
  for (const auto& f : failures) {
    const host::BoundedRun r = host::run_program_in(f.path, {"x"}, f.folder, 10000);
    EXPECT_EQ(r.exit_code, -1) << f.what;
    EXPECT_EQ(r.start_error, f.error) << f.what;
    EXPECT_FALSE(r.timed_out) << f.what;
  }

  const host::BoundedRun hung = host::run_program_in("/bin/sleep", {"sleep", "1000"}, out, 100);
  EXPECT_TRUE(hung.timed_out);
  EXPECT_EQ(hung.start_error, 0);
  EXPECT_EQ(hung.exit_code, -1);
}

// A program the screen waits for says what it does: its output and errors must
// reach the caller while it runs, not when it ends, and a child it leaves
// behind must not hold the caller.
TEST_F(ProgramStart, AWatchedProgramsOutputComesWhileItRuns) {
  const std::string go = (dir_ / "go").string();
  std::string seen;
  std::vector<std::string> seen_before_go;
  const int rc = host::run_program_watched(
      {"/bin/sh", "-c",
       "echo \"first $Q7_WATCHED\"; echo oops >&2; while [ ! -e \"$0\" ]; do sleep 0.01; done; echo second; exit 5",
       go},
      {"Q7_WATCHED=value"}, 10000, [&](std::string_view text) {
        seen += text;
        if (!fs::exists(go)) {
          seen_before_go.push_back(seen);
          if (seen.find("oops\n") != std::string::npos) std::ofstream(go) << "";
        }
      });
  EXPECT_EQ(rc, 5);
  EXPECT_EQ(seen, "first value\noops\nsecond\n");
  ASSERT_FALSE(seen_before_go.empty());
  EXPECT_EQ(seen_before_go.back(), "first value\noops\n");

  const struct {
    const char* what;
    std::vector<std::string> argv;
    int timeout_ms;
    int result;
  } cases[] = {
      {"hung", {"/bin/sleep", "1000"}, 100, host::kProgramTimedOut},
      {"a child left running", {"/bin/sh", "-c", "(sleep 3) & echo started"}, 2000, 0},
      {"missing", {(dir_ / "NOPE").string()}, 1000, -1},
      {"killed", {"/bin/sh", "-c", "kill -TERM $$"}, 1000, 143},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(host::run_program_watched(c.argv, {}, c.timeout_ms, [&](std::string_view t) { out += t; }), c.result)
        << c.what << ": " << out;
  }
}

// The given entries replace the inherited ones of the same name and add new
// ones; every other inherited entry reaches the shell unchanged.
TEST_F(ProgramStart, ACommandLineSeesTheGivenEnvironmentOverTheInherited) {
  ::setenv("Q7_PROCESS_KEPT", "kept", 1);
  ::setenv("Q7_PROCESS_REPLACED", "old", 1);
  const std::string out = (dir_ / "env").string();
  const int rc = host::run_command_line_env(
      "env | grep '^Q7_PROCESS_' | sort > '" + out + "'; exit 4",
      {"Q7_PROCESS_REPLACED=new value", "Q7_PROCESS_ADDED=a;b"});
  ::unsetenv("Q7_PROCESS_KEPT");
  ::unsetenv("Q7_PROCESS_REPLACED");
  EXPECT_EQ(rc, 4);
  EXPECT_EQ(slurp("env"), "Q7_PROCESS_ADDED=a;b\nQ7_PROCESS_KEPT=kept\nQ7_PROCESS_REPLACED=new value\n");
}

// Every way of starting a program goes through the one start: each hands over the
// vector as given, the environment it was asked for (and only then), and the
// child's exit code.
TEST_F(ProgramStart, EveryWayOfStartingPassesVectorAndEnvironment) {
  ::unsetenv("Q7_PROBE");
  const std::string out = (dir_ / "seen").string();
  const std::string script = "printf \"%s|%s\" \"$0\" \"${Q7_PROBE-unset}\" > \"$1\"; exit 5";
  const std::vector<std::string> argv = {"/bin/sh", "-c", script, "ARG0", out};
  const std::vector<std::string> by_name = {"sh", "-c", script, "ARG0", out};
  const std::string line = "/bin/sh -c '" + script + "' ARG0 '" + out + "'";
  const std::vector<std::string> probe = {"Q7_PROBE=set"};
  const struct {
    const char* what;
    std::function<int()> run;
    const char* seen;
  } cases[] = {
      {"run_program", [&] { return host::run_program(argv); }, "ARG0|unset"},
      {"run_program on PATH", [&] { return host::run_program(by_name); }, "ARG0|unset"},
      {"run_program_named", [&] { return host::run_program_named("/bin/sh", argv).exit_code; }, "ARG0|unset"},
      {"run_program_in", [&] { return host::run_program_in("/bin/sh", argv, dir_.string(), 20000).exit_code; },
       "ARG0|unset"},
      {"run_program_bounded", [&] { return host::run_program_bounded(argv, probe, 20000); }, "ARG0|set"},
      {"run_program_watched", [&] { return host::run_program_watched(argv, probe, 20000, nullptr); }, "ARG0|set"},
      {"run_command_line", [&] { return host::run_command_line(line); }, "ARG0|unset"},
      {"run_command_line_env", [&] { return host::run_command_line_env(line, probe); }, "ARG0|set"},
  };
  for (const auto& c : cases) {
    fs::remove(out);
    EXPECT_EQ(c.run(), 5) << c.what;
    EXPECT_EQ(slurp("seen"), c.seen) << c.what;
  }
}

}  // namespace
