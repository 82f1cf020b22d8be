// The options screen: its background and the indicators beside its option keys.
#include <algorithm>
#include <string>

#include "tools/assets/art.h"
#include "tools/assets/backgrounds.h"

namespace {

using host::Colour;

constexpr Colour kLabel = host::rgb(70, 92, 106);
constexpr Colour kLitTop = host::rgb(64, 180, 120);
constexpr Colour kDimTop = host::rgb(208, 216, 221);
constexpr Colour kDimBottom = host::rgb(192, 202, 208);
constexpr Colour kDimInk = host::rgb(84, 100, 110);

void paint_opt_bkgd(host::Surface& s) {
  art::centred_text(s, {0, 20, 640, 48}, "Options", kLabel, 20);
}

// A lamp: lit green with its state, or dim; the ABI chart shows which chart.
host::Surface paint_indicator(std::string_view name, int width, int height) {
  host::Surface s(width, height, art::kBody);
  const bool lit = !name.ends_with("_off");
  std::string text = "OFF";
  if (name.ends_with("_on")) text = "ON";
  if (name.ends_with("chart1")) text = "CHART 1";
  if (name.ends_with("chart2")) text = "CHART 2";
  if (lit)
    art::rounded_box(s, 1, 1, width - 1, height - 1, height / 2.0 - 1, kLitTop, art::kGreen, art::kHeaderEdge, 1.5);
  else
    art::rounded_box(s, 1, 1, width - 1, height - 1, height / 2.0 - 1, kDimTop, kDimBottom, host::rgb(170, 182, 190),
                     1.0);
  art::centred_text(s, {0, 0, width, height}, text, lit ? host::rgb(255, 255, 255) : kDimInk,
                    std::min(17, height * 2 / 3));
  return s;
}

art::BackgroundArt opt_bkgd("opt_bkgd", paint_opt_bkgd);
art::BitmapArt opt_ind("opt_ind_", paint_indicator);

}  // namespace
