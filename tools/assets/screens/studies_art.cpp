// The studies menu: the level's path above the list, and the five list rows,
// whose pictures carry the row's number; the program writes the entries' labels.
#include <string>

#include "tools/assets/art.h"
#include "tools/assets/backgrounds.h"
#include "tools/assets/button_painters.h"

namespace {

using art::Look;
using host::Colour;

void paint_stud_bkgd(host::Surface& s) {
  s.fill({0, 30, 640, 67}, art::kPanel);
  s.fill({0, 67, 640, 68}, art::kPanelEdge);
  // Where the list ends when a level has fewer than five entries.
  s.fill({0, 368, 640, 369}, art::kPanelEdge);
}

host::Surface paint_row(std::string_view, std::string_view name, int width, int height, Look look) {
  host::Surface s(width, height, art::kBody);
  Colour top = art::kFaceTop, bottom = art::kFaceBottom, badge = art::kHeader, digit = host::rgb(255, 255, 255);
  if (look == Look::Pressed) {
    top = art::kPressedTop;
    bottom = art::kPressedBottom;
    badge = host::rgb(255, 255, 255);
    digit = art::kHeader;
  } else if (look == Look::Greyed) {
    top = bottom = art::kGreyFace;
    badge = art::kGreyInk;
  }
  art::fill_gradient(s, {0, 0, width, height - 1}, top, bottom);
  s.fill({0, height - 1, width, height}, art::kPanelEdge);
  const double r = height * 0.30;
  art::disc(s, 40, height / 2.0, r, badge);
  const std::string number(1, name.back());
  art::centred_text(s, {static_cast<int>(40 - r), 0, static_cast<int>(40 + r), height}, number, digit,
                    static_cast<int>(r * 1.3));
  return s;
}

art::BackgroundArt stud_bkgd("stud_bkgd", paint_stud_bkgd);
art::ButtonArt stud_01("stud_01", paint_row);
art::ButtonArt stud_02("stud_02", paint_row);
art::ButtonArt stud_03("stud_03", paint_row);
art::ButtonArt stud_04("stud_04", paint_row);
art::ButtonArt stud_05("stud_05", paint_row);

}  // namespace
