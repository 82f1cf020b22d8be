// What the dual reviews (DUALPPG, DUALPVR, DUALPRES) share: the sides the keys act
// on, with their indicator, and the four scroll keys. A scroll direction in which
// every active side stands at its capture's end has its keys taken away, the one
// pressed last greyed in place; with no side active all four are shown.
#pragma once

#include <array>
#include <cstdint>

#include "kit/buttons.h"
#include "steps/dual/dual_step.h"

// The sides whose capture has no result (kRightBit, kLeftBit).
std::uint16_t review_no_result_sides();
// The sides a review starts with: both, without those that have no result.
std::uint16_t first_review_sides();
// Side: both, RIGHT, LEFT and both again, a side without result left out.
std::uint16_t next_review_sides(std::uint16_t active);
// The indicator under Side.
void draw_review_side_indicator(std::uint16_t sides);

enum class ScrollKeyLook { kUnknown, kShown, kHidden, kGreyed };

struct ReviewScrollKeys {
  // The review table's FastLeft, SlowLeft, FastRight and SlowRight rows.
  std::array<ButtonDef*, 4> rows {};
  // How each looks; a key is switched only when that changes, so that the loop,
  // which settles them on every pass, draws nothing while nothing moves.
  std::array<ScrollKeyLook, 4> look {};
  int last = 0;  // the scroll key pressed last (its press code), 0 none
};

// Bits 0..3 of the scroll-limit word from both captures.
std::uint16_t review_scroll_ends();

// The scroll-limit word into d.scroll_limits and the keys to match it for the
// `active` sides. Without `draw` only the rows' states are set, for a table that
// is drawn next; with it each key that changes is drawn.
void settle_review_scroll_keys(DualStep& d, std::uint16_t active, ReviewScrollKeys& keys, bool draw);

// A scroll key's release (its press code): greyed, it is cleared and counts as
// hidden; it is no longer the key pressed last.
void release_review_scroll_key(ReviewScrollKeys& keys, int code);
