// The splash screen and the main menu: their backgrounds and the main menu's
// three large tiles, each with a symbol above its caption.
#include <algorithm>
#include <cmath>
#include <string>

#include "tools/assets/art.h"
#include "tools/assets/backgrounds.h"
#include "tools/assets/button_painters.h"

namespace {

using art::Look;
using host::Colour;

// Below the splash picture (the top half of the screen) the plain body that the
// buttons sit on, under an accent line.
void paint_main_bkgd_1100(host::Surface& s) {
  s.fill({0, 240, 640, 480}, art::kBody);
  s.fill({0, 240, 640, 242}, art::kHeaderEdge);
}

// The module's status ("Vascular:" and the check's state or "OK") is written at
// the top right in dark cell text; it sits on a light chip in the title band.
void paint_menu_bkgd(host::Surface& s) {
  art::fill_gradient(s, {480, 0, 640, 28}, host::rgb(36, 76, 100), art::kHeader);  // no wordmark under the chip
  art::rounded_box(s, 536, -8, 640, 16, 6, art::kPanel, art::kPanel, art::kPanelEdge, 1.0);
}

struct TileColours {
  Colour top, bottom, border, ink;
};

TileColours tile_colours(Look look) {
  switch (look) {
    case Look::Pressed: return {art::kPressedTop, art::kPressedBottom, host::rgb(16, 40, 56), host::rgb(255, 255, 255)};
    case Look::Greyed: return {art::kGreyFace, art::kGreyFace, host::rgb(196, 202, 206), art::kGreyInk};
    case Look::Normal: break;
  }
  return {art::kFaceTop, art::kFaceBottom, art::kBorder, art::kHeader};
}

void gear(host::Surface& s, double cx, double cy, double r, Colour ink, Colour face) {
  for (int i = 0; i < 8; ++i) {
    const double a = i * M_PI / 4;
    art::line(s, cx + std::cos(a) * r * 0.6, cy + std::sin(a) * r * 0.6, cx + std::cos(a) * r, cy + std::sin(a) * r,
              r * 0.32, ink);
  }
  art::disc(s, cx, cy, r * 0.78, ink);
  art::disc(s, cx, cy, r * 0.34, face);
}

// A pulse trace in a monitor frame.
void waveform(host::Surface& s, double cx, double cy, double r, Colour ink, Colour face) {
  art::rounded_box(s, cx - r * 1.3, cy - r, cx + r * 1.3, cy + r, r * 0.25, ink, ink, ink, 0);
  art::rounded_box(s, cx - r * 1.15, cy - r * 0.85, cx + r * 1.15, cy + r * 0.85, r * 0.18, face, face, face, 0);
  const double left = cx - r * 1.05, right = cx + r * 1.05, base = cy + r * 0.35;
  double px = left, py = base;
  for (double x = left; x <= right; x += 1.0) {
    const double t = (x - left) / (right - left) * 2.0;
    const double phase = t - std::floor(t);
    const double y = base - r * 0.9 * (std::exp(-std::pow((phase - 0.25) / 0.07, 2)) +
                                       0.3 * std::exp(-std::pow((phase - 0.45) / 0.08, 2)));
    if (x > left) art::line(s, px, py, x, y, std::max(2.5, r * 0.09), ink);
    px = x;
    py = y;
  }
}

// A folder with a sheet of paper in it.
void folder(host::Surface& s, double cx, double cy, double r, Colour ink, Colour face) {
  const Colour sheet = art::mix(face, host::rgb(255, 255, 255), 0.8);
  art::rounded_box(s, cx - r * 1.25, cy - r * 0.95, cx - r * 0.25, cy - r * 0.5, r * 0.12, ink, ink, ink, 0);
  art::rounded_box(s, cx - r * 1.25, cy - r * 0.7, cx + r * 1.25, cy + r * 0.95, r * 0.14, ink, ink, ink, 0);
  art::rounded_box(s, cx - r * 0.85, cy - r * 1.05, cx + r * 0.95, cy + r * 0.3, r * 0.06, sheet, sheet, ink, 2.0);
  for (int i = 0; i < 3; ++i) {
    const double y = cy - r * (0.75 - 0.25 * i);
    art::line(s, cx - r * 0.6, y, cx + r * 0.65, y, std::max(2.0, r * 0.07), art::mix(ink, sheet, 0.45));
  }
  const Colour front = art::mix(ink, face, 0.18);
  art::rounded_box(s, cx - r * 1.25, cy - r * 0.2, cx + r * 1.25, cy + r * 0.95, r * 0.14, front, ink, ink, 1.5);
}

host::Surface paint_tile(std::string_view caption, std::string_view name, int width, int height, Look look) {
  host::Surface s(width, height, art::kBody);
  const TileColours c = tile_colours(look);
  art::rounded_box(s, 3.5, 3.5, width - 4.5, height - 4.5, 14, c.top, c.bottom, c.border, 1.5);
  const double cx = width / 2.0, cy = height * 0.40, r = std::min(width, height) * 0.22;
  const Colour face = art::mix(c.top, c.bottom, 0.4);
  if (name == "menu_opt")
    gear(s, cx, cy, r, c.ink, face);
  else if (name == "menu_studies")
    waveform(s, cx, cy, r, c.ink, face);
  else
    folder(s, cx, cy, r, c.ink, face);
  std::string text(caption);
  art::centred_text(s, {0, static_cast<int>(height * 0.68), width, static_cast<int>(height * 0.86)}, text,
                    look == Look::Normal ? art::kInk : c.ink, 26);
  return s;
}

art::BackgroundArt main_bkgd_1100("main_bkgd_1100", paint_main_bkgd_1100);
art::BackgroundArt menu_bkgd("menu_bkgd", paint_menu_bkgd);
art::ButtonArt menu_opt("menu_opt", paint_tile);
art::ButtonArt menu_studies("menu_studies", paint_tile);
art::ButtonArt menu_temp("menu_temp", paint_tile);

}  // namespace
