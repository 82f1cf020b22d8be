// The dual steps (DUALPPG, DUALPVR): their live and review screens with a trace
// panel per side, the labels of the readouts and the side indicators' pills.
#include <string>

#include "tools/assets/art.h"
#include "tools/assets/backgrounds.h"
#include "tools/assets/button_painters.h"

namespace {

using host::Colour;

constexpr Colour kTraceBlack = host::rgb(0, 0, 0);  // the trace surfaces' own black
constexpr Colour kFrame = host::rgb(60, 84, 100);
constexpr Colour kLabel = host::rgb(70, 92, 106);
constexpr Colour kRightTint = host::rgb(176, 58, 52);
constexpr Colour kLeftTint = host::rgb(40, 96, 160);

// A side's trace panel: the strip's black inside a quiet frame, the side named
// above it in its colour, so that the panels read RIGHT and LEFT at a glance.
void side_panel(host::Surface& s, int left, const char* side, Colour tint) {
  art::rounded_box(s, left - 5, 41, left + 301, 207, 5, kFrame, kFrame, kFrame, 0);
  s.fill({left, 46, left + 296, 202}, kTraceBlack);
  art::text_at(s, left + 2, 30, side, tint, 12);
}

void both_panels(host::Surface& s) {
  side_panel(s, 8, "RIGHT", kRightTint);
  side_panel(s, 336, "LEFT", kLeftTint);
}

// Where the side indicator sits, beside the keys it concerns.
void side_caption(host::Surface& s, int x, int y) { art::right_text(s, x - 6, y, "Side:", kLabel, 13); }

void paint_dpw_bkgd(host::Surface& s) {
  both_panels(s);
  side_caption(s, 503, 362);
}

void paint_dpw_post_bkgd(host::Surface& s) {
  both_panels(s);
  art::centred_text(s, {141, 282, 179, 343}, "Scroll", kLabel, 11);
}

// The PVR screens add each side's cuff pressure and its volume value under the panel.
void pvr_readout_labels(host::Surface& s) {
  for (int left : {0, 326}) {
    art::text_at(s, left + 262, 262, "mmHg", kLabel, 12);
    art::text_at(s, left + 240, 206, "Volume", kLabel, 11);
  }
}

void paint_dpv_bkgd(host::Surface& s) {
  both_panels(s);
  pvr_readout_labels(s);
  side_caption(s, 503, 362);
}

void paint_dpv_post_bkgd(host::Surface& s) {
  both_panels(s);
  pvr_readout_labels(s);
  art::centred_text(s, {141, 282, 179, 343}, "Scroll", kLabel, 11);
}

art::BackgroundArt dpw_bkgd("dpw_bkgd", paint_dpw_bkgd);
art::BackgroundArt dpw_post_bkgd("dpw_post_bkgd", paint_dpw_post_bkgd);
art::BackgroundArt dpv_bkgd("dpv_bkgd", paint_dpv_bkgd);
art::BackgroundArt dpv_post_bkgd("dpv_post_bkgd", paint_dpv_post_bkgd);

}  // namespace
