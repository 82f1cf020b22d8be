/*
 * Draws a button's picture in one of three looks. A painter registered under the bitmap's name
 * takes over completely; otherwise the caption is settled first, from the label, the table below
 * or the name itself. Caption and name then decide the text colour, the look decides the key's
 * face, and the caption is drawn last as an arrow, a backspace mark or centred text.
 */
#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "tools/assets/art.h"
#include "tools/assets/button_painters.h"
#include "tools/assets/generate.h"

namespace art {
namespace {

// What a button shows when its label has no text part, by bitmap name.
const std::map<std::string, std::string, std::less<>> kCaptions = {
    {"pde_space", "SPACE"},  {"pde_bksp", "\x1b DEL"}, {"pde_apos", "'"},    {"pde_hyph", "-"},
    {"pde_comma", ","},      {"set_clear", "CLEAR"},   {"set_plus", "+"},    {"set_greater", ">"},
    {"set_slash", "/"},      {"set_period", "."},      {"glbl_cancel", "EXIT"}, {"glbl_accept", "ACCEPT"},
    {"opt_dual", "Dual display"}, {"opt_toep", "Toe pressure"}, {"opt_toew", "Toe waveform"},
    {"opt_abi", "ABI chart"},     {"opt_facility", "Facility name"}, {"opt_date", "Date and time"},
};

std::string trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// The words of a name after its screen prefix: "glbl_cancel" -> "Cancel".
std::string humanise(std::string_view name) {
  // The first underscore alone ends the prefix; later ones become spaces, so "opt_toe_left" would
  // give "Toe Left". A name without one is used whole.
  const std::size_t cut = name.find('_');
  std::string words(cut == std::string_view::npos ? name : name.substr(cut + 1));
  bool start = true;
  for (char& c : words) {
    if (c == '_') {
      c = ' ';
      start = true;
    } else {
      c = static_cast<char>(start ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
      start = false;
    }
  }
  return words;
}

// Colours the text of a normal key; the pressed and greyed looks have a text colour of their own.
enum class Role { Plain, Accept, Cancel };

// A word counts when the name contains it or the caption equals it, ignoring case. Words with a
// leading underscore need it in the name but not in the caption: "_ok" is found in "glbl_ok" and
// also equals the caption "OK". Accept words are tried first and win if both kinds occur.
Role role_of(std::string_view name, std::string_view caption) {
  std::string n(name);
  std::string c(caption);
  for (auto* s : {&n, &c})
    for (char& ch : *s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const char* w : {"accept", "capture", "_ok", "proceed", "yes"})
    if (n.find(w) != std::string::npos || c == std::string(w).substr(w[0] == '_' ? 1 : 0)) return Role::Accept;
  for (const char* w : {"cancel", "exit", "_no"})
    if (n.find(w) != std::string::npos || c == std::string(w).substr(w[0] == '_' ? 1 : 0)) return Role::Cancel;
  return Role::Plain;
}

// Characters 24..27 in a caption stand for arrows.
char arrow_of(std::string_view caption) {
  // Longer captions are never arrows, which leaves the backspace caption, also starting with
  // character 27, to its own branch.
  if (caption.size() != 1) return 0;
  switch (static_cast<unsigned char>(caption[0])) {
    case 24: return 'u';
    case 25: return 'd';
    case 26: return 'r';
    case 27: return 'l';
    default: return 0;
  }
}

}  // namespace

host::Surface button_bitmap(std::string_view label_caption, std::string_view name, int width, int height, Look look) {
  // The painter gets the caption as it stands in the label, untrimmed and possibly empty.
  if (ButtonPainter paint = button_painter(name)) return paint(label_caption, name, width, height, look);
  host::Surface s(width, height, kBody);
  std::string caption = trim(label_caption);
  // The table fills in for an empty caption. A single character from the label is kept, except on
  // the backspace key, where the table's arrow and word replace it.
  if (auto it = kCaptions.find(name); it != kCaptions.end() && (caption.empty() || caption.size() == 1))
    caption = caption.empty() || name == "pde_bksp" ? it->second : caption;
  if (caption.empty()) caption = humanise(name);
  // Tables name some pictures with a lower-case word ("proceed"); the key shows it
  // as the others do.
  if (caption.size() > 1 && std::all_of(caption.begin(), caption.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)) || c == ' '; }))
    caption[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(caption[0])));
  // Has to follow the caption's completion, since a caption taken from the table or the name can
  // decide the role too.
  const Role role = role_of(name, caption);

  // A quarter of the shorter side, at most 10, so small keys keep straight edges between their
  // corners.
  const double radius = std::min(10.0, std::min(width, height) / 4.0);
  const double inset = 1.5;
  // Neighbouring buttons share their edge pixel, so the key is drawn one pixel in
  // from its right and bottom edges and looks the same whichever is drawn last.
  width -= 1;
  height -= 1;
  Colour text = kInk;
  switch (look) {
    case Look::Normal:
      rounded_box(s, inset, inset, width - inset, height - inset, radius, kFaceTop, kFaceBottom, kBorder, 1.5);
      text = role == Role::Accept ? kGreen : role == Role::Cancel ? kRed : kInk;
      break;
    case Look::Pressed:
      // The top and left edges move in one pixel more while the others stay, so the key seems
      // pushed down and to the right.
      rounded_box(s, inset + 1, inset + 1, width - inset, height - inset, radius, kPressedTop, kPressedBottom,
                  host::rgb(16, 40, 56), 1.5);
      text = host::rgb(255, 255, 255);
      break;
    case Look::Greyed:
      rounded_box(s, inset, inset, width - inset, height - inset, radius, kGreyFace, kGreyFace,
                  host::rgb(196, 202, 206), 1.0);
      text = kGreyInk;
      break;
  }
  const host::Rect box {0, 0, width, height};
  if (const char a = arrow_of(caption)) {
    arrow(s, box, a, text);
  } else if (caption.size() > 1 && caption[0] == '\x1b') {
    // The backspace key: an arrow and its word.
    arrow(s, {0, 0, width / 3, height}, 'l', text);
    // Skips the escape character and the space after it, leaving "DEL".
    centred_text(s, {width / 4, 0, width, height}, caption.substr(2), text, std::min(26, height * 2 / 5));
  } else {
    // One or two characters may be larger than words: on a key 50 high, after the pixel taken off,
    // the limits are 27 and 20.
    const int max_height = caption.size() <= 2 ? std::min(34, height * 11 / 20) : std::min(26, height * 2 / 5);
    centred_text(s, box, caption, text, max_height);
  }
  return s;
}

}  // namespace art
