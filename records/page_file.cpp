/*
 * Turns the bytes of a page file into a PageFile and back, and edits pages in memory. Reading
 * starts with the fixed header, whose offsets and counts then lead to text items, graphics and the
 * block chain; each helper fills its part of the caller's PageFile, and spectral scaling comes
 * last because it needs both the checked panels and the raster. Writing goes the other way:
 * labels, samples and texts are added to a page, page_image checks it, works out the offsets and
 * lays the parts end to end, and the result replaces the file in one step. A page that was read
 * holds scaled levels, so writing it back would have them scaled again at the next read.
 */
#include "records/page_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/files.h"
#include "platform/paths.h"

namespace {

// Where vectors may draw: clear of the page's margins and of its header rows.
constexpr int kClipLeft = 11, kClipRight = 2388, kClipTop = 216, kClipBottom = 3138;

using Bytes = std::span<const std::uint8_t>;

// Out-of-range coordinates are put where a reader can draw them: x at the left
// edge, y in the first rows below the header lines. The records are packed, so
// their fields are passed by value, never bound to references.
std::int16_t page_x(std::int16_t x) { return x < 0 || x >= kPageWidth ? 0 : x; }
std::int16_t page_y(std::int16_t y) { return y < 0 || y >= kPageHeight ? 200 : y; }
// A size or source position may equal the limit, unlike a coordinate: a width of 2400 stays, 2401
// becomes 0.
std::int16_t within(std::int16_t v, int limit) { return v < 0 || v > limit ? 0 : v; }

// Copies the bytes out because a file offset need not be aligned for T. The caller has already
// checked that the whole record lies inside the image.
template <class T>
T record_at(Bytes image, std::size_t at) {
  T out;
  std::memcpy(&out, image.data() + at, sizeof out);
  return out;
}

// Whole records of `size` bytes that fit between `at` and the end of the image,
// at most `wanted`.
std::size_t whole_records(Bytes image, std::size_t at, std::size_t size, std::size_t wanted) {
  // Without this test the unsigned subtraction below would wrap for an offset past the end.
  // Example: 5000 bytes, offset 4869 and 7-byte records leave 131 bytes, so at most 18 records.
  if (at >= image.size()) return 0;
  return std::min(wanted, (image.size() - at) / size);
}

// An offset of the body: items and blocks lie after the header and inside the image.
bool body_offset(std::int64_t offset, Bytes image) {
  // An offset equal to the image size passes; the callers' own length checks then find nothing to
  // read there.
  return offset >= static_cast<std::int64_t>(kPageHeaderSize) && offset <= static_cast<std::int64_t>(image.size());
}

// Cleans the pressure entries in place. The value is given a NUL within its 5 bytes, so a full
// field loses its last character.
void read_pressures(PageHeader& h) {
  for (PagePressureEntry& e : h.pressures) {
    e.x = page_x(e.x);
    e.y = page_y(e.y);
    e.flags &= 0x07;
    sanitize_page_text(e.value, sizeof e.value);
  }
}

// Checks and repairs the panels in place. A bad first column refuses the page, while a bad width
// is corrected; later code indexes the column area by first column plus width without further
// tests and relies on this.
bool read_panels(PageHeader& h) {
  const auto read_label = [&h](std::int16_t offset) -> std::int16_t {
    if (offset < 0 || offset >= static_cast<int>(kPageLabelPoolSize)) return -1;  // outside the pool: no label
    // The window shrinks near the end of the pool: offset 700 leaves 100 bytes instead of 133. A
    // label with no NUL in its window is cut there, in the pool itself.
    const std::size_t room = std::min(kPanelLabelWindow, kPageLabelPoolSize - static_cast<std::size_t>(offset));
    sanitize_page_text(h.labels + offset, room);
    return offset;
  };
  for (PagePanel& p : h.panels) {
    p.x = page_x(p.x);
    p.y = page_y(p.y);
    const int first = p.first_column;
    // The last start allowed, 2952, still leaves 8 columns, so the minimum width of two fits at
    // each accepted start. From there a width of 50 becomes 8 and a width of -5 becomes 2.
    if (first < 0 || first % 8 != 0 || first > kPageLastFirstColumn) return false;
    // At least two columns, and only those inside the shared area.
    p.columns = static_cast<std::int16_t>(std::min(std::max<int>(p.columns, 2), kPageColumns - first));
    p.label1 = read_label(p.label1);
    p.label2 = read_label(p.label2);
  }
  return true;
}

// Loads the text items and their string pool. A page without texts, or with an offset outside the
// body, is not refused: it has no texts and an empty pool.
int read_texts(Bytes image, PageFile& out) {
  const PageHeader& h = out.header;
  const std::int64_t n = std::max<std::int64_t>(h.text_count, 0);
  if (n == 0 || h.text_offset == 0 || !body_offset(h.text_offset, image)) return kPageRead;
  const auto at = static_cast<std::size_t>(h.text_offset);
  // A count larger than the image can hold is cut to the whole items present. The pool position
  // below still uses the stated count, so in that case the pool starts past the end and comes out
  // empty.
  const std::size_t have = whole_records(image, at, sizeof(PageTextItem), static_cast<std::size_t>(n));
  out.texts.resize(have);
  if (have > 0) std::memcpy(out.texts.data(), image.data() + at, have * sizeof(PageTextItem));

  // The pool follows the items; its size comes from the graphic offset, and a
  // size that would be negative (items running into the graphics) is none.
  const std::int64_t span = std::min<std::int64_t>(std::int64_t{h.graphic_offset} - h.text_offset, kPageMaxPool);
  // Example: text offset 4869, graphic offset 4903 and 2 items give a span of 34, less 14 bytes of
  // items, so a pool of 20. The cap on the span applies to items and pool together.
  std::int64_t pool_size = std::max<std::int64_t>(span - 7 * n, 0);
  const std::int64_t pool_at = h.text_offset + 7 * n;
  // The header may promise more pool than the image holds; a truncated file gives a shorter pool,
  // or none when its start is past the end.
  pool_size = std::clamp<std::int64_t>(static_cast<std::int64_t>(image.size()) - pool_at, 0, pool_size);
  if (pool_size > 0) out.pool.assign(image.begin() + pool_at, image.begin() + pool_at + pool_size);

  for (PageTextItem& t : out.texts) {
    t.x = page_x(t.x);
    t.y = page_y(t.y);
    t.style &= 0x7F;
    // A string must start inside the pool; one at its very end is empty.
    if (t.string_offset < 0 || t.string_offset > pool_size) return kPageBadString;
    // Each string is cleaned up to the end of the pool, so even the last one gets a NUL inside it.
    // Items that share a string merely clean it twice.
    if (t.string_offset < pool_size)
      sanitize_page_text(out.pool.data() + t.string_offset, static_cast<std::size_t>(pool_size - t.string_offset));
  }
  return kPageRead;
}

// Loads the graphic items that lie whole in the image and clamps their fields. Nothing here
// refuses the page: a bad offset just leaves the list empty.
void read_graphics(Bytes image, PageFile& out) {
  const PageHeader& h = out.header;
  const std::int64_t m = std::max<std::int64_t>(h.graphic_count, 0);
  if (m == 0 || !body_offset(h.graphic_offset, image)) return;
  const auto at = static_cast<std::size_t>(h.graphic_offset);
  const std::size_t have = whole_records(image, at, sizeof(PageGraphicItem), static_cast<std::size_t>(m));
  out.graphics.resize(have);
  if (have > 0) std::memcpy(out.graphics.data(), image.data() + at, have * sizeof(PageGraphicItem));
  for (PageGraphicItem& g : out.graphics) {
    g.x = page_x(g.x);
    g.y = page_y(g.y);
    g.reserved = 0;
    sanitize_page_text(g.name, sizeof g.name);
    g.w = within(g.w, kPageWidth);
    g.source_x = within(g.source_x, kPageWidth);
    g.source_w = within(g.source_w, kPageWidth);
    g.h = within(g.h, kPageHeight);
    g.source_y = within(g.source_y, kPageHeight);
    g.source_h = within(g.source_h, kPageHeight);
    if (g.mirror > 2) g.mirror = 0;
    // The mirrored copy needs room to the left: x 100 with source width 90 and gap 20 would start
    // at -10, so the item is drawn normally. The source width must already be clamped here.
    if (g.mirror == 1 && g.x - (g.source_w + g.mirror_gap) < 0) g.mirror = 0;
  }
}

// Follows the chain from the first block: each block must lie in the image and
// point past its own payload, so the walk always moves forward and ends. What was
// read before a block that does not fit stays.
void read_blocks(Bytes image, PageFile& out) {
  // Offsets are widened to 64 bits so that sums and products of values from the file cannot
  // overflow.
  std::int64_t at = out.header.block_offset;
  while (at != 0 && body_offset(at, image) && at + 8 <= static_cast<std::int64_t>(image.size())) {
    const auto hdr = record_at<PageBlockHeader>(image, static_cast<std::size_t>(at));
    // The end block stops the walk before its next offset is looked at.
    if (hdr.kind == kBlockEnd) break;
    std::int64_t payload_end = at + 8;
    if (hdr.kind == kBlockLines) {
      // The vectors end where the next block begins.
      if (hdr.count < 0) break;
      // Example: a block at 5000 with 2 vectors and next 5044 has its vectors at 5008, right after
      // the 8-byte header. A larger next leaves a gap that is skipped; a smaller one would overlap
      // the header and ends the walk.
      const std::int64_t start = std::int64_t{hdr.next} - 18 * std::int64_t{hdr.count};
      if (start < at + 8 || hdr.next > static_cast<std::int64_t>(image.size())) break;
      // A later lines block replaces the vectors of an earlier one, as a later raster replaces an
      // earlier raster.
      out.vectors.resize(static_cast<std::size_t>(hdr.count));
      // An empty vector has no storage, and memcpy wants a real pointer even for 0 bytes.
      if (!out.vectors.empty())
        std::memcpy(out.vectors.data(), image.data() + start, out.vectors.size() * sizeof(PageVector));
      payload_end = hdr.next;
    } else if (hdr.kind == kBlockSpectral) {
      payload_end = at + 8 + static_cast<std::int64_t>(kSpectralRasterSize);
      if (payload_end > static_cast<std::int64_t>(image.size())) break;
      out.spectral.assign(image.begin() + at + 8, image.begin() + payload_end);
    }
    // Blocks of an unknown kind are stepped over by the same test, their payload counted as empty.
    // Since next is at least 8 bytes further on, the chain cannot loop.
    if (hdr.next < payload_end) break;
    at = hdr.next;
  }
}

// Maps 1..156 onto 0..233 by whole-number division: 1 gives 0, 79 gives 117 and 156 gives 233.
// Values of 0 count as 1 and values above 156 as 156.
std::uint8_t scale_envelope(std::uint8_t v) {
  return static_cast<std::uint8_t>(std::min(std::max(v - 1, 0), 155) * 233 / 155);
}

// Scales envelopes and samples in place for panels that show spectral levels or envelopes. It must
// run after read_panels, which keeps the column range inside the arrays, and once per read, since
// a second pass would shrink the values again.
void scale_spectral_panels(PageFile& out) {
  for (PagePanel& p : out.header.panels) {
    if (out.spectral.empty()) {
      p.flags &= 0x0F;  // without a raster every panel is a waveform
      continue;
    }
    if (!(p.flags & (kPanelSpectralLevels | kPanelEnvelopes))) continue;
    for (int c = p.first_column; c < p.first_column + p.columns; ++c) {
      out.spectral[kSpectralEnvelopeA + c] = scale_envelope(out.spectral[kSpectralEnvelopeA + c]);
      out.spectral[kSpectralEnvelopeB + c] = scale_envelope(out.spectral[kSpectralEnvelopeB + c]);
      // The column samples use their full byte range, so 255 also ends at 233 and lines up with
      // the top of the envelopes.
      out.header.columns[c] = static_cast<std::uint8_t>(out.header.columns[c] * 233 / 255);
    }
  }
}

}  // namespace

// Works on raw bytes, so a caller needs just the first 92 bytes of each file. Comparing as text
// ignores whatever follows the NUL in a field, and strnlen keeps a field without one from running
// into the next.
bool same_patient_probe(std::span<const std::uint8_t> ours, std::span<const std::uint8_t> theirs) {
  constexpr std::size_t name_at = offsetof(PageHeader, name), id_at = offsetof(PageHeader, id);
  constexpr std::size_t field = sizeof(PageHeader::name), end = id_at + sizeof(PageHeader::id);
  if (ours.size() < end || theirs.size() < end) return false;
  const auto text = [](std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
    const char* p = reinterpret_cast<const char*>(bytes.data() + at);
    return std::string_view(p, strnlen(p, size));
  };
  const std::string_view name = text(ours, name_at, field);
  return !name.empty() && name == text(theirs, name_at, field) &&
         text(ours, id_at, sizeof(PageHeader::id)) == text(theirs, id_at, sizeof(PageHeader::id));
}

bool page_is_built(const PageHeader& header) { return header.mark[0] == kPageMark1 && header.mark[1] == kPageMark2; }

std::size_t page_header_from_bytes(std::span<const std::uint8_t> bytes, PageHeader& out) {
  const std::size_t n = std::min(bytes.size(), kPageHeaderSize);
  // Clearing first means a short input leaves no fields from the header's previous use.
  std::memset(&out, 0, sizeof out);
  if (n > 0) std::memcpy(&out, bytes.data(), n);  // an empty span may hold no pointer at all
  return n;
}

// The span views the caller's header rather than a copy, so it must not outlive it.
std::span<const std::uint8_t> page_header_bytes(const PageHeader& header) {
  return {reinterpret_cast<const std::uint8_t*>(&header), kPageHeaderSize};
}

void sanitize_page_text(char* field, std::size_t size) {
  // An empty field has no last byte to hold a NUL, and size - 1 would wrap.
  if (size == 0) return;
  std::size_t i = 0;
  for (; i < size && field[i] != '\0'; ++i) {
    const auto c = static_cast<unsigned char>(field[i]);
    if (c >= 8 && c <= 31) field[i] = ' ';
  }
  if (i == size) field[size - 1] = '\0';
}

void sanitize_page_header_texts(PageHeader& h) {
  for (auto [field, size] : {std::pair<char*, std::size_t>{h.right_line1, sizeof h.right_line1},
                             {h.name, sizeof h.name},
                             {h.id, sizeof h.id},
                             {h.exam_date, sizeof h.exam_date},
                             {h.left_line4, sizeof h.left_line4},
                             {h.right_line2, sizeof h.right_line2},
                             {h.right_line3, sizeof h.right_line3},
                             {h.right_line4, sizeof h.right_line4}})
    sanitize_page_text(field, size);
}

// Empties the lists first, so nothing of a previously read page survives in `out`. On a refusal
// `out` keeps whatever was filled up to that point and should not be used as a page. The panels
// come before the scaling that depends on them.
int read_page_file(std::span<const std::uint8_t> image, PageFile& out) {
  out.texts.clear();
  out.pool.clear();
  out.graphics.clear();
  out.vectors.clear();
  out.spectral.clear();
  if (page_header_from_bytes(image, out.header) < kPageHeaderSize) return kPageShort;
  if (!page_is_built(out.header)) return kPageNotBuilt;
  sanitize_page_header_texts(out.header);
  read_pressures(out.header);
  if (!read_panels(out.header)) return kPageBadPanel;
  if (int r = read_texts(image, out); r != kPageRead) return r;
  read_graphics(image, out);
  read_blocks(image, out);
  scale_spectral_panels(out);
  return kPageRead;
}

// The view points into the page's own label pool and is valid while the page lives and its labels
// are unchanged. Offsets are checked again because a page built in memory has not been through the
// reader.
std::string_view page_panel_label(const PageFile& page, int panel, int which) {
  if (panel < 0 || panel >= kPagePanels) return {};
  const PagePanel& p = page.header.panels[panel];
  const int offset = which == 1 ? p.label1 : p.label2;
  if (offset < 0 || offset >= static_cast<int>(kPageLabelPoolSize)) return {};
  const char* text = page.header.labels + offset;
  const std::size_t room = kPageLabelPoolSize - static_cast<std::size_t>(offset);
  return {text, strnlen(text, room)};
}

// An offset at the very end of the pool, which the reader accepts, gives an empty view. The view
// becomes invalid when the pool grows, as add_page_text makes it do.
std::string_view page_item_string(const PageFile& page, const PageTextItem& item) {
  if (item.string_offset < 0 || static_cast<std::size_t>(item.string_offset) >= page.pool.size()) return {};
  const char* text = page.pool.data() + item.string_offset;
  return {text, strnlen(text, page.pool.size() - static_cast<std::size_t>(item.string_offset))};
}

// Settles the clip box first, since the marker tests depend on it, then the end points, and
// finally packs style and markers back into their nibbles.
void normalize_page_vector(PageVector& v) {
  int left = v.clip_left, top = v.clip_top, right = v.clip_right, bottom = v.clip_bottom;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  // Each edge on its own: a box wholly off the drawing area shrinks to its border
  // rather than coming out inverted.
  left = std::clamp(left, kClipLeft, kClipRight);
  // A box from x 2400 to 2500 has both edges moved to 2388, one column wide.
  right = std::clamp(right, kClipLeft, kClipRight);
  top = std::clamp(top, kClipTop, kClipBottom);
  bottom = std::clamp(bottom, kClipTop, kClipBottom);
  const auto inside = [&](int x, int y) { return x >= left && x <= right && y >= top && y <= bottom; };
  // Each marker is tested against its own point before the points may be swapped, and later moves
  // along with it.
  int start = v.markers >> 4, end = v.markers & 0x0F;
  if (!inside(v.x1, v.y1)) start = 0;
  if (!inside(v.x2, v.y2)) end = 0;
  int x1 = std::clamp<int>(v.x1, 0, kPageWidth - 1), x2 = std::clamp<int>(v.x2, 0, kPageWidth - 1);
  int y1 = std::clamp<int>(v.y1, 0, kPageHeight - 1), y2 = std::clamp<int>(v.y2, 0, kPageHeight - 1);
  if (y2 < y1 || (y2 == y1 && x2 < x1)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
    std::swap(start, end);
  }
  // Example: style 0x0A has thickness 0 and colour 10, and becomes 0x17, thickness 1 and colour 7.
  const int thickness = std::clamp(v.style >> 4, 1, 5);
  const int colour = std::min(v.style & 0x0F, 7);
  v.x1 = static_cast<std::int16_t>(x1);
  v.y1 = static_cast<std::int16_t>(y1);
  v.x2 = static_cast<std::int16_t>(x2);
  v.y2 = static_cast<std::int16_t>(y2);
  v.clip_left = static_cast<std::int16_t>(left);
  v.clip_top = static_cast<std::int16_t>(top);
  v.clip_right = static_cast<std::int16_t>(right);
  v.clip_bottom = static_cast<std::int16_t>(bottom);
  v.style = static_cast<std::uint8_t>(thickness << 4 | colour);
  v.markers = static_cast<std::uint8_t>(std::min(start, 9) << 4 | std::min(end, 9));
}

// Relies on the field order of PageHeader: everything declared from the panels on is zeroed, while
// the mark and the patient's texts come before them and stay.
void clear_page_body(PageHeader& header) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(&header);
  std::memset(bytes + offsetof(PageHeader, panels), 0, kPageHeaderSize - offsetof(PageHeader, panels));
}

bool put_column_sample(PageHeader& header, int column, int value) {
  if (column < 0 || column >= kPageColumns) return false;
  // Column 10 is bit 0x20 of overflow byte 1, the leftmost column of each byte being its highest
  // bit.
  const auto bit = static_cast<std::uint8_t>(0x80 >> (column % 8));
  if (value >= 256) {
    header.overflow[column / 8] |= bit;
    header.columns[column] = value == 256 ? 0xFF : 0;
  } else {
    // The bit is cleared as well as set, so a column can be written again with a smaller value.
    header.overflow[column / 8] &= static_cast<std::uint8_t>(~bit);
    header.columns[column] = static_cast<std::uint8_t>(value & 0xFF);
  }
  return true;
}

bool column_overflow(const PageHeader& header, int column) {
  if (column < 0 || column >= kPageColumns) return false;
  return (header.overflow[column / 8] & (0x80 >> (column % 8))) != 0;
}

// `used` starts at 0 for an empty pool and moves past the text and its NUL; it stays as it was
// when the label does not fit. Labels over 132 characters are stored whole but cut when the page
// is read.
int add_panel_label(PageHeader& header, std::size_t& used, std::string_view text) {
  // The first test keeps 800 - used from wrapping. With 799 bytes used, just an empty label still
  // fits.
  if (used > kPageLabelPoolSize || text.size() + 1 > kPageLabelPoolSize - used) return -1;
  const auto offset = static_cast<int>(used);
  std::memcpy(header.labels + used, text.data(), text.size());
  header.labels[used + text.size()] = '\0';
  used += text.size() + 1;
  return offset;
}

// Both limits are tested with the new item included, before anything changes, so a refusal leaves
// the page as it was. They also keep the pool below 30000 bytes, so the offset fits its 16-bit
// field.
bool add_page_text(PageFile& page, std::int16_t x, std::int16_t y, std::uint8_t style, std::string_view text) {
  const std::size_t n = page.texts.size() + 1;
  const std::size_t pool = page.pool.size() + text.size() + 1;
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) return false;
  if (7 * n + pool > static_cast<std::size_t>(kPageMaxPool)) return false;
  // The item goes in first because the string's offset is the pool size before the text is
  // appended.
  page.texts.push_back({x, y, style, static_cast<std::int16_t>(page.pool.size())});
  page.pool.insert(page.pool.end(), text.begin(), text.end());
  page.pool.push_back('\0');
  return true;
}

// All checks come before `out` is touched, so a refusal leaves the caller's buffer alone. The page
// itself is not changed: offsets, counts and mark go into a copy of the header.
int page_image(const PageFile& page, std::vector<std::uint8_t>& out) {
  constexpr std::size_t kMaxCount = std::numeric_limits<std::int16_t>::max();
  const std::size_t n = page.texts.size(), m = page.graphics.size(), lines = page.vectors.size();
  if (n > kMaxCount || m > kMaxCount || lines > kMaxCount) return kPageTooManyItems;
  if (7 * n + page.pool.size() > static_cast<std::size_t>(kPageMaxPool)) return kPagePoolTooLarge;
  // An offset equal to the pool size is accepted here and by the reader alike, as an empty string.
  for (const PageTextItem& t : page.texts)
    if (t.string_offset < 0 || static_cast<std::size_t>(t.string_offset) > page.pool.size()) return kPageStringOutside;
  for (const PagePanel& p : page.header.panels)
    if (p.first_column < 0 || p.first_column % 8 != 0 || p.first_column > kPageLastFirstColumn ||
        p.columns > kPageColumns - p.first_column)
      return kPagePanelOutside;
  if (!page.spectral.empty() && page.spectral.size() != kSpectralRasterSize) return kPageBadSpectral;

  PageHeader h = page.header;
  h.mark[0] = kPageMark1;
  h.mark[1] = kPageMark2;
  h.text_offset = static_cast<std::int32_t>(kPageHeaderSize);
  h.text_count = static_cast<std::int16_t>(n);
  // Set even without graphics, because readers work out the pool size from it. With 2 text items,
  // 20 pool bytes and 1 graphic it is 4869 + 14 + 20 = 4903, and the blocks start at 4939.
  h.graphic_offset = static_cast<std::int32_t>(kPageHeaderSize + 7 * n + page.pool.size());
  h.graphic_count = static_cast<std::int16_t>(m);
  h.block_offset = static_cast<std::int32_t>(h.graphic_offset + sizeof(PageGraphicItem) * m);

  out.clear();
  const auto append = [&out](const void* data, std::size_t size) {
    const auto* b = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), b, b + size);
  };
  // The next offset is taken from the output size before the header is appended, so the caller
  // must append exactly `payload` bytes straight afterwards. Readers find the vectors by counting
  // back from it.
  const auto append_block = [&](std::uint8_t kind, std::size_t count, std::size_t payload) {
    const PageBlockHeader b {kind, 0, static_cast<std::int16_t>(count),
                             static_cast<std::int32_t>(out.size() + sizeof(PageBlockHeader) + payload)};
    append(&b, sizeof b);
  };
  append(&h, sizeof h);
  append(page.texts.data(), n * sizeof(PageTextItem));
  append(page.pool.data(), page.pool.size());
  append(page.graphics.data(), m * sizeof(PageGraphicItem));
  if (!page.spectral.empty()) {
    append_block(kBlockSpectral, 1, kSpectralRasterSize);
    append(page.spectral.data(), page.spectral.size());
  }
  if (lines > 0) {
    append_block(kBlockLines, lines, lines * sizeof(PageVector));
    append(page.vectors.data(), lines * sizeof(PageVector));
  }
  // Written even when there are no other blocks, so the block offset in the header leads to a real
  // block header.
  append_block(kBlockEnd, 0, 0);
  return kPageWritten;
}

// The image is complete in memory before the file is touched, so a refused page leaves an existing
// file as it is. A failed write is reported as one code, without its cause.
int write_page_file(std::string_view dos_path, const PageFile& page) {
  std::vector<std::uint8_t> image;
  if (int r = page_image(page, image); r != kPageWritten) return r;
  return host::write_file_atomic(host::host_path(dos_path), image) == 0 ? kPageWritten : kPageFileError;
}

// Writes the header as it stands, without setting the mark or checking panels, and passes on the
// write's own result.
int write_page_header_file(std::string_view dos_path, const PageHeader& header) {
  return host::write_file_atomic(host::host_path(dos_path), page_header_bytes(header));
}
