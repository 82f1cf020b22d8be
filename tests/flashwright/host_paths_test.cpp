// Where c:\programs\atisp.dll and the COM ports are on this host.
#include "flashwright/host_paths.h"

#include <gtest/gtest.h>

#include "tests/flashwright/fixture.h"

namespace {

TEST(InstrumentRoot, FromQ7RootElseXdgElseHome) {
  // No TempRoot clears the environment here. Each variable is then set on top of the earlier ones,
  // from the weakest to the strongest, so every step proves that the new one wins.
  fwtest::ClearEnvironment();
  ::setenv("HOME", "/home/engineer", 1);
  EXPECT_EQ(InstrumentRoot(), "/home/engineer/.local/share/q7win");
  ::setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(InstrumentRoot(), "/data/q7win");
  ::setenv("Q7_ROOT", "/srv/q7/", 1);
  // The trailing slash is dropped, so paths joined to the root get a single separator.
  EXPECT_EQ(InstrumentRoot(), "/srv/q7");
}

class HostPathsTest : public ::testing::Test {
 protected:
  fwtest::TempRoot root;
};

TEST_F(HostPathsTest, LibraryIsBelowDriveCWithoutRegardToCase) {
  struct Case {
    const char* on_disk;  // "" for no file
    const char* expected;
  };
  // The last case has the directory but not the library: the result keeps the directory's spelling
  // on disk, "Programs", and adds the default lower-case file name.
  for (const Case c : {Case{"", "c/programs/atisp.dll"}, Case{"c/programs/atisp.dll", "c/programs/atisp.dll"},
                       Case{"c/PROGRAMS/AtIsP.DLL", "c/PROGRAMS/AtIsP.DLL"}, Case{"c/Programs/other.dll", "c/Programs/atisp.dll"}}) {
    // The fixture's own c/programs, or the directory of the previous case, would otherwise take
    // part in the lookup.
    std::filesystem::remove_all(root.file("c"));
    std::filesystem::create_directories(root.file("c"));
    if (*c.on_disk) root.Write(c.on_disk, "lib");
    EXPECT_EQ(AtispLibraryPath(), root.file(c.expected)) << c.on_disk;
  }
}

// An installation keeps the library in lib/q7win beside bin/; the instrument's
// own copy comes first, and without either the instrument's is the one named.
TEST_F(HostPathsTest, AnInstrumentWithoutTheLibraryUsesTheInstallations) {
  const std::string bin = root.file("prefix/bin");
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(root.file("c/programs"));
  EXPECT_EQ(AtispLibraryPath(bin), root.file("c/programs/atisp.dll"));
  root.Write("prefix/lib/q7win/atisp.dll", "lib");
  // The path is built from the given bin directory and is not normalised, so the ".." stays in it.
  EXPECT_EQ(AtispLibraryPath(bin), bin + "/../lib/q7win/atisp.dll");
  root.Write("c/programs/ATISP.DLL", "lib");
  EXPECT_EQ(AtispLibraryPath(bin), root.file("c/programs/ATISP.DLL"));
}

TEST_F(HostPathsTest, HostIniCanMoveDriveC) {
  // A relative drive path counts from the instrument root; the absolute one below is taken as it
  // stands. Section and key match in either case.
  root.Write("host.ini", "[drives]\nc = elsewhere/c\n");
  root.Write("elsewhere/c/programs/atisp.dll", "lib");
  EXPECT_EQ(AtispLibraryPath(), root.file("elsewhere/c/programs/atisp.dll"));
  root.Write("host.ini", "[Drives]\nC = " + root.file("abs") + "\n");
  EXPECT_EQ(AtispLibraryPath(), root.file("abs/programs/atisp.dll"));
}

TEST_F(HostPathsTest, EnvironmentNamesTheLibraryDirectly) {
  ::setenv("FLASHWRIGHT_ATISP", "/opt/atisp/libatisp.so", 1);
  // The value is returned unchanged, without a lookup below drive C.
  EXPECT_EQ(AtispLibraryPath(), "/opt/atisp/libatisp.so");
}

TEST_F(HostPathsTest, ComPortsDefaultToTtySThenHostIniThenEnvironment) {
  // COM numbers start at 1 and ttyS numbers at 0, so COM2 is ttyS1.
  EXPECT_EQ(CommPortDevice(2), "/dev/ttyS1");
  EXPECT_EQ(CommPortDevice(1), "/dev/ttyS0");
  root.Write("host.ini", "[com]\n1 = /dev/ttyUSB7\n2 = /dev/ttyUSB0\n");
  EXPECT_EQ(CommPortDevice(2), "/dev/ttyUSB0");
  EXPECT_EQ(CommPortDevice(1), "/dev/ttyUSB7");
  ::setenv("FLASHWRIGHT_COM2", "/dev/pts/9", 1);
  EXPECT_EQ(CommPortDevice(2), "/dev/pts/9");
  // The variable for COM2 leaves COM1 with its host.ini entry.
  EXPECT_EQ(CommPortDevice(1), "/dev/ttyUSB7");
}

}  // namespace
