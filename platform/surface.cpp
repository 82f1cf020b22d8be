/*
 * Draws on 32-bit pixel arrays and 1-bit bitmaps. Drawing is clipped to its target, either by
 * intersecting rectangles first or by set_pixel dropping what falls outside. Ellipses and rounded
 * rectangles share one path: both become a RoundShape, whose inside test paint_shape asks pixel by
 * pixel.
 */
#include "platform/surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace host {

Rect intersect(const Rect& a, const Rect& b) {
  Rect r {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Rectangles that do not meet would have negative extents; they become the zero rectangle, over
  // which loops run no times.
  if (r.empty()) return {};
  return r;
}

Rect unite(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

Surface::Surface(int width, int height, Colour fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill) {}

Colour Surface::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return row(y)[x];
}

void Surface::set_pixel(int x, int y, Colour c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  row(y)[x] = c;
}

void Surface::blend_pixel(int x, int y, Colour c, int coverage) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0) return;
  Colour& p = row(y)[x];
  if (coverage >= 255) {
    p = c;
    return;
  }
  // Adding 127 rounds to the nearest: 10 over 0 at coverage 100 gives 1127 / 255 = 4, where plain
  // division would give 3.
  auto mix = [coverage](int fg, int bg) { return (fg * coverage + bg * (255 - coverage) + 127) / 255; };
  p = rgb(mix(red_of(c), red_of(p)), mix(green_of(c), green_of(p)), mix(blue_of(c), blue_of(p)));
}

void Surface::fill(const Rect& r, Colour c) {
  const Rect clip = intersect(r, bounds());
  for (int y = clip.top; y < clip.bottom; ++y) std::fill(row(y) + clip.left, row(y) + clip.right, c);
}

void Surface::blit(const Surface& src, const Rect& src_rect, int dx, int dy) {
  Rect s = intersect(src_rect, src.bounds());
  if (s.empty()) return;
  // Keep the destination offset of what survived the source clip.
  dx += s.left - src_rect.left;
  dy += s.top - src_rect.top;
  Rect d {dx, dy, dx + s.width(), dy + s.height()};
  const Rect dc = intersect(d, bounds());
  if (dc.empty()) return;
  // What the target clip cut off at the left or top is skipped in the source too: a copy to column
  // -3 starts 3 columns further in. From here the size comes from dc, as the right and bottom of s
  // are not adjusted.
  s.left += dc.left - d.left;
  s.top += dc.top - d.top;
  const int w = dc.width();
  const int h = dc.height();
  const bool same = &src == this;
  // Moving down within one surface copies the bottom row first, or source rows would be
  // overwritten before they are read. memmove takes care of sideways overlap within a row.
  if (same && dc.top > s.top) {
    for (int y = h - 1; y >= 0; --y)
      std::memmove(row(dc.top + y) + dc.left, src.row(s.top + y) + s.left, sizeof(Colour) * static_cast<std::size_t>(w));
  } else {
    for (int y = 0; y < h; ++y)
      std::memmove(row(dc.top + y) + dc.left, src.row(s.top + y) + s.left, sizeof(Colour) * static_cast<std::size_t>(w));
  }
}

namespace {

// Whether the centre of pixel (x, y) lies in the rounded rectangle.
struct RoundShape {
  double l, t, r, b, rx, ry;
  bool inside(int x, int y) const {
    const double px = x + 0.5;
    const double py = y + 0.5;
    if (px < l || px > r || py < t || py > b) return false;
    // Square corners; this also keeps the divisions below from having a zero divisor.
    if (rx <= 0 || ry <= 0) return true;
    // Distance past the centre of the nearest corner ellipse, 0 between the corners. In a 6 x 6
    // circle at the origin, pixel (0, 0) has dx = dy = 2.5 and the sum 1.39, so it is outside;
    // pixel (0, 1) has dy = 1.5 and the sum 0.94, so it is inside.
    const double dx = std::max({l + rx - px, 0.0, px - (r - rx)});
    const double dy = std::max({t + ry - py, 0.0, py - (b - ry)});
    return (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry) <= 1.0;
  }
};

void paint_shape(Surface& s, const Rect& box, const RoundShape& shape, bool with_pen, Colour pen, bool with_brush,
                 Colour brush) {
  const Rect clip = intersect(box, s.bounds());
  for (int y = clip.top; y < clip.bottom; ++y) {
    for (int x = clip.left; x < clip.right; ++x) {
      if (!shape.inside(x, y)) continue;
      // The neighbours are tested against the shape, not the clip, so no outline appears where the
      // surface merely cuts the shape off.
      const bool edge = !shape.inside(x - 1, y) || !shape.inside(x + 1, y) || !shape.inside(x, y - 1) ||
                        !shape.inside(x, y + 1);
      if (edge && with_pen)
        s.set_pixel(x, y, pen);
      else if (with_brush)
        s.set_pixel(x, y, brush);
    }
  }
}

}  // namespace

void Surface::ellipse_outline(const Rect& box, Colour c) {
  if (box.empty()) return;
  // Radii of half the box make the corners meet, which leaves a full ellipse.
  RoundShape shape {double(box.left), double(box.top), double(box.right), double(box.bottom), box.width() / 2.0,
                    box.height() / 2.0};
  paint_shape(*this, box, shape, true, c, false, 0);
}

void Surface::round_rect(const Rect& box, int corner_w, int corner_h, Colour pen, Colour brush) {
  if (box.empty()) return;
  // Corners are cut to the box: corner_w 30 on a width of 20 gives a radius of 10.
  const double rx = std::min(std::max(corner_w, 0), box.width()) / 2.0;
  const double ry = std::min(std::max(corner_h, 0), box.height()) / 2.0;
  RoundShape shape {double(box.left), double(box.top), double(box.right), double(box.bottom), rx, ry};
  paint_shape(*this, box, shape, true, pen, true, brush);
}

// Bresenham's method with dy kept negative, so one error term serves every slope. From (0, 0) to
// (3, 1) err starts at 2 and the points drawn are (0, 0), (1, 0) and (2, 1). Equal end points draw
// nothing.
void Surface::line(int x1, int y1, int x2, int y2, Colour c) {
  const int dx = std::abs(x2 - x1);
  const int dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1;
  const int sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  while (x1 != x2 || y1 != y2) {
    set_pixel(x1, y1, c);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

// Rows take whole bytes: a width of 9 has a stride of 2.
MonoBitmap::MonoBitmap(int width, int height, Colour colour0, Colour colour1)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      stride_((width_ + 7) / 8),
      colour0_(colour0),
      colour1_(colour1),
      bits_(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_), 0) {}

int MonoBitmap::bit(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  // The leftmost pixel is the highest bit: x = 10 is in the row's second byte, shifted down by 5.
  return (bits_[static_cast<std::size_t>(y * stride_ + x / 8)] >> (7 - x % 8)) & 1;
}

void MonoBitmap::set_bit(int x, int y, int value) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  std::uint8_t& b = bits_[static_cast<std::size_t>(y * stride_ + x / 8)];
  const auto mask = static_cast<std::uint8_t>(0x80 >> (x % 8));
  b = value ? static_cast<std::uint8_t>(b | mask) : static_cast<std::uint8_t>(b & ~mask);
}

void MonoBitmap::fill(int value) { std::fill(bits_.begin(), bits_.end(), value ? 0xFF : 0x00); }

// Positions count from src_rect, not from its clipped part, so with src_rect.left at -2 the
// bitmap's column 0 lands at dx + 2.
void MonoBitmap::draw_to(Surface& dst, const Rect& src_rect, int dx, int dy) const {
  const Rect s = intersect(src_rect, Rect {0, 0, width_, height_});
  for (int y = s.top; y < s.bottom; ++y)
    for (int x = s.left; x < s.right; ++x)
      dst.set_pixel(dx + x - src_rect.left, dy + y - src_rect.top, colour(bit(x, y)));
}

}  // namespace host
