// The touch screen's two decoders, the calibration, the pen's lift by silence,
// the links' opening rules, and the IR remote's key triples, fed through a
// scripted device on a COM number.
#include "devices/touch_remote.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <string_view>

#include <string>
#include <vector>

#include "devices/com_ports.h"
#include "devices/multiport_adapter.h"
#include "platform/settings.h"
#include "kit/display.h"
#include "kit/hardware_setup.h"
#include "tests/devices/link_fixture.h"
#include "tests/support/temp_root.h"

namespace {

// A readable test name from a case's description.
std::string case_name(std::string_view what) {
  std::string name;
  // Test names may hold only letters, digits and underscores, so "DYNAPRO packet" becomes
  // DYNAPRO_packet. Descriptions must differ in more than punctuation, or two names collide. The
  // cast is needed because isalnum is undefined for negative characters.
  for (char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

using Bytes = std::vector<std::uint8_t>;
constexpr int kTouchCom = 3;
constexpr int kIrCom = 4;

// Keeps the last rate the port was set to, so that a test can tell which speed opening chose.
class BaudPeer : public q7test::ScriptedPeer {
 public:
  void set_baud(std::uint32_t b) override { baud = b; }
  std::uint32_t baud = 0;
};

class TouchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hardware_setup = default_setup();
    // With IRQ 0 the link uses a COM port and the port field is its number; with another IRQ the
    // link goes through the multiport adapter.
    setup->touch_irq = 0;
    setup->touch_port = kTouchCom;
    setup->touch_type = kTouchDynapro;
    set_identity_calibration();
    // Decoder and point are globals: half a packet or a lowered pen from an earlier test would
    // otherwise change the first result here.
    touch_decoder = TouchDecoder {};
    touch_point = TouchPoint {};
    full_screen = 1;
    host::attach_serial_peer(kTouchCom, &peer);
  }
  void TearDown() override {
    // The port is closed while its peer is still attached, and the peer is detached before the
    // fixture that owns it is destroyed.
    close_touch_port();
    host::attach_serial_peer(kTouchCom, nullptr);
    full_screen = 0;
    host::reload_settings();
  }
  static void set_identity_calibration() {
    // Elements 0 and 1 are the offset and scale for X, 2 and 3 those for Y. With offset 0 and
    // scale 10000, (raw - 0) x 10000 / 10000 leaves the raw value unchanged.
    touch_calibration[0] = 0;
    touch_calibration[1] = 10000;
    touch_calibration[2] = 0;
    touch_calibration[3] = 10000;
  }
  // Each group of bytes arrives before one 10 ms poll.
  void play(const std::vector<Bytes>& polls) {
    // An empty group is a poll that finds the line silent, which is how the tests count silence.
    for (const Bytes& bytes : polls) {
      peer.queue(bytes);
      poll_touch();
    }
  }

  q7test::TempRoot root;
  q7test::MessageLog messages;
  BaudPeer peer;
};

struct DecoderCase {
  const char* what;
  int type;
  std::vector<Bytes> polls;
  std::int16_t raw_x, raw_y, pen;
};

// X is 0x0100 = 256 from bytes 3 and 4, low byte first. Y is 4095 less bytes 5 and 6, here 4095 -
// 0. The bytes from 'T' to byte 8 add up to 0x56, and the checksum is one less, 0x55.
const Bytes kEloExample = {'U', 'T', 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x55};

// In 0xC9 both three-bit groups below the header bits are 1, so X = 1 x 128 + 5 = 133 and Y = 1 x
// 128 + 64 = 192; 0xFF, 0x7F, 0x7F gives 7 x 128 + 127 = 1023. A lift byte, 0x80 to 0xBF, clears
// the pen but keeps the last point.
const DecoderCase kDecoderCases[] = {
    {"DYNAPRO packet", kTouchDynapro, {{0xC9, 0x05, 0x40}}, 133, 192, 1},
    {"DYNAPRO lift byte alone", kTouchDynapro, {{0xC9, 0x05, 0x40}, {0x80}}, 133, 192, 0},
    {"DYNAPRO lift byte 0xBF", kTouchDynapro, {{0xC9, 0x05, 0x40, 0xBF}}, 133, 192, 0},
    {"DYNAPRO split across polls", kTouchDynapro, {{0xC9}, {0x05}, {0x40}}, 133, 192, 1},
    {"DYNAPRO stray data bytes first", kTouchDynapro, {{0x05, 0x40, 0x7F, 0xC9, 0x05, 0x40}}, 133, 192, 1},
    {"DYNAPRO packet cut by a header", kTouchDynapro, {{0xC9, 0x05, 0xFF, 0x7F, 0x7F}}, 1023, 1023, 1},
    {"DYNAPRO packet cut by a lift", kTouchDynapro, {{0xC9, 0x05, 0x40}, {0xC0, 0x01, 0x80, 0x02}}, 133, 192, 0},
    {"ELOTOUCH example", kTouchElotouch, {kEloExample}, 256, 4095, 1},
    {"ELOTOUCH split across polls",
     kTouchElotouch,
     {{'U', 'T', 0x01}, {0x00, 0x01, 0x00, 0x00}, {0x00, 0x00}, {0x55}},
     256,
     4095,
     1},
    {"ELOTOUCH noise first", kTouchElotouch, {{0x00, 'T', 0x13, 'U', 'U'}, Bytes(kEloExample.begin() + 1, kEloExample.end())}, 256, 4095, 1},
    {"ELOTOUCH byte 8 not zero", kTouchElotouch, {{'U', 'T', 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x5C}}, 0, 0, 0},
    {"ELOTOUCH wrong checksum", kTouchElotouch, {{'U', 'T', 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x56}}, 0, 0, 0},
    {"ELOTOUCH a U at byte 8 starts the next packet",
     kTouchElotouch,
     {{'U', 'T', 0x03, 0x10, 0x00, 0x00, 0x00, 0x00, 'U', 'T', 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x55}},
     256,
     4095,
     1},
    {"ELOTOUCH pen flag is status AND 3",
     kTouchElotouch,
     {{'U', 'T', 0x06, 0x34, 0x02, 0xFF, 0x0F, 0x00, 0x00, 0x9D}},
     0x0234,
     0,
     2},
};

class TouchDecoderTable : public TouchTest, public ::testing::WithParamInterface<DecoderCase> {};

TEST_P(TouchDecoderTable, DecodesRawPointAndPen) {
  const DecoderCase& c = GetParam();
  // The type has to be set before the port is opened, because opening picks the line speed by it.
  setup->touch_type = static_cast<std::int8_t>(c.type);
  open_touch_port();
  play(c.polls);
  EXPECT_EQ(touch_decoder.raw_x, c.raw_x) << c.what;
  EXPECT_EQ(touch_decoder.raw_y, c.raw_y) << c.what;
  EXPECT_EQ(touch_decoder.pen, c.pen) << c.what;
  EXPECT_EQ(touch_point.pen, c.pen) << c.what;
  // Starting at -1 shows that the call writes both coordinates even when the expected point is 0,
  // 0.
  std::int16_t x = -1, y = -1;
  EXPECT_EQ(get_touch_state(&x, &y), c.pen) << c.what;
  EXPECT_EQ(x, c.raw_x) << c.what;  // identity calibration
  EXPECT_EQ(y, c.raw_y) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Packets, TouchDecoderTable, ::testing::ValuesIn(kDecoderCases),
                         [](const auto& param_info) { return case_name(param_info.param.what); });

TEST_F(TouchTest, ElotouchRefusesEveryChecksumWhenTheSumIsZeroModulo256) {
  setup->touch_type = kTouchElotouch;
  open_touch_port();
  // 0x54 + status 1 + X high 1 + byte 7 0xAA = 0x100.
  for (int checksum = 0; checksum < 256; ++checksum) {
    play({{'U', 'T', 0x01, 0x00, 0x01, 0x00, 0x00, 0xAA, 0x00, static_cast<std::uint8_t>(checksum)}});
    ASSERT_EQ(touch_decoder.pen, 0) << "checksum " << checksum;
  }
  // The decoder is not stuck: the next good packet is taken.
  play({kEloExample});
  EXPECT_EQ(touch_decoder.pen, 1);
  EXPECT_EQ(touch_decoder.raw_x, 256);
}

TEST_F(TouchTest, FiveEmptyPollsLiftThePenAndAnyByteRestartsTheCount) {
  open_touch_port();
  play({{0xC9, 0x05, 0x40}});
  play({{}, {}, {}, {0x05}});  // a stray byte is still a byte
  // The stray 0x05 starts no packet but still restarts the count. Without that, the three silent
  // polls before it and these four would make seven and lift the pen too early.
  play({{}, {}, {}, {}});
  EXPECT_EQ(touch_point.pen, 1) << "four empty polls since the last byte";
  play({{}});
  EXPECT_EQ(touch_point.pen, 0);
  EXPECT_EQ(touch_decoder.pen, 0);
}

TEST_F(TouchTest, WindowedModeAndOtherTouchTypesReportNothing) {
  setup->touch_type = kTouchElotouch;
  open_touch_port();
  play({kEloExample});
  // The decoder still holds a lowered pen here, so the zeros come from get_touch_state itself,
  // which checks the screen mode and the touch type on each call.
  full_screen = 0;
  std::int16_t x = -1, y = -1;
  EXPECT_EQ(get_touch_state(&x, &y), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  full_screen = 1;
  setup->touch_type = 2;
  x = y = -1;
  EXPECT_EQ(get_touch_state(&x, &y), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

struct CalibrationCase {
  std::int16_t raw, offset, scale, expected;
};

TEST(TouchCalibration, ThirtyTwoBitProductsTruncatedTowardZeroInSixteenBits) {
  // The result is (raw - offset) x scale / 10000, for example (133 - 33) x 6400 / 10000 = 64. In
  // the last row the difference 33791 no longer fits in 16 bits, but the product 1107229697 fits
  // in 32; the quotient 110722 then wraps to 110722 - 131072 = -20350.
  const CalibrationCase cases[] = {
      {133, 33, 6400, 64},
      {1023, 0, 10000, 1023},
      {0, 1, 5000, 0},       // -0.5 truncates to 0, not -1
      {0, 3, 10000, -3},
      {4000, 95, 1638, 639},  // 3905 x 1638 / 10000 = 639.6
      {1023, -32768, 32767, -20350},  // 110722 kept in 16 bits,
  };
  for (const CalibrationCase& c : cases) {
    // Both axes get the same numbers, so one table checks both functions. The changed calibration
    // stays behind, and the TouchTest fixture sets its own before each test.
    touch_calibration[0] = touch_calibration[2] = c.offset;
    touch_calibration[1] = touch_calibration[3] = c.scale;
    EXPECT_EQ(calibrate_touch_x(c.raw), c.expected) << c.raw << " " << c.offset << " " << c.scale;
    EXPECT_EQ(calibrate_touch_y(c.raw), c.expected) << c.raw << " " << c.offset << " " << c.scale;
  }
}

TEST_F(TouchTest, CalibratedPointIsPublished) {
  touch_calibration[0] = 33;
  touch_calibration[1] = 6400;
  touch_calibration[2] = 2;
  touch_calibration[3] = 25000;
  open_touch_port();
  play({{0xC9, 0x05, 0x40}});
  std::int16_t x = 0, y = 0;
  ASSERT_EQ(get_touch_state(&x, &y), 1);
  EXPECT_EQ(x, 64);
  EXPECT_EQ(y, 475);  // (192 - 2) x 2.5
  // Calibration is not written back to the decoder: its raw point stays at 133 while the caller
  // gets 64.
  EXPECT_EQ(touch_decoder.raw_x, 133);
}

TEST_F(TouchTest, DynaproRunsAt2400BaudElotouchKeeps9600) {
  open_touch_port();
  EXPECT_TRUE(touch_com.is_open());
  EXPECT_EQ(peer.baud, 2400u);
  close_touch_port();
  EXPECT_FALSE(touch_com.is_open());
  setup->touch_type = kTouchElotouch;
  open_touch_port();
  // The peer still held 2400 from the first opening, so this shows that opening sets 9600
  // explicitly.
  EXPECT_EQ(peer.baud, 9600u);
}

TEST_F(TouchTest, ComPortIsTheLowByteAsASignedNumber) {
  // 0x0103 has the low byte 3 and opens COM 3; the high byte is ignored.
  setup->touch_port = 0x0100 + kTouchCom;
  open_touch_port();
  EXPECT_TRUE(touch_com.is_open());
  close_touch_port();
  setup->touch_port = 0x00FD;  // -3: no such port
  open_touch_port();
  EXPECT_FALSE(touch_com.is_open());
  ASSERT_EQ(messages.boxes().size(), 1u);
  EXPECT_EQ(messages.boxes()[0], "message_box - Error: Error opening COM port: com-3:");
}

// A record changed while the port is open (the setup screens) still closes it.
TEST_F(TouchTest, CloseClosesWhatOpenOpenedWhateverTheRecordSaysNow) {
  open_touch_port();
  ASSERT_TRUE(touch_com.is_open());
  // Type 2 has no serial touch screen. A close that asked the record instead of the port would
  // leave the port open.
  setup->touch_type = 2;
  close_touch_port();
  EXPECT_FALSE(touch_com.is_open());
}

TEST_F(TouchTest, NoSerialTouchScreenOpensNothing) {
  setup->touch_type = 2;
  open_touch_port();
  EXPECT_FALSE(touch_com.is_open());
  peer.queue({0xC9, 0x05, 0x40});
  poll_touch();
  // The queued bytes were not even asked for: without an open port the poll does not reach the
  // device.
  EXPECT_EQ(peer.deliver_calls, 0);
  EXPECT_EQ(touch_point.pen, 0);
}

// A device that opens but is no serial line: the port is closed again, the
// screen stays dead and the poll never touches it.
TEST_F(TouchTest, PortThatOpensButCannotBeSetUpIsClosed) {
  // The peer has to go first so that the COM number leads to the configured device. /dev/null
  // opens, but it rejects terminal settings.
  host::attach_serial_peer(kTouchCom, nullptr);
  host::set_setting("com", std::to_string(kTouchCom), "/dev/null");
  open_touch_port();
  EXPECT_FALSE(touch_com.is_open());
  ASSERT_EQ(messages.boxes().size(), 1u);
  EXPECT_NE(messages.boxes()[0].find("COM port: com3:"), std::string::npos) << messages.boxes()[0];
  // The pen is lowered by hand. One poll without a port lifts it at once, while an open but silent
  // line takes five.
  touch_point.pen = 1;
  poll_touch();
  EXPECT_EQ(touch_point.pen, 0);
}

class IrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hardware_setup = default_setup();
    setup->ir_remote_enabled = 1;
    setup->ir_remote_irq = 0;
    setup->ir_remote_port = kIrCom;
    host::attach_serial_peer(kIrCom, &peer);
  }
  void TearDown() override {
    close_ir_port();
    host::attach_serial_peer(kIrCom, nullptr);
    host::reload_settings();
  }
  // Every key read until the line has nothing more.
  std::vector<std::uint16_t> keys() {
    std::vector<std::uint16_t> out;
    // The limit ends the loop even if the reader keeps returning keys; 0xFFFF means that no key is
    // ready.
    for (int i = 0; i < 16; ++i) {
      const std::uint16_t k = read_ir_key();
      if (k == 0xFFFF) break;
      out.push_back(k);
    }
    return out;
  }

  q7test::TempRoot root;
  q7test::MessageLog messages;
  q7test::ScriptedPeer peer;
};

TEST_F(IrTest, TriplesGiveTheTopFiveBitsOfTheirFirstCode) {
  struct Case {
    Bytes bytes;
    std::vector<std::uint16_t> keys;
  };
  // A key is 0xFF, a code and the code's complement, and its value is the code shifted right by 3:
  // 0x40 with 0xBF gives 8, 0xF8 with 0x07 gives 31. 0xBE is not the complement of 0x40, so that
  // triple gives nothing. Another 0xFF starts the triple again. The rows share one open port, so
  // each begins in the state the row before it left.
  const Case cases[] = {
      {{0xFF, 0x40, 0xBF}, {8}},
      {{0xFF, 0x40, 0xFF, 0x48, 0xB7}, {9}},
      {{0x00}, {0}},
      {{0xFF, 0x40, 0x00, 0xBF}, {0, 8}},  // a 0 leaves the triple where it was
      {{0xFF, 0x40, 0xBE}, {}},
      {{0x40, 0xBF, 0xFF, 0x40, 0xBF}, {8}},
      {{0xFF, 0xFF, 0xFF, 0x08, 0xF7, 0xFF, 0xF8, 0x07}, {1, 31}},
  };
  ASSERT_EQ(open_ir_port(), 0);
  for (const Case& c : cases) {
    peer.queue(c.bytes);
    EXPECT_EQ(keys(), c.keys) << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(IrTest, UnreadKeyComesBackWithoutReadingTheLine) {
  ASSERT_EQ(open_ir_port(), 0);
  peer.queue({0xFF, 0x40, 0xBF});
  // The key put back comes first, although a whole triple for key 8 is already waiting on the
  // line. That triple is not lost and follows on the next read.
  unread_ir_key(5);
  const int calls = peer.deliver_calls;
  EXPECT_EQ(read_ir_key(), 5);
  EXPECT_EQ(peer.deliver_calls, calls);
  EXPECT_EQ(read_ir_key(), 8);
  EXPECT_EQ(read_ir_key(), 0xFFFF);
}

TEST_F(IrTest, SilentAndDisabledRemotes) {
  // With IRQ 0 these values name no usable COM port. Opening still succeeds, but the remote stays
  // silent: even a key put back is not returned.
  for (std::uint16_t port : {0, 10, 0x2F8}) {
    setup->ir_remote_port = port;
    EXPECT_EQ(open_ir_port(), 0) << port;
    peer.queue({0xFF, 0x40, 0xBF});
    unread_ir_key(5);
    EXPECT_EQ(read_ir_key(), 0xFFFF) << port;
  }
  setup->ir_remote_port = kIrCom;
  setup->ir_remote_enabled = 0;
  EXPECT_EQ(open_ir_port(), 0);
  EXPECT_FALSE(ir_com.is_open());
  EXPECT_EQ(read_ir_key(), 0xFFFF);
  EXPECT_EQ(peer.deliver_calls, 0);
  EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(IrTest, PortThatCannotBeOpenedFails) {
  host::attach_serial_peer(kIrCom, nullptr);
  host::set_setting("com", std::to_string(kIrCom), "");
  // A COM port that should open but cannot gives 1 and a box, unlike the silent ports above, which
  // give 0 and none.
  EXPECT_EQ(open_ir_port(), 1);
  EXPECT_FALSE(ir_com.is_open());
  EXPECT_EQ(messages.boxes().size(), 1u);
}

// Both links over the multiport adapter's library, its ports on pseudo-terminals.
class AdapterLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(touch_pty.ok() && ir_pty.ok());
    hardware_setup = default_setup();
    // Without the module, only the touch screen and the remote give init_wcsc a reason to load the
    // library.
    setup->vascular_module_present = 0;
    setup->touch_type = kTouchDynapro;
    setup->touch_irq = 4;
    setup->touch_port = 0x3F8;
    setup->ir_remote_enabled = 1;
    setup->ir_remote_irq = 3;
    setup->ir_remote_port = 0x2F8;
    for (std::size_t i = 0; i < 4; ++i) touch_calibration[i] = i % 2 ? 10000 : 0;
    touch_decoder = TouchDecoder {};
    full_screen = 1;
    host::set_setting("paths", "cdrvxd32", CDRVXD32_PATH);
  }
  void TearDown() override {
    // Closing an adapter port calls into the library, so both ports are closed before the library
    // is freed.
    close_touch_port();
    close_ir_port();
    free_wcsc_library();
    full_screen = 0;
    host::reload_settings();
  }

  q7test::TempRoot root;
  q7test::MessageLog messages;
  q7test::PtyPair touch_pty;
  q7test::PtyPair ir_pty;
  // Members are built in the order of their declaration, so the terminals must stand above the
  // variables that publish their device names.
  q7test::ScopedEnv touch_device {"Q7_ADAPTER_ISA_03F8", touch_pty.device()};
  q7test::ScopedEnv ir_device {"Q7_ADAPTER_ISA_02F8", ir_pty.device()};
};

TEST_F(AdapterLinks, TouchAndRemoteTravelOverAdapterPorts) {
  const int view = ::open(touch_pty.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(view, 0);
  // The library must be initialised before either link is opened, since both ports are opened
  // through it.
  ASSERT_EQ(init_wcsc(), 1);
  open_touch_port();
  ASSERT_GE(touch_wcsc_port, 0);
  termios t {};
  ASSERT_EQ(::tcgetattr(view, &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), B2400) << "the DYNAPRO setting 5, 0, 3, 0, 4";
  ::close(view);
  ASSERT_EQ(open_ir_port(), 0);
  ASSERT_GE(ir_wcsc_port, 0);

  touch_pty.write({0xC9, 0x05, 0x40});
  ir_pty.write({0xFF, 0x40, 0xBF});
  // The bytes cross the terminal in their own time: polled until they are read.
  std::uint16_t key = 0xFFFF;
  for (int i = 0; i < 20000 && (touch_decoder.pen == 0 || key == 0xFFFF); ++i) {
    // Each link is left alone once its result is in. More polls on a silent line would count
    // towards lifting the pen, and another read would replace the key with 0xFFFF.
    if (touch_decoder.pen == 0) poll_touch();
    if (key == 0xFFFF) key = read_ir_key();
    // A pause of 1 ms every 100 rounds gives the terminals time to deliver; over all 20000 rounds
    // that makes at least 200 ms.
    if (i % 100 == 99) ::usleep(1000);
  }
  EXPECT_EQ(touch_decoder.raw_x, 133);
  EXPECT_EQ(touch_decoder.raw_y, 192);
  EXPECT_EQ(touch_point.pen, 1);
  EXPECT_EQ(key, 8);
  close_touch_port();
  close_ir_port();
  EXPECT_EQ(touch_wcsc_port, -1);
  EXPECT_EQ(ir_wcsc_port, -1);
  EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(AdapterLinks, AdapterPortsThatDoNotOpen) {
  setup->touch_port = 0x100;
  setup->ir_remote_port = 0x108;
  ASSERT_EQ(init_wcsc(), 1);
  open_touch_port();
  // A failed touch port shows only in its negative handle, while open_ir_port also returns 1.
  EXPECT_LT(touch_wcsc_port, 0);
  EXPECT_EQ(open_ir_port(), 1);
  EXPECT_EQ(messages.boxes(),
            (std::vector<std::string> {"message_box - Error: ISA serial port open got -2 from 0, 100, 4, 0,0,0,0\n",
                                       "message_box - Error: ISA serial port open got -2 from 0, 108, 3, 0,0,0,0\n"}));
  touch_point.pen = 1;
  // Polls without a working port count as silence, so a pen that was down does not stay down.
  for (int i = 0; i < kTouchEmptyPollsToLift; ++i) poll_touch();
  EXPECT_EQ(touch_point.pen, 0);
}

}  // namespace
