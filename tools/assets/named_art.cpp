/*
 * Draws the bitmaps that are not buttons, choosing the kind from parts of the name. Backgrounds
 * are recognised first, then names with a registered painter, then selection bars and step
 * markers; whatever remains becomes a labelled pill. A background's own painter runs over the
 * common band and body.
 */
#include <algorithm>
#include <cctype>
#include <string>

#include "tools/assets/art.h"
#include "tools/assets/backgrounds.h"
#include "tools/assets/generate.h"

namespace art {
namespace {

bool ends_with(std::string_view s, std::string_view tail) { return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail; }
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Every screen: the dark title band that the white title and status texts sit on,
// and a calm body.
host::Surface background(std::string_view name) {
  // Backgrounds have this fixed size; the width and height asked for are not passed on.
  host::Surface s(640, 480, kBody);
  fill_gradient(s, {0, 0, 640, 28}, host::rgb(36, 76, 100), kHeader);
  s.fill({0, 28, 640, 30}, kHeaderEdge);
  // A faint wordmark at the right of the band.
  right_text(s, 632, 5, "Corvanta Q7", host::rgb(120, 160, 180), 17);
  // Runs last so that the screen's panels cover the common parts. The copy into a string supplies
  // the terminator that the lookup's plain character pointer needs.
  if (BackgroundPainter paint = background_painter(std::string(name).c_str())) paint(s);
  return s;
}

host::Surface indicator(std::string_view name, int width, int height) {
  host::Surface s(width, height, kBody);
  std::string label;
  if (ends_with(name, "dop5")) label = "5 MHz";
  else if (ends_with(name, "dop8")) label = "8 MHz";
  else if (ends_with(name, "ppgr")) label = "PPG R";
  else if (ends_with(name, "ppgl")) label = "PPG L";
  else {
    // Other labels are the part after the last underscore in capitals: "dpv_ind_cc" would give
    // "CC".
    const std::size_t cut = name.rfind('_');
    label = std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
    for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // The box is inset by one pixel on each side, so this radius is half its height and the ends
  // become half circles.
  rounded_box(s, 1, 1, width - 1, height - 1, height / 2.0 - 1, host::rgb(36, 76, 100), kHeader, kHeaderEdge, 1.5);
  centred_text(s, {0, 0, width, height}, label, host::rgb(255, 255, 255), std::min(20, height * 3 / 4));
  return s;
}

host::Surface selection_bar(std::string_view name, int width, int height) {
  host::Surface s(width, height, kBody);
  fill_gradient(s, {0, 0, width, height}, host::rgb(46, 104, 140), host::rgb(32, 82, 114));
  if (contains(name, "eos_sel")) {
    // The step marker, drawn light on the bar.
    const double r = std::min(height, 12) / 2.0 - 0.5;
    // The longer word is tested because "incomplete" also contains "complete".
    if (contains(name, "incomplete"))
      disc(s, 19.5, height / 2.0, r, host::rgb(210, 222, 230));
    else
      disc(s, 19.5, height / 2.0, r, host::rgb(120, 220, 170));
  }
  return s;
}

host::Surface step_marker(std::string_view name, int width, int height) {
  host::Surface s(width, height, kBody);
  const double r = std::min(width, height) / 2.0 - 0.5;
  if (contains(name, "incomplete")) {
    disc(s, width / 2.0, height / 2.0, r, host::rgb(150, 164, 172));
    // Drawn over the first disc in the body colour, leaving a ring 2 pixels wide; the order
    // matters.
    disc(s, width / 2.0, height / 2.0, r - 2, kBody);
  } else {
    disc(s, width / 2.0, height / 2.0, r, kGreen);
  }
  return s;
}

}  // namespace

host::Surface named_bitmap(std::string_view name, int width, int height) {
  // Backgrounds: "stud_bkgd", and some with a suffix ("main_bkgd_1100").
  if (contains(name, "_bkgd")) return background(name);
  // Asked before the built-in kinds, so a registered painter can take over a name that also
  // contains "_sel" or "eos_ind".
  if (BitmapPainter paint = bitmap_painter(name)) return paint(name, width, height);
  if (contains(name, "_sel")) return selection_bar(name, width, height);
  if (contains(name, "eos_ind")) return step_marker(name, width, height);
  return indicator(name, width, height);
}

}  // namespace art
