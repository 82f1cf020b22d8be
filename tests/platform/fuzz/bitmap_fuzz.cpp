// libFuzzer target: any bytes read as a bitmap file (the program's keys and
// backgrounds are read from the instrument's disk) are refused, leaving the
// picture alone, or give a picture of the size the header says whose corner
// pixels are what the file holds there; it writes out and reads back unchanged,
// and it is drawn clipped into the 640 x 480 back buffer as a key is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/surface.h"

namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The colour of pixel (x, y) as the file stores it: rows bottom-up unless the
// height is negative, padded to four bytes; up to 8 bits a pixel, an index into
// the colour table that follows the header (an index past it is black).
host::Colour stored_pixel(const std::vector<std::uint8_t>& b, int x, int y, int width, int height) {
  const std::uint32_t offset = le32(&b[10]);
  const std::uint32_t header = le32(&b[14]);
  const int bpp = le16(&b[28]);
  const bool bottom_up = static_cast<std::int32_t>(le32(&b[22])) > 0;
  const std::size_t stride = (static_cast<std::size_t>(width) * bpp + 31) / 32 * 4;
  const std::size_t row = offset + stride * static_cast<std::size_t>(bottom_up ? height - 1 - y : y);
  const std::size_t bit = static_cast<std::size_t>(x) * bpp;
  if (bpp >= 24) {
    const std::uint8_t* p = &b[row + bit / 8];
    return host::rgb(p[2], p[1], p[0]);
  }
  const unsigned index = (b[row + bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
  std::uint32_t colours = le32(&b[46]);
  if (colours == 0 || colours > (1u << bpp)) colours = 1u << bpp;
  if (index >= colours) return 0;
  const std::uint8_t* q = &b[14 + header + 4 * index];
  return host::rgb(q[2], q[1], q[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  const host::Surface marker(1, 1, host::rgb(1, 2, 3));
  host::Surface picture = marker;
  if (!host::decode_bmp(bytes, picture)) {
    if (picture.width() != 1 || picture.height() != 1 || picture.pixel(0, 0) != host::rgb(1, 2, 3)) std::abort();
    return 0;
  }
  const auto width = static_cast<std::int32_t>(le32(&bytes[18]));
  const auto height = static_cast<std::int32_t>(le32(&bytes[22]));
  if (picture.width() != width || picture.height() != (height < 0 ? -height : height)) std::abort();
  const int w = picture.width(), h = picture.height();
  for (const auto& [x, y] : {std::pair {0, 0}, std::pair {w - 1, 0}, std::pair {0, h - 1}, std::pair {w - 1, h - 1}})
    if (picture.pixel(x, y) != stored_pixel(bytes, x, y, w, h)) std::abort();

  host::Surface again;
  if (!host::decode_bmp(host::encode_bmp(picture), again) || again.pixels() != picture.pixels() ||
      again.width() != w || again.height() != h)
    std::abort();

  // As a key is drawn: at a place the file's first bytes choose, clipped.
  static host::Surface back_buffer(640, 480);
  const int left = static_cast<int>(le16(&bytes[2]) % 800) - 80;
  const int top = static_cast<int>(le16(&bytes[6]) % 640) - 80;
  back_buffer.blit(picture, {0, 0, w, h}, left, top);
  return 0;
}
