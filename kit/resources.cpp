// The built-in pictures are drawn by the program itself the first time they are
// asked for: a calm background tile, the icon, and the splash picture with the
// instrument's name.
#include "kit/resources.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "platform/fonts.h"

namespace {

using host::Colour;
using host::rgb;

// Blends each channel from a (t = 0) to b (t = 1), rounded: 227 and 223 at 0.5 give 225.
Colour mix(Colour a, Colour b, double t) {
  auto ch = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
  return rgb(ch(host::red_of(a), host::red_of(b)), ch(host::green_of(a), host::green_of(b)),
             ch(host::blue_of(a), host::blue_of(b)));
}

// A faint woven texture whose period divides 128, so that tiles meet without seams.
host::Surface draw_tile() {
  host::Surface s(128, 128);
  const Colour base = rgb(227, 234, 238);
  const Colour shade = rgb(223, 230, 235);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      // Moving x or y by 16 flips the sign of both sines, so the product repeats every 16 pixels,
      // eight times across the tile. It lies in -1..1 and is mapped to 0..1 for mix.
      const double a = std::sin((x + y) * M_PI / 16.0) * std::sin((x - y) * M_PI / 16.0);
      s.set_pixel(x, y, mix(base, shade, 0.5 + 0.5 * a));
    }
  }
  return s;
}

// A pulse waveform: sharp systolic upstroke, dicrotic notch, diastolic run-off.
double pulse(double phase) {
  // Keeps only the fraction, so 1.3 falls at 0.3 of the second beat.
  phase -= std::floor(phase);
  const double up = std::exp(-std::pow((phase - 0.18) / 0.06, 2));
  const double notch = 0.35 * std::exp(-std::pow((phase - 0.42) / 0.07, 2));
  // Starts at the upstroke's peak, where the sum reaches about 1.25. Callers must leave that much
  // headroom: on the splash, 430 - 120 * 1.25 puts the peak near y = 280.
  const double decay = phase > 0.18 ? 0.25 * std::exp(-(phase - 0.18) * 3.0) : 0.0;
  return up + notch + decay;
}

// Visits each pixel of the segment's bounding box, measures the distance from its centre to the
// segment and blends by coverage, which smooths the edges.
void thick_line(host::Surface& s, double x1, double y1, double x2, double y2, double width, Colour c) {
  const int minx = static_cast<int>(std::floor(std::min(x1, x2) - width));
  const int maxx = static_cast<int>(std::ceil(std::max(x1, x2) + width));
  const int miny = static_cast<int>(std::floor(std::min(y1, y2) - width));
  const int maxy = static_cast<int>(std::ceil(std::max(y1, y2) + width));
  const double dx = x2 - x1, dy = y2 - y1;
  const double len2 = dx * dx + dy * dy;
  for (int y = miny; y <= maxy; ++y) {
    for (int x = minx; x <= maxx; ++x) {
      // Position of the nearest point along the line; the clamp below holds it to the segment and
      // so rounds the ends. A zero-length segment uses its start and gives a dot.
      double t = len2 > 0 ? ((x + 0.5 - x1) * dx + (y + 0.5 - y1) * dy) / len2 : 0;
      t = std::clamp(t, 0.0, 1.0);
      const double px = x1 + t * dx - (x + 0.5), py = y1 + t * dy - (y + 0.5);
      const double d = std::sqrt(px * px + py * py);
      // With width 5, cover is full up to a distance of 2 and fades to nothing at 3.
      const double cover = std::clamp(width / 2 + 0.5 - d, 0.0, 1.0);
      if (cover > 0) s.blend_pixel(x, y, c, static_cast<int>(cover * 255));
    }
  }
}

// Joins one sample per column with short thick segments. `right` must exceed `left`, since their
// difference is a divisor.
void draw_pulse_trace(host::Surface& s, int left, int right, int baseline, int amplitude, double beats, double width,
                      Colour c) {
  double px = left, py = baseline;
  for (int x = left; x <= right; ++x) {
    // y grows downwards, so the pulse is subtracted from the baseline.
    const double y = baseline - amplitude * pulse((x - left) * beats / (right - left));
    if (x > left) thick_line(s, px, py, x, y, width, c);
    px = x;
    py = y;
  }
}

void draw_text(host::Surface& s, const char* face, int height, int weight, int x, int y, const char* text,
               Colour c, bool centre) {
  host::FontDesc d;
  d.face = face;
  d.height = height;
  d.weight = weight;
  auto f = host::Font::create(d);
  // Without the font the text is left out and the rest of the picture still stands.
  if (!f) return;
  if (centre) x -= f->text_width(text) / 2;
  f->draw(s, x, y, text, c);
}

host::Surface draw_splash() {
  host::Surface s(1280, 480);
  const Colour top = rgb(18, 52, 78);
  const Colour bottom = rgb(36, 92, 118);
  // Dividing by 479 makes the last row exactly `bottom`.
  for (int y = 0; y < 480; ++y) s.fill({0, y, 1280, y + 1}, mix(top, bottom, y / 479.0));
  // A faint grid like a chart recorder's paper.
  for (int x = 0; x < 1280; x += 40) s.fill({x, 0, x + 1, 480}, mix(top, bottom, 0.25));
  for (int y = 0; y < 480; y += 40) s.fill({0, y, 1280, y + 1}, mix(top, bottom, 0.25));
  draw_pulse_trace(s, 0, 1279, 430, 120, 5.0, 5.0, rgb(84, 200, 170));
  draw_text(s, "Arial Bold", 150, 700, 640, 70, "Corvanta Q7", rgb(255, 255, 255), true);
  draw_text(s, "Arial", 52, 400, 640, 230, "Vascular Diagnostic System", rgb(200, 226, 236), true);
  return s;
}

host::Surface draw_icon() {
  host::Surface s(48, 48, rgb(255, 255, 255));
  s.round_rect({0, 0, 48, 48}, 14, 14, rgb(18, 52, 78), rgb(18, 52, 78));
  draw_pulse_trace(s, 4, 43, 36, 22, 1.5, 3.0, rgb(84, 200, 170));
  return s;
}

}  // namespace

// Draws each picture once and keeps it. The cache owns the surface and never drops an entry, so
// callers may hold the pointer but must not delete it. An unknown id gives null and is not cached.
const host::Surface* resource_bitmap(int id) {
  static std::map<int, std::unique_ptr<host::Surface>> cache;
  auto it = cache.find(id);
  if (it != cache.end()) return it->second.get();
  std::unique_ptr<host::Surface> s;
  switch (id) {
    case kResourceSplash: s = std::make_unique<host::Surface>(draw_splash()); break;
    case kResourceIcon: s = std::make_unique<host::Surface>(draw_icon()); break;
    case kResourceTile: s = std::make_unique<host::Surface>(draw_tile()); break;
    default: return nullptr;
  }
  return cache.emplace(id, std::move(s)).first->second.get();
}
