// The multiport adapter: loading its library, initialisation with retries, ISA
// and PCI ports, and the module link over an adapter port.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <termios.h>

#include "devices/module_link.h"
#include "devices/multiport_adapter.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "platform/wake_sources.h"
#include "kit/hardware_setup.h"
#include "tests/devices/link_fixture.h"
#include "tests/support/temp_root.h"

namespace {

// Drives the adapter layer with three libraries: a path that does not exist, a test library whose
// initialisation fails a chosen number of times, and the real library with its ports on a
// pseudo-terminal. Each test picks its library through the cdrvxd32 path setting and calls
// init_wcsc before it opens a port. The setup record decides which links need the adapter, the
// virtual clock measures the waits between attempts, and the message log holds the boxes shown.
class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hardware_setup = default_setup();
    // The module on IRQ 4 gives init_wcsc a reason to load the library; touch type 2 and the
    // disabled remote keep the other two links out of that decision.
    setup->vascular_module_present = 1;
    setup->vascular_irq = 4;
    setup->vascular_port = 0x3F8;
    setup->touch_type = 2;
    setup->ir_remote_enabled = 0;
    host::install_virtual_clock();
  }
  void TearDown() override {
    free_wcsc_library();
    host::remove_virtual_clock();
    host::reload_settings();
  }
  void use_library(const char* path) { host::set_setting("paths", "cdrvxd32", path); }
  int stand_in_calls() const {
    // RTLD_NOLOAD yields a handle only if init_wcsc has already loaded the library, so the counter
    // read is the one its attempts raised. A library that is not loaded gives -1, which matches no
    // expected count.
    void* h = ::dlopen(STAND_IN_ADAPTER_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (!h) return -1;
    auto calls = reinterpret_cast<int (*)()>(::dlsym(h, "test_adapter_init_calls"));
    const int n = calls ? calls() : -1;
    ::dlclose(h);
    return n;
  }

  q7test::TempRoot root;
  q7test::MessageLog messages;
};

struct NeedCase {
  const char* what;
  std::int8_t module_present, module_irq, touch_type, touch_irq, ir_enabled, ir_irq;
  bool needs_adapter;
};

TEST_F(AdapterTest, OnlyLinksWithAnIrqLoadTheLibrary) {
  use_library("/no/such/libcdrvxd32.so");
  // The library path does not exist, so a row that needs the adapter shows it by a failed load:
  // result 0 and one box. A row that does not need it gives 1 and no box. Touch type 0x05 counts
  // as type 1, since its low two bits are 1.
  const NeedCase cases[] = {
      {"nothing on the adapter", 1, 0, 0, 0, 1, 0, false},
      {"module absent", 0, 3, 2, 4, 0, 3, false},
      {"touch type 2 is no serial touch", 0, 0, 2, 4, 0, 0, false},
      {"touch type 3 likewise", 0, 0, 3, 4, 0, 0, false},
      {"remote disabled", 0, 0, 2, 0, 0, 3, false},
      {"module", 1, 3, 2, 0, 0, 0, true},
      {"touch type 0", 0, 0, 0, 4, 0, 0, true},
      {"touch type 1 with height bits", 0, 0, 0x05, 4, 0, 0, true},
      {"remote", 0, 0, 2, 0, 1, 5, true},
  };
  for (const auto& c : cases) {
    // A new log for each row keeps the boxes of earlier rows out of the count.
    q7test::MessageLog log;
    setup->vascular_module_present = c.module_present;
    setup->vascular_irq = c.module_irq;
    setup->touch_type = c.touch_type;
    setup->touch_irq = c.touch_irq;
    setup->ir_remote_enabled = c.ir_enabled;
    setup->ir_remote_irq = c.ir_irq;
    EXPECT_EQ(init_wcsc(), c.needs_adapter ? 0 : 1) << c.what;
    EXPECT_EQ(log.boxes().size(), c.needs_adapter ? 1u : 0u) << c.what;
    EXPECT_FALSE(wcsc_library_loaded()) << c.what;
  }
}

TEST_F(AdapterTest, MissingLibraryGives54AndOneMessageWithoutRetries) {
  use_library("/no/such/libcdrvxd32.so");
  const std::uint64_t start = host::micros();
  EXPECT_EQ(init_wcsc(), 0);
  EXPECT_EQ(host::micros(), start);  // no 500 ms waits
  EXPECT_EQ(messages.boxes(), std::vector<std::string>{"message_box - DLL Error: Failed to load cdrvxd32.dll"});
  // A direct call without a library also reports kWcscMissing instead of calling through a null
  // pointer.
  EXPECT_EQ(wcsc_init(), kWcscMissing);
}

TEST_F(AdapterTest, InitialisationKeepsFailingFor41AttemptsHalfASecondApart) {
  use_library(STAND_IN_ADAPTER_PATH);
  const std::uint64_t start = host::micros();
  EXPECT_EQ(init_wcsc(), 0);
  EXPECT_EQ(stand_in_calls(), kWcscInitAttempts);
  // 41 attempts have 40 gaps, 20 seconds in all, so no wait follows the last failure. The box
  // comes once, after the last attempt, with the library's code 7.
  EXPECT_EQ(host::micros() - start, 40u * 500'000u);
  EXPECT_EQ(messages.boxes(),
            std::vector<std::string>{"message_box - RS232 Error: pci serial port initialize got 7\n"});
}

TEST_F(AdapterTest, InitialisationStopsAtTheFirstSuccess) {
  // Calls 1 to 3 return 7 and call 4 returns 0, because the library fails while its count is at
  // most 3. Three failures mean three waits, 1.5 seconds.
  q7test::ScopedEnv failures("Q7TEST_ADAPTER_FAILURES", "3");
  use_library(STAND_IN_ADAPTER_PATH);
  const std::uint64_t start = host::micros();
  EXPECT_EQ(init_wcsc(), 1);
  EXPECT_EQ(stand_in_calls(), 4);
  EXPECT_EQ(host::micros() - start, 3u * 500'000u);
  EXPECT_TRUE(messages.boxes().empty());
  EXPECT_TRUE(wcsc_library_loaded());
}

// The library reads its ports itself, where the program's waits cannot watch
// them: while it is loaded, the waits between passes stay short.
TEST_F(AdapterTest, TheLoadedLibraryIsPolled) {
  q7test::ScopedEnv failures("Q7TEST_ADAPTER_FAILURES", "0");
  EXPECT_FALSE(host::wake_source_state().polled);
  use_library(STAND_IN_ADAPTER_PATH);
  ASSERT_EQ(init_wcsc(), 1);
  EXPECT_TRUE(host::wake_source_state().polled);
  free_wcsc_library();
  EXPECT_FALSE(host::wake_source_state().polled);
}

TEST_F(AdapterTest, MissingFunctionsReadAs54AndNeverAsAPortHandle) {
  q7test::ScopedEnv failures("Q7TEST_ADAPTER_FAILURES", "0");
  use_library(STAND_IN_ADAPTER_PATH);
  ASSERT_EQ(init_wcsc(), 1);
  // The missing code comes back negated because callers take a value of 0 or more as a handle; a
  // plain 54 would pass for an open port.
  EXPECT_EQ(open_wcsc_port(0x3F8, 4), -kWcscMissing);
  EXPECT_EQ(wcsc_receive_byte(WcscLink::kModule, 2), 0xFFFF);
  wcsc_send_byte(WcscLink::kModule, 2, 0x41);
  wcsc_close_port(WcscLink::kModule, 2);
  wcsc_close_port(WcscLink::kTouch, 2);
  wcsc_close_port(WcscLink::kIrRemote, 2);
  EXPECT_EQ(wcsc_set_port_characteristics(2, 5, 0, 3, 0, 4), kWcscMissing);
  // The open, the send and the three closes each show a box, with the port and the byte in
  // hexadecimal. The receive and the port characteristics fail without one and tell the caller
  // only by their result.
  EXPECT_EQ(messages.boxes(), (std::vector<std::string>{
                                  "message_box - Error: ISA serial port open got -54 from 0, 3f8, 4, 0,0,0,0\n",
                                  "message_box - Error: module port send got 54 from 2, 1, 41",
                                  "message_box - Error: MODULE port close got 54 from 2",
                                  "message_box - Error: touch port close got 54 from 2",
                                  "message_box - Error: IRRC port close got 54 from 2",
                              }));
}

TEST_F(AdapterTest, LibraryPathComesFromHostIniOrTheLoader) {
  // A relative path is joined to the root folder; one that starts with a slash is used as it
  // stands.
  host::set_setting("paths", "cdrvxd32", "lib/libcdrvxd32.so");
  EXPECT_EQ(wcsc_library_path(), root.path() + "/lib/libcdrvxd32.so");
  host::set_setting("paths", "cdrvxd32", "/opt/q7/libcdrvxd32.so");
  EXPECT_EQ(wcsc_library_path(), "/opt/q7/libcdrvxd32.so");
  host::set_setting("paths", "cdrvxd32", "");
  EXPECT_EQ(wcsc_library_path(), "libcdrvxd32.so");  // none beside the test program
}

// The real library, with its ports on a pseudo-terminal.
class AdapterPortTest : public AdapterTest {
 protected:
  void SetUp() override {
    // The base SetUp comes first because it fills the setup record. The device variable is left to
    // each test, as its name depends on the port that the test opens.
    AdapterTest::SetUp();
    ASSERT_TRUE(pty.ok());
    use_library(CDRVXD32_PATH);
  }
  void exchange_bytes() {
    send_module_byte(0x53);
    send_module_byte(0x00);
    EXPECT_EQ(pty.read(2), (std::vector<std::uint8_t> {0x53, 0x00}));
    pty.write({0x05, 0xFF});
    std::vector<std::uint16_t> got;
    // A read returns 0xFFFF at once when no byte has arrived, and the terminal delivers in its own
    // time, hence the polling. The limit ends the loop if a byte is lost. The data byte 0xFF must
    // come back as 0x00FF, distinct from "nothing".
    for (int polls = 0; got.size() < 2 && polls < 100000; ++polls) {
      const std::uint16_t b = read_module_byte();
      if (b != 0xFFFF) got.push_back(b);
    }
    EXPECT_EQ(got, (std::vector<std::uint16_t> {0x05, 0xFF}));
    EXPECT_EQ(read_module_byte(), 0xFFFF);
  }

  q7test::PtyPair pty;
};

TEST_F(AdapterPortTest, IsaPortCarriesTheModuleLink) {
  q7test::ScopedEnv device("Q7_ADAPTER_ISA_03F8", pty.device());
  ASSERT_EQ(init_wcsc(), 1);
  ASSERT_EQ(open_module_port(), 0);
  EXPECT_GE(module_wcsc_port, 0);
  exchange_bytes();
  close_module_port();
  EXPECT_EQ(module_wcsc_port, -1);
  EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(AdapterPortTest, PciPortIsFoundThroughItsRecord) {
  // Port 7 is the record's key and IRQ 15 selects the first record with that key. The device
  // variable is named after the record's first two fields, 0007 and 00A0.
  root.write("c/studies/pci.hdw", "0007 00A0 0001 0002 D000\n");
  q7test::ScopedEnv device("Q7_ADAPTER_PCI_0007_00A0", pty.device());
  setup->vascular_irq = 15;
  setup->vascular_port = 7;
  ASSERT_EQ(init_wcsc(), 1);
  ASSERT_EQ(open_module_port(), 0);
  exchange_bytes();
  close_module_port();
  EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(AdapterPortTest, PortCharacteristicsSetTheLine) {
  q7test::ScopedEnv device("Q7_ADAPTER_ISA_03F8", pty.device());
  // A second descriptor on the same terminal sees the line settings that the library makes through
  // its own. It has to be open before the settings are read back with tcgetattr.
  const int view = ::open(pty.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(view, 0);
  ASSERT_EQ(init_wcsc(), 1);
  const std::int32_t handle = open_wcsc_port(0x3F8, 4);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(wcsc_set_port_characteristics(handle, 5, 0, 3, 0, 4), 0);  // the touch screen's 2400 baud
  termios t {};
  ASSERT_EQ(::tcgetattr(view, &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), B2400);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
  // A setting that the library refuses comes back as a negative number and shows no box, as the
  // empty log below confirms.
  EXPECT_LT(wcsc_set_port_characteristics(handle, 42, 0, 3, 0, 4), 0);
  ::close(view);
  wcsc_close_port(WcscLink::kTouch, handle);
  EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(AdapterPortTest, PortWithoutDeviceFailsWithTheIsaMessage) {
  // No device variable names port 0x100. Initialisation still succeeds, since it opens no port;
  // the failure appears only at the open, where the library's -2 goes into the box and the caller
  // gets 1.
  setup->vascular_port = 0x100;
  ASSERT_EQ(init_wcsc(), 1);
  EXPECT_EQ(open_module_port(), 1);
  EXPECT_EQ(messages.boxes(),
            std::vector<std::string>{"message_box - Error: ISA serial port open got -2 from 0, 100, 4, 0,0,0,0\n"});
}

TEST_F(AdapterPortTest, ClosingAnUnknownHandleShowsTheLinksMessage) {
  ASSERT_EQ(init_wcsc(), 1);
  wcsc_close_port(WcscLink::kModule, 9);
  EXPECT_EQ(messages.boxes(), std::vector<std::string>{"message_box - Error: MODULE port close got -1 from 9"});
}

}  // namespace
