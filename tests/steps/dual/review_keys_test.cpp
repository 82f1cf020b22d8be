// What the dual reviews share: the Side key's turn through the sides and, from
// where each capture's window stands and the active sides, the scroll-limit word
// and which scroll keys stay.
#include "steps/dual/review_keys.h"

#include <gtest/gtest.h>

#include <array>

namespace {

namespace lb = limit_bits;
namespace ev = dual_event;

enum class Window { kOldest, kMiddle, kNewest };

// Puts the window at an end or in the middle of 100 samples, so index 0 is the oldest and 99 the
// newest. Only the count and the window end are set, as these place the window.
void place(TestCapture& c, Window w) {
  c.sample_count = 100;
  c.window_end = w == Window::kOldest ? 0 : w == Window::kNewest ? 99 : 50;
}

// One situation of the review: where each side's window stands, which sides are active and which
// key was pressed last, with the limit word and the key looks that must follow.
struct Case {
  const char* what;
  Window right;
  Window left;
  std::uint16_t active;
  // The event of the key pressed last, 0 for none. If that key is the one that gets blocked it is
  // greyed instead of hidden.
  int last;
  std::uint16_t limits;
  std::array<ScrollKeyLook, 4> look;  // FastLeft, SlowLeft, FastRight, SlowRight
};

constexpr auto S = ScrollKeyLook::kShown;
constexpr auto H = ScrollKeyLook::kHidden;
constexpr auto G = ScrollKeyLook::kGreyed;

// The end bits record each side's position whether it is active or not; the blocked bits and the
// key looks depend on the active sides.
TEST(ReviewScrollKeys, TheKeysFollowTheEndsOfTheActiveSides) {
  // RIGHT at its newest sample hides the forward keys when it is active alone, but not while LEFT,
  // still in the middle, is active too. In the last row no side is active and nothing is blocked,
  // unlike the gain keys, which are blocked both ways then.
  const Case cases[] = {
      {"both inside", Window::kMiddle, Window::kMiddle, kBothSides, 0, 0, {S, S, S, S}},
      {"right at newest, right active", Window::kNewest, Window::kMiddle, kRightBit, 0,
       lb::kScrollRightNewest | lb::kUpBlocked, {S, S, H, H}},
      {"right at newest, both active", Window::kNewest, Window::kMiddle, kBothSides, 0, lb::kScrollRightNewest,
       {S, S, S, S}},
      {"both at newest, FastRight last", Window::kNewest, Window::kNewest, kBothSides, ev::kFastRight,
       lb::kScrollRightNewest | lb::kScrollLeftNewest | lb::kUpBlocked, {S, S, G, H}},
      {"left at oldest, left active, SlowLeft last", Window::kMiddle, Window::kOldest, kLeftBit, ev::kSlowLeft,
       lb::kScrollLeftOldest | lb::kDownBlocked, {H, G, S, S}},
      {"both at ends, none active", Window::kOldest, Window::kNewest, 0, ev::kSlowLeft,
       lb::kScrollRightOldest | lb::kScrollLeftNewest, {S, S, S, S}},
  };
  for (const Case& c : cases) {
    place(capture_record, c.right);
    place(capture_record_left, c.left);
    std::array<ButtonDef, 4> rows {};
    // The rows start as on, so that a key found off was switched off by the call.
    for (ButtonDef& r : rows) r.state = kButtonOn;
    ReviewScrollKeys keys;
    keys.rows = {&rows[0], &rows[1], &rows[2], &rows[3]};
    keys.last = c.last;
    DualStep d;
    // A fresh DualStep for each row keeps limit bits of the previous one out of the exact
    // comparison below.
    settle_review_scroll_keys(d, c.active, keys, false);
    EXPECT_EQ(d.scroll_limits, c.limits) << c.what;
    EXPECT_EQ(keys.look, c.look) << c.what;
    // Undrawn, a key is on or off for the table drawn next.
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(rows[i].state, c.look[i] == S ? kButtonOn : kButtonOff) << c.what << " key " << i;
  }
  // The two captures are globals and this test has no fixture to restore them, so they are emptied
  // for whatever runs next.
  capture_record = TestCapture {};
  capture_record_left = TestCapture {};
}

// Which sides lack a result and which are active, with the choice a review opens on and the one
// Side gives.
struct SideCase {
  bool right_none;
  bool left_none;
  std::uint16_t active;
  std::uint16_t first;  // the sides a review starts with
  std::uint16_t next;   // after Side
};

TEST(ReviewSides, SideTurnsThroughTheSidesWithAResult) {
  // With both results the turn is both, RIGHT, LEFT, both. With only one result the review opens
  // on that side and Side keeps it; with none there is nothing to activate and both answers are 0.
  const SideCase cases[] = {
      {false, false, kBothSides, kBothSides, kRightBit}, {false, false, kRightBit, kBothSides, kLeftBit},
      {false, false, kLeftBit, kBothSides, kBothSides},  {false, true, kBothSides, kRightBit, kRightBit},
      {false, true, kRightBit, kRightBit, kRightBit},    {true, false, kBothSides, kLeftBit, 0},
      {true, false, kLeftBit, kLeftBit, kLeftBit},       {true, true, kBothSides, 0, 0},
  };
  for (const SideCase& c : cases) {
    capture_record.flags = c.right_none ? kCaptureNoResult : 0;
    capture_record_left.flags = c.left_none ? kCaptureNoResult : 0;
    // The opening choice takes no argument: it depends only on the no-result flags set just above,
    // so it is the same in each row with the same flags.
    EXPECT_EQ(first_review_sides(), c.first) << c.right_none << c.left_none << c.active;
    EXPECT_EQ(next_review_sides(c.active), c.next) << c.right_none << c.left_none << c.active;
  }
  capture_record = TestCapture {};
  capture_record_left = TestCapture {};
}

}  // namespace
