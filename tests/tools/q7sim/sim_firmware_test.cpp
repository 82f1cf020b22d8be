// The simulated module's firmware: the version query, when 0x52 is a download
// request, and a download reassembled byte for byte.
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "tests/tools/q7sim/sim_fixture.h"
#include "tools/q7sim/firmware_receiver.h"

namespace {

std::vector<std::uint8_t> known_image() {
  std::vector<std::uint8_t> image(8192);
  std::mt19937 random(1204);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  image[0] = 0x52;  // bytes that mean something elsewhere are only data here
  image[1] = 0x53;
  image[2] = 0xAA;
  return image;
}

TEST(FirmwareCrc, IsCrc16Kermit) {
  const std::uint8_t digits[] = {'2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(q7sim::firmware_crc('1', digits), 0x2189);
  const std::vector<std::uint8_t> zeros(256, 0);
  EXPECT_EQ(q7sim::firmware_crc(0, zeros), 0);
  const std::vector<std::uint8_t> one = {0x01};
  EXPECT_NE(q7sim::firmware_crc(0, one), q7sim::firmware_crc(1, std::vector<std::uint8_t> {0x00}));
}

class SimFirmwareTest : public q7test::SimLinkTest {
 protected:
  q7sim::SimOptions older() {
    q7sim::SimOptions o;
    o.version = 3;
    o.image_version = 5;
    return o;
  }

  void send_block(int b) {
    send_module_byte(static_cast<std::uint8_t>(b));
    const std::span<const std::uint8_t> data(image.data() + 256 * b, 256);
    for (std::uint8_t byte : data) send_module_byte(byte);
    const std::uint16_t crc = q7sim::firmware_crc(static_cast<std::uint8_t>(b), data);
    send_module_byte(static_cast<std::uint8_t>(crc >> 8));
    send_module_byte(static_cast<std::uint8_t>(crc & 0xFF));
  }

  // The program's side of a download: query, request, blocks as asked (flushing
  // the input right after each block, as the program does), end, query again.
  // Returns the blocks in the order they were asked for.
  std::vector<int> download() {
    std::vector<int> asked;
    flush_module_input();
    send_module_byte(0x53);
    EXPECT_EQ(next_byte(200), 3);
    flush_module_input();
    send_module_byte(0x52);
    flush_module_input();
    int request = next_byte(2000);
    for (int guard = 0; request >= 0 && request != 0xAA && guard < 100; ++guard) {
      asked.push_back(request);
      send_block(request);
      flush_module_input();
      request = next_byte(5000);
    }
    EXPECT_EQ(request, 0xAA);
    send_module_byte(0xAA);
    EXPECT_GE(next_byte(10), 0);  // any byte acknowledges the end
    flush_module_input();
    send_module_byte(0x53);
    EXPECT_EQ(next_byte(200), 5);
    return asked;
  }

  std::vector<std::uint8_t> image = known_image();
};

TEST_F(SimFirmwareTest, DownloadIsReassembledByteForByte) {
  start(older());
  const auto asked = download();
  std::vector<int> in_order(32);
  std::iota(in_order.begin(), in_order.end(), 0);
  EXPECT_EQ(asked, in_order);
  const auto& got = module().firmware().image();
  EXPECT_TRUE(std::equal(got.begin(), got.end(), image.begin(), image.end()));
  EXPECT_EQ(module().downloads_completed(), 1);
  EXPECT_EQ(module().version(), 5);
  EXPECT_EQ(module().firmware().bad_blocks(), 0);
}

TEST_F(SimFirmwareTest, DamagedBlockIsAskedForAgain) {
  auto options = older();
  options.faults.corrupt_block = 5;
  start(options);
  const auto asked = download();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), 5), 2);
  EXPECT_EQ(asked.size(), 33u);
  EXPECT_EQ(module().firmware().bad_blocks(), 1);
  const auto& got = module().firmware().image();
  EXPECT_TRUE(std::equal(got.begin(), got.end(), image.begin(), image.end()));
  EXPECT_EQ(module().version(), 5);
}

TEST_F(SimFirmwareTest, LostRequestIsRepeated) {
  auto options = older();
  options.line_timing = false;  // the answer is there before the program's flush
  start(options);
  send_module_byte(0x53);
  EXPECT_EQ(next_byte(10), 3);
  send_module_byte(0x52);
  EXPECT_EQ(next_byte(10), 0);
  send_block(0);
  flush_module_input();  // takes the request for block 1 away
  host::advance_clock_ms(999);
  EXPECT_EQ(read_module_byte(), 0xFFFF);
  EXPECT_EQ(next_byte(10), 1);
}

TEST_F(SimFirmwareTest, UnfinishedBlockIsAskedForAgain) {
  start(older());
  send_module_byte(0x53);
  EXPECT_EQ(next_byte(10), 3);
  send_module_byte(0x52);
  EXPECT_EQ(next_byte(10), 0);
  send_module_byte(0);
  for (int i = 0; i < 100; ++i) send_module_byte(0x11);  // the line dies in mid-block
  EXPECT_EQ(bytes_within(400), std::vector<int> {});
  EXPECT_EQ(next_byte(300), 0);
  send_block(0);
  EXPECT_EQ(next_byte(400), 1);
}

// The program started again in mid-download: its version query comes where the
// module waits for a block or for the end, and must be answered as a query.
TEST_F(SimFirmwareTest, VersionQueryInMidDownloadLeavesItAndIsAnswered) {
  struct Case {
    const char* what;
    int blocks_sent;  // complete blocks before the program started again
  };
  const Case cases[] = {{"before block 0", 0}, {"after block 0", 1}, {"after block 30", 31}, {"end awaited", 32}};
  for (const Case& c : cases) {
    start(older());
    send_module_byte(0x53);
    ASSERT_EQ(next_byte(10), 3) << c.what;
    send_module_byte(0x52);
    int request = next_byte(10);
    for (int b = 0; b < c.blocks_sent; ++b) {
      ASSERT_EQ(request, b) << c.what;
      send_block(b);
      request = next_byte(400);
    }
    EXPECT_EQ(request, c.blocks_sent < 32 ? c.blocks_sent : 0xAA) << c.what;
    ASSERT_TRUE(module().firmware().active()) << c.what;

    flush_module_input();
    send_module_byte(0x53);
    EXPECT_EQ(next_byte(200), 3) << c.what;  // the program's wait for an answer
    EXPECT_FALSE(module().firmware().active()) << c.what;
    EXPECT_EQ(module().downloads_completed(), 0) << c.what;
    EXPECT_EQ(module().version(), 3) << c.what;
    // The download the program then starts runs whole.
    std::vector<int> in_order(32);
    std::iota(in_order.begin(), in_order.end(), 0);
    EXPECT_EQ(download(), in_order) << c.what;
    const auto& got = module().firmware().image();
    EXPECT_TRUE(std::equal(got.begin(), got.end(), image.begin(), image.end())) << c.what;
    EXPECT_EQ(module().downloads_completed(), 1) << c.what;
  }
}

TEST_F(SimFirmwareTest, CommandWhereABlockShouldBeginIsACommand) {
  start(older());
  send_module_byte(0x53);
  ASSERT_EQ(next_byte(10), 3);
  send_module_byte(0x52);
  ASSERT_EQ(next_byte(10), 0);
  send_module_command(178, 0x52);  // a baseline whose value is the download request
  send_module_command(65);
  EXPECT_FALSE(bytes_within(20).empty());  // packets, no block request
  EXPECT_FALSE(module().firmware().active());
  EXPECT_EQ(module().channel(q7sim::kRight).baseline, 0x52);
  EXPECT_TRUE(module().streaming());
  EXPECT_EQ(module().output_select(), 0);
}

struct RuleCase {
  const char* what;
  std::uint8_t version;
  std::vector<int> sent;
  std::vector<int> answers;
  bool downloading;
};

TEST_F(SimFirmwareTest, R52IsADownloadRequestOnlyRightAfterAnOlderVersion) {
  const RuleCase cases[] = {
      {"same version", 5, {0x53, 0x52}, {5}, false},
      {"older version", 3, {0x53, 0x52}, {3, 0}, true},
      {"newer version", 6, {0x53, 0x52}, {6}, false},
      {"no query before", 3, {0x52}, {}, false},
      {"another command between", 3, {0x53, 20, 0x52}, {3}, false},
      {"0x52 as a value byte", 3, {0x53, 178, 0x52}, {3}, false},
      {"request repeated", 3, {0x53, 0x52, 0x52}, {3, 0, 0}, true},
  };
  for (const auto& c : cases) {
    q7sim::SimOptions o;
    o.version = c.version;
    o.image_version = 5;
    start(o);
    for (int b : c.sent) send_module_byte(static_cast<std::uint8_t>(b));
    EXPECT_EQ(bytes_within(50), c.answers) << c.what;
    EXPECT_EQ(module().firmware().active(), c.downloading) << c.what;
    const bool value_byte = c.sent.size() >= 2 && c.sent[c.sent.size() - 2] == 178;
    if (!c.downloading && c.sent.back() == 0x52 && !value_byte) {
      EXPECT_EQ(module().output_select(), 82) << c.what;
    }
  }
}

}  // namespace
