// The dispatcher driven by the instrument's own devices: the serial touch screen
// and the IR remote through their simulated peers on COM ports, the front keypad
// on the simulated panel; and the keypad test screen.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "devices/front_panel.h"
#include "devices/touch_remote.h"
#include "platform/clock.h"
#include "platform/dio.h"
#include "platform/settings.h"
#include "kit/display.h"
#include "kit/dos_memory.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/kit_services.h"
#include "kit/message_box.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"
#include "tools/q7sim/input_peers.h"

namespace {

// Feeds the button dispatcher from simulated hardware and checks the event codes it returns. A
// script moves the touch and remote peers on their COM ports or the keys of the simulated panel;
// the device readers hooked into kit_services pick that up, and wait_button turns it into a row's
// code. A press gives the code, holding gives the code plus kRepeatFlag, and a release gives the
// negated code. The last tests run the same devices against a message box and the keypad test
// screen.
constexpr int kTouchCom = 5;
constexpr int kIrCom = 6;
// Raw 0..1023 onto the 640 x 480 screen.
constexpr std::array<std::int16_t, 4> kCalibration = {0, 6250, 0, 4688};

// The first row answers to a touch inside its rectangle, to Enter or to hard key 13, and reports
// 7. The hidden row has an empty rectangle, so it is reached by key only.
ButtonDef buttons[] = {
    {1, 100, 100, 199, 149, BUTTON_LABEL("SEVEN"), kKeyEnter, 7, 13},
    {1, 300, 100, 399, 149, BUTTON_LABEL("A"), 'a', 65, 1},
    {0, 0, 0, 0, 0, BUTTON_LABEL("hidden exit"), kKeyEsc, 21, 17},
    BUTTON_TABLE_END,
};

struct Event {
  std::int16_t code;
  std::uint32_t at_ms;
};

// Gathers events with their times until the stop code arrives, which is included, or the limit
// passes. On a timeout the caller gets the partial list, so a lost release shows up as a failed
// check.
std::vector<Event> collect(ButtonDef* table, std::int16_t stop, std::uint32_t limit_ms = 5000) {
  std::vector<Event> events;
  const std::uint32_t start = host::tick_ms();
  // The unsigned difference stays right even if the tick counter wraps.
  while (host::tick_ms() - start < limit_ms) {
    const std::int16_t r = wait_button(table);
    if (r == kNoEvent) continue;
    events.push_back({r, host::tick_ms()});
    if (r == stop) break;
  }
  return events;
}

class DeviceInput : public q7test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    setup->touch_type = kTouchDynapro;
    setup->touch_irq = 0;
    setup->touch_port = kTouchCom;
    // The peer is built with the same table, so a scripted screen point comes back as itself: x
    // 150 is raw 240, and 240 * 6250 / 10000 is 150.
    for (std::size_t i = 0; i < 4; ++i) touch_calibration[i] = kCalibration[i];
    setup->ir_remote_enabled = 1;
    setup->ir_remote_irq = 0;
    setup->ir_remote_port = kIrCom;
    setup->dio_type = kDioPort;
    setup->dio_in_port = 0x301;
    setup->dio_out_port = 0x300;
    setup->auto_cuff_select = 0;
    host::set_setting("dio", "backend", "sim");
    host::attach_sim_panel(&panel);
    reset_front_panel();
    open_dio_driver();
    // The dispatcher reaches the devices through these hooks; TearDown clears them so that no
    // later test reads a closed port.
    kit_services.get_touch_state = get_touch_state;
    kit_services.read_ir_key = read_ir_key;
    kit_services.unread_ir_key = unread_ir_key;
    kit_services.read_keypad = read_keypad;
    full_screen = 1;
    open_touch_port();
    ASSERT_EQ(open_ir_port(), 0);
    script.use_touch(&touch).use_remote(&remote);
  }
  void TearDown() override {
    close_touch_port();
    close_ir_port();
    full_screen = 0;
    kit_services = KitServices {};
    reset_front_panel();
    // The panel is a member of this fixture, so the host must let go of it before it is destroyed.
    host::attach_sim_panel(nullptr);
    host::reload_settings();
    ScreenTest::TearDown();
  }

  // The peers are declared before the lines that use them, and so outlive them. As members they
  // are in place before SetUp opens the ports.
  q7sim::TouchScreenPeer touch {q7sim::TouchController::kDynapro, kCalibration};
  q7sim::IrRemotePeer remote;
  q7sim::AttachedInputPeer touch_line {kTouchCom, touch};
  q7sim::AttachedInputPeer remote_line {kIrCom, remote};
  host::SimFrontPanel panel;
  q7test::InputScript script;
};

void expect_press_repeats_release(const std::vector<Event>& events, std::int16_t code, std::size_t min_repeats,
                                  std::size_t max_repeats) {
  // Stops here on fewer than two events: with just one, the range of repeats below would end
  // before it begins.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().code, code);
  EXPECT_EQ(events.back().code, -code);
  const std::vector<Event> repeats(events.begin() + 1, events.end() - 1);
  for (const Event& e : repeats) EXPECT_EQ(e.code, code + kRepeatFlag);
  EXPECT_GE(repeats.size(), min_repeats);
  EXPECT_LE(repeats.size(), max_repeats);
  if (!repeats.empty()) {
    // The first repeat has to wait at least 400 ms after the press; later ones are bounded only by
    // their number.
    EXPECT_GE(repeats.front().at_ms - events.front().at_ms, 400u);
  }
}

TEST_F(DeviceInput, TouchHeldForOneSecondGivesPressRepeatsAndRelease) {
  script.touch_press(150, 125).hold_ms(1000).touch_lift();
  expect_press_repeats_release(collect(buttons, -7), 7, 14, 16);
  EXPECT_SCRIPT_DONE(script);
}

TEST_F(DeviceInput, TouchOutsideFullScreenIsNotSeen) {
  full_screen = 0;
  // The touch and the pause take 400 ms before Enter is sent. Collecting stops at code 7, so a
  // touch that got through would end it too early and fail the time check.
  script.touch_press(150, 125).hold_ms(300).touch_lift().wait_ms(100).key(host::kVkReturn);
  const auto events = collect(buttons, 7, 2000);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_GE(events[0].at_ms, 400u) << "only the Enter key pressed the row";
}

struct CapsCase {
  int repeat_mode;
  bool caps_on;
  std::int16_t want;
};

class TouchCapsLock : public DeviceInput, public testing::WithParamInterface<CapsCase> {};

// Only the typing mode lowers a touched letter; the mouse lowers it in every mode.
TEST_P(TouchCapsLock, LettersAreLoweredInTypingModeOnly) {
  const CapsCase c = GetParam();
  bios_kbd_flags = c.caps_on ? kCapsLockFlag : 0;
  if (c.repeat_mode == kRepeatLive) set_live_input();
  script.touch_press(350, 125).hold_ms(50).touch_lift();
  // Takes just the first event, the press. The point lies in the "A" row, whose code 65 becomes 97
  // when lowered.
  std::int16_t got = kNoEvent;
  while (got == kNoEvent) got = c.repeat_mode == kRepeatTyping ? wait_button_norepeat(buttons) : wait_button(buttons);
  EXPECT_EQ(got, c.want);
}

INSTANTIATE_TEST_SUITE_P(Modes, TouchCapsLock,
                         testing::Values(CapsCase {kRepeatTyping, false, 97}, CapsCase {kRepeatTyping, true, 65},
                                         CapsCase {kRepeatNormal, false, 65}, CapsCase {kRepeatNormal, true, 65},
                                         CapsCase {kRepeatLive, false, 65}, CapsCase {kRepeatLive, true, 65}));

TEST_F(DeviceInput, RemoteKeyHeldGivesPressRepeatsAndRelease) {
  script.remote_press(24).hold_ms(1000).remote_release();  // code 24: hard key 13
  // The band is wider than the 14 to 16 repeats allowed for touch and the front keypad.
  expect_press_repeats_release(collect(buttons, -7), 7, 10, 18);
  EXPECT_SCRIPT_DONE(script);
}

// Another remote key while one is held releases the held row and is handed back,
// so that it presses its own row next.
TEST_F(DeviceInput, AnotherRemoteKeyReleasesTheHeldRowAndIsHandedBack) {
  // The second key goes down at 200 ms with no release in between. The lambda reads the clock when
  // its step runs, not when the script is built.
  script.remote_press(24).hold_ms(200).then([this] { remote.press(11, host::micros()); }).hold_ms(100).remote_release();
  const auto events = collect(buttons, -65);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].code, 7);
  std::size_t i = 1;
  while (i < events.size() && events[i].code == 7 + kRepeatFlag) ++i;
  // Both events[i] and events[i + 1] are read next, so both must exist.
  ASSERT_LT(i + 1, events.size());
  EXPECT_EQ(events[i].code, -7);
  EXPECT_EQ(events[i + 1].code, 65) << "code 11 is hard key 1";
  EXPECT_EQ(events.back().code, -65);
}

TEST_F(DeviceInput, FrontKeypadKeyHeldGivesPressRepeatsAndRelease) {
  script.panel_press(13).hold_ms(1060).panel_release(13);
  expect_press_repeats_release(collect(buttons, -7), 7, 14, 16);
  EXPECT_SCRIPT_DONE(script);
}

// In a message box with OK only, hard key 13 selects the hidden Retry row first.
TEST_F(DeviceInput, HardKey13InAnOkOnlyMessageBoxGivesRetry) {
  struct Case {
    const char* what;
    std::function<void()> press, release;
  };
  const Case cases[] = {
      {"front panel CAP.", [this] { panel.press(13); }, [this] { panel.release(13); }},
      {"remote code 15", [this] { remote.press(15, host::micros()); }, [this] { remote.release(host::micros()); }},
  };
  for (const Case& c : cases) {
    q7test::InputScript s;
    // message_box returns only once it is answered, so the whole key press is scripted beforehand.
    s.wait_code(kIdRetry).then(c.press).hold_ms(100).then(c.release);
    EXPECT_EQ(message_box("Check the cuff.", "Note", kMbOk), 4) << c.what;
    EXPECT_SCRIPT_DONE(s) << c.what;
  }
}

TEST_F(DeviceInput, KeypadTestShowsEachKeyPressedWhileHeld) {
  struct Case {
    int hard_key;
    int x, y;  // a point of its button's face
  };
  const Case cases[] = {{13, 412, 325}, {1, 285, 322}, {4, 322, 236}, {9, 153, 22}};
  // Sized up front because the script's steps store into them by index later, while the test
  // screen is running.
  std::vector<std::uint32_t> before(std::size(cases)), during(std::size(cases)), after(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case c = cases[i];
    // A key takes 250 ms: 50 to settle, 100 held before the second sample, 100 released before the
    // third. The steps run after this loop has ended, so i and c are captured by value.
    script.wait_ms(50)
        .then([&, i, c] { before[i] = pixel(c.x, c.y); })
        .panel_press(c.hard_key)
        .wait_ms(100)
        .then([&, i, c] { during[i] = pixel(c.x, c.y); })
        .panel_release(c.hard_key)
        .wait_ms(100)
        .then([&, i, c] { after[i] = pixel(c.x, c.y); });
  }
  // Queued last, so the keys have been sampled before the click leaves the screen.
  script.click(100);
  run_keypad_test();
  EXPECT_SCRIPT_DONE(script);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The mask drops the top byte, so only the colour is compared with white.
    EXPECT_EQ(during[i] & 0xFFFFFF, 0xFFFFFFu) << "hard key " << cases[i].hard_key << ": a white face while held";
    EXPECT_NE(before[i], during[i]) << "hard key " << cases[i].hard_key;
    EXPECT_EQ(after[i], before[i]) << "hard key " << cases[i].hard_key << ": the normal look again";
  }
  if (HasFailure()) save_screen("keypad_test");
}

}  // namespace
