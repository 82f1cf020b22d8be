// The simulated module's line: packets at the sweep rate's pace, stop, the
// 9600-baud timing of its answers, value bytes, and the byte log.
#include <gtest/gtest.h>

#include "tests/tools/q7sim/sim_fixture.h"

namespace {

using q7test::Packet;

class SimStreamTest : public q7test::SimLinkTest {};

TEST_F(SimStreamTest, PacketsComeAtTheSweepRatesPace) {
  start();
  // Ticks of 1/592 s between packets at sweep rates 0..4.
  const int ticks[] = {150, 75, 30, 15, 6};
  for (int rate = 0; rate <= 4; ++rate) {
    const std::uint64_t sent_before = module().packets_sent();
    send_module_command(61 + rate);
    const auto packets = collect(10'000);
    send_module_command(0);
    const auto tail = collect(50);
    const double expected = 10.0 * 592 / ticks[rate];
    const auto got = static_cast<double>(packets.size() + tail.size());
    EXPECT_NEAR(got, expected, 1.0) << "rate " << rate;
    EXPECT_EQ(got, static_cast<double>(module().packets_sent() - sent_before)) << "rate " << rate;
    if (packets.size() > 2) {
      const double interval_us = static_cast<double>(packets.back().time_us - packets.front().time_us) /
                                 static_cast<double>(packets.size() - 1);
      EXPECT_NEAR(interval_us, 1e6 * ticks[rate] / 592, 1000.0) << "rate " << rate;
    }
  }
}

TEST_F(SimStreamTest, StopEndsTheStream) {
  start();
  send_module_command(65);
  EXPECT_GT(collect(500).size(), 40u);
  send_module_command(0);
  collect(20);  // what was already on the line
  EXPECT_TRUE(collect(2000).empty());
  EXPECT_FALSE(module().streaming());
}

TEST_F(SimStreamTest, UnpacedPacketsNeverOutrunTheLine) {
  q7sim::SimOptions options;
  options.paced = false;
  start(options);
  send_module_command(61);  // the slowest sweep rate, which unpaced ignores
  collect(100);
  const auto packets = collect(1000);
  // 7 bytes of 10 bits at 9600 baud: 7.29 ms a packet.
  EXPECT_GE(packets.size(), 130u);
  EXPECT_LE(packets.size(), 138u);
  for (std::size_t i = 1; i < packets.size(); ++i) {
    EXPECT_GE(packets[i].time_us - packets[i - 1].time_us, 7000u);
  }
}

TEST_F(SimStreamTest, AnswerTakesTwoByteTimesOnTheLine) {
  start();
  const std::uint64_t t0 = host::micros();
  send_module_byte(0x53);
  // The query reaches the module after one byte time, the answer the program after another.
  host::advance_clock_us(2 * 1042 - 1);
  EXPECT_EQ(read_module_byte(), 0xFFFF);
  host::advance_clock_us(1);
  EXPECT_EQ(read_module_byte(), 5);
  EXPECT_EQ(host::micros() - t0, 2084u);
  ASSERT_EQ(module().byte_log().size(), 1u);
  EXPECT_EQ(module().byte_log()[0].time_us, t0 + 1042);
}

TEST_F(SimStreamTest, WithoutLineTimingTheAnswerIsThereAtOnce) {
  q7sim::SimOptions options;
  options.line_timing = false;
  options.version = 9;
  options.image_version = 9;
  start(options);
  send_module_byte(0x53);
  EXPECT_EQ(read_module_byte(), 9);
}

TEST_F(SimStreamTest, ValueBytesAreNeverTakenAsCommands) {
  start();
  send_module_command(178, 0x53);  // a baseline of 83, not a version query
  send_module_command(208, 0);     // filter value 0, not a stop
  EXPECT_TRUE(bytes_within(50).empty());
  EXPECT_EQ(module().channel(q7sim::kRight).baseline, 0x53);
  send_module_command(65);
  send_module_command(183, 0);     // a target of 0 does not stop the stream
  EXPECT_FALSE(collect(100).empty());
  EXPECT_TRUE(module().streaming());
  send_module_command(0);
  collect(20);
  send_module_command(0x53);
  EXPECT_EQ(next_byte(20), 5);
}

TEST_F(SimStreamTest, ByteLogMatchesTheCommandsSent) {
  start();
  const std::uint64_t t0 = host::micros();
  // A DUALPRES-like set-up, sent in one burst.
  const std::vector<std::pair<int, int>> commands = {
      {194, 128}, {195, 128}, {54, -1}, {51, -1}, {196, 120}, {197, 131}, {29, -1}, {26, -1},
      {204, 250}, {205, 250}, {20, -1}, {98, -1}, {208, 0x33}, {81, -1},  {62, -1},
  };
  std::vector<std::uint8_t> expected;
  for (const auto& [c, v] : commands) {
    send_module_command(static_cast<std::int16_t>(c), static_cast<std::int16_t>(v));
    expected.push_back(static_cast<std::uint8_t>(c));
    if (v >= 0) expected.push_back(static_cast<std::uint8_t>(v));
  }
  collect(100);
  const auto& log = module().byte_log();
  ASSERT_EQ(log.size(), expected.size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].byte, expected[i]) << i;
    // One after another on a 9600-baud line.
    EXPECT_EQ(log[i].time_us, t0 + 1042 * (i + 1)) << i;
  }
  const auto& parsed = module().command_log();
  ASSERT_EQ(parsed.size(), commands.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    EXPECT_EQ(parsed[i].command, commands[i].first) << i;
    EXPECT_EQ(parsed[i].value, commands[i].second) << i;
  }
  EXPECT_EQ(module().cuff(q7sim::kLeft).limit(), 250);
  EXPECT_EQ(module().channel(q7sim::kRight).filter, 3);
  EXPECT_EQ(module().channel(q7sim::kLeft).filter, 3);
  EXPECT_EQ(module().output_select(), 98);
  EXPECT_EQ(module().sweep_rate(), 1);
}

}  // namespace

namespace {

TEST(SimWakeUps, NextEventIsTheNextByteOrPacketOrNothing) {
  q7sim::VascularModule m;
  const std::uint64_t t0 = 5'000'000;
  m.advance(t0);
  EXPECT_EQ(m.next_event_us(), UINT64_MAX);  // idle: nothing until a byte comes
  m.receive(65, t0);
  EXPECT_EQ(m.next_event_us(), t0 + 1042);  // the byte reaching the module
  m.advance(t0 + 1042);
  // Then the first packet, six ticks of 1/592 s later (to within a tick).
  const std::uint64_t packet = m.next_event_us();
  EXPECT_GE(packet, t0 + 1042 + 5 * 1689);
  EXPECT_LE(packet, t0 + 1042 + 7 * 1689);
  m.advance(packet);
  EXPECT_EQ(m.packets_sent(), 1u);
  EXPECT_EQ(m.next_event_us(), packet + 1042);  // its first byte arriving
  EXPECT_EQ(m.deliver(packet + 1041), -1);
  EXPECT_EQ(m.deliver(packet + 1042) & 0x80, 0x80);
}

}  // namespace
