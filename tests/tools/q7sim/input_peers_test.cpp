// The simulated touch screen and remote against the program's own decoders, in
// process on COM ports under the virtual clock: points through the calibration,
// lifts, repeats and the faults; and their command-line options.
#include "tools/q7sim/input_peers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string_view>

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

#include "devices/touch_remote.h"
#include "platform/clock.h"
#include "kit/display.h"
#include "kit/hardware_setup.h"
#include "tools/q7sim/cli.h"

namespace {

// A readable test name from a case's description.
std::string case_name(std::string_view what) {
  // Test names may hold only letters, digits and underscores, so each other character becomes one
  // underscore: "DYNAPRO, plain" gives "DYNAPRO__plain". The cast keeps isalnum defined where char
  // is signed and negative.
  std::string name;
  for (char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Each port number goes both into the program's setup and to the simulated device, so the two ends
// meet on one port.
constexpr int kTouchCom = 7;
constexpr int kIrCom = 8;

struct TouchCase {
  const char* what;
  q7sim::TouchController type;
  // Given to the peer and copied index by index into touch_calibration, so both sides convert with
  // the same numbers.
  std::array<std::int16_t, 4> calibration;
  int x, y;
  q7sim::PeerFaults faults;
};

const TouchCase kTouchCases[] = {
    {"DYNAPRO, plain", q7sim::TouchController::kDynapro, {0, 6250, 0, 4688}, 150, 125, {}},
    {"DYNAPRO, offsets", q7sim::TouchController::kDynapro, {40, 6900, 25, 5100}, 639, 0, {}},
    {"DYNAPRO, split packets and noise", q7sim::TouchController::kDynapro, {40, 6900, 25, 5100}, 320, 240,
     {true, true, 0}},
    {"ELOTOUCH, plain", q7sim::TouchController::kElotouch, {0, 1563, 0, 1172}, 320, 240, {}},
    {"ELOTOUCH, offsets", q7sim::TouchController::kElotouch, {200, 1700, 150, 1300}, 5, 470, {}},
    {"ELOTOUCH, split packets, noise and a bad checksum", q7sim::TouchController::kElotouch,
     {200, 1700, 150, 1300}, 600, 33, {true, true, 1}},
};

class PeerTouch : public ::testing::TestWithParam<TouchCase> {
 protected:
  // touch_type is left to the test body, which knows the controller. It has to be set before
  // open_touch_port.
  void SetUp() override {
    host::install_virtual_clock();
    hardware_setup = default_setup();
    setup->touch_irq = 0;
    setup->touch_port = kTouchCom;
    full_screen = 1;
  }
  // The body's peer and line are its locals and are already gone here. full_screen is global, so
  // it is put back for the tests that follow.
  void TearDown() override {
    close_touch_port();
    full_screen = 0;
    host::remove_virtual_clock();
  }
  // The 10 ms timer for this long; the pen state after each poll.
  static std::vector<std::int16_t> poll_for(std::uint32_t ms) {
    // The clock moves before each poll, so poll_for(100) makes ten polls, the first 10 ms after
    // the call and the last at 100 ms.
    std::vector<std::int16_t> pens;
    for (std::uint32_t t = 0; t < ms; t += 10) {
      host::advance_clock_ms(10);
      poll_touch();
      pens.push_back(touch_point.pen);
    }
    return pens;
  }
};

TEST_P(PeerTouch, ATapReachesTheLogicalPointAndLifts) {
  const TouchCase& c = GetParam();
  setup->touch_type = c.type == q7sim::TouchController::kDynapro ? kTouchDynapro : kTouchElotouch;
  for (std::size_t i = 0; i < 4; ++i) touch_calibration[i] = c.calibration[i];
  q7sim::TouchScreenPeer peer(c.type, c.calibration);
  peer.faults() = c.faults;
  // Declared after the peer it refers to, so it is destroyed first.
  q7sim::AttachedInputPeer line(kTouchCom, peer);
  open_touch_port();
  poll_for(100);  // noise alone presses nothing
  EXPECT_EQ(touch_point.pen, 0) << c.what;

  // The tap lasts 300 ms. The polls below cover its first 100 ms, then up to 250 ms with the pen
  // still down, then up to 350 ms, which leaves 50 ms after its end for the lift.
  peer.tap(c.x, c.y, 300, host::micros());
  const auto pens = poll_for(100);
  EXPECT_EQ(pens.back(), 1) << c.what;
  std::int16_t x = 0, y = 0;
  EXPECT_EQ(get_touch_state(&x, &y), 1) << c.what;
  // No tolerance: the peer has to choose raw counts that the program's calibration turns back into
  // exactly this point.
  EXPECT_EQ(x, c.x) << c.what;
  EXPECT_EQ(y, c.y) << c.what;
  const auto held = poll_for(150);
  EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](std::int16_t p) { return p == 1; }))
      << c.what << ": the pen stays down while touched";
  // Only the last poll is checked, because the pen is still down in the early ones.
  const auto after = poll_for(100);
  EXPECT_EQ(after.back(), 0) << c.what;
  EXPECT_FALSE(peer.pen_down());
}

INSTANTIATE_TEST_SUITE_P(Controllers, PeerTouch, ::testing::ValuesIn(kTouchCases),
                         [](const auto& param_info) { return case_name(param_info.param.what); });

// A line the simulator fills only when it runs (on a busy machine it may not
// run for a while); the program's 10 ms poll reads what is there.
class StarvableLine : public host::SerialPeer {
 public:
  // The port keeps a pointer to this object, so it is not copyable, and its destructor detaches
  // it.
  explicit StarvableLine(q7sim::InputPeer& peer) : peer_(peer) { host::attach_serial_peer(kTouchCom, this); }
  ~StarvableLine() override { host::attach_serial_peer(kTouchCom, nullptr); }
  StarvableLine(const StarvableLine&) = delete;
  StarvableLine& operator=(const StarvableLine&) = delete;
  void receive_byte(std::uint8_t) override {}
  // Hands out only what run_sim has queued and never asks the peer itself; -1 means nothing is
  // waiting. That is what lets a test starve the program.
  int deliver_byte() override {
    if (line_.empty()) return -1;
    const std::uint8_t b = line_.front();
    line_.pop_front();
    return b;
  }
  // Takes every byte the peer has due at now_us, so the first run after a gap queues everything
  // the peer still sends for it at once.
  void run_sim(std::uint64_t now_us) {
    for (int b; (b = peer_.deliver(now_us)) >= 0;) line_.push_back(static_cast<std::uint8_t>(b));
  }

 private:
  q7sim::InputPeer& peer_;
  std::deque<std::uint8_t> line_;
};

// The simulator must end a starved tap before the program's 10 ms poll can have
// lifted the pen, or its late reports are a second touch.
static_assert(q7sim::TouchScreenPeer::kStarvedUs < kTouchEmptyPollsToLift * 10'000);

struct StarvedCase {
  const char* what;
  bool held_press;          // pressed until the driver lifts, not a 150 ms tap
  // The start is included and the end is not: 1, 40 skips ms 1 to 39 and runs again at 40. Equal
  // values skip nothing.
  std::uint32_t quiet_from_ms, quiet_to_ms;  // the simulator does not run in between
  int pen_down_packets;     // what reached the line
  int touches;              // pen-downs the program saw
};

// The packet counts fit one report every 20 ms. A 150 ms tap has eight, at 0 to 140 ms; quiet from
// 61 leaves those at 0, 20, 40 and 60, and quiet from 101 leaves six. The held press reports from
// 0 to 300 ms, sixteen in all with the late ones, but the program lifts the pen during the gap and
// so counts a second touch.
const StarvedCase kStarvedCases[] = {
    {"never starved", false, 0, 0, 8, 1},
    {"late by less than the program waits", false, 1, 40, 8, 1},
    {"starved after its press", false, 1, 100, 1, 1},
    {"starved mid-way", false, 61, 120, 4, 1},
    {"starved past its lift", false, 101, 250, 6, 1},
    {"a held press is the driver's to end", true, 61, 120, 16, 2},
};

TEST(PeerTouchStarved, ATapIsOneTouchEvenWhenTheSimulatorIsNotRun) {
  hardware_setup = default_setup();
  setup->touch_type = kTouchDynapro;
  setup->touch_irq = 0;
  setup->touch_port = kTouchCom;
  for (const StarvedCase& c : kStarvedCases) {
    // Each case gets its own clock, peer and open port, so no bytes or pen state carry over from
    // the one before.
    host::install_virtual_clock();
    q7sim::TouchScreenPeer peer(q7sim::TouchController::kDynapro, {0, 6250, 0, 4688});
    StarvableLine line(peer);
    open_touch_port();
    // Raw counts are used because this test sets no touch_calibration; only pen changes matter
    // here.
    ASSERT_EQ(peer.apply_line(c.held_press ? "press raw 300 400" : "tap raw 300 400 150"), "ok");
    int touches = 0;
    std::int16_t pen = 0;
    for (std::uint32_t ms = 0; ms <= 300; ++ms) {
      // The simulator runs before the poll of the same millisecond, so a report due now is read
      // now. Cases quiet from ms 1 still get their first report out at 0.
      if (ms < c.quiet_from_ms || ms >= c.quiet_to_ms) line.run_sim(host::micros());
      if (ms % 10 == 0) {
        poll_touch();
        // Counts only changes from up to down, so a pen that stays down over many polls is one
        // touch.
        touches += touch_point.pen && !pen;
        pen = touch_point.pen;
      }
      host::advance_clock_ms(1);
    }
    const std::string& sent = peer.sent();
    // A pen-down packet has a single byte with both top bits set, so counting those bytes counts
    // packets.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](char b) { return (b & 0xC0) == 0xC0; }),
              c.pen_down_packets)
        << c.what;
    EXPECT_EQ(touches, c.touches) << c.what;
    // A tap ends by itself even when starved; a press gets no lift line here, so it must still be
    // down after 300 ms.
    EXPECT_EQ(peer.pen_down(), c.held_press) << c.what;
    close_touch_port();
    host::remove_virtual_clock();
  }
}

TEST(PeerTouchPoints, EveryLogicalPointHasARawPointThatMapsOntoIt) {
  const std::array<std::int16_t, 4> cal = {40, 6900, 25, 5100};
  q7sim::TouchScreenPeer peer(q7sim::TouchController::kDynapro, cal);
  touch_calibration[0] = cal[0];
  touch_calibration[1] = cal[1];
  touch_calibration[2] = cal[2];
  touch_calibration[3] = cal[3];
  for (int x = 0; x < 640; x += 7) {
    // y runs down as x runs up, so one loop covers both axes: x = 0 gives y = 479, and x = 637
    // gives 479 - 477 = 2 by integer division.
    const auto raw = peer.raw_for(x, 479 - x * 479 / 639);
    EXPECT_EQ(calibrate_touch_x(static_cast<std::int16_t>(raw[0])), x);
    EXPECT_EQ(calibrate_touch_y(static_cast<std::int16_t>(raw[1])), 479 - x * 479 / 639);
  }
}

class PeerRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    host::install_virtual_clock();
    hardware_setup = default_setup();
    setup->ir_remote_enabled = 1;
    setup->ir_remote_irq = 0;
    setup->ir_remote_port = kIrCom;
    // A failed assertion in SetUp keeps the test body from running without a port. The line is a
    // fixture member, so it is attached before the port opens.
    ASSERT_EQ(open_ir_port(), 0);
  }
  void TearDown() override {
    close_ir_port();
    host::remove_virtual_clock();
  }
  // Keys read every 10 ms for this long.
  static std::vector<std::uint16_t> keys_for(std::uint32_t ms) {
    std::vector<std::uint16_t> keys;
    for (std::uint32_t t = 0; t < ms; t += 10) {
      host::advance_clock_ms(10);
      // One step may bring several codes, so it reads until 0xFFFF, which means no key is waiting.
      for (std::uint16_t k; (k = read_ir_key()) != 0xFFFF;) keys.push_back(k);
    }
    return keys;
  }
  q7sim::IrRemotePeer peer;
  // Must stay below peer: members are built in order and destroyed in reverse, and the line refers
  // to the peer.
  q7sim::AttachedInputPeer line {kIrCom, peer};
};

TEST_F(PeerRemote, AHeldKeyRepeatsItsCodeUntilReleased) {
  peer.tap(9, 300, host::micros());
  const auto keys = keys_for(500);
  // A sixth code would fall at 300 ms, just when the key is released, and must not be sent. The
  // remaining 200 ms show that nothing follows.
  EXPECT_EQ(keys, std::vector<std::uint16_t>(5, 9)) << "sent at 0, 60, 120, 180 and 240 ms";
  EXPECT_EQ(peer.held(), 0);
}

TEST_F(PeerRemote, FaultsNeverGiveAWrongKey) {
  ASSERT_EQ(peer.apply_line("fault noise on"), "ok");
  ASSERT_EQ(peer.apply_line("fault split on"), "ok");
  ASSERT_EQ(peer.apply_line("fault checksum"), "ok");
  ASSERT_EQ(peer.apply_line("key 30 200"), "ok");
  const auto keys = keys_for(500);
  ASSERT_FALSE(keys.empty());
  // 200 ms at one code every 60 ms makes four sends, at 0, 60, 120 and 180 ms; with the first
  // spoilt, at most three arrive.
  EXPECT_LE(keys.size(), 3u) << "the first triple is spoilt";
  for (std::uint16_t k : keys) EXPECT_EQ(k, 30);
}

TEST(PeerControlLines, AnswersAndRefusals) {
  q7sim::TouchScreenPeer touch(q7sim::TouchController::kElotouch, {0, 1563, 0, 1172});
  q7sim::IrRemotePeer remote;
  struct Case {
    q7sim::InputPeer* peer;
    const char* line;
    const char* reply;
  };
  // The order matters, since the lines act on the same two peers: the first move works because the
  // tap has put the pen down, and the same move is refused after the lift.
  const Case cases[] = {
      {&touch, "tap raw 133 192 50", "ok"},  {&touch, "status", "pen down raw 133 192"},
      {&touch, "move 10 10", "ok"},          {&touch, "lift", "ok"},
      {&touch, "move 10 10", "error: move while the pen is up"},
      {&touch, "tap 10", "error: tap [raw] X Y"}, {&touch, "fault split maybe", "error: fault split on|off"},
      {&touch, "wiggle", "error: not understood: wiggle"},
      {&remote, "press 12", "ok"},           {&remote, "status", "key 12 held"},
      {&remote, "release", "ok"},            {&remote, "key 32", "error: a key code is 1..31"},
      {&remote, "fault hum on", "error: no fault hum"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.peer->apply_line(c.line), c.reply) << c.line;
}

TEST(PeerCommandLine, TouchAndRemoteOptions) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    std::string peer;
    std::array<std::int16_t, 4> calibration;
  };
  // Without --calibration the values are 0, 10000, 0, 10000. Negative numbers are taken, but 40000
  // does not fit in 16 bits.
  const Case cases[] = {
      {{"--touch", "dynapro"}, true, "dynapro", {0, 10000, 0, 10000}},
      {{"--touch", "elotouch", "--calibration", "200,1700,-150,1300"}, true, "elotouch", {200, 1700, -150, 1300}},
      {{"--remote"}, true, "remote", {0, 10000, 0, 10000}},
      {{"--touch", "resistive"}, false, "", {}},
      {{"--calibration", "1,2,3"}, false, "", {}},
      {{"--calibration", "1,2,3,40000"}, false, "", {}},
  };
  for (const Case& c : cases) {
    // Unused entries are null, and the count passed below includes the program name in entry 0.
    std::array<const char*, 8> argv {"q7sim"};
    std::copy(c.args.begin(), c.args.end(), argv.begin() + 1);
    q7sim::CliOptions o;
    std::string error;
    const bool ok = q7sim::parse_arguments(static_cast<int>(c.args.size() + 1), argv.data(), o, error);
    EXPECT_EQ(ok, c.ok) << c.args[0] << " " << error;
    // Refused cases have no expected values to compare.
    if (!ok || !c.ok) continue;
    EXPECT_EQ(o.peer, c.peer);
    EXPECT_EQ(o.calibration, c.calibration);
  }
}

}  // namespace
