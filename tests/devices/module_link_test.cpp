// The module link: which transport the record selects, silent links, the open
// failure messages, draining input and the output selectors.
#include <gtest/gtest.h>

#include "devices/com_ports.h"
#include "devices/module_link.h"
#include "platform/settings.h"
#include "kit/hardware_setup.h"
#include "tests/devices/link_fixture.h"
#include "tests/support/temp_root.h"
#include "tests/support/module_config.h"

namespace {

// Puts a scripted device on COM1, so a test can see both the bytes sent and how often the link
// asked for input.
class ModuleLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    q7test::configure_module_on_com1();
    setup->auto_cuff_select = 1;
    host::attach_serial_peer(1, &peer);
  }
  void TearDown() override {
    // The port closes before the peer is detached, and the peer is detached before the fixture
    // that owns it is destroyed.
    close_module_port();
    host::attach_serial_peer(1, nullptr);
    host::reload_settings();
  }

  q7test::TempRoot root;
  q7test::MessageLog messages;
  q7test::ScriptedPeer peer;
};

TEST_F(ModuleLinkTest, BytesTravelOverTheComPort) {
  ASSERT_EQ(open_module_port(), 0);
  EXPECT_TRUE(module_com.is_open());
  send_module_byte(0x53);
  send_module_byte(0x00);
  EXPECT_EQ(peer.received, (std::vector<std::uint8_t> {0x53, 0x00}));
  peer.queue({0x05});
  EXPECT_EQ(read_module_byte(), 0x05);
  // No data is 0xFFFF, outside the range of a byte, so a received 0xFF cannot be taken for an
  // empty line.
  EXPECT_EQ(read_module_byte(), 0xFFFF);
  close_module_port();
  EXPECT_FALSE(module_com.is_open());
  EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(ModuleLinkTest, AbsentModuleMakesEveryOperationANoOp) {
  setup->vascular_module_present = 0;
  // An absent module counts as a successful open, so the caller goes on without a link.
  EXPECT_EQ(open_module_port(), 0);
  EXPECT_FALSE(module_com.is_open());
  peer.queue({0x05});
  send_module_byte(0x41);
  EXPECT_EQ(read_module_byte(), 0xFFFF);
  EXPECT_TRUE(peer.received.empty());
  // Zero calls show that the read returned without even polling the line.
  EXPECT_EQ(peer.deliver_calls, 0);
  EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(ModuleLinkTest, PortNumbersOutsideOneToNineLeaveTheLinkSilent) {
  // 0 and 10 lie just outside the valid range, and 0x2F8 is an I/O address where a COM number
  // belongs.
  for (std::uint16_t port : {0, 10, 0x2F8}) {
    setup->vascular_port = port;
    EXPECT_EQ(open_module_port(), 0) << port;
    EXPECT_FALSE(module_com.is_open()) << port;
    send_module_byte(0x41);
    EXPECT_EQ(read_module_byte(), 0xFFFF) << port;
  }
  EXPECT_TRUE(peer.received.empty());
  EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(ModuleLinkTest, ComPortThatWillNotOpenEndsWithTwoMessages) {
  setup->vascular_port = 2;
  // Maps COM2 to a path that does not exist, so the open fails. The port's own message comes
  // first, then the link's, and the result is 1.
  host::set_setting("com", "2", root.file("no-such-tty"));
  EXPECT_EQ(open_module_port(), 1);
  EXPECT_EQ(messages.boxes(), (std::vector<std::string>{
                                  "message_box - Error: Error opening COM port: com2:",
                                  "message_box - Error: Failed to Open Vascular COM port, exiting.",
                              }));
}

TEST_F(ModuleLinkTest, FlushOnAnIdleLinkReadsOnce) {
  ASSERT_EQ(open_module_port(), 0);
  flush_module_input();
  EXPECT_EQ(peer.deliver_calls, 1);
}

TEST_F(ModuleLinkTest, FlushDrainsEverythingWaiting) {
  ASSERT_EQ(open_module_port(), 0);
  peer.queue({0x80, 0x00, 0xFF});
  flush_module_input();
  // Three reads return bytes and the fourth finds the line empty, which ends the loop. The queued
  // 0xFF does not end it early.
  EXPECT_EQ(peer.deliver_calls, 4);
  EXPECT_TRUE(peer.to_deliver.empty());
}

struct SelectCase {
  std::uint16_t code;
  std::vector<std::uint8_t> sent;  // with AUTO cuff select on
};

TEST_F(ModuleLinkTest, SelectOutputsSendsOnlyWithAutoCuffSelect) {
  ASSERT_EQ(open_module_port(), 0);
  // The code holds two fields. The low one sends 20 for 1 and 45 for 2; the one from bit 3 sends
  // 82 for 1 and 98 for 2. Other values send nothing, so 0x13 (low 3, high 2) sends only 98, and
  // the top bits of 0xC1 are ignored.
  const SelectCase cases[] = {
      {0x11, {20, 98}}, {0x0A, {45, 82}}, {0x09, {20, 82}}, {0x12, {45, 98}}, {0x01, {20}},
      {0x10, {98}},     {0x00, {}},       {0x3F, {}},       {0x13, {98}},     {0xC1, {20}},
  };
  for (const auto& c : cases) {
    peer.received.clear();
    setup->auto_cuff_select = 1;
    select_outputs(c.code);
    EXPECT_EQ(peer.received, c.sent) << std::hex << c.code;
    EXPECT_EQ(output_code, c.code);

    peer.received.clear();
    setup->auto_cuff_select = 0;
    select_outputs(c.code);
    EXPECT_TRUE(peer.received.empty()) << std::hex << c.code;
    // The code is stored even when nothing is sent, because the other-output calls work from it.
    EXPECT_EQ(output_code, c.code);
  }
}

TEST_F(ModuleLinkTest, OtherOutputSwitchesEachPairWhateverAutoCuffSelectSays) {
  ASSERT_EQ(open_module_port(), 0);
  setup->auto_cuff_select = 0;
  // Sends nothing here and only stores low 1 and high 2. The other outputs are then 45 and 82.
  select_outputs(0x11);
  select_other_output_low();
  select_other_output_high();
  EXPECT_EQ(peer.received, (std::vector<std::uint8_t> {45, 82}));
  // Switching to the other output leaves the stored code alone, so it still names the original
  // selection.
  EXPECT_EQ(output_code, 0x11);

  peer.received.clear();
  select_outputs(0x0A);
  select_other_output_low();
  select_other_output_high();
  EXPECT_EQ(peer.received, (std::vector<std::uint8_t> {20, 98}));

  peer.received.clear();
  // With neither field selected there is no other output to switch to.
  select_outputs(0x00);
  select_other_output_low();
  select_other_output_high();
  EXPECT_TRUE(peer.received.empty());
}

}  // namespace
