// The single-pressure step's live and review screens: the trace panel and what
// the indicators beside it stand for.
#include "tools/assets/art.h"
#include "tools/assets/backgrounds.h"

namespace {

using host::Colour;

constexpr Colour kTraceBlack = host::rgb(0, 0, 0);  // the trace surface's own black
constexpr Colour kFrame = host::rgb(60, 84, 100);
constexpr Colour kLabel = host::rgb(70, 92, 106);

void trace_panel(host::Surface& s, const char* caption) {
  art::rounded_box(s, 3, 41, 309, 207, 5, kFrame, kFrame, kFrame, 0);
  s.fill({8, 46, 304, 202}, kTraceBlack);
  art::text_at(s, 10, 30, caption, kLabel, 12);
}

void paint_sdp_bkgd(host::Surface& s) {
  trace_panel(s, "PRESSURE");
  art::right_text(s, 432, 55, "Gain scale", kLabel, 14);
  art::right_text(s, 432, 81, "Probe", kLabel, 14);
  art::right_text(s, 432, 125, "Cuff", kLabel, 14);
  art::centred_text(s, {556, 103, 638, 119}, "Volume", kLabel, 13);
}

void paint_sdp_bkgd_post(host::Surface& s) {
  trace_panel(s, "REVIEW");
  art::right_text(s, 432, 55, "Gain scale", kLabel, 14);
  art::right_text(s, 415, 125, "Pressure", kLabel, 14);
  art::centred_text(s, {148, 221, 195, 281}, "Scroll", kLabel, 11);
}

art::BackgroundArt sdp_bkgd("sdp_bkgd", paint_sdp_bkgd);
art::BackgroundArt sdp_bkgd_post("sdp_bkgd_post", paint_sdp_bkgd_post);

}  // namespace
