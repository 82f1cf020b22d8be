// The location picker over the pairs of a dual program: the operator browses the
// program's pairs by their site, and OK moves both captures to the pair shown
// (their files are then written under its two steps).
#include "steps/doppler/location_picker.h"
#include "steps/dual/dual_step.h"

namespace {

constexpr std::size_t kSiteAt = 8;
constexpr std::size_t kSiteBytes = 24;  // shown up to 23 characters

}  // namespace

int pick_site_pair_name(DualStep& d) {
  StepFrame& f = *d.frame;
  // Both records of the pair carry the chosen site; the captures go with it.
  StudyRecord* const chosen[] = {&f.record, &f.record_left};
  return run_site_picker(f, {.stride = 2,
                             .last = f.first + f.count - 2,
                             .site_at = kSiteAt,
                             .read_bytes = kSiteBytes,
                             .field_bytes = kSiteBytes,
                             .title_x = 308,
                             .chosen = chosen});
}
