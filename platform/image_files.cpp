// Bitmap and PNG files.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/surface.h"

namespace host {

// Checks the header, palette and pixel ranges against the buffer's size before reading them. `out`
// is assigned only at the end, so a rejected bitmap leaves it as it was.
bool decode_bmp(const std::vector<std::uint8_t>& b, Surface& out) {
  // 54 bytes are the 14-byte file header plus the 40-byte info header, so the fixed offsets read
  // below are all in range.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
  const std::uint32_t data_offset = get_le32(&b[10]);
  const std::uint32_t header_size = get_le32(&b[14]);
  // Longer info headers are accepted because the fields used lie in their first 40 bytes; the
  // palette is then found after the real length.
  if (header_size < 40 || 14 + static_cast<std::size_t>(header_size) > b.size()) return false;
  const auto width = static_cast<std::int32_t>(get_le32(&b[18]));
  const auto raw_height = static_cast<std::int32_t>(get_le32(&b[22]));
  const int bpp = get_le16(&b[28]);
  const std::uint32_t compression = get_le32(&b[30]);
  std::uint32_t colours_used = get_le32(&b[46]);
  // Besides limiting the allocation, the lower bound keeps the negation of a top-down height from
  // overflowing.
  if (width <= 0 || raw_height == 0 || width > 16384 || raw_height > 16384 || raw_height < -16384) return false;
  if (compression != 0 && !(compression == 3 && bpp == 32)) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  const bool bottom_up = raw_height > 0;
  const int height = bottom_up ? raw_height : -raw_height;

  std::vector<Colour> palette;
  if (bpp <= 8) {
    // Zero stands for a full palette, 16 entries at 4 bits; a larger count is cut to what the
    // index bits can reach.
    if (colours_used == 0 || colours_used > (1u << bpp)) colours_used = 1u << bpp;
    const std::size_t at = 14 + header_size;
    if (at + colours_used * 4 > b.size()) return false;
    for (std::uint32_t i = 0; i < colours_used; ++i)
      palette.push_back(rgb(b[at + 4 * i + 2], b[at + 4 * i + 1], b[at + 4 * i]));
  }
  // Rows are padded to whole 32-bit words: 5 pixels at 24 bits give (120 + 31) / 32 = 4 words, or
  // 16 bytes.
  const std::size_t stride = ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp) + 31) / 32) * 4;
  // The offset is tested first so that the subtraction cannot wrap below zero.
  if (data_offset > b.size() || stride * static_cast<std::size_t>(height) > b.size() - data_offset) return false;

  Surface s(width, height);
  for (int y = 0; y < height; ++y) {
    // A positive height means the bottom row is stored first: with 3 rows, y = 0 reads stored row
    // 2.
    const std::uint8_t* src = &b[data_offset + stride * static_cast<std::size_t>(bottom_up ? height - 1 - y : y)];
    Colour* dst = s.row(y);
    for (int x = 0; x < width; ++x) {
      switch (bpp) {
        case 1: {
          // The leftmost pixel is the highest bit: x = 10 takes byte 1 shifted right by 5.
          const unsigned i = (src[x / 8] >> (7 - x % 8)) & 1;
          // A palette may be shorter than the index range, so an index past its end gives 0
          // instead of reading outside it.
          dst[x] = i < palette.size() ? palette[i] : 0;
          break;
        }
        case 4: {
          // An even x takes the high half of the byte, an odd x the low half.
          const unsigned i = (src[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
          dst[x] = i < palette.size() ? palette[i] : 0;
          break;
        }
        case 8: dst[x] = src[x] < palette.size() ? palette[src[x]] : 0; break;
        case 24: dst[x] = rgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]); break;
        case 32: dst[x] = rgb(src[4 * x + 2], src[4 * x + 1], src[4 * x]); break;
      }
    }
  }
  out = std::move(s);
  return true;
}

bool load_bmp(const std::string& host_path, Surface& out) {
  auto bytes = read_file(host_path, 64u << 20);
  return bytes && decode_bmp(*bytes, out);
}

std::vector<std::uint8_t> encode_bmp(const Surface& s) {
  // Three bytes a pixel, rounded up to a multiple of 4: a width of 3 gives 12, a width of 5 gives
  // 16.
  const std::size_t stride = ((static_cast<std::size_t>(s.width()) * 3 + 3) / 4) * 4;
  const std::size_t data = stride * static_cast<std::size_t>(s.height());
  std::vector<std::uint8_t> v;
  v.reserve(54 + data);
  v.push_back('B');
  v.push_back('M');
  append_le32(v, static_cast<std::uint32_t>(54 + data));
  append_le32(v, 0);
  append_le32(v, 54);
  append_le32(v, 40);
  append_le32(v, static_cast<std::uint32_t>(s.width()));
  // The positive height declares bottom-up rows, which the loop below must match by starting at
  // the last one.
  append_le32(v, static_cast<std::uint32_t>(s.height()));
  append_le16(v, 1);
  append_le16(v, 24);
  append_le32(v, 0);
  append_le32(v, static_cast<std::uint32_t>(data));
  append_le32(v, 2835);  // 72 dots per inch
  append_le32(v, 2835);
  append_le32(v, 0);
  append_le32(v, 0);
  for (int y = s.height() - 1; y >= 0; --y) {
    const Colour* row = s.row(y);
    std::size_t n = 0;
    for (int x = 0; x < s.width(); ++x, n += 3) {
      v.push_back(static_cast<std::uint8_t>(blue_of(row[x])));
      v.push_back(static_cast<std::uint8_t>(green_of(row[x])));
      v.push_back(static_cast<std::uint8_t>(red_of(row[x])));
    }
    // `n` has counted the row's colour bytes; the rest is zero padding up to the stride.
    for (; n < stride; ++n) v.push_back(0);
  }
  return v;
}

int save_bmp(const std::string& host_path, const Surface& s) { return write_file_atomic(host_path, encode_bmp(s)); }

int save_png(const std::string& host_path, const Surface& s) {
  if (s.empty()) return EINVAL;
  // The file closes on every return below, including the one reached by libpng's error jump.
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(host_path.c_str(), "wb"), std::fclose);
  if (!f) return errno;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return ENOMEM;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return ENOMEM;
  }
  // Allocated before setjmp so that an error jump does not pass over its construction and it is
  // still freed on return.
  std::vector<std::uint8_t> line(static_cast<std::size_t>(s.width()) * 3);
  // A libpng error in any call below resumes here with a nonzero value and ends as EIO.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return EIO;
  }
  png_init_io(png, f.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(s.width()), static_cast<png_uint_32>(s.height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < s.height(); ++y) {
    const Colour* row = s.row(y);
    for (int x = 0; x < s.width(); ++x) {
      line[3 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(red_of(row[x]));
      line[3 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>(green_of(row[x]));
      line[3 * static_cast<std::size_t>(x) + 2] = static_cast<std::uint8_t>(blue_of(row[x]));
    }
    png_write_row(png, line.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return 0;
}

}  // namespace host
