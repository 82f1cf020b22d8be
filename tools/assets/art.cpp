/*
 * Draws anti-aliased shapes and fitted text straight into a surface. The shapes share one method:
 * measure the distance from a pixel's centre to the shape's edge, turn it into a coverage from 0
 * to 1, and blend the colour with that coverage scaled to 255. Arrows are built from three lines,
 * and box gradients and borders from mixed colours. Text helpers create a font for the call and
 * draw nothing if that fails.
 */
#include "tools/assets/art.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace art {

// Gives a at t 0 and b at t 1, rounding each channel to nearest: halfway from 0 to 255 is 128. t
// is not clamped here, so callers must keep it within 0 to 1.
Colour mix(Colour a, Colour b, double t) {
  auto ch = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
  return host::rgb(ch(host::red_of(a), host::red_of(b)), ch(host::green_of(a), host::green_of(b)),
                   ch(host::blue_of(a), host::blue_of(b)));
}

namespace {

// Signed distance from a point to a rounded rectangle (negative inside).
double rounded_distance(double px, double py, double l, double t, double r, double b, double radius) {
  const double cx = (l + r) / 2, cy = (t + b) / 2;
  // Half the sides of the inner rectangle left when the radius is taken off. For a box from 0 to
  // 20 with radius 5 both are 5: the edge point (20, 10) then gives 5 - 5 = 0, the centre -10, and
  // the sharp corner (20, 20) gives 7.07 - 5 = 2.07, outside the curve.
  const double hx = (r - l) / 2 - radius, hy = (b - t) / 2 - radius;
  const double qx = std::abs(px - cx) - hx, qy = std::abs(py - cy) - hy;
  const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - radius;
}

std::unique_ptr<host::Font> font_for(int height, bool bold) {
  host::FontDesc d;
  d.face = bold ? "Arial Bold" : "Arial";
  d.weight = bold ? 700 : 400;
  d.height = height;
  return host::Font::create(d);
}

}  // namespace

void fill_gradient(host::Surface& s, const host::Rect& r, Colour top_c, Colour bottom_c) {
  for (int y = r.top; y < r.bottom; ++y) {
    // Dividing by the height less one gives the last row exactly the bottom colour. A single row
    // takes the top colour and avoids a division by zero.
    const double t = r.height() > 1 ? static_cast<double>(y - r.top) / (r.height() - 1) : 0.0;
    s.fill({r.left, y, r.right, y + 1}, mix(top_c, bottom_c, t));
  }
}

void rounded_box(host::Surface& s, double l, double t, double r, double b, double radius, Colour top_c,
                 Colour bottom_c, Colour border, double border_width) {
  // A radius above half the shorter side would turn the inner rectangle's half sides negative and
  // spoil the distances.
  radius = std::min({radius, (r - l) / 2, (b - t) / 2});
  for (int y = static_cast<int>(std::floor(t)); y < static_cast<int>(std::ceil(b)); ++y) {
    const double ty = (b - t) > 1 ? std::clamp((y + 0.5 - t) / (b - t), 0.0, 1.0) : 0.0;
    const Colour fill = mix(top_c, bottom_c, ty);
    for (int x = static_cast<int>(std::floor(l)); x < static_cast<int>(std::ceil(r)); ++x) {
      const double d = rounded_distance(x + 0.5, y + 0.5, l, t, r, b, radius);
      // Coverage fades over one pixel centred on the edge: half a pixel inside is fully covered,
      // on the edge half, half a pixel outside not at all.
      const double outside = std::clamp(0.5 + d, 0.0, 1.0);  // 1 fully outside
      if (outside >= 1.0) continue;
      Colour c = fill;
      if (border_width > 0) {
        // The border lies inside the edge. With a width of 1.5, a distance of -2 is pure fill,
        // -1.5 an even mix and -1 pure border.
        const double in_border = std::clamp(0.5 + d + border_width, 0.0, 1.0);
        c = mix(fill, border, in_border);
      }
      s.blend_pixel(x, y, c, static_cast<int>((1.0 - outside) * 255));
    }
  }
}

void text_at(host::Surface& s, int x, int y, std::string_view text, Colour c, int height, bool bold) {
  auto f = font_for(height, bold);
  if (f) f->draw(s, x, y, text, c);
}

void right_text(host::Surface& s, int x, int y, std::string_view text, Colour c, int height, bool bold) {
  auto f = font_for(height, bold);
  if (f) f->draw(s, x - f->text_width(text), y, text, c);
}

void centred_text(host::Surface& s, const host::Rect& box, std::string_view text, Colour c, int max_height,
                  bool bold) {
  // Tries sizes downwards until the text leaves 6 pixels of the width free. At 8 it is drawn even
  // if too wide; a maximum below 8 draws nothing.
  for (int h = max_height; h >= 8; --h) {
    auto f = font_for(h, bold);
    if (!f) return;
    const int w = f->text_width(text);
    if (w <= box.width() - 6 || h == 8) {
      const int x = box.left + (box.width() - w) / 2;
      // Centre the capital height rather than the cell, which looks centred.
      const int cap = f->metrics().ascent * 7 / 10;
      // The baseline goes half a capital height below the middle, then the ascent is taken off to
      // reach the cell's top. A 40 pixel box with ascent 20 has cap 14, baseline 27 and y 7, so
      // capitals span 13 to 27.
      const int y = box.top + (box.height() + cap) / 2 - f->metrics().ascent;
      f->draw(s, x, y, text, c);
      return;
    }
  }
}

void line(host::Surface& s, double x1, double y1, double x2, double y2, double width, Colour c) {
  const int minx = static_cast<int>(std::floor(std::min(x1, x2) - width));
  const int maxx = static_cast<int>(std::ceil(std::max(x1, x2) + width));
  const int miny = static_cast<int>(std::floor(std::min(y1, y2) - width));
  const int maxy = static_cast<int>(std::ceil(std::max(y1, y2) + width));
  const double dx = x2 - x1, dy = y2 - y1;
  const double len2 = dx * dx + dy * dy;
  for (int y = miny; y <= maxy; ++y)
    for (int x = minx; x <= maxx; ++x) {
      double t = len2 > 0 ? ((x + 0.5 - x1) * dx + (y + 0.5 - y1) * dy) / len2 : 0;
      // Clamping to the segment rounds the line's ends. A line of no length keeps t at 0 and
      // becomes a dot.
      t = std::clamp(t, 0.0, 1.0);
      const double px = x1 + t * dx - (x + 0.5), py = y1 + t * dy - (y + 0.5);
      const double cover = std::clamp(width / 2 + 0.5 - std::sqrt(px * px + py * py), 0.0, 1.0);
      if (cover > 0) s.blend_pixel(x, y, c, static_cast<int>(cover * 255));
    }
}

void disc(host::Surface& s, double cx, double cy, double r, Colour c) {
  for (int y = static_cast<int>(cy - r - 1); y <= static_cast<int>(cy + r + 1); ++y)
    for (int x = static_cast<int>(cx - r - 1); x <= static_cast<int>(cx + r + 1); ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - r;
      const double cover = std::clamp(0.5 - d, 0.0, 1.0);
      if (cover > 0) s.blend_pixel(x, y, c, static_cast<int>(cover * 255));
    }
}

void arrow(host::Surface& s, const host::Rect& box, char direction, Colour c) {
  const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
  const double size = std::min(box.width(), box.height()) * 0.32;
  // The floor of 2.5 pixels keeps small arrows visible.
  const double w = std::max(2.5, size * 0.28);
  double dx = 0, dy = 0;
  switch (direction) {
    case 'u': dy = -1; break;
    case 'd': dy = 1; break;
    case 'l': dx = -1; break;
    default: dx = 1; break;
  }
  const double tipx = cx + dx * size, tipy = cy + dy * size;
  line(s, cx - dx * size, cy - dy * size, tipx, tipy, w, c);
  // The head: two strokes back from the tip at 45 degrees.
  const double hx = -dx * size * 0.6, hy = -dy * size * 0.6;
  // Adding and subtracting the backward vector turned by 90 degrees gives the two strokes.
  // Pointing right with size 10, they end 6 pixels back from the tip, one 6 above and one 6 below.
  line(s, tipx, tipy, tipx + hx - hy, tipy + hy + hx, w, c);
  line(s, tipx, tipy, tipx + hx + hy, tipy + hy - hx, w, c);
}

}  // namespace art
