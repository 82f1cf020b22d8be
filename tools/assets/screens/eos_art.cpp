// The end-of-study screen: the ruled step list on a light panel, the row markers
// (a green tick for a step done, an empty ring for one still to do) and the
// selection bars, and the quiet area between Exit and Proceed where the program
// writes the study's title and progress.
#include <algorithm>
#include <string>

#include "tools/assets/art.h"
#include "tools/assets/backgrounds.h"

namespace {

using host::Colour;

constexpr int kListTop = 37;
constexpr int kRowHeight = 16;
constexpr int kRows = 22;
constexpr int kListRight = 428;  // rows span x 0..427
constexpr int kListBottom = kListTop + kRowHeight * kRows;

constexpr Colour kRule = host::rgb(226, 233, 238);
constexpr Colour kRing = host::rgb(150, 164, 172);
constexpr Colour kBarTop = host::rgb(46, 104, 140);
constexpr Colour kBarBottom = host::rgb(30, 80, 112);

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

void tick(host::Surface& s, double cx, double cy, double r, Colour c) {
  const double w = std::max(1.4, r / 3.2);
  art::line(s, cx - r * 0.50, cy + r * 0.02, cx - r * 0.12, cy + r * 0.42, w, c);
  art::line(s, cx - r * 0.12, cy + r * 0.42, cx + r * 0.55, cy - r * 0.40, w, c);
}

void done_marker(host::Surface& s, double cx, double cy, double r, Colour disc, Colour mark) {
  art::disc(s, cx, cy, r, disc);
  tick(s, cx, cy, r, mark);
}

void open_marker(host::Surface& s, double cx, double cy, double r, Colour ring, Colour inside) {
  art::disc(s, cx, cy, r, ring);
  art::disc(s, cx, cy, r - 1.6, inside);
}

void paint_eos_bkgd(host::Surface& s) {
  // The list panel, framed, with a hairline under each row; the markers and the
  // row text sit clear of the rules.
  s.fill({0, kListTop, kListRight, kListBottom}, art::kPanel);
  for (int r = 1; r < kRows; ++r) s.fill({24, kListTop + kRowHeight * r - 1, kListRight - 6, kListTop + kRowHeight * r}, kRule);
  s.fill({0, kListTop - 1, kListRight + 1, kListTop}, art::kPanelEdge);
  s.fill({0, kListBottom, kListRight + 1, kListBottom + 1}, art::kPanelEdge);
  s.fill({kListRight, kListTop - 1, kListRight + 1, kListBottom + 1}, art::kPanelEdge);
}

// Unselected rows: the marker on the panel's own colour.
host::Surface paint_marker(std::string_view name, int width, int height) {
  host::Surface s(width, height, art::kPanel);
  const double r = std::min(width, height) / 2.0 - 0.5;
  if (contains(name, "incomplete"))
    open_marker(s, width / 2.0, height / 2.0, r, kRing, art::kPanel);
  else
    done_marker(s, width / 2.0, height / 2.0, r, art::kGreen, host::rgb(255, 255, 255));
  return s;
}

// The selected row's bar, its marker where the unselected row has it.
host::Surface paint_bar(std::string_view name, int width, int height) {
  host::Surface s(width, height, kBarBottom);
  art::fill_gradient(s, {0, 0, width, height}, kBarTop, kBarBottom);
  const double cx = 19.5, cy = height / 2.0, r = std::min(height, 12) / 2.0 - 0.5;
  if (contains(name, "incomplete"))
    open_marker(s, cx, cy, r, host::rgb(226, 236, 242), art::mix(kBarTop, kBarBottom, 0.5));
  else
    done_marker(s, cx, cy, r, host::rgb(120, 220, 170), kBarBottom);
  return s;
}

art::BackgroundArt eos_bkgd("eos_bkgd", paint_eos_bkgd);
art::BitmapArt eos_ind("eos_ind_", paint_marker);
art::BitmapArt eos_sel("eos_sel_", paint_bar);

}  // namespace
