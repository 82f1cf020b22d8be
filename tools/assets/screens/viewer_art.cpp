// The page viewer: a quiet grey desk above the keys, on which the white page
// stands out (it shows beside the page when the whole page fits the height), and
// the zoom keys with a magnifier that says which way they go.
#include "tools/assets/art.h"
#include "tools/assets/backgrounds.h"
#include "tools/assets/button_painters.h"

namespace {

constexpr int kViewingBottom = 406;  // the keys' row starts below

void paint_vew_bkgd(host::Surface& s) {
  art::fill_gradient(s, {0, 0, 640, kViewingBottom}, host::rgb(112, 124, 132), host::rgb(92, 104, 112));
  s.fill({0, kViewingBottom, 640, kViewingBottom + 2}, art::kPanelEdge);
}

// A key with a magnifier, a plus or a minus in its lens, and its words.
host::Surface paint_zoom(std::string_view, std::string_view name, int width, int height, art::Look look) {
  const bool pressed = look == art::Look::Pressed, greyed = look == art::Look::Greyed;
  host::Surface s(width, height, art::kBody);
  art::rounded_box(s, 1.5, 1.5, width - 1.5, height - 1.5, 10, pressed ? art::kPressedTop : art::kFaceTop,
                   pressed ? art::kPressedBottom : art::kFaceBottom, art::kBorder, 1.5);
  if (greyed)
    art::rounded_box(s, 1.5, 1.5, width - 1.5, height - 1.5, 10, art::kGreyFace, art::kGreyFace, art::kGreyInk, 1.5);
  const host::Colour ink = greyed ? art::kGreyInk : pressed ? host::rgb(255, 255, 255) : art::kInk;
  const host::Colour face = greyed ? art::kGreyFace : pressed ? art::kPressedTop : art::kFaceTop;
  const double cx = 30, cy = height / 2.0 - 4, r = 13;
  art::disc(s, cx, cy, r, ink);
  art::disc(s, cx, cy, r - 3, face);
  art::line(s, cx + r * 0.7, cy + r * 0.7, cx + r * 1.6, cy + r * 1.6, 5, ink);
  art::line(s, cx - 6, cy, cx + 6, cy, 3, ink);
  const bool in = name == "vew_zoomin";
  if (in) art::line(s, cx, cy - 6, cx, cy + 6, 3, ink);
  art::centred_text(s, {52, 0, width - 4, height}, in ? "Zoom In" : "Zoom Out", ink, 20);
  return s;
}

art::BackgroundArt vew_bkgd("vew_bkgd", paint_vew_bkgd);
art::ButtonArt vew_zoomin("vew_zoomin", paint_zoom);
art::ButtonArt vew_zoomout("vew_zoomout", paint_zoom);

}  // namespace
