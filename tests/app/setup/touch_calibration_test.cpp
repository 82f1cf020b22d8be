// Touch calibration: the fit as a table, and the screen driven by the simulated
// touch controller on its COM port, pressed at raw points.
#include "app/setup/touch_calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "devices/touch_remote.h"
#include "kit/draw.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "tests/app/setup/setup_fixture.h"
#include "tests/support/script.h"
#include "tools/q7sim/input_peers.h"

namespace {

// The record's touch_port and the simulated controller's line both use this number; were they to
// differ, no touch would arrive.
constexpr int kTouchCom = 5;
// Offset and scale for X, then for Y, in the record's order. A pixel is (raw - offset) x scale /
// 10000, so raw 1024 gives 640 across and 480 down.
constexpr std::array<std::int16_t, 4> kTrueCalibration = {0, 6250, 0, 4688};

// Starts from the program's own target list so that the screen positions are the real ones, and
// replaces only the raw readings, which must come in target order.
std::array<TouchTarget, 8> readings(const std::array<std::array<int, 2>, 8>& raw) {
  std::array<TouchTarget, 8> t = touch_targets_to_show();
  for (std::size_t i = 0; i < 8; ++i) {
    t[i].raw_x = static_cast<std::int16_t>(raw[i][0]);
    t[i].raw_y = static_cast<std::int16_t>(raw[i][1]);
  }
  return t;
}

// Left X from targets 0, 7, 6; right X from 2, 3, 4; top Y from 0, 1, 2; bottom
// Y from 6, 5, 4; the other coordinates take no part.
std::array<std::array<int, 2>, 8> edges(int left, int right, int top, int bottom) {
  // The targets run clockwise from the top left. The 500s and 520s lie far from the edge values,
  // so a fit that wrongly averaged them in would miss the expected numbers.
  return {{{left, top}, {500, top}, {right, top}, {right, 520}, {right, bottom}, {500, bottom}, {left, bottom},
           {left, 520}}};
}

TEST(TouchFit, EdgeAveragesGiveScalesAndOffsets) {
  const auto fit = fit_touch_calibration(readings(edges(100, 900, 120, 920)));
  ASSERT_TRUE(fit);
  // Raw 100 to 900 is 800 units for 600 pixels: 6000000 / 800 = 7500. Down the screen it is 440
  // pixels: 4400000 / 800 = 5500.
  EXPECT_EQ(fit->x_scale, 7500);
  EXPECT_EQ(fit->y_scale, 5500);
  EXPECT_EQ(fit->x_offset, 74);
  EXPECT_EQ(fit->y_offset, 84);
  const auto t = readings(edges(100, 900, 120, 920));
  // (900 - 74) x 7500 / 10000 = 619.5, cut to 619; the left target gives 26 x 0.75 = 19.5, cut to
  // 19.
  EXPECT_EQ(touch_cross_point(t[2], *fit)[0], 619);
  EXPECT_EQ(touch_cross_point(t[0], *fit)[0], 19);
}

TEST(TouchFit, AveragesTruncateAndTheScaleMustFitItsWord) {
  // Truncating averages: raw X 100, 101, 101 on the left average 100.
  auto raw = edges(100, 900, 120, 920);
  raw[7][0] = 101;
  raw[6][0] = 101;
  const auto truncated = fit_touch_calibration(readings(raw));
  ASSERT_TRUE(truncated);
  // 302 / 3 is cut to 100, which keeps the difference at 800. Rounded to 101 it would be 799, and
  // the scale 7509.
  EXPECT_EQ(truncated->x_scale, 7500);

  // The scale is stored as a signed 16-bit word, so the rows stand on both sides of 32767: dy 134
  // would need 32835, while dy 135 gives 32592. Equal edges have no scale at all, as the
  // difference is the divisor.
  const struct {
    int left, right, top, bottom;
    bool fits;
    int x_scale, y_scale;
  } cases[] = {
      {500, 500, 120, 920, false, 0, 0},      // one X everywhere
      {100, 900, 300, 300, false, 0, 0},      // one Y everywhere
      {100, 250, 120, 920, false, 0, 0},      // dx 150: 40000 would wrap
      {100, 283, 120, 920, false, 0, 0},      // dx 183: 32786
      {100, 284, 120, 920, true, 32608, 5500},  // dx 184
      {100, 900, 120, 254, false, 0, 0},      // dy 134
      {100, 900, 120, 255, true, 7500, 32592},  // dy 135
      {900, 100, 920, 120, true, -7500, -5500},  // mirrored axes stay valid
      {283, 100, 120, 920, false, 0, 0},      // mirrored dx -183: -32786
  };
  for (const auto& c : cases) {
    const auto fit = fit_touch_calibration(readings(edges(c.left, c.right, c.top, c.bottom)));
    EXPECT_EQ(fit.has_value(), c.fits) << c.left << ".." << c.right << ", " << c.top << ".." << c.bottom;
    // Both conditions are needed: a fit that should not exist has no expected scales, and a
    // missing one must not be read.
    if (fit && c.fits) {
      EXPECT_EQ(fit->x_scale, c.x_scale);
      EXPECT_EQ(fit->y_scale, c.y_scale);
    }
  }
}

// The saved calibration 11, 6000, 22, 4500 differs from both the controller's true one and the
// fits made here, so a test can tell which is in force.
class TouchCalibrationTest : public q7test::SetupScreenTest {
 protected:
  void SetUp() override {
    SetupScreenTest::SetUp();
    setup->touch_type = kTouchDynapro;
    setup->touch_irq = 0;
    setup->touch_port = kTouchCom;
    setup->touch_calibration[0] = 11;
    setup->touch_calibration[1] = 6000;
    setup->touch_calibration[2] = 22;
    setup->touch_calibration[3] = 4500;
    setup->touch_calibration[4] = 3;
    ASSERT_EQ(save_setup(), 0);
    // Loading the record is what puts its calibration into the running touch_calibration, so it
    // comes after the save.
    load_setup();
    open_touch_port();
    script.use_touch(&touch);
  }
  void TearDown() override {
    // Closed here, while the simulated controller is still alive; the fixture's members are
    // destroyed after TearDown.
    close_touch_port();
    SetupScreenTest::TearDown();
  }

  // All eight targets use the same button table, so waiting for the table could not tell one from
  // the next. The debug lines can: one is written each time the screen takes input.
  int targets_shown() const {
    return static_cast<int>(std::count(debug.begin(), debug.end(),
                                       "wait_button - the screen of touch_target_buttons takes input"));
  }
  // Touches the next target at a raw point once the screen shows it.
  void touch_target(int shown_before, int raw_x, int raw_y) {
    // shown_before is the number of targets already shown, so 0 waits for the first. Without this
    // wait a touch could land on the target before.
    script.wait_until("target " + std::to_string(shown_before + 1),
                      [this, shown_before] { return targets_shown() > shown_before; })
        .touch_press_raw(raw_x, raw_y)
        .hold_ms(100)
        .touch_lift();
  }
  // After a retry the count goes on, so a second round passes 8 and waits for showings 9 to 16.
  void touch_all(const std::array<std::array<int, 2>, 8>& raw, int shown_before = 0) {
    for (int i = 0; i < 8; ++i) touch_target(shown_before + i, raw[i][0], raw[i][1]);
  }
  // Reads five little-endian words from byte 2 of setup.hdw on: X offset, X scale, Y offset, Y
  // scale and the fifth word.
  std::array<std::int16_t, 5> saved_words() const {
    const auto bytes = setup_bytes();
    std::array<std::int16_t, 5> w{};
    for (int i = 0; i < 5; ++i)
      w[i] = static_cast<std::int16_t>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
    return w;
  }

  // The order of these members matters: touch_line refers to touch, so touch is built first and
  // destroyed last.
  q7sim::TouchScreenPeer touch{q7sim::TouchController::kDynapro, kTrueCalibration};
  q7sim::AttachedInputPeer touch_line{kTouchCom, touch};
  q7test::InputScript script;
};

TEST_F(TouchCalibrationTest, EightTouchesAndSaveStoreTheFitWithFifthWordThree) {
  touch_all(edges(100, 900, 120, 920));
  bool cross_drawn = false, cross_alone = false;
  script.wait_table(touch_verify_buttons)
      .then([&] {
        // Target 2's cross lands at x 619, y (120 - 84) x 5500 / 10000 = 19.
        const auto ink = palette_colour(8), paper = palette_colour(15);
        // The cross is centred on 619, 19: the points tested lie 7 above the centre and 9 to
        // either side. The two paper points below are beside the upright arm, where only stray ink
        // could be.
        cross_drawn = pixel(619, 12) == ink && pixel(610, 19) == ink && pixel(628, 19) == ink;
        cross_alone = pixel(625, 12) == paper && pixel(612, 12) == paper;
      })
      .click(kTouchSave);
  EXPECT_EQ(calibrate_touch(), 0);
  EXPECT_SCRIPT_DONE(script);
  EXPECT_TRUE(cross_drawn);
  EXPECT_TRUE(cross_alone);
  EXPECT_EQ(saved_words(), (std::array<std::int16_t, 5>{74, 7500, 84, 5500, 3}));
  // The running calibration changes only when the record is loaded again.
  EXPECT_EQ(touch_calibration[1], 6000);
}

TEST_F(TouchCalibrationTest, ReadingsWithoutAUsableScaleStartAgainAndSaveNothing) {
  const auto before = setup_bytes();
  for (const auto& raw : {edges(500, 500, 120, 920), edges(100, 250, 120, 920)}) {
    // targets_shown counts from the last clear, so each pass can start again at target 1.
    debug.clear();
    touch_all(raw);
    // The first target is shown a ninth time; Abort leaves it.
    script.wait_until("target 1 again", [this] { return targets_shown() == 9; }).click(kTouchAbort);
    EXPECT_EQ(calibrate_touch(), 0);
    EXPECT_SCRIPT_DONE(script);
    EXPECT_EQ(setup_bytes(), before);
  }
}

TEST_F(TouchCalibrationTest, AbortOnTheThirdTargetLeavesRecordAndCalibration) {
  const auto before = setup_bytes();
  // Copied before the run, as the two completed touches must change neither the running values nor
  // the record.
  const std::array<std::int16_t, 4> running = {touch_calibration[0], touch_calibration[1], touch_calibration[2],
                                               touch_calibration[3]};
  touch_target(0, 100, 120);
  touch_target(1, 500, 120);
  script.wait_until("target 3", [this] { return targets_shown() == 3; }).click(kTouchAbort);
  EXPECT_EQ(calibrate_touch(), 0);
  EXPECT_SCRIPT_DONE(script);
  EXPECT_EQ(setup_bytes(), before);
  EXPECT_EQ(setup->touch_calibration[1], 6000);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(touch_calibration[i], running[i]);
}

TEST_F(TouchCalibrationTest, RetryShowsTheTargetsAgainAndAbortThenSavesNothing) {
  const auto before = setup_bytes();
  touch_all(edges(100, 900, 120, 920));
  script.wait_table(touch_verify_buttons).click(kTouchRetry);
  // The second round's edges also give a valid fit, so it is the Abort, and not a failed fit, that
  // keeps the file unchanged.
  touch_all(edges(110, 890, 130, 910), 8);
  script.wait_table(touch_verify_buttons).click(kTouchAbort);
  EXPECT_EQ(calibrate_touch(), 0);
  EXPECT_SCRIPT_DONE(script);
  EXPECT_EQ(setup_bytes(), before);
}

}  // namespace
