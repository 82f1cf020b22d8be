// Plain 32-bit pixel surfaces and the small painter that draws on them. The back
// buffer, the background and the trace strips are all Surfaces, so the program's
// output is the same on every back end and can be written to a PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// 0x00RRGGBB.
using Colour = std::uint32_t;
constexpr Colour rgb(int r, int g, int b) {
  return (static_cast<Colour>(r & 0xFF) << 16) | (static_cast<Colour>(g & 0xFF) << 8) | static_cast<Colour>(b & 0xFF);
}
constexpr int red_of(Colour c) { return static_cast<int>((c >> 16) & 0xFF); }
constexpr int green_of(Colour c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int blue_of(Colour c) { return static_cast<int>(c & 0xFF); }

// A rectangle in pixels, right and bottom exclusive.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};
Rect intersect(const Rect& a, const Rect& b);
Rect unite(const Rect& a, const Rect& b);  // the bounding box; an empty side is ignored

class Surface {
 public:
  Surface() = default;
  Surface(int width, int height, Colour fill = 0);

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  Rect bounds() const { return {0, 0, width_, height_}; }

  Colour pixel(int x, int y) const;  // 0 outside
  void set_pixel(int x, int y, Colour c);  // ignored outside
  Colour* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_); }
  const Colour* row(int y) const {
    return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
  }
  const std::vector<Colour>& pixels() const { return pixels_; }

  // All drawing is clipped to the surface.
  void fill(const Rect& r, Colour c);
  // Copies `src_rect` of `src` to (dx, dy); clipped to both surfaces. The source may
  // be this surface (overlapping copies move correctly).
  void blit(const Surface& src, const Rect& src_rect, int dx, int dy);
  // One-pixel outline of the axis-aligned ellipse inscribed in `box` (a full arc).
  void ellipse_outline(const Rect& box, Colour c);
  // A rounded rectangle as the system draws one: a one-pixel outline in `pen` and the
  // inside in `brush`, corners being quarter ellipses of corner_w x corner_h.
  void round_rect(const Rect& box, int corner_w, int corner_h, Colour pen, Colour brush);
  // A one-pixel line from (x1, y1) to (x2, y2), the last point not drawn.
  void line(int x1, int y1, int x2, int y2, Colour c);
  // Blends `c` over the pixel with coverage 0..255 (text edges).
  void blend_pixel(int x, int y, Colour c, int coverage);

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Colour> pixels_;
};

// A 1-bit bitmap with a two-entry colour table, rows top-down.
class MonoBitmap {
 public:
  MonoBitmap() = default;
  MonoBitmap(int width, int height, Colour colour0, Colour colour1);
  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0; }
  int bit(int x, int y) const;
  void set_bit(int x, int y, int value);
  void fill(int value);
  Colour colour(int index) const { return index ? colour1_ : colour0_; }
  // Draws the bitmap's `src_rect` at (dx, dy) in its two colours.
  void draw_to(Surface& dst, const Rect& src_rect, int dx, int dy) const;
  std::size_t size_bytes() const { return bits_.size(); }

 private:
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  Colour colour0_ = 0;
  Colour colour1_ = 0;
  std::vector<std::uint8_t> bits_;
};

// Windows bitmap files: 1, 4, 8, 24 and 32 bits per pixel, uncompressed, either row
// order. Returns false on a file that is not such a bitmap.
bool load_bmp(const std::string& host_path, Surface& out);
bool decode_bmp(const std::vector<std::uint8_t>& bytes, Surface& out);
// Writes a 24-bit bottom-up bitmap; 0 or errno.
int save_bmp(const std::string& host_path, const Surface& s);
std::vector<std::uint8_t> encode_bmp(const Surface& s);
// Writes an RGB PNG; 0 or an error.
int save_png(const std::string& host_path, const Surface& s);

}  // namespace host
