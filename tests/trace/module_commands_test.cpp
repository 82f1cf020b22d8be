// The command sender and the live packet readers, over a scripted module.
#include <gtest/gtest.h>

#include "devices/com_ports.h"
#include "devices/module_link.h"
#include "platform/settings.h"
#include "kit/hardware_setup.h"
#include "trace/module_commands.h"
#include "tests/devices/link_fixture.h"
#include "tests/support/module_config.h"

namespace {

// Checks the byte protocol with the module in both directions: commands sent, packets encoded, and
// seven-byte packets taken in by two different readers. The fixture opens the port against a
// scripted peer; a test queues bytes there and calls a reader, or sends a command and looks at
// what the peer received. The reader object keeps a partly received packet between calls, so calls
// inside a test build on one another, while gtest gives each test a fresh fixture. The wake-up
// test opens the port on a pseudo-terminal instead.
class ModuleCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    q7test::configure_module_on_com1();
    host::attach_serial_peer(1, &peer);
    ASSERT_EQ(open_module_port(), 0);
  }
  void TearDown() override {
    close_module_port();
    // The host was given the address of a member, so it has to let go of it before the fixture is
    // destroyed.
    host::attach_serial_peer(1, nullptr);
  }

  q7test::ScriptedPeer peer;
  ModulePacketReader reader;
};

// On a real line the live reader asks to be woken a packet's worth of bytes
// at a time, whatever part of a packet it holds (the one under way is whole by
// then); a command sent or a flush wants any byte again, since an answer may
// be shorter.
TEST(ModuleWake, TheReaderIsWokenAPacketAtATime) {
  q7test::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  q7test::configure_module_on_com1();
  ::setenv("Q7_COM_1", pty.device().c_str(), 1);
  host::reload_settings();
  ASSERT_EQ(open_module_port(), 0);
  ASSERT_TRUE(module_com.is_open());
  EXPECT_EQ(module_com.wake_threshold(), 1);
  ModulePacketReader reader;
  // No byte has arrived yet, so the result is 0, but the call itself raises the threshold from 1
  // to 7.
  EXPECT_EQ(read_module_packet(reader), 0);
  EXPECT_EQ(module_com.wake_threshold(), 7);
  const ModulePacket packet = encode_module_packet(0, 100, 200, 3000, 4000);
  const auto bytes = packet_bytes(packet);
  // Given part by part.
  const std::size_t parts[] = {1, 3, 2};
  // Counts the bytes written, which is also the state to wait for: 1, 4, then 6. The seventh byte
  // is held back until after the loop.
  std::size_t at = 0;
  for (const std::size_t part : parts) {
    pty.write({bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + part)});
    at += part;
    // Bytes may reach the port some time after the write, so the reader is polled about once a
    // millisecond; the limit of 5000 tries turns a lost byte into a failure, not a hang.
    for (int tries = 0; tries < 5000 && static_cast<std::size_t>(reader.state) != at; ++tries) {
      EXPECT_EQ(read_module_packet(reader), 0);
      ::usleep(1000);
    }
    ASSERT_EQ(static_cast<std::size_t>(reader.state), at);
    EXPECT_EQ(read_module_packet(reader), 0);
    EXPECT_EQ(module_com.wake_threshold(), 7) << at;
  }
  pty.write({bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end()});
  int whole = 0;
  for (int tries = 0; tries < 5000 && (whole = read_module_packet(reader)) == 0; ++tries) ::usleep(1000);
  ASSERT_EQ(whole, 1);
  EXPECT_EQ(reader.value1, 3000);
  EXPECT_EQ(read_module_packet(reader), 0);
  EXPECT_EQ(module_com.wake_threshold(), 7);
  send_module_command(module_cmd::kStop);
  EXPECT_EQ(module_com.wake_threshold(), 1) << "an answer may be one byte";
  // Reading raises the threshold again, so the 1 seen after the flush comes from the flush and is
  // not left over from the command.
  EXPECT_EQ(read_module_packet(reader), 0);
  flush_module_input();
  EXPECT_EQ(module_com.wake_threshold(), 1);
  close_module_port();
  ::unsetenv("Q7_COM_1");
  host::reload_settings();
}

struct CommandCase {
  std::int16_t command, value;
  std::vector<std::uint8_t> sent;
};

TEST_F(ModuleCommandTest, ValueByteFollowsOnlyWhenNotNegative) {
  // The sign of the value alone decides whether a second byte goes out: 0 is sent, -1 and -2 are
  // not, even for 178, which the command table lists as taking a value. Both numbers are cut to
  // their low byte, so 0x1B7 with 0x1FF goes out as 0xB7, 0xFF.
  const CommandCase cases[] = {
      {178, 0, {178, 0}},    {178, -1, {178}},        {61, -1, {61}},   {208, 0x53, {208, 0x53}},
      {183, 255, {183, 255}}, {0x1B7, 0x1FF, {0xB7, 0xFF}}, {153, -2, {153}}, {0, -1, {0}},
  };
  for (const auto& c : cases) {
    peer.received.clear();
    send_module_command(c.command, c.value);
    EXPECT_EQ(peer.received, c.sent) << c.command << " " << c.value;
  }
  peer.received.clear();
  send_module_command(95);  // no value by default
  EXPECT_EQ(peer.received, std::vector<std::uint8_t> {95});
}

TEST_F(ModuleCommandTest, WholePacketDecodes) {
  // aux1 = 0x2C + 128, aux2 = 0x10 + 128 (header bits 0..1 and 2..3), value1 = 133, value2 = 127
  peer.queue({0x85, 0x2C, 0x10, 0x01, 0x05, 0x00, 0x7F});
  EXPECT_EQ(read_module_packet(reader), 1);
  EXPECT_EQ(reader.aux1, 172);
  EXPECT_EQ(reader.aux2, 144);
  // A value arrives as two seven-bit halves, high half first: 1 * 128 + 5 = 133.
  EXPECT_EQ(reader.value1, 133);
  EXPECT_EQ(reader.value2, 127);
  EXPECT_EQ(reader.state, 0);
  EXPECT_EQ(read_module_packet(reader), 0);
}

TEST_F(ModuleCommandTest, PacketSplitOverCallsCompletesOnItsSeventhByte) {
  peer.queue({0x80, 0x10, 0x20});
  EXPECT_EQ(read_module_packet(reader), 0);
  EXPECT_EQ(reader.state, 3);
  peer.queue({0x7F, 0x7F});
  EXPECT_EQ(read_module_packet(reader), 0);
  peer.queue({0x02});
  EXPECT_EQ(read_module_packet(reader), 0);
  peer.queue({0x03, 0x80});  // the seventh byte, then the next packet's header
  EXPECT_EQ(read_module_packet(reader), 1);
  EXPECT_EQ(reader.aux1, 0x10);
  EXPECT_EQ(reader.aux2, 0x20);
  EXPECT_EQ(reader.value1, 16383);
  EXPECT_EQ(reader.value2, 2 * 128 + 3);
  EXPECT_EQ(peer.to_deliver.size(), 1u);  // the next header is left for the next call
}

TEST_F(ModuleCommandTest, TypeZeroHeaderInMidPacketStartsAgainWithValuesCleared) {
  peer.queue({0x80, 0x11, 0x22, 0x01, 0x02, 0x80});
  EXPECT_EQ(read_module_packet(reader), 0);
  EXPECT_EQ(reader.state, 1);
  EXPECT_EQ(reader.aux1, 0);
  EXPECT_EQ(reader.aux2, 0);
  EXPECT_EQ(reader.value1, 0);
  // Only six bytes are needed here, because the interrupting 0x80 was already taken as the header
  // of this packet.
  peer.queue({0x01, 0x02, 0x00, 0x03, 0x00, 0x04});
  EXPECT_EQ(read_module_packet(reader), 1);
  EXPECT_EQ(reader.aux1, 1);
  EXPECT_EQ(reader.aux2, 2);
  EXPECT_EQ(reader.value1, 3);
  EXPECT_EQ(reader.value2, 4);
}

// 0xA0 has type 2 in bits 4..5. It drops the packet under way and zeroes its aux values, yet does
// not start a new one: the state returns to 0 and the six data bytes after it are passed over.
TEST_F(ModuleCommandTest, OtherTypeHeaderInMidPacketLeavesTheReaderWaiting) {
  peer.queue({0x80, 0x11, 0x22, 0xA0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
  EXPECT_EQ(read_module_packet(reader), 0);
  EXPECT_EQ(reader.state, 0);
  EXPECT_EQ(reader.header, 0xA0);
  EXPECT_EQ(reader.aux1, 0);
  EXPECT_EQ(reader.aux2, 0);
}

TEST_F(ModuleCommandTest, OtherTypeHeaderWhileWaitingIsIgnoredWithItsData) {
  // Neither the stray 0x20 nor the whole type-2 packet ends the call; this reader goes on to the
  // 0x81 header, whose bit 0 adds 128 to aux1.
  peer.queue({0x20, 0xA5, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x81, 0x05, 0x06, 0x00, 0x07, 0x00, 0x08});
  EXPECT_EQ(read_module_packet(reader), 1);
  EXPECT_EQ(reader.aux1, 128 + 5);
  EXPECT_EQ(reader.aux2, 6);
  EXPECT_EQ(reader.value1, 7);
  EXPECT_EQ(reader.value2, 8);
}

TEST_F(ModuleCommandTest, ValuesAbove999AreStatusValues) {
  // value1 = 8192 + 1346, value2 = 1000
  peer.queue({0x80, 0x00, 0x00, 0x4A, 0x42, 0x07, 0x68});
  ASSERT_EQ(read_module_packet(reader), 1);
  EXPECT_EQ(reader.value1, 9538);
  EXPECT_GT(reader.value1, kStatusThreshold);
  // The mask drops the 8192 bit, so 9538 leaves 1346.
  EXPECT_EQ(reader.value1 & kStatusValueMask, 1346);
  EXPECT_EQ(reader.value2, 1000);
  EXPECT_GT(reader.value2, kStatusThreshold);
}

TEST_F(ModuleCommandTest, BackToBackPacketsComeOnePerCall) {
  peer.queue({0x80, 0x01, 0x00, 0x00, 0x10, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x20, 0x00, 0x00});
  ASSERT_EQ(read_module_packet(reader), 1);
  EXPECT_EQ(reader.aux1, 1);
  EXPECT_EQ(reader.value1, 16);
  ASSERT_EQ(read_module_packet(reader), 1);
  EXPECT_EQ(reader.aux1, 2);
  EXPECT_EQ(reader.value1, 32);
  EXPECT_EQ(read_module_packet(reader), 0);
}

struct EncodeCase {
  unsigned type;
  std::uint16_t aux1, aux2, value1, value2;
  std::array<std::uint8_t, 7> bytes;
};

// The third case shows each field at work: type 1 gives 0x10 in the header, and aux2 300 = 2 * 128
// + 44 puts 2 in header bits 2..3 and 0x2C in its own byte. 9272 = 72 * 128 + 56 becomes 0x48,
// 0x38.
TEST(ModulePacketEncoding, MatchesTheWireLayout) {
  const EncodeCase cases[] = {
      {0, 172, 144, 133, 127, {0x85, 0x2C, 0x10, 0x01, 0x05, 0x00, 0x7F}},
      {0, 511, 511, 16383, 16383, {0x8F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}},
      {1, 0, 300, 9272, 6144, {0x98, 0x00, 0x2C, 0x48, 0x38, 0x30, 0x00}},
      {2, 0, 0, 0, 0, {0xA0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const ModulePacket p = encode_module_packet(c.type, c.aux1, c.aux2, c.value1, c.value2);
    const auto bytes = packet_bytes(p);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), c.bytes.begin())) << c.value1;
  }
}

TEST(ModuleCommandTable, ValueCommandsAreExactlyTheListedOnes) {
  const std::vector<int> with_value = {153, 158, 178, 183, 194, 195, 196, 197, 204, 205, 208};
  // Going through all 256 codes catches an extra command in the table as well as a missing one.
  for (int c = 0; c < 256; ++c) {
    const bool listed = std::find(with_value.begin(), with_value.end(), c) != with_value.end();
    EXPECT_EQ(module_command_takes_value(static_cast<std::uint8_t>(c)), listed) << c;
  }
}

class AlignmentReaderTest : public ModuleCommandTest {};

TEST_F(AlignmentReaderTest, StartsOnTypeOneHeadersOnly) {
  // A type-0 packet is skipped; a header with bit 6 set and bits 4..5 = 01 counts as type 1.
  peer.queue({0x80, 0xD0, 0x01, 0x02, 0x48, 0x38, 0x30, 0x00});
  EXPECT_EQ(read_alignment_packet(reader), 1);
  EXPECT_EQ(reader.aux1, 1);
  EXPECT_EQ(reader.aux2, 2);
  EXPECT_EQ(reader.value1, 9272);
  EXPECT_EQ(reader.value2, 6144);
}

TEST_F(AlignmentReaderTest, DataByteWhileWaitingEndsTheCall) {
  peer.queue({0x05, 0x90, 0x01, 0x02, 0x00, 0x03, 0x00, 0x04});
  // A result of 0 therefore does not mean that the input is used up: a complete packet is still
  // queued, and it takes another call to get it.
  EXPECT_EQ(read_alignment_packet(reader), 0);
  EXPECT_EQ(peer.to_deliver.size(), 7u);  // only the stray byte was taken
  EXPECT_EQ(read_alignment_packet(reader), 1);
  EXPECT_EQ(reader.value2, 4);
}

// Unlike the other reader, this one leaves the old aux values in place when a header breaks in, so
// the fields make up a packet only when the call returns 1.
TEST_F(AlignmentReaderTest, InterruptedPacketKeepsItsValues) {
  peer.queue({0x90, 0x11, 0x22, 0x80});
  EXPECT_EQ(read_alignment_packet(reader), 0);
  EXPECT_EQ(reader.state, 0);
  EXPECT_EQ(reader.aux1, 0x11);
  EXPECT_EQ(reader.aux2, 0x22);
}

}  // namespace
