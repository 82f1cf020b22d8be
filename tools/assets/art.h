// Drawing helpers of the asset generator: anti-aliased shapes, gradients and text
// fitted to a box, in the instrument's palette.
#pragma once

#include <string>
#include <string_view>

#include "platform/fonts.h"
#include "platform/surface.h"

namespace art {

using host::Colour;

// The instrument's look: calm slate blues, white panels, clear accents.
inline constexpr Colour kInk = host::rgb(24, 44, 58);          // text on light faces
inline constexpr Colour kHeader = host::rgb(28, 62, 84);       // title band
inline constexpr Colour kHeaderEdge = host::rgb(84, 190, 168);  // thin accent under the band
inline constexpr Colour kBody = host::rgb(226, 233, 238);       // screen body
inline constexpr Colour kPanel = host::rgb(246, 249, 250);      // list and text panels
inline constexpr Colour kPanelEdge = host::rgb(170, 186, 196);
inline constexpr Colour kFaceTop = host::rgb(250, 252, 253);
inline constexpr Colour kFaceBottom = host::rgb(214, 226, 233);
inline constexpr Colour kBorder = host::rgb(92, 118, 134);
inline constexpr Colour kPressedTop = host::rgb(38, 88, 118);
inline constexpr Colour kPressedBottom = host::rgb(30, 70, 96);
inline constexpr Colour kGreyFace = host::rgb(226, 230, 232);
inline constexpr Colour kGreyInk = host::rgb(160, 168, 172);
inline constexpr Colour kGreen = host::rgb(44, 140, 96);
inline constexpr Colour kRed = host::rgb(176, 58, 52);
inline constexpr Colour kTrace = host::rgb(0, 0, 0);

Colour mix(Colour a, Colour b, double t);

// A rounded rectangle filled with a vertical gradient, anti-aliased, with an
// optional border of `border_width` pixels.
void rounded_box(host::Surface& s, double left, double top, double right, double bottom, double radius, Colour top_c,
                 Colour bottom_c, Colour border, double border_width);
void fill_gradient(host::Surface& s, const host::Rect& r, Colour top_c, Colour bottom_c);

// Text centred in a box, in the largest size (up to `max_height`) that fits.
void centred_text(host::Surface& s, const host::Rect& box, std::string_view text, Colour c, int max_height,
                  bool bold = true);
void text_at(host::Surface& s, int x, int y, std::string_view text, Colour c, int height, bool bold = true);
// Text that ends at x.
void right_text(host::Surface& s, int x, int y, std::string_view text, Colour c, int height, bool bold = true);

// An anti-aliased line of the given width.
void line(host::Surface& s, double x1, double y1, double x2, double y2, double width, Colour c);
// Simple symbols drawn centred in a box.
void arrow(host::Surface& s, const host::Rect& box, char direction, Colour c);  // 'u', 'd', 'l', 'r'
void disc(host::Surface& s, double cx, double cy, double r, Colour c);

}  // namespace art
