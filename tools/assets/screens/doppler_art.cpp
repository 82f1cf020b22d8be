// The single-Doppler step: its live and review screens, the location picker's
// panel, the indicators they show (gain scale, filter, invert, volume, the picker's
// "more" marks) and the keys whose pictures are symbols rather than words.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "tools/assets/art.h"
#include "tools/assets/backgrounds.h"
#include "tools/assets/button_painters.h"

namespace {

using art::Look;
using host::Colour;

constexpr Colour kTraceBlack = host::rgb(0, 0, 0);  // the trace surface's own black
constexpr Colour kFrame = host::rgb(60, 84, 100);
constexpr Colour kLabel = host::rgb(70, 92, 106);
constexpr Colour kPillTop = host::rgb(36, 76, 100);
constexpr Colour kDimTop = host::rgb(208, 216, 221);
constexpr Colour kDimBottom = host::rgb(192, 202, 208);
constexpr Colour kDimInk = host::rgb(84, 100, 110);
constexpr Colour kAmber = host::rgb(236, 170, 48);
constexpr Colour kLit = host::rgb(96, 214, 170);

// The length test has to come first: with a tail longer than s the subtraction would wrap round to
// a huge offset and substr would throw.
bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// ---- Screens ----------------------------------------------------------------------

// The trace panel: the strip's own black inside a quiet frame, so that the panel
// looks the same before the first sample as after.
void trace_panel(host::Surface& s, const char* caption) {
  // The box stands 5 pixels outside the black on each side (3 against 8, 309 against 304), and
  // that margin is the visible frame. Move both rectangles together, and draw the box first, since
  // it would otherwise cover the black.
  art::rounded_box(s, 3, 41, 309, 207, 5, kFrame, kFrame, kFrame, 0);
  s.fill({8, 46, 304, 202}, kTraceBlack);
  art::text_at(s, 10, 30, caption, kLabel, 12);
}

void paint_sdw_bkgd(host::Surface& s) {
  trace_panel(s, "DOPPLER");
  // What the indicators at x 439 stand for.
  const struct {
    const char* text;
    int y;
  } labels[] = {{"Gain scale", 55}, {"Filter", 81}, {"Invert", 107}, {"Probe", 133}};
  // Right-aligned to end at x 432, so captions of different lengths stop 7 pixels short of the
  // indicators.
  for (const auto& l : labels) art::right_text(s, 432, l.y, l.text, kLabel, 14);
  art::centred_text(s, {556, 103, 638, 119}, "Volume", kLabel, 13);
}

// The gain scale caption keeps the place it has on the live screen, x 432 and y 55, so it does not
// jump when the step goes to review.
void paint_sdw_post_bkgd(host::Surface& s) {
  trace_panel(s, "REVIEW");
  art::right_text(s, 432, 55, "Gain scale", kLabel, 14);
  art::centred_text(s, {148, 221, 188, 281}, "Scroll", kLabel, 11);
}

// The picker's panel: drawn into the lower part of the screen from its own top
// row, so row r lands on screen row 220 + r.
void paint_loc_bkgd(host::Surface& s) {
  // Coordinates here are the panel's own, not the screen's: the box below at rows 84 to 112 shows
  // on screen rows 304 to 332.
  s.fill({0, 0, 640, 480}, art::kBody);
  s.fill({0, 0, 640, 2}, art::kHeaderEdge);
  art::centred_text(s, {100, 52, 500, 76}, "Move this capture to the step", kLabel, 16, false);
  // The line the step's side and site are written on, white in the title font.
  art::rounded_box(s, 96, 84, 504, 112, 6, kPillTop, art::kHeader, art::kHeaderEdge, 1.5);
}

// ---- Indicators ---------------------------------------------------------------------

host::Surface pill(int width, int height, const std::string& text, bool lit) {
  // The corner radius is half the height of the inset box, which makes the ends full half circles.
  // Callers choose lit for an active setting and dim for one that is off.
  host::Surface s(width, height, art::kBody);
  if (lit)
    art::rounded_box(s, 1, 1, width - 1, height - 1, height / 2.0 - 1, kPillTop, art::kHeader, art::kHeaderEdge, 1.5);
  else
    art::rounded_box(s, 1, 1, width - 1, height - 1, height / 2.0 - 1, kDimTop, kDimBottom, host::rgb(170, 182, 190), 1.0);
  // The text grows with the pill up to size 17: a height of 24 gives 16, while 30 would give 20
  // and is capped.
  art::centred_text(s, {0, 0, width, height}, text, lit ? host::rgb(255, 255, 255) : kDimInk, std::min(17, height * 2 / 3));
  return s;
}

// The name must begin with the prefix, as its length is cut off unchecked. What remains is the
// factor with d for the decimal point: d50 becomes .50 and then .5, while d25 stays .25.
host::Surface paint_gain_scale(std::string_view name, int width, int height) {
  std::string factor(name.substr(std::string_view("glbl_scale_").size()));
  if (factor[0] == 'd') factor = "." + factor.substr(1);                     // d50 -> .50
  if (const auto d = factor.find('d'); d != std::string::npos) factor[d] = '.';  // 1d5 -> 1.5
  if (factor == ".50") factor = ".5";
  // 0xD7 is the multiplication sign in Latin-1, a single byte. In a literal of its own, the hex
  // escape cannot swallow a digit that follows.
  return pill(width, height, "\xD7" + factor, true);
}

// Only 3d5 is turned into a decimal here; another cutoff is printed as it is spelt in the name, so
// a new fractional one needs its own case.
host::Surface paint_filter(std::string_view name, int width, int height) {
  const std::string cutoff(name.substr(std::string_view("sdw_ind_filt_").size()));
  if (cutoff == "off") return pill(width, height, "OFF", false);
  return pill(width, height, (cutoff == "3d5" ? std::string("3.5") : cutoff) + " Hz", true);
}

host::Surface paint_invert(std::string_view name, int width, int height) {
  return ends_with(name, "yes") ? pill(width, height, "ON", true) : pill(width, height, "OFF", false);
}

// A meter of ten bars under the volume's number; 0 reads MUTE.
host::Surface paint_volume(std::string_view name, int width, int height) {
  // The copy into a string gives atoi the terminating null that a string_view lacks. A suffix that
  // is not a number yields 0 and so reads MUTE.
  const int volume = std::atoi(std::string(name.substr(std::string_view("sdp_ind_vol_").size())).c_str());
  host::Surface s(width, height, art::kBody);
  art::rounded_box(s, 1, 1, width - 1, height - 1, 8, kPillTop, art::kHeader, art::kHeaderEdge, 1.5);
  art::centred_text(s, {0, 4, width, 30}, volume == 0 ? "MUTE" : std::to_string(volume),
                    volume == 0 ? kAmber : host::rgb(255, 255, 255), volume == 0 ? 15 : 20);
  // Integer division drops the remainder, which stays as extra space on the right: a width of 70
  // gives (70 - 16) / 10 = 5 pixels a bar, 2 of them the gap.
  const int base = height - 9, left = 8, step = (width - 2 * left) / 10;
  for (int i = 0; i < 10; ++i) {
    const int x = left + i * step;
    // Heights run from 4 to 22 pixels. With the 9 pixels under the bars and the number's box
    // ending at row 30, a height below 61 lets the tallest bar run into that box.
    const int h = 4 + i * 2;
    // Volume 3 lights bars 0, 1 and 2; 10 or more lights them all.
    s.fill({x, base - h, x + step - 2, base}, i < volume ? kLit : host::rgb(60, 96, 118));
  }
  return s;
}

host::Surface paint_over(std::string_view, int width, int height) {
  host::Surface s(width, height, art::kBody);
  art::rounded_box(s, 1, 1, width - 1, height - 1, 6, host::rgb(200, 70, 60), art::kRed, host::rgb(120, 30, 26), 1.5);
  art::centred_text(s, {0, 0, width, height}, "OVR", host::rgb(255, 255, 255), 20);
  return s;
}

host::Surface paint_mmhg(std::string_view, int width, int height) {
  host::Surface s(width, height, art::kBody);
  art::centred_text(s, {0, 0, width, height}, "mmHg", kLabel, height, false);
  return s;
}

host::Surface paint_cc(std::string_view, int width, int height) {
  host::Surface s(width, height, art::kBody);
  art::rounded_box(s, 1, 1, width - 1, height - 1, 4, kAmber, host::rgb(214, 140, 30), host::rgb(150, 96, 20), 1.0);
  art::centred_text(s, {0, 0, width, height}, "cc", art::kInk, 14);
  return s;
}

// More steps before (up), after (down) or both, beside the site line.
host::Surface paint_more(std::string_view name, int width, int height) {
  host::Surface s(width, height, art::kBody);
  // Suffix _1 sets both directions, _2 only up and _3 only down. With another suffix no chevron is
  // drawn, just the word.
  const bool up = ends_with(name, "_1") || ends_with(name, "_2");
  const bool down = ends_with(name, "_1") || ends_with(name, "_3");
  const double cx = width / 2.0;
  // Rows count downwards, so a negative dy lifts the middle point and the chevron points up. The
  // ends are at y and the tip at y + dy.
  auto chevron = [&](double y, double dy) {
    art::line(s, cx - 18, y, cx, y + dy, 4, kFrame);
    art::line(s, cx, y + dy, cx + 18, y, 4, kFrame);
  };
  if (up) {
    chevron(34, -14);
    chevron(48, -14);
  }
  if (down) {
    // Mirrors the upper pair: the tips land at height - 34 and height - 20, as those above land at
    // 34 and 20.
    chevron(height - 48, 14);
    chevron(height - 34, 14);
  }
  art::centred_text(s, {0, height / 2 - 12, width, height / 2 + 12}, "more", kLabel, 14, false);
  return s;
}

// ---- Keys ----------------------------------------------------------------------------

// A key's face as every key of the instrument has it; returns the ink colour.
Colour key_face(host::Surface& s, int width, int height, Look look) {
  // Small keys get tighter corners: a key 32 pixels high has radius 8, and from 40 pixels on the
  // shorter side it stays at 10.
  const double radius = std::min(10.0, std::min(width, height) / 4.0);
  const double w = width - 1, h = height - 1, inset = 1.5;
  switch (look) {
    case Look::Pressed:
      // The top left corner moves in by one pixel while the bottom right stays, so the key looks
      // pushed in.
      art::rounded_box(s, inset + 1, inset + 1, w - inset, h - inset, radius, art::kPressedTop, art::kPressedBottom,
                       host::rgb(16, 40, 56), 1.5);
      return host::rgb(255, 255, 255);
    case Look::Greyed:
      art::rounded_box(s, inset, inset, w - inset, h - inset, radius, art::kGreyFace, art::kGreyFace,
                       host::rgb(196, 202, 206), 1.0);
      return art::kGreyInk;
    case Look::Normal: break;
  }
  art::rounded_box(s, inset, inset, w - inset, h - inset, radius, art::kFaceTop, art::kFaceBottom, art::kBorder, 1.5);
  return art::kInk;
}

// Two arrows: a scroll of five samples.
host::Surface paint_fast_scroll(std::string_view, std::string_view name, int width, int height, Look look) {
  host::Surface s(width, height, art::kBody);
  // The face goes down before the symbol, which it would otherwise cover, and its ink keeps the
  // symbol readable in each look.
  const Colour ink = key_face(s, width, height, look);
  const char direction = ends_with(name, "_lt") ? 'l' : 'r';
  // The two arrow boxes overlap by 12 pixels about the middle: at width 61 they span 6 to 36 and
  // 24 to 54.
  const int half = (width - 1) / 2;
  art::arrow(s, {6, 0, half + 6, height - 1}, direction, ink);
  art::arrow(s, {half - 6, 0, width - 7, height - 1}, direction, ink);
  return s;
}

// One arrow: a scroll of one sample.
host::Surface paint_slow_scroll(std::string_view, std::string_view name, int width, int height, Look look) {
  host::Surface s(width, height, art::kBody);
  const Colour ink = key_face(s, width, height, look);
  art::arrow(s, {6, 0, width - 7, height - 1}, ends_with(name, "_lt") ? 'l' : 'r', ink);
  return s;
}

// A symbol over the setting's name: minus and plus, or the baseline's arrows.
host::Surface paint_setting_key(std::string_view, std::string_view name, int width, int height, Look look) {
  host::Surface s(width, height, art::kBody);
  const Colour ink = key_face(s, width, height, look);
  // The _rt key is the one that raises the setting, shown as plus or an up arrow; a name with
  // another ending gets minus or down.
  const bool up = ends_with(name, "_rt");
  // The symbol takes the upper two thirds and the word the rest: at height 60 the symbol ends at
  // 40, its centre is at 23 and the word's box runs from 38 to 55.
  const int symbol_bottom = height * 2 / 3;
  const double cx = (width - 1) / 2.0, cy = symbol_bottom / 2.0 + 3;
  std::string word;
  if (name.find("bsln") != std::string_view::npos) {
    word = "Baseline";
    art::arrow(s, {0, 2, width - 1, symbol_bottom + 4}, up ? 'u' : 'd', ink);
  } else {
    // Gain is the fallback, which is how the scale keys get their word; a key for a new setting
    // would also read Gain until it has a test here.
    word = name.find("vol") != std::string_view::npos ? "Volume" : "Gain";
    art::line(s, cx - 11, cy, cx + 11, cy, 4, ink);
    // The minus stroke is already drawn, so this upright alone turns it into a plus.
    if (up) art::line(s, cx, cy - 11, cx, cy + 11, 4, ink);
  }
  art::centred_text(s, {0, symbol_bottom - 2, width - 1, height - 5}, word, ink, 14);
  return s;
}

art::BackgroundArt sdw_bkgd("sdw_bkgd", paint_sdw_bkgd);
art::BackgroundArt sdw_post_bkgd("sdw_post_bkgd", paint_sdw_post_bkgd);
art::BackgroundArt loc_bkgd("loc_bkgd", paint_loc_bkgd);

// A name ending in an underscore stands for a family whose suffix the painter reads. The painters
// for scale, filter and volume cut off this same prefix, so change the text in both places.
art::BitmapArt glbl_scale("glbl_scale_", paint_gain_scale);
art::BitmapArt sdw_ind_filt("sdw_ind_filt_", paint_filter);
art::BitmapArt sdw_ind_yes("sdw_ind_yes", paint_invert);
art::BitmapArt sdw_ind_no("sdw_ind_no", paint_invert);
art::BitmapArt sdp_ind_vol("sdp_ind_vol_", paint_volume);
art::BitmapArt glbl_ind_ovr("glbl_ind_ovr", paint_over);
art::BitmapArt glbl_ind_mmhg("glbl_ind_mmhg", paint_mmhg);
art::BitmapArt dpv_ind_cc("dpv_ind_cc", paint_cc);
art::BitmapArt loc_ind_more("loc_ind_more_", paint_more);

art::ButtonArt sdp_scrfast_lt("sdp_scrfast_lt", paint_fast_scroll);
art::ButtonArt sdp_scrfast_rt("sdp_scrfast_rt", paint_fast_scroll);
art::ButtonArt sdp_scale_lt("sdp_scale_lt", paint_setting_key);
art::ButtonArt sdp_scale_rt("sdp_scale_rt", paint_setting_key);
art::ButtonArt sdp_bsln_lt("sdp_bsln_lt", paint_setting_key);
art::ButtonArt sdp_bsln_rt("sdp_bsln_rt", paint_setting_key);
// The sdw and sdp volume keys come out alike, since the painter looks only for vol and the ending.
art::ButtonArt sdw_vol_lt("sdw_vol_lt", paint_setting_key);
art::ButtonArt sdw_vol_rt("sdw_vol_rt", paint_setting_key);
art::ButtonArt sdp_vol_lt("sdp_vol_lt", paint_setting_key);
art::ButtonArt sdp_vol_rt("sdp_vol_rt", paint_setting_key);
// The dual steps' keys of the same kinds.
art::ButtonArt dpp_post_scrfast_lt("dpp_post_scrfast_lt", paint_fast_scroll);
art::ButtonArt dpp_post_scrfast_rt("dpp_post_scrfast_rt", paint_fast_scroll);
art::ButtonArt dpp_post_scrslow_lt("dpp_post_scrslow_lt", paint_slow_scroll);
art::ButtonArt dpp_post_scrslow_rt("dpp_post_scrslow_rt", paint_slow_scroll);
art::ButtonArt dpp_scale_lt("dpp_scale_lt", paint_setting_key);
art::ButtonArt dpp_scale_rt("dpp_scale_rt", paint_setting_key);
art::ButtonArt dpp_bsln_lt("dpp_bsln_lt", paint_setting_key);
art::ButtonArt dpp_bsln_rt("dpp_bsln_rt", paint_setting_key);

}  // namespace
