/*
 * Decodes run-length images into the page row buffer, and encodes them in the same form.
 * setup_gph_record reads the four header bytes, seeks past the rows above the wanted part and
 * leaves the stream at the first row to show; graphic_row, called once per page row, then decodes
 * one image row from there. The stream position in the record is the only memory of the place
 * reached, so a decoded row has to leave it at the start of the next.
 */
#include "pages/render/gph.h"

#include <algorithm>

#include "pages/raster/page_raster.h"
#include "pages/render/read_stream.h"
#include "platform/little_endian.h"

namespace {

struct ModeBits {
  int colour_shift;
  int length_mask;
};
// Indexed by mode, so the order has to follow the mode values. A run byte has its colour above the
// shift and its length under the mask.
constexpr ModeBits kModeBits[] = {{5, 0x1F}, {7, 0x7F}, {6, 0x3F}};

// A byte count or a run's extension: bytes summed while a byte is 255; -1 when
// the stream ends first. `used` counts the bytes read.
int read_summed(ReadStream& s, int& used) {
  // The bytes 255, 255, 10 sum to 520; a sum of exactly 255 needs a closing 0.
  int sum = 0, b = 0;
  do {
    b = read_stream_byte(s);
    if (b < 0) return -1;
    ++used;
    sum += b;
  } while (b == 255);
  return sum;
}

void put(int x, std::uint8_t colour) {
  if (x >= 0 && x < kRasterWidth) page_row_buffer[static_cast<std::size_t>(x)] = colour;
}

// One image row into the row buffer; false when the stream ended within it.
bool paint_gph_row(GraphicDraw& g) {
  int used = 0;
  int count = read_summed(g.stream, used);
  if (count < 0) return false;
  const ModeBits bits = kModeBits[g.mode];
  const int step = g.mirror == 2 ? -1 : 1;
  int column = 0, drawn = 0;  // image columns passed, page pixels drawn
  bool whole = true;
  while (count > 0 && drawn < g.columns) {
    const int run = read_stream_byte(g.stream);
    if (run < 0) {
      whole = false;
      break;
    }
    --count;
    int length = (run & bits.length_mask) + 1;
    // A full length field is followed by an extension even when that is 0: a plain run of 40 has
    // 31 in the field and 8 after it, 32 + 8.
    if ((run & bits.length_mask) == bits.length_mask) {
      int extra_used = 0;
      const int extra = read_summed(g.stream, extra_used);
      count -= extra_used;
      if (extra < 0) {
        whole = false;
        break;
      }
      length += extra;
    }
    const int value = run >> bits.colour_shift;
    const std::uint8_t colour = g.mode == kGphPlain ? page_colour_map[static_cast<std::size_t>(value & 7)]
                                                    : g.colours[static_cast<std::size_t>(value & 3)];
    if (column + length <= g.skip_columns) {
      column += length;
      continue;
    }
    // The run straddles the left cut: with 10 columns to skip, 5 pixels from column 8 leave 3.
    if (column < g.skip_columns) {
      length -= g.skip_columns - column;
      column = g.skip_columns;
    }
    const int n = std::min(length, g.columns - drawn);
    for (int i = 0; i < n; ++i) put(g.x + step * (drawn + i), colour);
    column += length;
    drawn += n;
  }
  // Drawing can stop before the row's bytes are used up; the rest is passed over so that the next
  // call starts on a row's byte count.
  if (whole && count > 0) seek_stream(g.stream, g.stream.position + static_cast<std::uint32_t>(count));
  if (g.mirror == 1)
    for (int k = 0; k < drawn; ++k) {
      // The mirror copy is read back from the row buffer: with x = 100 and a gap of 4, pixel 100
      // goes to 95 and 101 to 94.
      const int from = g.x + k;
      if (from >= 0 && from < kRasterWidth) put(g.x - g.mirror_gap - 1 - k, page_row_buffer[static_cast<std::size_t>(from)]);
    }
  return whole;
}

void graphic_row(DrawRecord& record, PageRender&, int) {
  auto& g = std::get<GraphicDraw>(record.payload);
  if (!paint_gph_row(g) || --g.rows_left <= 0) record.state = kDrawFinished;
}

}  // namespace

bool gph_size(const ReadStream& stream, int& width, int& height) {
  ReadStream s = stream;
  seek_stream(s, 0);
  std::uint8_t head[4];
  if (read_stream(head, 4, 1, s) != 1) return false;
  width = host::get_le16(head) & 0x0FFF;
  height = host::get_le16(head + 2) & 0x0FFF;
  return true;
}

// The record starts out finished and without a painter, so after a false return the render passes
// over it.
bool setup_gph_record(DrawRecord& record, const ReadStream& stream, const GphPlacement& at) {
  record.start_row = static_cast<std::int16_t>(at.y);
  record.state = kDrawFinished;
  record.painter = nullptr;
  GraphicDraw g;
  g.stream = stream;
  seek_stream(g.stream, 0);
  std::uint8_t head[4];
  if (read_stream(head, 4, 1, g.stream) != 1) return false;
  const int width = host::get_le16(head), height = host::get_le16(head + 2);
  // The top bits of the two size words choose the mode, and bits 12..14 of each carry a colour
  // number: a width word of 0xA010 gives colour number 2.
  g.mode = !(width & 0x8000) ? kGphPlain : (height & 0x8000) ? kGphFourColour : kGphTwoColour;
  g.colours = {kInkWhite, page_colour_map[static_cast<std::size_t>(width >> 12 & 7)],
               page_colour_map[static_cast<std::size_t>(height >> 12 & 7)], kInkBlack};
  for (int row = 0; row < at.source_y; ++row) {
    int used = 0;
    const int count = read_summed(g.stream, used);
    if (count < 0 || g.stream.position + static_cast<std::uint32_t>(count) > g.stream.length) return false;
    seek_stream(g.stream, g.stream.position + static_cast<std::uint32_t>(count));
  }
  g.x = at.x;
  g.skip_columns = at.source_x;
  g.columns = at.columns;
  g.rows_left = at.rows;
  g.mirror = at.mirror;
  g.mirror_gap = at.mirror_gap;
  if (g.rows_left <= 0 || g.columns <= 0) return false;
  record.payload = g;
  record.painter = graphic_row;
  record.state = kDrawWaiting;
  return true;
}

std::vector<std::uint8_t> encode_gph(const GphImage& image) {
  const ModeBits bits = kModeBits[image.mode];
  std::vector<std::uint8_t> out;
  const auto word = [&out](int v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
  };
  const auto summed = [](std::vector<std::uint8_t>& to, int v) {
    for (; v >= 255; v -= 255) to.push_back(255);
    to.push_back(static_cast<std::uint8_t>(v));
  };
  int w = image.width & 0x0FFF, h = image.height & 0x0FFF;
  if (image.mode != kGphPlain) {
    w |= 0x8000 | (image.colour_a & 7) << 12;
    h |= (image.colour_b & 7) << 12;
  }
  if (image.mode == kGphFourColour) h |= 0x8000;
  word(w);
  word(h);
  const int width = image.width & 0x0FFF, height = image.height & 0x0FFF;
  std::vector<std::uint8_t> row;
  for (int y = 0; y < height; ++y) {
    row.clear();
    const std::uint8_t* px = image.values.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
    for (int x = 0; x < width;) {
      int n = 1;
      while (x + n < width && px[x + n] == px[x]) ++n;
      const int value = px[x] & (image.mode == kGphPlain ? 7 : image.mode == kGphTwoColour ? 1 : 3);
      const int low = std::min(n - 1, bits.length_mask);
      row.push_back(static_cast<std::uint8_t>(value << bits.colour_shift | low));
      // Written even when 0, since the reader expects it after a full field: 200 two-colour pixels
      // give 127 and then 72.
      if (low == bits.length_mask) summed(row, n - 1 - bits.length_mask);
      x += n;
    }
    // The byte count precedes the row, so the row is gathered in its own buffer first.
    std::vector<std::uint8_t> head;
    summed(head, static_cast<int>(row.size()));
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}
