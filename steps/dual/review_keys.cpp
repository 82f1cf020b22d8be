/*
 * Turns the two captures' no-result flags and window positions into the review's active sides and
 * the look of its four scroll keys. The side functions only compute a mask, which the caller keeps
 * and passes back in. The settling step combines that mask with the window ends, stores the limit
 * word in the step and switches the rows. Pressed-key state lives in ReviewScrollKeys, so a
 * release has to be reported here before the next settling can hide a greyed key.
 */
#include "steps/dual/review_keys.h"

#include <cstddef>
#include <string>

namespace {

namespace ev = dual_event;

// Same order as ReviewScrollKeys::rows and the key_blocked array below; the three are matched by
// index alone.
constexpr std::array<int, 4> kCodes = {ev::kFastLeft, ev::kSlowLeft, ev::kFastRight, ev::kSlowRight};

}  // namespace

std::uint16_t review_no_result_sides() {
  return static_cast<std::uint16_t>(((capture_record.flags & kCaptureNoResult) ? kRightBit : 0) |
                                    ((capture_record_left.flags & kCaptureNoResult) ? kLeftBit : 0));
}

std::uint16_t first_review_sides() { return static_cast<std::uint16_t>(kBothSides & ~review_no_result_sides()); }

// With LEFT lacking a result, RIGHT goes to both and the final mask makes that RIGHT again; going
// to LEFT would mask to 0 and leave no side active.
std::uint16_t next_review_sides(std::uint16_t active) {
  const bool left_none = (capture_record_left.flags & kCaptureNoResult) != 0;
  const std::uint16_t next = active == kBothSides ? kRightBit
                             : active == kRightBit ? (left_none ? kBothSides : kLeftBit)
                                                   : kBothSides;
  return static_cast<std::uint16_t>(next & ~review_no_result_sides());
}

void draw_review_side_indicator(std::uint16_t sides) {
  const char* name = sides == kRightBit ? "right" : sides == kLeftBit ? "left" : sides == kBothSides ? "both" : "none";
  DrawBitmap(std::string("dpp_post_ind_side_") + name, 221, 366, 282, 380);
}

// A capture with count 500 is at its newest end when window_end is 499. An empty one with
// window_end 0 stands at both ends at once.
std::uint16_t review_scroll_ends() {
  namespace lb = limit_bits;
  const TestCapture& r = capture_record;
  const TestCapture& l = capture_record_left;
  return static_cast<std::uint16_t>((r.window_end <= 0 ? lb::kScrollRightOldest : 0) |
                                    (r.window_end + 1 >= r.sample_count ? lb::kScrollRightNewest : 0) |
                                    (l.window_end <= 0 ? lb::kScrollLeftOldest : 0) |
                                    (l.window_end + 1 >= l.sample_count ? lb::kScrollLeftNewest : 0));
}

void settle_review_scroll_keys(DualStep& d, std::uint16_t active, ReviewScrollKeys& keys, bool draw) {
  namespace lb = limit_bits;
  const std::uint16_t ends = review_scroll_ends();
  const std::uint16_t blocked =
      active == 0 ? 0
                  : blocked_keys(ends, active, {lb::kScrollRightNewest, lb::kScrollLeftNewest},
                                 {lb::kScrollRightOldest, lb::kScrollLeftOldest});
  d.scroll_limits = static_cast<std::uint16_t>(ends | blocked);
  // Back is the left keys, forward the right ones.
  const std::array<bool, 4> key_blocked = {(blocked & lb::kDownBlocked) != 0, (blocked & lb::kDownBlocked) != 0,
                                           (blocked & lb::kUpBlocked) != 0, (blocked & lb::kUpBlocked) != 0};
  for (std::size_t i = 0; i < 4; ++i) {
    const ScrollKeyLook want = !key_blocked[i]             ? ScrollKeyLook::kShown
                               : keys.last == kCodes[i] ? ScrollKeyLook::kGreyed
                                                         : ScrollKeyLook::kHidden;
    // Looks start as kUnknown, so the first settling sets every row.
    if (keys.look[i] == want) continue;
    keys.look[i] = want;
    ButtonDef* r = keys.rows[i];
    if (!draw) {
      r->state = want == ScrollKeyLook::kShown ? kButtonOn : kButtonOff;
      continue;
    }
    if (want == ScrollKeyLook::kShown)
      show_button(r);
    else if (want == ScrollKeyLook::kGreyed)
      grey_pressed_button(r);
    else
      hide_button(r);
  }
}

void release_review_scroll_key(ReviewScrollKeys& keys, int code) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (kCodes[i] != code) continue;
    if (keys.rows[i]->state == kButtonGreyed) {
      clear_greyed_button(keys.rows[i]);
      // With last cleared below, the next settling wants kHidden for a still blocked key and finds
      // it already so.
      keys.look[i] = ScrollKeyLook::kHidden;
    }
  }
  // Releasing one key leaves a different, later pressed key as the last.
  if (keys.last == code) keys.last = 0;
}
