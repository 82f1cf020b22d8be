// The simulated board itself: when its bootloader answers, its flash, its
// configuration file.
#include "atisp/sim/sim_chip.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace atisp {
namespace {

// Drives the simulated chip directly, without the library around it: serial bytes go in through
// ReceiveSerial, USB requests through Control, and settings come from a SimChipConfig. The later
// tests fill that structure from a chip.ini written to a temporary folder and check the loader's
// return value, which is 0 or the number of the bad line.
SimChipConfig BootAfter(int requests) {
  SimChipConfig c;
  c.boot_after_requests = requests;
  return c;
}

TEST(SimChip, BootloaderAnswersAfterTheConfiguredNumberOfRequests) {
  struct Case {
    int needed;
    int requests;
    bool answers;
  };
  // With 2 needed, one request is too few and the second suffices; 0 answers unasked, and -1 stays
  // silent even after 50.
  for (const Case c : {Case{0, 0, true}, Case{2, 1, false}, Case{2, 2, true}, Case{-1, 50, false}}) {
    SimChip chip(BootAfter(c.needed));
    for (int i = 0; i < c.requests; ++i) {
      // Two bytes go in per round, but the count must rise by one: only 0x3D is a request.
      chip.ReceiveSerial(0x3D);
      chip.ReceiveSerial(0x00);  // other bytes are no request
    }
    EXPECT_EQ(chip.boot_requests(), c.requests);
    EXPECT_EQ(chip.InBootloader(), c.answers) << c.needed << " " << c.requests;
  }
  SimChipConfig none;
  none.present = false;
  SimChip absent(none);
  EXPECT_FALSE(absent.InBootloader());
}

TEST(SimChip, NoAnswerOutsideTheBootloader) {
  SimChip chip(BootAfter(1));
  std::uint8_t status[6] = {};
  bool changed = false;
  EXPECT_EQ(chip.Control({kRequestTypeIn, kDfuGetStatus, 0, 0, 6}, status, changed), -1);
}

TEST(SimChip, EraseRestoresBlankFlashAndSecurity) {
  SimChipConfig config;
  config.blank_check_fails_at = 0x0042;
  config.security_byte = 0xFC;
  SimChip chip(config);
  // Starting from 00 means the erase has to change the flash; only address 0x42 may still read 00,
  // so that a blank check has something to find.
  chip.flash().fill(0x00);
  std::uint8_t erase[] = {0x04, 0x00, 0xFF};
  bool changed = false;
  ASSERT_EQ(chip.Control({kRequestTypeOut, kDfuDnload, 0, 0, 3}, erase, changed), 3);
  EXPECT_TRUE(changed);
  EXPECT_EQ(chip.security_byte(), 0xFF);
  for (unsigned a = 0; a < ISP_FLASH_SIZE; ++a) ASSERT_EQ(chip.flash()[a], a == 0x42 ? 0x00 : 0xFF) << a;
}

class SimConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/atisp-simcfg-XXXXXX";
    dir_ = ::mkdtemp(templ);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  int Load(const std::string& text, SimChipConfig& c) {
    // The temporary stream closes at the semicolon, so the loader sees the full text. A second
    // Load in the same test replaces the first file.
    std::ofstream(dir_ + "/chip.ini") << text;
    return LoadSimChipConfig(dir_ + "/chip.ini", c);
  }
  std::string dir_;
};

TEST_F(SimConfigFile, ReadsEveryKey) {
  SimChipConfig c;
  ASSERT_EQ(Load("[chip]\npresent = yes\nboot_after_requests = 3\nblank_check_fails_at = 0x1234\n"
                 "verify_mismatch_at = 16\nfail = erase\nbootloader_version = 0x21\nsecurity_byte = 0xFE\n"
                 "delay_ms = 5\n",
                 c),
            0);
  EXPECT_TRUE(c.present);
  EXPECT_EQ(c.boot_after_requests, 3);
  EXPECT_EQ(c.blank_check_fails_at, 0x1234);
  EXPECT_EQ(c.verify_mismatch_at, 16);
  EXPECT_EQ(c.fail_command, "erase");
  EXPECT_EQ(c.bootloader_version, 0x21);
  EXPECT_EQ(c.security_byte, 0xFE);
  EXPECT_EQ(c.delay_ms, 5u);
  ASSERT_EQ(Load("[chip]\nboot_after_requests = never\npresent = no\n", c), 0);
  EXPECT_EQ(c.boot_after_requests, -1);
  EXPECT_FALSE(c.present);
}

TEST_F(SimConfigFile, BadEntriesAreReportedByLine) {
  for (const char* bad : {"[chip]\nsecurity_byte = 0x100\n", "[chip]\nfail = explode\n", "[chip]\nblank_check_fails_at = 0x8000\n",
                          "[chip]\nbogus = 1\n", "[chip]\npresent = maybe\n"}) {
    SimChipConfig c;
    EXPECT_EQ(Load(bad, c), 2) << bad;
  }
}

TEST_F(SimConfigFile, MissingFileGivesTheDefaults) {
  SimChipConfig c;
  // Set against the default, so that true afterwards can only come from the loader.
  c.present = false;
  EXPECT_EQ(LoadSimChipConfig(dir_ + "/none.ini", c), 0);
  EXPECT_TRUE(c.present);
  EXPECT_EQ(c.boot_after_requests, 0);
}

}  // namespace
}  // namespace atisp
