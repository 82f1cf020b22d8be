// The module firmware check against the simulated module on COM1 (and against a
// small scripted module where the simulator is too kind): the image file, the
// CRC, the version check, the download block by block and its failures.
#include "app/firmware_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "devices/module_link.h"
#include "platform/clock.h"
#include "platform/serial.h"
#include "kit/buttons.h"
#include "kit/hardware_setup.h"
#include "app/splash_menu.h"
#include "tests/support/temp_root.h"
#include "tools/q7sim/firmware_receiver.h"
#include "tools/q7sim/sim_peer.h"
#include "tests/support/module_config.h"

namespace {

// The generator's seed is fixed, so two calls with the same size differ at most in byte 0, the
// version. The check for empty lets a file of size 0 be made without touching a byte that is not
// there.
std::vector<std::uint8_t> image_file(std::uint8_t version, std::size_t size = kFirmwareFileSize) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937 random(77);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  if (!bytes.empty()) bytes[0] = version;
  return bytes;
}

bool guarded_rows_on() {
  const ButtonDef* rows = main_menu_table();
  return rows[0].state == kButtonOn && rows[1].state == kButtonOn && rows[2].state == kButtonOn &&
         rows[3].state == kButtonOn;
}
// This is not the opposite of guarded_rows_on: with some of the four rows on and others off, both
// return false, so a half-switched menu fails either expectation.
bool guarded_rows_off() {
  const ButtonDef* rows = main_menu_table();
  return rows[0].state == kButtonOff && rows[1].state == kButtonOff && rows[2].state == kButtonOff &&
         rows[3].state == kButtonOff;
}

// The block number goes into the CRC before the data. In the first case '1' followed by "23456789"
// gives 0x2189; the number fed in last, or left out, would give another value. The zero cases show
// that the CRC starts from 0, and the empty ones that a length of 0 is allowed.
TEST(BlockCrc, IsCrc16KermitOverTheBlockNumberAndData) {
  struct Case {
    std::uint8_t block;
    std::vector<std::uint8_t> data;
    std::uint16_t crc;
  };
  const std::vector<Case> cases = {
      {'1', {'2', '3', '4', '5', '6', '7', '8', '9'}, 0x2189},  // the check value of "123456789"
      {0, std::vector<std::uint8_t>(256, 0), 0x0000},             // 257 zero bytes
      {0, {}, 0x0000},
      {'A', {}, 0x538D},                                          // "A" alone
  };
  for (const Case& c : cases)
    EXPECT_EQ(block_crc16(c.data.data(), static_cast<int>(c.data.size()), c.block), c.crc) << int(c.block);
}

TEST(BlockCrc, AgreesWithTheModulesReceiverOnEveryBlock) {
  const auto file = image_file(5);
  // The version byte is left out: 8193 - 1 = 8192 bytes, which is 32 blocks of 256.
  std::copy(file.begin() + 1, file.end(), firmware_image);
  for (int b = 0; b < kFirmwareBlocks; ++b) {
    const FirmwareBlock block = firmware_block(b);
    const std::span<const std::uint8_t> data(block.data, kFirmwareBlockSize);
    const std::uint16_t crc = q7sim::firmware_crc(static_cast<std::uint8_t>(b), data);
    EXPECT_EQ(block.crc_high, crc >> 8) << b;  // high byte first
    EXPECT_EQ(block.crc_low, crc & 0xFF) << b;
  }
}

class FirmwareFileTest : public testing::Test {
 protected:
  // Each test gets a root of its own with an empty studies directory, so no image file is left
  // over from another test.
  void SetUp() override {
    root.mkdir("c/studies");
    hardware_setup = default_setup();
  }
  q7test::TempRoot root;
};

TEST_F(FirmwareFileTest, OnlyAFileOfExactly8193BytesIsTaken) {
  struct Case {
    const char* what;
    bool exists;
    std::size_t size;
    bool taken;
  };
  // The right size is one version byte plus 32 * 256 data bytes, 8193; the cases on both sides of
  // it are one byte off.
  for (const Case c : {Case {"missing", false, 0, false}, Case {"empty", true, 0, false},
                       Case {"8192 bytes", true, 8192, false}, Case {"8194 bytes", true, 8194, false},
                       Case {"8193 bytes", true, 8193, true}}) {
    // Upper case on disk: the name is found whatever its case.
    if (c.exists) root.write("c/studies/ROMV5.BIN", image_file(7, c.size));
    // No image has the version -1, so a refused file can be seen to leave image_version alone.
    image_version = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_firmware_image(), c.taken) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.taken) {
      EXPECT_EQ(err, "") << c.what;
      EXPECT_EQ(image_version, 7);
    } else {
      // The program ends without a message on the screen, so the reason is told here.
      EXPECT_NE(err.find("romv5.bin"), std::string::npos) << c.what << ": " << err;
      EXPECT_NE(err.find("the program ends"), std::string::npos) << c.what << ": " << err;
      EXPECT_EQ(image_version, -1) << c.what;
    }
    // The next case must not find this file. In the "missing" case there is nothing to remove and
    // the failure is ignored.
    std::remove(root.file("c/studies/ROMV5.BIN").c_str());
  }
}

TEST_F(FirmwareFileTest, BlocksAreTheFilesBytesAfterTheVersion) {
  const auto file = image_file(5);
  root.write("c/studies/romv5.bin", file);
  ASSERT_TRUE(load_firmware_image());
  EXPECT_EQ(image_version, 5);
  const FirmwareBlock first = firmware_block(0);
  EXPECT_EQ(first.block, 0);
  EXPECT_TRUE(std::equal(first.data, first.data + 256, file.begin() + 1));
  // Block 31 is bytes 7937..8192 of the file.
  const FirmwareBlock last = firmware_block(31);
  EXPECT_EQ(last.block, 31);
  EXPECT_TRUE(std::equal(last.data, last.data + 256, file.begin() + 7937));
  EXPECT_EQ(file.size(), 7937u + 256u);
}

// The check on COM1 under the virtual clock.
class FirmwareCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    host::install_virtual_clock(1'000'000);
    q7test::configure_module_on_com1();
    file = image_file(5);
    // The image goes straight into memory, so these tests need no file. The image, the versions
    // and the menu rows are globals that outlive a test and are set afresh here; the rows start
    // off so that finding them on proves the check did it.
    std::copy(file.begin() + 1, file.end(), firmware_image);
    image_version = 5;
    module_version = 0;
    for (int i = 0; i < 4; ++i) main_menu_table()[i].state = kButtonOff;
  }
  // The port is closed while its peer still exists. The peer is then detached before the fixture's
  // members are destroyed, so COM1 keeps no pointer to a dead module, and the virtual clock goes
  // last.
  void TearDown() override {
    close_module_port();
    sim.reset();
    host::attach_serial_peer(1, nullptr);
    host::remove_virtual_clock();
  }
  // The module is attached before the port is opened. A corrupt_block of -1 damages none. A failed
  // ASSERT here leaves only this helper, not the test that called it.
  void start_sim(std::uint8_t version, bool line_timing = true, int corrupt_block = -1) {
    q7sim::SimOptions o;
    o.version = version;
    o.image_version = 5;
    o.line_timing = line_timing;
    o.faults.corrupt_block = corrupt_block;
    sim = std::make_unique<q7sim::AttachedModule>(1, o);
    ASSERT_EQ(open_module_port(), 0);
  }
  // Steps as the main menu does, once a millisecond, until the module confirms.
  int steps_until_confirmed(int limit) {
    // The limit turns a hanging check into a failed test. The count alone does not tell success,
    // so callers look at firmware_state afterwards.
    int steps = 0;
    while (firmware_state != kFirmwareConfirmed && steps < limit) {
      step_firmware_check();
      host::advance_clock_ms(1);
      ++steps;
    }
    return steps;
  }
  // What the program sent, in order, as the simulated module logged it since it was attached.
  std::vector<std::uint8_t> received() const {
    std::vector<std::uint8_t> out;
    for (const auto& r : sim->module().byte_log()) out.push_back(r.byte);
    return out;
  }

  std::vector<std::uint8_t> file;
  std::unique_ptr<q7sim::AttachedModule> sim;
};

// Two queries in a row, each after a flush, must say the image's version: one
// answer could be noise on the line.
TEST_F(FirmwareCheckTest, EqualVersionConfirmsAfterTwoFlushedQueries) {
  start_sim(5);
  // The check is entered at its first query, so each of the next three steps can be followed on
  // its own.
  firmware_state = 1;
  step_firmware_check();
  EXPECT_EQ(firmware_state, 1);  // the first query
  step_firmware_check();
  EXPECT_EQ(firmware_state, 4);  // the second
  EXPECT_TRUE(guarded_rows_off());
  step_firmware_check();
  EXPECT_EQ(firmware_state, kFirmwareConfirmed);  // the comparison
  EXPECT_TRUE(guarded_rows_on());
  EXPECT_EQ(module_version, 5);

  EXPECT_EQ(check_module_firmware(), 0);
  EXPECT_TRUE(guarded_rows_on());
  // Two queries come from the steps above and two from check_module_firmware, which asks again
  // although the state was already confirmed.
  EXPECT_EQ(received(), (std::vector<std::uint8_t> {0x53, 0x53, 0x53, 0x53}));
}

TEST_F(FirmwareCheckTest, OlderModuleGetsTheWholeImageAndTheRowsComeOn) {
  start_sim(3);
  // The result 1 means not confirmed. The check itself stops at state 5 with the download still to
  // do; the steps below carry it out, and the rows stay off until it is finished and the version
  // has been asked again.
  EXPECT_EQ(check_module_firmware(), 1);
  EXPECT_EQ(firmware_state, 5);
  EXPECT_EQ(module_version, 3);
  EXPECT_TRUE(guarded_rows_off());

  const int steps = steps_until_confirmed(100'000);
  ASSERT_EQ(firmware_state, kFirmwareConfirmed) << steps << " steps";
  EXPECT_TRUE(guarded_rows_on());
  EXPECT_EQ(module_version, 5);
  EXPECT_EQ(sim->module().downloads_completed(), 1);
  const auto& got = sim->module().firmware().image();
  EXPECT_TRUE(std::equal(got.begin(), got.end(), file.end() - 8192, file.end())) << "the file's last 8192 bytes";
  EXPECT_EQ(sim->module().firmware().bad_blocks(), 0);
  for (int b = 0; b < kFirmwareBlocks; ++b) EXPECT_EQ(sim->module().firmware().requests_for(b), 1) << b;

  // 0x52, the 32 blocks in order, 0xAA, then the query again.
  const auto bytes = received();
  // Only version queries, 0x53, go out before the download, so the first 0x52 is its start and not
  // a data byte of the image.
  const auto start = std::find(bytes.begin(), bytes.end(), 0x52);
  ASSERT_NE(start, bytes.end());
  std::vector<std::uint8_t> expected {0x52};
  for (int b = 0; b < kFirmwareBlocks; ++b) {
    const FirmwareBlock block = firmware_block(b);
    // The struct's bytes in memory are what goes on the line: number, data, CRC high, CRC low. A
    // reordered member or any padding would change the protocol and fail here.
    const auto* p = reinterpret_cast<const std::uint8_t*>(&block);
    expected.insert(expected.end(), p, p + sizeof block);
  }
  expected.push_back(0xAA);
  expected.push_back(0x53);
  expected.push_back(0x53);
  EXPECT_EQ(std::vector<std::uint8_t>(start, bytes.end()), expected);
}

TEST_F(FirmwareCheckTest, DamagedBlockIsAskedForAndSentAgain) {
  start_sim(3, true, 7);
  EXPECT_EQ(check_module_firmware(), 1);
  steps_until_confirmed(100'000);
  ASSERT_EQ(firmware_state, kFirmwareConfirmed);
  EXPECT_EQ(sim->module().firmware().bad_blocks(), 1);
  // The damaged block 7 is asked for twice and block 8 once, so the repeat neither skips nor
  // doubles the block that follows.
  EXPECT_EQ(sim->module().firmware().requests_for(7), 2);
  EXPECT_EQ(sim->module().firmware().requests_for(8), 1);
  const auto& got = sim->module().firmware().image();
  EXPECT_TRUE(std::equal(got.begin(), got.end(), file.begin() + 1, file.end()));
}

TEST_F(FirmwareCheckTest, NewerModuleIsNeverAcceptedAndTheRowsStayOff) {
  start_sim(6);
  EXPECT_EQ(check_module_firmware(), 1);
  EXPECT_EQ(firmware_state, 0);
  std::vector<int> states;
  for (int i = 0; i < 12; ++i) {
    step_firmware_check();
    states.push_back(firmware_state);
  }
  // A round takes five steps: the comparison in state 4 refuses version 6 and goes back to 0.
  // Twelve steps show two whole rounds and the start of a third, so the check neither settles nor
  // gives up.
  EXPECT_EQ(states, (std::vector<int> {1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2}));
  EXPECT_TRUE(guarded_rows_off());
  const auto bytes = received();
  // No download request may go out, or the newer firmware would be replaced by the older image.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0x52), 0);
}

TEST_F(FirmwareCheckTest, SilentModuleKeepsBeingAsked) {
  sim = nullptr;
  q7sim::SimOptions o;
  o.faults.no_answer = true;
  sim = std::make_unique<q7sim::AttachedModule>(1, o);
  ASSERT_EQ(open_module_port(), 0);
  EXPECT_EQ(check_module_firmware(), 1);
  EXPECT_EQ(firmware_state, 1);
  const auto bytes = received();
  // One call asks ten times before it returns 1, and leaves state 1 so that later steps go on
  // asking.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0x53), 10);
  EXPECT_TRUE(guarded_rows_off());
}

TEST_F(FirmwareCheckTest, ModuleAbsentSkipsTheCheck) {
  // No simulator is attached and no port opened in this test: with the module marked absent, the
  // check has to confirm without the line, even from state 3.
  setup->vascular_module_present = 0;
  firmware_state = 3;
  step_firmware_check();
  EXPECT_EQ(firmware_state, kFirmwareConfirmed);
  EXPECT_TRUE(guarded_rows_on());
  // The rows are switched off again so that the second half proves check_module_firmware turns
  // them on too.
  for (int i = 0; i < 4; ++i) main_menu_table()[i].state = kButtonOff;
  EXPECT_EQ(check_module_firmware(), 0);
  EXPECT_EQ(firmware_state, kFirmwareConfirmed);
  EXPECT_TRUE(guarded_rows_on());
}

// The confirmed state does not hold by itself: one more step goes to 0 and the check begins anew,
// so a caller must stop stepping once it is confirmed.
TEST_F(FirmwareCheckTest, AStepInTheFinalStateStartsOver) {
  start_sim(5);
  firmware_state = kFirmwareConfirmed;
  step_firmware_check();
  EXPECT_EQ(firmware_state, 0);
  step_firmware_check();
  EXPECT_EQ(firmware_state, 1);
}

// A module that answers at once and never asks again by itself: what the
// program's own input flush must not swallow. Optionally it loses its answer to
// one block once, as a noisy line would.
class InstantModule : public host::SerialPeer {
 public:
  void receive_byte(std::uint8_t byte) override {
    // During a download every byte belongs to a frame, so a 0x53 among the data is not taken for a
    // version query.
    if (downloading) {
      frame.push_back(byte);
      // After block 31 the next byte, whatever its value, counts as the end mark. The version
      // becomes 5 here, so the queries that follow find the new firmware.
      if (ending) {
        answer(0xAA);
        version = 5;
        downloading = ending = false;
        frame.clear();
      } else if (frame.size() == sizeof(FirmwareBlock)) {
        const int b = frame[0];
        frame.clear();
        // The block is dropped without a request for the next. Going back to -1 makes the loss
        // happen once and also tells the test that it has happened.
        if (b == lose_answer_to) {
          lose_answer_to = -1;
          return;
        }
        blocks_received.push_back(b);
        // The stray byte is queued ahead of the true request: with {3, 20} the program reads 20
        // and then 4 after sending block 3.
        if (auto n = noise_after_block.find(b); n != noise_after_block.end()) answer(n->second);
        if (b == 31) {
          ending = true;
          answer(0xAA);
        } else {
          answer(static_cast<std::uint8_t>(b + 1));
        }
      } else if (frame.size() == 1 && byte == 0x52) {
        frame.clear();
        download_requests.push_back(host::tick_ms());
        answer(0);  // asked to start over
      }
      return;
    }
    if (byte == 0x53) {
      if (!version_answers.empty()) {
        answer(version_answers.front());
        version_answers.pop_front();
      } else {
        answer(version);
      }
    }
    // A module already at version 5 or later gives no answer to a download request.
    if (byte == 0x52 && version < 5) {
      download_requests.push_back(host::tick_ms());
      downloading = true;
      answer(0);
    }
  }
  int deliver_byte() override {
    // -1 means that nothing is waiting on the line; it lies outside the byte values 0 to 255.
    if (out.empty()) return -1;
    const int b = out.front();
    out.pop_front();
    return b;
  }
  void answer(std::uint8_t b) { out.push_back(b); }

  // The time in ms of each 0x52 taken as a request, restarts included.
  std::vector<std::uint32_t> download_requests;
  std::deque<std::uint8_t> version_answers;        // given to the next queries instead of the version
  std::map<int, std::uint8_t> noise_after_block;   // a stray byte put on the line before the next request
  std::vector<int> blocks_received;
  std::deque<std::uint8_t> out;
  std::vector<std::uint8_t> frame;
  std::uint8_t version = 3;
  bool downloading = false;
  bool ending = false;
  int lose_answer_to = -1;
};

class InstantModuleTest : public FirmwareCheckTest {
 protected:
  // The base fixture attaches no simulator by itself, so COM1 is free for this module, which must
  // be attached before the port is opened.
  void SetUp() override {
    FirmwareCheckTest::SetUp();
    host::attach_serial_peer(1, &module);
    ASSERT_EQ(open_module_port(), 0);
  }
  InstantModule module;
};

TEST_F(InstantModuleTest, InstantAnswersDoNotStallTheDownload) {
  EXPECT_EQ(check_module_firmware(), 1);
  const std::uint32_t started = host::tick_ms();
  steps_until_confirmed(10'000);
  ASSERT_EQ(firmware_state, kFirmwareConfirmed);
  EXPECT_EQ(module.version, 5);
  // The limit lies below the 2000 ms wait for a resend, so a download that lost an answer and
  // recovered by waiting would fail here. The single request says the same.
  EXPECT_LT(host::tick_ms() - started, 1000u);
  EXPECT_EQ(module.download_requests.size(), 1u);
}

// A noisy line: a byte equal to the image's version where the answer to a query
// belongs, a stray block number and a stray 0xAA in the middle of the download.
TEST_F(InstantModuleTest, OneAnswerWithTheImagesVersionIsNotEnough) {
  // The first query gets 5, the second the real version 3. Two equal answers are needed, so the
  // check goes on to the download.
  module.version_answers = {5};  // noise on the first query; the module is at 3
  EXPECT_EQ(check_module_firmware(), 1);
  EXPECT_EQ(firmware_state, 5) << "the older module is downloaded";
  EXPECT_TRUE(guarded_rows_off());
}

TEST_F(InstantModuleTest, StrayBytesDuringTheDownloadAreNotTakenForTheModules) {
  // The three kinds of stray byte: a block far ahead, an end mark too early, and a block already
  // sent.
  module.noise_after_block = {{3, 20}, {10, 0xAA}, {17, 2}};
  EXPECT_EQ(check_module_firmware(), 1);
  steps_until_confirmed(10'000);
  ASSERT_EQ(firmware_state, kFirmwareConfirmed);
  std::vector<int> in_order(kFirmwareBlocks);
  std::iota(in_order.begin(), in_order.end(), 0);
  EXPECT_EQ(module.blocks_received, in_order) << "each block once, in order, and no early end";
  EXPECT_EQ(module.version, 5);
}

TEST_F(FirmwareCheckTest, AStuckCheckSaysWhyInWords) {
  q7sim::SimOptions mute;
  mute.faults.no_answer = true;
  sim = std::make_unique<q7sim::AttachedModule>(1, mute);
  ASSERT_EQ(open_module_port(), 0);
  firmware_state = 1;
  step_firmware_check();
  step_firmware_check();
  EXPECT_EQ(firmware_problem_text(), "") << "two unanswered queries are not yet a silent module";
  // The third unanswered query in a row is the one that sets the text.
  step_firmware_check();
  EXPECT_EQ(firmware_problem_text(), "Vascular module not answering");
  close_module_port();
  sim.reset();

  start_sim(6);
  start_firmware_check();
  EXPECT_EQ(firmware_problem_text(), "");
  // The loop stops before the comparison, which is the step that finds the module newer and sets
  // the text. Twenty steps are more than a round needs.
  for (int i = 0; i < 20 && firmware_state != 4; ++i) step_firmware_check();
  ASSERT_EQ(firmware_state, 4);
  step_firmware_check();
  EXPECT_EQ(firmware_problem_text(), "Vascular module firmware newer than the image");
}

// q7sim's noise (random bytes on the line) during whole checks: whatever the noise
// does, the check confirms only a module that holds the whole image.
TEST_F(FirmwareCheckTest, NoiseNeverConfirmsAModuleWithoutTheImage) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    q7sim::SimOptions o;
    o.version = 4;
    o.image_version = 5;
    o.seed = seed;
    o.faults.noise = true;
    // The old module has to go first: the assignment alone would build the new one on COM1 while
    // the old one was still attached.
    sim.reset();
    sim = std::make_unique<q7sim::AttachedModule>(1, o);
    ASSERT_EQ(open_module_port(), 0);
    start_firmware_check();
    const std::uint32_t limit = host::tick_ms() + 60'000;
    while (firmware_state != kFirmwareConfirmed && host::tick_ms() < limit) {
      step_firmware_check();
      host::advance_clock_ms(1);
    }
    // Under noise the check may fail to finish within the 60 s, and that is accepted. Only a
    // confirmation is tested: it needs one completed download and every byte of the image.
    if (firmware_state == kFirmwareConfirmed) {
      EXPECT_EQ(sim->module().downloads_completed(), 1);
      const auto& got = sim->module().firmware().image();
      EXPECT_TRUE(std::equal(got.begin(), got.end(), file.end() - 8192, file.end()));
    }
    close_module_port();
  }
}

TEST_F(InstantModuleTest, LostBlockRequestIsFollowedByTheResendAfter2000Ms) {
  module.lose_answer_to = 3;
  EXPECT_EQ(check_module_firmware(), 1);
  std::uint32_t block3_sent = 0;
  const std::uint32_t limit = host::tick_ms() + 20'000;
  while (firmware_state != kFirmwareConfirmed && host::tick_ms() < limit) {
    step_firmware_check();
    // 0 means not seen yet. The time is taken right after the step in which the module dropped
    // block 3, before the clock moves on.
    if (!block3_sent && module.lose_answer_to == -1) block3_sent = host::tick_ms();
    host::advance_clock_ms(1);
  }
  ASSERT_EQ(firmware_state, kFirmwareConfirmed) << "the download hangs";
  const auto& requests = module.download_requests;
  ASSERT_EQ(requests.size(), 2u);
  // requests[0] began the download and requests[1] is the resend. The 10 ms above 2000 leave room
  // for the steps of 1 ms each.
  EXPECT_GE(requests[1] - block3_sent, 2000u);
  EXPECT_LE(requests[1] - block3_sent, 2010u);
  EXPECT_EQ(module.version, 5);
}

}  // namespace
