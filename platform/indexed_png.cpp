/*
 * Turns palette images into PNG bytes and back in memory, with libpng reading and writing through
 * callbacks on byte vectors. Saving checks the sizes, encodes into a buffer and only then hands
 * over the finished bytes, so an encoding error never reaches the target file. Loading checks the
 * signature, reads the header and palette, sizes the pixel buffer from them and then reads the
 * rows. Those two reading stages share one libpng state and one read position, so their order is
 * fixed.
 */
#include "platform/indexed_png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/files.h"

namespace host {
namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Given in place of null, which would select libpng's own flush, and that takes the io pointer for
// a FILE.
void flush_nothing(png_structp) {}

struct ByteSource {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at;
};

void read_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* src = static_cast<ByteSource*>(png_get_io_ptr(png));
  // `at` never passes the size, so the subtraction cannot wrap: at 8 of 10 bytes, a request for 4
  // fails. png_error does not return, so the copy is not reached.
  if (src->bytes->size() - src->at < length) png_error(png, "truncated");
  std::memcpy(data, src->bytes->data() + src->at, length);
  src->at += length;
}

// The functions that call setjmp hold only plain values: libpng jumps back into
// them on an error, past any destructor.
bool encode(const IndexedImage& image, const png_color* palette, int entries, std::vector<std::uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // A failed info allocation and a later libpng error share this cleanup; the null test comes
  // first, so no jump point is set without an info struct.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, out, append_bytes, flush_nothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, entries);
  png_write_info(png, info);
  const std::uint8_t* row = image.pixels.data();
  // Rows lie end to end without padding, which the size check in save_indexed_png guarantees.
  for (int y = 0; y < image.height; ++y, row += image.width) png_write_row(png, row);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

constexpr png_uint_32 kLargestSide = 1 << 14;

struct PngHead {
  png_uint_32 width = 0, height = 0;
  png_color palette[256] {};
  int entries = 0;
};

bool read_head(png_structp png, png_infop info, PngHead* head) {
  // Each reading stage sets its own jump point, since one set in a function that has returned must
  // not be jumped to.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) return false;
  // Spreads 1, 2 or 4-bit indices to one byte each, so a row fills exactly `width` bytes as
  // read_rows expects. It must be requested before png_read_update_info.
  if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
  png_read_update_info(png, info);
  head->width = png_get_image_width(png, info);
  head->height = png_get_image_height(png, info);
  png_colorp palette = nullptr;
  if (png_get_PLTE(png, info, &palette, &head->entries) != PNG_INFO_PLTE) return false;
  // The entries are copied because the pointer refers to storage owned by `info`.
  for (int i = 0; i < head->entries && i < 256; ++i) head->palette[i] = palette[i];
  return head->width > 0 && head->height > 0 && head->width <= kLargestSide && head->height <= kLargestSide;
}

bool read_rows(png_structp png, std::uint8_t* pixels, png_uint_32 width, png_uint_32 height) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels + static_cast<std::size_t>(y) * width, nullptr);
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

int save_indexed_png(const std::string& host_path, const IndexedImage& image) {
  const std::size_t entries = image.palette_rgb.size() / 3;
  if (image.width <= 0 || image.height <= 0 || entries == 0 || entries > 256 || image.palette_rgb.size() % 3 != 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
    return EINVAL;
  std::vector<png_color> palette(entries);
  for (std::size_t i = 0; i < entries; ++i)
    palette[i] = {image.palette_rgb[3 * i], image.palette_rgb[3 * i + 1], image.palette_rgb[3 * i + 2]};
  std::vector<std::uint8_t> bytes;
  if (!encode(image, palette.data(), static_cast<int>(entries), &bytes)) return EIO;
  return write_file_atomic(host_path, bytes);
}

bool load_indexed_png(const std::string& host_path, IndexedImage& out) {
  const auto bytes = read_file(host_path);
  // The length is tested first, as the signature comparison reads 8 bytes; it returns 0 on a
  // match.
  if (!bytes || bytes->size() < 8 || png_sig_cmp(bytes->data(), 0, 8) != 0) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  ByteSource src {&*bytes, 0};
  auto head = std::make_unique<PngHead>();
  bool ok = info != nullptr;
  if (ok) {
    png_set_read_fn(png, &src, read_bytes);
    ok = read_head(png, info, head.get());
  }
  IndexedImage image;
  if (ok) {
    image.width = static_cast<int>(head->width);
    image.height = static_cast<int>(head->height);
    // read_head has limited both sides to 16384, so this is at most 268435456 bytes.
    image.pixels.resize(static_cast<std::size_t>(head->width) * head->height);
    for (int i = 0; i < head->entries; ++i)
      image.palette_rgb.insert(image.palette_rgb.end(), {head->palette[i].red, head->palette[i].green, head->palette[i].blue});
    ok = read_rows(png, image.pixels.data(), head->width, head->height);
  }
  // Reached after success and failure alike, because the reading stages return false instead of
  // letting an error jump out.
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  // A file that fails partway through leaves the caller's image unchanged.
  if (ok) out = std::move(image);
  return ok;
}

}  // namespace host
