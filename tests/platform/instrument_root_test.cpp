// Before the program opens its window: a new root is set up, and a root it cannot
// use (no drive C:, an unreadable host.ini) is named with the reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/drives.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;

struct RootCase {
  const char* what;
  // Lays out the root at `r` (a folder that does not exist yet).
  std::function<void(const std::string& r)> lay;
  // The problem, with "<root>" standing for the root; empty for none.
  std::string problem;
  bool made_drive_c;
};

std::string with_root(std::string text, const std::string& root) {
  for (std::size_t at; (at = text.find("<root>")) != std::string::npos;) text.replace(at, 6, root);
  return text;
}

void write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

TEST(InstrumentRoot, ANewRootIsSetUpAndABrokenOneIsNamed) {
  const RootCase cases[] = {
      {"no root at all", [](const std::string&) {}, "", true},
      {"an empty root", [](const std::string& r) { fs::create_directories(r); }, "", true},
      {"a root that holds only a log", [](const std::string& r) { write(r + "/q7win.log", "x"); }, "", true},
      {"a set-up root", [](const std::string& r) { write(r + "/host.ini", "[com]\n1 = /dev/ttyS0\n"); fs::create_directories(r + "/c"); },
       "", false},
      {"host.ini but no drive C:", [](const std::string& r) { write(r + "/host.ini", ""); },
       "The instrument's drive C: folder <root>/c is missing.", false},
      {"drive D: but no drive C:", [](const std::string& r) { fs::create_directories(r + "/d"); },
       "The instrument's drive C: folder <root>/c is missing.", false},
      {"drive C: moved to a folder that is not there",
       [](const std::string& r) { write(r + "/host.ini", "[drives]\nc = /nonexistent/q7-disk\n"); },
       "The instrument's drive C: folder /nonexistent/q7-disk is missing.", false},
      {"drive C: is a file", [](const std::string& r) { write(r + "/c", "x"); },
       "The instrument's drive C: folder <root>/c is not a folder.", false},
      {"the root is a file", [](const std::string& r) { write(r, "x"); },
       "The instrument folder <root> is not a folder.", false},
      {"host.ini is a folder",
       [](const std::string& r) {
         fs::create_directories(r + "/host.ini");
         fs::create_directories(r + "/c");
       },
       "The host configuration <root>/host.ini is a folder, not a file.", false},
      {"host.ini with a line that is no setting",
       [](const std::string& r) {
         write(r + "/host.ini", "[com]\n1 /dev/ttyS0\n");
         fs::create_directories(r + "/c");
       },
       "The host configuration <root>/host.ini: line 2 is no setting.", false},
      {"host.ini a link to nothing",
       [](const std::string& r) {
         fs::create_directories(r + "/c");
         fs::create_symlink(r + "/gone.ini", r + "/host.ini");
       },
       "The host configuration <root>/host.ini is a link to nothing.", false},
  };
  q7test::TempRoot base;
  int n = 0;
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string r = base.file("root" + std::to_string(++n));
    c.lay(r);
    host::set_root(r);
    EXPECT_EQ(host::prepare_instrument_root(), with_root(c.problem, r));
    for (const char* folder : {"c/studies", "c/programs", "c/temp", "c/data", "c/archive"})
      EXPECT_EQ(fs::is_directory(r + "/" + folder), c.made_drive_c) << folder;
  }
  host::set_root(base.path());
}

// A drive C: the environment moves is never made, even on a new root: it may be a
// disk that is not mounted yet.
TEST(InstrumentRoot, ADriveCFolderNamedElsewhereIsNeverMade) {
  q7test::TempRoot base;
  const std::string r = base.file("new");
  const std::string elsewhere = base.file("disk/c");
  ::setenv("Q7_DRIVES_C", elsewhere.c_str(), 1);
  host::set_root(r);
  EXPECT_EQ(host::prepare_instrument_root(), "The instrument's drive C: folder " + elsewhere + " is missing.");
  EXPECT_FALSE(fs::exists(elsewhere));
  ::unsetenv("Q7_DRIVES_C");
  host::set_root(base.path());
}

TEST(Settings, ProblemIsEmptyForAMissingOrGoodHostIni) {
  q7test::TempRoot root;
  host::reload_settings();
  EXPECT_EQ(host::settings_problem(), "");
  root.write("host.ini", "; a comment\n[drives]\nd = /media/usb\n\n[com]\n1=/dev/ttyUSB0\n");
  host::reload_settings();
  EXPECT_EQ(host::settings_problem(), "");
  EXPECT_EQ(host::setting_or("drives", "d", ""), "/media/usb");
}

// A broken line does not cost the good ones: the program still reads them, and
// only start-up refuses to go on.
TEST(Settings, ALineThatIsNoSettingIsNamedAndTheRestStillRead) {
  q7test::TempRoot root;
  root.write("host.ini", "[com]\n1 = /dev/ttyUSB0\n[drives\nd = /media/usb\n");
  host::reload_settings();
  EXPECT_EQ(host::settings_problem(), "The host configuration " + root.file("host.ini") + ": line 3 is no setting.");
  EXPECT_EQ(host::setting_or("com", "1", ""), "/dev/ttyUSB0");
  host::reload_settings();
}

}  // namespace
