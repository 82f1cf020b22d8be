/*
 * Unpacks a symptom's side and site from one channel2 word and looks up their names in fixed
 * tables: 0x0205 gives side 2 and site 5, hence KNEES.
 */
#include "records/symptom_names.h"

#include <cstdint>

namespace {

constexpr std::string_view kSideNames[3] = {"RIGHT", "LEFT", "BOTH"};
constexpr std::string_view kSiteNames[7] = {"BUTTOCK", "THIGH", "CALF", "FOOT", "HIP", "KNEE", "ANKLE"};
constexpr std::string_view kBothSiteNames[7] = {"BTCKS.", "THIGHS", "CALVES", "FEET", "HIPS", "KNEES", "ANKLES"};

}  // namespace

int symptom_side(const TestCapture& capture, int i) {
  return i < 0 || i > 3 ? 0 : (static_cast<std::uint16_t>(capture.channel2[i]) >> 8) & 0x03;
}

int symptom_site(const TestCapture& capture, int i) {
  return i < 0 || i > 3 ? 0 : static_cast<std::uint16_t>(capture.channel2[i]) & 0x07;
}

std::string_view symptom_side_name(int side) { return side >= 0 && side < 3 ? kSideNames[side] : ""; }

std::string_view symptom_site_name(int side, int site) {
  if (site < 0 || site >= 7) return "";
  // Only side 2 takes the plural; side 3 gets the singular name, as 0 and 1 do.
  return side == 2 ? kBothSiteNames[site] : kSiteNames[site];
}
