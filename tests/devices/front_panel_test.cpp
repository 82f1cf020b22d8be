// The front panel over the simulated DIO lines: the keypad scan's debounce and
// confirmation rules under the virtual clock, the volume pulses, port access and
// its refusal, and the SUSI library's lines.
#include "devices/front_panel.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string_view>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/dio.h"
#include "platform/settings.h"
#include "kit/hardware_setup.h"
#include "tests/support/temp_root.h"

namespace {

// A readable test name from a case's description.
std::string case_name(std::string_view what) {
  // Test framework names may hold only letters, digits and underscores, so "INF (code" becomes
  // "INF__code". Descriptions that differ only in punctuation would end in the same name, and
  // duplicate names are rejected.
  std::string name;
  // The cast is needed because isalnum is undefined for a negative char.
  for (char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

constexpr std::uint16_t kInPort = 0x301;
constexpr std::uint16_t kOutPort = 0x300;

// Starts each test with a simulated panel on the port-type lines and a clock that moves only when
// told to, so the millisecond limits can be tested exactly.
class FrontPanelTest : public ::testing::Test {
 protected:
  // The setup record, the backend setting and the panel are in place before open_dio_driver runs.
  // A test that changes the backend or ports has to reset and open again.
  void SetUp() override {
    host::install_virtual_clock();
    // The sink holds a pointer to this fixture, so TearDown must remove it before the object goes.
    host::set_debug_sink([this](std::string_view line) { lines.emplace_back(line); });
    hardware_setup = default_setup();
    setup->dio_type = kDioPort;
    setup->dio_in_port = kInPort;
    setup->dio_out_port = kOutPort;
    // With this at 1 read_keypad returns -1 without looking at the lines, and the key tests would
    // see nothing.
    setup->auto_cuff_select = 0;
    host::set_setting("dio", "backend", "sim");
    host::attach_sim_panel(&panel);
    reset_front_panel();
    open_dio_driver();
  }
  void TearDown() override {
    reset_front_panel();
    host::attach_sim_panel(nullptr);
    host::set_debug_sink(nullptr);
    host::reload_settings();
    host::remove_virtual_clock();
  }
  // Picks out the message boxes, since lines also collects plain diagnostics such as the port
  // errors. Comparing rfind at position 0 makes it a prefix test.
  std::vector<std::string> boxes() const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind("message_box - ", 0) == 0) out.push_back(l);
    return out;
  }

  q7test::TempRoot root;
  host::SimFrontPanel panel;
  std::vector<std::string> lines;
};

// One call of read_keypad: first the time moves on, then keys change, then the
// result is checked.
struct Call {
  std::uint32_t after_ms;
  // Keys are named by the number read_keypad returns (1 INF, 4 BASE-DOWN, 13 CAP), not by the code
  // on the input lines; -1 in expected means no key.
  std::vector<int> press;
  std::vector<int> release;
  int expected;
};
struct KeypadCase {
  const char* what;
  std::vector<Call> calls;
};

// In the case about 15 ms, the wait counts from the last read that found a key down, not from the
// release. That read is at 21 ms, so 35 ms is only 14 ms later, and the touch there starts the
// wait again. It ends at 50 ms, and the press at 51 ms is reported at once.
const KeypadCase kKeypadCases[] = {
    {"INF (code 14, first bank) is confirmed after 60 ms",
     {{0, {1}, {}, -1}, {30, {}, {}, -1}, {29, {}, {}, -1}, {1, {}, {}, 1}, {10, {}, {}, 1}}},
    {"INF let go before its 60 ms is dropped",
     {{0, {1}, {}, -1}, {20, {}, {1}, -1}, {50, {}, {}, -1}, {100, {}, {}, -1}}},
    {"BASE-DOWN (code 12) at once and on every call while held",
     {{0, {4}, {}, 4}, {1, {}, {}, 4}, {500, {}, {}, 4}, {1, {}, {4}, -1}}},
    {"silent until 15 has been read for 15 ms after a release",
     {{0, {4}, {}, 4},
      {1, {}, {4}, -1},
      {10, {4}, {}, -1},  // touched again: the 15 ms start again
      {10, {}, {}, -1},
      {9, {}, {4}, -1},
      {5, {4}, {}, -1},  // 14 ms after the last touch: still waiting
      {1, {}, {4}, -1},
      {14, {}, {}, -1},  // 15 ms: the wait ends
      {1, {4}, {}, 4}}},
    {"CAP (code 14, second bank) is found on the second row and confirmed",
     {{0, {13}, {}, -1}, {60, {}, {}, 13}, {40, {}, {}, 13}, {1, {}, {13}, -1}}},
    {"a key without confirmation takes over a pending one",
     {{0, {1}, {}, -1}, {10, {6}, {1}, 6}, {10, {}, {}, 6}}},
    {"after the 60 ms a different code with no entry reports nothing, not the unconfirmed key",
     {{0, {1}, {}, -1}, {10, {2, 3}, {1}, -1}, {60, {}, {}, -1}, {10, {}, {}, -1}, {100, {}, {}, -1}}},
};

class KeypadTable : public FrontPanelTest, public ::testing::WithParamInterface<KeypadCase> {};

TEST_P(KeypadTable, ReportsAsTheScanRulesSay) {
  const KeypadCase& c = GetParam();
  for (std::size_t i = 0; i < c.calls.size(); ++i) {
    const Call& call = c.calls[i];
    host::advance_clock_ms(call.after_ms);
    // Releases go before presses, so a call that swaps keys, such as 1 for 6, never has both down
    // together.
    for (int id : call.release) panel.release(id);
    for (int id : call.press) panel.press(id);
    EXPECT_EQ(read_keypad(), call.expected) << c.what << ", call " << i;
  }
  // One row at a time: both rows driven at once would read both banks as one.
  for (std::uint8_t w : panel.writes()) EXPECT_NE(w & 3, 3) << c.what;
  // Without this check the loop above would also pass if the scan had written nothing.
  EXPECT_FALSE(panel.writes().empty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Scan, KeypadTable, ::testing::ValuesIn(kKeypadCases),
                         [](const auto& param_info) { return case_name(param_info.param.what); });

TEST_F(FrontPanelTest, RowsAreDrivenOnlyWhileAKeyIsIdentifiedOrHeld) {
  EXPECT_EQ(read_keypad(), -1);
  // Bits 0 and 1 drive the two rows: 1 is the first, 2 the second, and 0 leaves both off.
  EXPECT_EQ(panel.output() & 3, 0);
  panel.press(13);
  EXPECT_EQ(read_keypad(), -1);
  // The row stays driven after the call returns, while the key still waits for its confirmation.
  EXPECT_EQ(panel.output() & 3, 2) << "CAP is on the second row";
  host::advance_clock_ms(60);
  EXPECT_EQ(read_keypad(), 13);
  panel.release(13);
  EXPECT_EQ(read_keypad(), -1);
  EXPECT_EQ(panel.output() & 3, 0);
  EXPECT_EQ(panel.output() & 0x0C, 0x0C) << "the volume lines stay idle";
}

// A two-line key closes one contact first: BASE-DOWN (12) reads as INF (14) for a
// moment, which must not be reported.
TEST_F(FrontPanelTest, ContactBounceOfATwoLineKeyIsNotReportedAsTheOneLineKey) {
  panel.set_bounce_ms(5);
  panel.press(4);
  // The first contact gives code 14, which needs 60 ms of confirmation. Code 12 arrives after 5 ms
  // and needs none, so it takes over.
  EXPECT_EQ(read_keypad(), -1);
  host::advance_clock_ms(5);
  EXPECT_EQ(read_keypad(), 4);
  // Goes well past the 60 ms, so a pending INF that had not been dropped would show up here.
  host::advance_clock_ms(100);
  EXPECT_EQ(read_keypad(), 4);
}

TEST_F(FrontPanelTest, AutoCuffSelectReadsNothingAndWritesNothing) {
  setup->auto_cuff_select = 1;
  panel.press(4);
  // Empties the log so that only writes made by the reads below are counted.
  panel.clear_log();
  EXPECT_EQ(read_keypad(), -1);
  host::advance_clock_ms(100);
  EXPECT_EQ(read_keypad(), -1);
  EXPECT_TRUE(panel.writes().empty());
}

TEST_F(FrontPanelTest, InputLinesOfEachDioType) {
  panel.press(13);
  dio_out_byte = 0x0E;  // second row
  write_dio_out();
  // The lines are active low: idle is 15, and CAP pulls bit 0 down, which leaves 14.
  EXPECT_EQ(read_dio_in(), 14);
  panel.release(13);
  EXPECT_EQ(read_dio_in(), 15);
  setup->dio_type = kDioLpt;
  panel.set_lpt_wiring(true);
  // The parallel port inverts its top bit, so idle lines read 0x78. XOR 0x80 gives 0xF8, and the
  // shift by 4 leaves the same 15 as the other wiring.
  EXPECT_EQ(inportb(kInPort), 0x78);
  EXPECT_EQ(read_dio_in(), 15) << "(0x78 XOR 0x80) >> 4";
  panel.press(13);
  EXPECT_EQ(read_dio_in(), 14);
  panel.press(14);
  // Key 13 clears bit 0 and key 14 clears bit 1, so 15 becomes 12.
  EXPECT_EQ(read_dio_in(), 12) << "two keys pull both their lines";
}

TEST_F(FrontPanelTest, VolumePulses) {
  struct Case {
    int n;
    int counts;
  };
  // The expected counts follow from limiting the value to -15..15 and wrapping a negative one at
  // 64: -1 gives 63, and -20 becomes -15 and gives 49. The cases run on one panel, so each volume
  // also shows that the reset pulse starts again from zero.
  for (const Case c : {Case {-1, 63}, Case {20, 15}, Case {0, 0}, Case {-20, 49}, Case {7, 7}}) {
    panel.clear_log();
    const std::uint64_t start = host::micros();
    pulse_volume(c.n);
    EXPECT_EQ(panel.reset_pulses(), 1) << c.n;
    EXPECT_EQ(panel.count_pulses(), c.counts) << c.n;
    EXPECT_EQ(panel.volume(), c.counts) << c.n;
    // Both volume lines idle high at 0x0C. Dropping bit 3 (0x04) is the reset pulse and dropping
    // bit 2 (0x08) is one count.
    std::vector<std::uint8_t> expected = {0x04, 0x0C};
    for (int i = 0; i < c.counts; ++i) expected.insert(expected.end(), {0x08, 0x0C});
    EXPECT_EQ(panel.writes(), expected) << c.n;
    // For 7 there are 2 + 14 = 16 writes, so 1600 microseconds.
    EXPECT_EQ(host::micros() - start, static_cast<std::uint64_t>(expected.size()) * 100) << "0.1 ms after each write";
  }
}

TEST_F(FrontPanelTest, PortAccessOutsideTheGrant) {
  // Port 0 stands for no port: the read gives 0xFF, the write is dropped, and neither leaves a
  // message, unlike port 0x222 below.
  EXPECT_EQ(inportb(0), 0xFF);
  outportb(0, 0x12);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(inportb(0x222), 0xFF);
  outportb(0x222, 0x12);
  EXPECT_EQ(lines, (std::vector<std::string> {"Error occured during inportb while talking to DIO driver.\n",
                                              "Error occured during outportb while talking to DIO driver\n"}));
  EXPECT_TRUE(panel.writes().empty());
}

TEST_F(FrontPanelTest, RefusedGrantGivesItsMessageOnceAndThePanelReadsNoKey) {
  // SetUp has already opened the simulated backend, so that state is cleared before the real port
  // backend is tried.
  reset_front_panel();
  host::set_setting("dio", "backend", "port");
  setup->dio_in_port = 0x1001;  // beyond what the machine can grant
  setup->dio_out_port = 0x1000;
  open_dio_driver();
  EXPECT_EQ(dio_unavailable, 1);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0],
            "message_box - : DIO: Couldn't access DIO Driver, Please ensure driver is loaded, or set all 3 DIO "
            "parameters to 0.");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(read_dio_in(), 15);
    EXPECT_EQ(read_keypad(), -1);
    // Each round passes the 60 ms confirmation time, so a false key code would have been reported
    // by the second round.
    host::advance_clock_ms(70);
  }
  pulse_volume(3);
  EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(FrontPanelTest, AMissingSusiLibraryGivesOneMessageThenNoKey) {
  setup->dio_type = kDioSusi;
  // The first read fails to load the library and shows the box. The later reads and the write find
  // susi_state at 0 and do not try again.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read_dio_in(), 15);
  susi_write_outputs(0x0E);
  EXPECT_EQ(susi_state, 0);
  EXPECT_EQ(boxes(), (std::vector<std::string> {"message_box - SUSI Error: No SUSI.DLL found"}));
}

// SUSI: our library installed as the instrument's c:\programs\Susi.dll.
class SusiTest : public FrontPanelTest {
 protected:
  // The base SetUp must run first, because it replaces the whole setup record and would undo the
  // SUSI type and the zero ports.
  void SetUp() override {
    FrontPanelTest::SetUp();
    setup->dio_type = kDioSusi;
    setup->dio_in_port = 0;
    setup->dio_out_port = 0;
    path = root.file("c/programs/Susi.dll");
    std::filesystem::create_directories(root.file("c/programs"));
    std::filesystem::copy_file(SUSI_SIM_PATH, path);
    // Opening the same file twice yields the same loaded library, so control commands act on the
    // instance the program reads from.
    handle = ::dlopen(path.c_str(), RTLD_NOW);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    control_fn = reinterpret_cast<Control>(::dlsym(handle, "SusiSimControl"));
    ASSERT_NE(control_fn, nullptr);
    ASSERT_EQ(control("reset"), "ok");
  }
  // The program lets go of the library before the test drops its own handle. The handle can be
  // null here, since TearDown also runs after a failed assertion in SetUp.
  void TearDown() override {
    susi_close();
    if (handle) ::dlclose(handle);
    FrontPanelTest::TearDown();
  }
  std::string control(const std::string& line) {
    // The zeroed buffer makes the reply an empty string if the library writes nothing.
    char reply[200] = {};
    control_fn(line.c_str(), reply, sizeof reply);
    return reply;
  }
  using Control = void (*)(const char*, char*, int);
  std::string path;
  void* handle = nullptr;
  Control control_fn = nullptr;
};

TEST_F(SusiTest, KeysAreReadThroughTheLibrary) {
  ASSERT_EQ(control("press CAP"), "ok");
  EXPECT_EQ(read_keypad(), -1);
  host::advance_clock_ms(60);
  EXPECT_EQ(read_keypad(), 13);
  EXPECT_EQ(susi_state, 1);
  ASSERT_EQ(control("release"), "ok");
  EXPECT_EQ(read_keypad(), -1);
  EXPECT_EQ(control("calls"), "init 1 avail 1 initial 1 read 5 write 3 uninit 0");
  susi_close();
  // Closing returns the state to -1, not yet tried, which differs from 0, failed.
  EXPECT_EQ(susi_state, -1);
  EXPECT_EQ(control("calls"), "init 1 avail 1 initial 1 read 5 write 3 uninit 1");
  EXPECT_TRUE(boxes().empty());
}

TEST_F(SusiTest, TheSameValueIsWrittenOnce) {
  // The first write starts the library by itself; no read has to come before it.
  susi_write_outputs(0x0D);
  susi_write_outputs(0x0D);
  susi_write_outputs(0x10D);  // the same low byte
  EXPECT_EQ(control("calls"), "init 1 avail 1 initial 1 read 0 write 1 uninit 0");
  susi_write_outputs(0x0E);
  EXPECT_EQ(control("calls"), "init 1 avail 1 initial 1 read 0 write 2 uninit 0");
  EXPECT_NE(control("status").find("output 0x0E"), std::string::npos) << control("status");
}

TEST_F(SusiTest, AFailingStepLeavesSusiFailedAndIsNeverRetried) {
  struct Case {
    const char* step;
    const char* calls;
  };
  // Start-up runs init, available, initial in that order, and a failure stops it there: when
  // available fails, initial stays at 0.
  const Case cases[] = {
      {"init", "init 1 avail 0 initial 0 read 0 write 0 uninit 0"},
      {"available", "init 1 avail 1 initial 0 read 0 write 0 uninit 0"},
      {"initial", "init 1 avail 1 initial 1 read 0 write 0 uninit 0"},
  };
  for (const Case& c : cases) {
    // Clears the failed state left by the previous case, which would otherwise keep the library
    // from being tried at all.
    reset_front_panel();
    ASSERT_EQ(control("reset"), "ok");
    ASSERT_EQ(control(std::string("fail ") + c.step), "ok");
    ASSERT_EQ(control("press CAP"), "ok");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read_dio_in(), 15) << c.step;
    susi_write_outputs(0x0E);
    EXPECT_EQ(susi_state, 0) << c.step;
    EXPECT_EQ(control("calls"), c.calls) << c.step;
  }
  // A library that loads but fails to start is silent; only a missing one shows a box.
  EXPECT_TRUE(boxes().empty());
}

}  // namespace
