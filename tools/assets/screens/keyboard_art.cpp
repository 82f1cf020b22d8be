// The on-screen keyboard.
#include "tools/assets/art.h"
#include "tools/assets/backgrounds.h"

namespace {

// The typed text starts at the screen's left edge, so its field is a full-width band.
void paint_set_bkgd(host::Surface& s) {
  s.fill({0, 30, 640, 84}, art::kPanel);
  s.fill({0, 84, 640, 85}, art::kPanelEdge);
}

art::BackgroundArt set_bkgd("set_bkgd", paint_set_bkgd);

}  // namespace
