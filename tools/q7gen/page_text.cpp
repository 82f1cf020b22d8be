/*
 * Turns a line-based description into the bytes of a page file, and such bytes back into a
 * description. Reading applies the lines in order to a Description, has page_image lay the page
 * out, then sets the size and applies the patches. Dumping follows the file's offsets and counts
 * within its bounds, adjusts what the writer would refuse, and prints the result. It then feeds
 * its own text back through page_from_text and prints the remaining byte differences as patches,
 * so the reader and the dump must agree on keys and number forms.
 */
#include "tools/q7gen/page_text.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <optional>

#include "records/page_file.h"
#include "tools/q7gen/record_text.h"
#include "tools/q7gen/text_format.h"

namespace q7gen {
namespace {

constexpr std::size_t kPerLine = 16;
// Also caps one patch line, so a longer run of differing bytes is split over several.
constexpr std::size_t kPatchRow = 32;
constexpr long long kMaxFileSize = 16 * 1024 * 1024;

// Built on first use and shared by both directions: the reader looks keys up here and the dump
// walks the table in order. A header field with neither an entry here nor a key of its own would
// show in a dump only as patch bytes.
const FieldTable& header_fields() {
  static const FieldTable table = [] {
    using H = PageHeader;
    FieldTable t = {
        Q7GEN_FIELD(H, right_line1), Q7GEN_FIELD(H, name),        Q7GEN_FIELD(H, id),
        Q7GEN_FIELD(H, exam_date),   Q7GEN_FIELD(H, left_line4),  Q7GEN_FIELD(H, right_line2),
        Q7GEN_FIELD(H, right_line3), Q7GEN_FIELD(H, right_line4), Q7GEN_FIELD(H, page_length),
    };
    using P = PagePanel;
    const FieldTable panel = {
        Q7GEN_FIELD(P, x),        Q7GEN_FIELD(P, y),     Q7GEN_FIELD(P, first_column), Q7GEN_FIELD(P, columns),
        Q7GEN_FIELD(P, baseline), Q7GEN_FIELD_AS(P, flags, Hex8), Q7GEN_FIELD(P, mark1), Q7GEN_FIELD(P, mark2),
        Q7GEN_FIELD(P, label1),   Q7GEN_FIELD(P, label2),
    };
    // One table relative to the panel serves them all, shifted by the panel's place in the array:
    // i = 1 adds sizeof(PagePanel) to the offsets and gives keys such as panel_B.x.
    for (int i = 0; i < kPagePanels; ++i)
      add_fields(t, panel, offsetof(H, panels) + sizeof(PagePanel) * static_cast<std::size_t>(i),
                 std::string("panel_") + static_cast<char>('A' + i) + ".");
    using E = PagePressureEntry;
    const FieldTable pressure = {Q7GEN_FIELD(E, x), Q7GEN_FIELD(E, y), Q7GEN_FIELD_AS(E, flags, Hex8),
                                 Q7GEN_FIELD(E, value)};
    for (int i = 0; i < kPagePressures; ++i)
      add_fields(t, pressure, offsetof(H, pressures) + sizeof(PagePressureEntry) * static_cast<std::size_t>(i),
                 std::string("pressure_") + static_cast<char>('A' + i) + ".");
    return t;
  }();
  return table;
}

// The span aliases h: writing through it changes the header, and h must outlive it.
std::span<std::uint8_t> header_bytes(PageHeader& h) { return {reinterpret_cast<std::uint8_t*>(&h), sizeof h}; }

// Blank-separated tokens; a quoted token runs to its closing quote.
bool split_tokens(std::string_view v, std::vector<std::string>& out) {
  std::size_t i = 0;
  while (i < v.size()) {
    if (std::isspace(static_cast<unsigned char>(v[i]))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    // The quotes stay in the token because callers hand it to unquote. A backslash skips the byte
    // after it, so an escaped quote does not end the token; a quote left open fails the whole
    // split.
    if (v[i] == '"') {
      for (++j; j < v.size() && v[j] != '"'; ++j)
        if (v[j] == '\\') ++j;
      if (j >= v.size()) return false;
      ++j;
    } else {
      while (j < v.size() && !std::isspace(static_cast<unsigned char>(v[j]))) ++j;
    }
    out.emplace_back(v.substr(i, j - i));
    i = j;
  }
  return true;
}

// Text that is not a number and a number outside lo..hi both give nullopt, so callers report one
// error for either.
std::optional<long long> number_in(const std::string& token, long long lo, long long hi) {
  auto n = parse_number(token);
  if (!n || *n < lo || *n > hi) return std::nullopt;
  return n;
}

// What a description builds before the page is laid out.
struct Description {
  PageFile page;
  // -1 means that no file_size line was read, and the size the writer lays out stands.
  long long file_size = -1;
  // File offsets and bytes in line order; where two patches overlap, the later one wins.
  std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> patches;
};

class Reader {
 public:
  explicit Reader(Description& d) : d_(d) {}

  // Applies one line to the description, trying header fields before the keywords. A line that
  // fails may already have written some of its values; page_from_text then gives up without using
  // the description.
  bool line(const Line& l, std::string& e) {
    const std::string& k = l.key;
    if (const RecordField* f = find_field(header_fields(), k)) return set_field(*f, header_bytes(d_.page.header), l.value, e);
    if (k == "label") return label(l.value, e);
    if (k == "columns") return bytes_from(l.value, d_.page.header.columns, 255, e);
    if (k == "trace") return trace(l.value, e);
    if (k == "overflow") return overflow(l.value, e);
    if (k == "text") return text(l.value, e);
    if (k == "text_item") return text_item(l.value, e);
    if (k == "pool") return pool(l.value, e);
    if (k == "graphic") return graphic(l.value, e);
    if (k == "line") return vector(l.value, e);
    if (k == "spectral") return spectral(l.value, e);
    if (k == "envelope_a" || k == "envelope_b") return bytes_from(l.value, envelope(k == "envelope_a"), 255, e);
    if (k == "envelope_a_trace" || k == "envelope_b_trace") return envelope_trace(envelope(k == "envelope_a_trace"), l.value, e);
    if (k == "spectral_column") return spectral_column(l.value, e);
    if (k == "levels") return levels(l.value, e);
    if (k == "file_size") return file_size(l.value, e);
    if (k == "patch") return patch(l.value, e);
    e = "unknown field '" + k + "'";
    return false;
  }

 private:
  // Creates the raster first, so an envelope line alone is enough to give the page a spectral
  // part. The pointer goes stale once the spectral vector is cleared or reallocated.
  std::uint8_t* envelope(bool a) {
    raster();
    return d_.page.spectral.data() + (a ? kSpectralEnvelopeA : kSpectralEnvelopeB);
  }
  // Leaves an existing raster alone, so that spectral lines can build on one another.
  void raster() {
    if (d_.page.spectral.empty()) d_.page.spectral.assign(kSpectralRasterSize, 0);
  }

  bool label(const std::string& v, std::string& e) {
    std::vector<std::string> t;
    if (!split_tokens(v, t) || t.size() != 2) return fail(e, "label takes an offset and a quoted text");
    auto at = number_in(t[0], 0, kPageLabelPoolSize - 1);
    auto s = unquote(t[1]);
    if (!at || !s) return fail(e, "label takes an offset and a quoted text");
    // No terminator is added or counted, so a text may end exactly at the end of the pool.
    if (static_cast<std::size_t>(*at) + s->size() > kPageLabelPoolSize) return fail(e, "label runs past the label pool");
    std::memcpy(d_.page.header.labels + *at, s->data(), s->size());
    return true;
  }

  // "<first> v v v": bytes from a first column.
  bool bytes_from(const std::string& v, std::uint8_t* dst, long long hi, std::string& e) {
    auto n = parse_numbers(v);
    if (!n || n->size() < 2) return fail(e, "expected a first column and values");
    const long long first = (*n)[0];
    // The list holds the first column as well as the values, hence the minus one: 2950 with 10
    // values ends at column 2959 and passes, with 11 it fails.
    if (first < 0 || first + static_cast<long long>(n->size()) - 1 > kPageColumns) return fail(e, "columns beyond 2959");
    for (std::size_t i = 1; i < n->size(); ++i) {
      if ((*n)[i] < 0 || (*n)[i] > hi) return fail(e, "a value is out of range");
      dst[first + static_cast<long long>(i) - 1] = static_cast<std::uint8_t>((*n)[i]);
    }
    return true;
  }

  // Column/value points joined by straight lines; calls put(column, value).
  template <class Put>
  bool points(const std::string& v, long long lo, long long hi, std::string& e, Put put) {
    auto n = parse_numbers(v);
    if (!n || n->empty() || n->size() % 2) return fail(e, "expected column and value pairs");
    for (std::size_t i = 0; i < n->size(); i += 2) {
      const long long c = (*n)[i], value = (*n)[i + 1];
      if (c < 0 || c >= kPageColumns) return fail(e, "a column beyond 2959");
      if (value < lo || value > hi) return fail(e, "a value is out of range");
      // Strictly rising columns keep c1 - c0 above zero for the division below.
      if (i > 0 && c <= (*n)[i - 2]) return fail(e, "columns must rise");
    }
    // The first point is put by itself. Each segment then starts one column after its left end, so
    // no column is put twice.
    put(static_cast<int>((*n)[0]), static_cast<int>((*n)[1]));
    for (std::size_t i = 2; i < n->size(); i += 2) {
      const long long c0 = (*n)[i - 2], v0 = (*n)[i - 1], c1 = (*n)[i], v1 = (*n)[i + 1];
      // Integer division drops the fraction: a line from value 0 at column 0 to 10 at column 3
      // puts 3, 6 and 10.
      for (long long c = c0 + 1; c <= c1; ++c) put(static_cast<int>(c), static_cast<int>(v0 + (v1 - v0) * (c - c0) / (c1 - c0)));
    }
    return true;
  }

  bool trace(const std::string& v, std::string& e) {
    return points(v, -32768, 32767, e, [this](int c, int value) { put_column_sample(d_.page.header, c, value); });
  }

  bool envelope_trace(std::uint8_t* dst, const std::string& v, std::string& e) {
    return points(v, 0, 255, e, [dst](int c, int value) { dst[c] = static_cast<std::uint8_t>(value); });
  }

  bool overflow(const std::string& v, std::string& e) {
    auto n = parse_numbers(v);
    if (!n) return fail(e, "expected columns");
    for (long long c : *n) {
      if (c < 0 || c >= kPageColumns) return fail(e, "a column beyond 2959");
      // Bits run from the high end of each byte: column 10 sets 0x20 in byte 1. Bits are only
      // added, so a repeated column changes nothing and several lines add up.
      d_.page.header.overflow[c / 8] |= static_cast<std::uint8_t>(0x80 >> (c % 8));
    }
    return true;
  }

  // Reads the first three tokens unchecked, so the caller must have verified the token count.
  bool item_head(const std::vector<std::string>& t, PageTextItem& item, std::string& e) {
    auto x = number_in(t[0], -32768, 32767), y = number_in(t[1], -32768, 32767), style = number_in(t[2], 0, 255);
    if (!x || !y || !style) return fail(e, "a text item takes x, y and a style");
    item.x = static_cast<std::int16_t>(*x);
    item.y = static_cast<std::int16_t>(*y);
    item.style = static_cast<std::uint8_t>(*style);
    return true;
  }

  bool text(const std::string& v, std::string& e) {
    std::vector<std::string> t;
    if (!split_tokens(v, t) || t.size() != 4) return fail(e, "text takes x, y, a style and a quoted text");
    PageTextItem item {};
    auto s = unquote(t[3]);
    if (!s) return fail(e, "text takes x, y, a style and a quoted text");
    if (!item_head(t, item, e)) return false;
    if (!add_page_text(d_.page, item.x, item.y, item.style, *s)) return fail(e, "the texts pass what readers take");
    return true;
  }

  // Stores the string offset as given and adds nothing to the pool, unlike text. Items can thus
  // share a string or point into the middle of one; an offset outside the pool is accepted here
  // and refused at layout.
  bool text_item(const std::string& v, std::string& e) {
    std::vector<std::string> t;
    if (!split_tokens(v, t) || t.size() != 4) return fail(e, "text_item takes x, y, a style and a pool offset");
    PageTextItem item {};
    if (!item_head(t, item, e)) return false;
    auto at = number_in(t[3], -32768, 32767);
    if (!at) return fail(e, "text_item takes x, y, a style and a pool offset");
    item.string_offset = static_cast<std::int16_t>(*at);
    d_.page.texts.push_back(item);
    return true;
  }

  bool pool(const std::string& v, std::string& e) {
    std::vector<std::string> t;
    if (!split_tokens(v, t) || t.size() != 2) return fail(e, "pool takes an offset and hex digits");
    auto at = number_in(t[0], 0, kPageMaxPool);
    auto bytes = parse_hex_digits(t[1]);
    if (!at || !bytes || static_cast<std::size_t>(*at) + bytes->size() > static_cast<std::size_t>(kPageMaxPool))
      return fail(e, "pool takes an offset and hex digits within 30000 bytes");
    std::vector<char>& p = d_.page.pool;
    // The pool grows with zeros and never shrinks: offset 10 with 4 bytes makes it at least 14
    // bytes long. Bytes already there are overwritten, so pool lines that do not overlap may come
    // in any order.
    if (p.size() < static_cast<std::size_t>(*at) + bytes->size()) p.resize(static_cast<std::size_t>(*at) + bytes->size(), 0);
    std::copy(bytes->begin(), bytes->end(), p.begin() + *at);
    return true;
  }

  bool graphic(const std::string& v, std::string& e) {
    std::vector<std::string> t;
    if (!split_tokens(v, t) || (t.size() != 11 && t.size() != 12))
      return fail(e, "graphic takes x y \"name\" mirror gap w h sx sy sw sh [reserved]");
    PageGraphicItem g {};
    auto name = unquote(t[2]);
    // A name that fills the array is stored without a terminator; a shorter one is followed by the
    // zeros g was initialised with.
    if (!name || name->size() > sizeof g.name) return fail(e, "graphic names hold at most 13 bytes");
    std::memcpy(g.name, name->data(), name->size());
    // Indexed by token position. The two nulls stand for the name, handled above, and mirror,
    // which is a single byte and so has its own range and assignment in the loop.
    std::int16_t* fields[] = {&g.x, &g.y, nullptr, nullptr, &g.mirror_gap, &g.w, &g.h, &g.source_x, &g.source_y, &g.source_w, &g.source_h};
    for (std::size_t i = 0; i < 11; ++i) {
      if (i == 2) continue;
      auto n = number_in(t[i], i == 3 ? 0 : -32768, i == 3 ? 255 : 32767);
      if (!n) return fail(e, "a graphic field is out of range");
      if (i == 3) g.mirror = static_cast<std::uint8_t>(*n);
      else *fields[i] = static_cast<std::int16_t>(*n);
    }
    // The reserved word is optional because the dump prints it only when it is not zero.
    if (t.size() == 12) {
      auto r = number_in(t[11], -2147483648LL, 2147483647LL);
      if (!r) return fail(e, "the reserved word is out of range");
      g.reserved = static_cast<std::int32_t>(*r);
    }
    d_.page.graphics.push_back(g);
    return true;
  }

  bool vector(const std::string& v, std::string& e) {
    auto n = parse_numbers(v);
    if (!n || n->size() != 10) return fail(e, "line takes x1 y1 x2 y2, the clip box, a style and markers");
    // The first eight numbers must fit signed 16-bit fields, the last two a byte; the casts below
    // rely on this.
    for (std::size_t i = 0; i < 10; ++i)
      if ((*n)[i] < (i < 8 ? -32768 : 0) || (*n)[i] > (i < 8 ? 32767 : 255)) return fail(e, "a line field is out of range");
    const auto s16 = [&](std::size_t i) { return static_cast<std::int16_t>((*n)[i]); };
    d_.page.vectors.push_back({s16(0), s16(1), s16(2), s16(3), s16(4), s16(5), s16(6), s16(7),
                               static_cast<std::uint8_t>((*n)[8]), static_cast<std::uint8_t>((*n)[9])});
    return true;
  }

  bool spectral(const std::string& v, std::string& e) {
    if (v == "yes") raster();
    else if (v == "no") d_.page.spectral.clear();
    else return fail(e, "spectral takes yes or no");
    return true;
  }

  bool spectral_column(const std::string& v, std::string& e) {
    std::vector<std::string> t;
    if (!split_tokens(v, t) || t.size() != 2) return fail(e, "spectral_column takes a column and hex digits");
    auto c = number_in(t[0], 0, kPageColumns - 1);
    auto bytes = parse_hex_digits(t[1]);
    if (!c || !bytes || bytes->size() > kSpectralColumnBytes) return fail(e, "spectral_column takes a column and up to 78 bytes");
    raster();
    // Fewer than 78 bytes replace only the start of the column. The rest keeps its values, which
    // are zero in a fresh raster; the dump relies on that when it trims trailing zeros.
    std::copy(bytes->begin(), bytes->end(), d_.page.spectral.begin() + static_cast<std::ptrdiff_t>(kSpectralLevels + kSpectralColumnBytes * static_cast<std::size_t>(*c)));
    return true;
  }

  bool levels(const std::string& v, std::string& e) {
    auto n = parse_numbers(v);
    if (!n || (n->size() != 5 && n->size() != 6)) return fail(e, "levels takes c0 c1 b0 b1 l0 [l1]");
    const long long c0 = (*n)[0], c1 = (*n)[1], b0 = (*n)[2], b1 = (*n)[3], l0 = (*n)[4], l1 = n->size() == 6 ? (*n)[5] : l0;
    if (c0 < 0 || c1 < c0 || c1 >= kPageColumns) return fail(e, "levels: columns out of range");
    if (b0 < 0 || b1 < b0 || b1 >= kSpectralBins) return fail(e, "levels: bins out of range");
    if (l0 < 0 || l0 > 15 || l1 < 0 || l1 > 15) return fail(e, "levels: levels run 0..15");
    raster();
    for (long long c = c0; c <= c1; ++c)
      for (long long b = b0; b <= b1; ++b) {
        // The level runs in a straight line from l0 at b0 to l1 at b1. A single bin takes l0,
        // which avoids dividing by zero.
        const long long level = b1 == b0 ? l0 : l0 + (l1 - l0) * (b - b0) / (b1 - b0);
        std::uint8_t& byte = d_.page.spectral[kSpectralLevels + kSpectralColumnBytes * static_cast<std::size_t>(c) + static_cast<std::size_t>(b / 2)];
        // Two bins share a byte, the even one in the low half, and the other half is preserved.
        // Bins 0 to 3 with levels 0 to 15 get 0, 5, 10 and 15, stored as 0x50 and 0xFA.
        byte = b % 2 ? static_cast<std::uint8_t>((byte & 0x0F) | level << 4) : static_cast<std::uint8_t>((byte & 0xF0) | level);
      }
    return true;
  }

  bool file_size(const std::string& v, std::string& e) {
    auto n = parse_number(v);
    if (!n || *n < 0 || *n > kMaxFileSize) return fail(e, "file_size takes a size in bytes");
    // Only remembered here: the size is applied after layout, so the line may stand anywhere in
    // the text.
    d_.file_size = *n;
    return true;
  }

  bool patch(const std::string& v, std::string& e) {
    std::vector<std::string> t;
    if (!split_tokens(v, t) || t.size() != 2) return fail(e, "patch takes an offset and hex digits");
    auto at = number_in(t[0], 0, kMaxFileSize);
    auto bytes = parse_hex_digits(t[1]);
    if (!at || !bytes) return fail(e, "patch takes an offset and hex digits");
    // Whether the bytes fit is checked in page_from_text, once the final file size is known.
    d_.patches.emplace_back(static_cast<std::size_t>(*at), std::move(*bytes));
    return true;
  }

  static bool fail(std::string& e, const char* why) {
    e = why;
    return false;
  }

  Description& d_;
};

const char* write_refusal(int code) {
  switch (code) {
    case kPageTooManyItems: return "more than 32767 texts, graphics or lines";
    case kPagePoolTooLarge: return "the texts and their pool pass the 30000 bytes readers take";
    case kPageStringOutside: return "a text item's string offset lies outside the pool";
    // Patch lines can express such a panel because they are applied after the writer's checks.
    case kPagePanelOutside: return "a panel's columns lie outside the column area (write it with patch lines)";
    default: return "the page cannot be laid out";
  }
}

// ---- Dump ----

template <class T>
T record_at(std::span<const std::uint8_t> b, std::size_t at) {
  // Copied with memcpy because a file offset need not be aligned for T. The caller must have
  // checked that the whole record fits.
  T out {};
  std::memcpy(&out, b.data() + at, sizeof out);
  return out;
}

// Counts how many of the wanted records lie completely inside the file. With 100 bytes, offset 90
// and size 7, a wanted count of 3 gives 1. A negative or outside offset, or a count of zero or
// less, gives 0, so callers can copy that many records without further checks.
std::size_t whole(std::span<const std::uint8_t> b, long long at, std::size_t size, long long wanted) {
  if (at < 0 || wanted <= 0 || static_cast<std::size_t>(at) >= b.size()) return 0;
  return std::min(static_cast<std::size_t>(wanted), (b.size() - static_cast<std::size_t>(at)) / size);
}

// The page as its offsets and counts describe it, without the readers' checks.
PageFile raw_page(std::span<const std::uint8_t> b) {
  PageFile p;
  page_header_from_bytes(b, p.header);
  const PageHeader& h = p.header;
  const std::size_t n = whole(b, h.text_offset, sizeof(PageTextItem), h.text_count);
  p.texts.resize(n);
  if (n) std::memcpy(p.texts.data(), b.data() + h.text_offset, n * sizeof(PageTextItem));
  if (n) {
    // The pool is taken as what lies between the last whole text item, at 7 bytes each, and the
    // graphics offset, cut at the end of the file. If these overlap, it stays empty.
    const long long from = static_cast<long long>(h.text_offset) + 7 * static_cast<long long>(n);
    const long long to = std::min<long long>(h.graphic_offset, static_cast<long long>(b.size()));
    if (from < to) p.pool.assign(b.begin() + from, b.begin() + to);
  }
  const std::size_t m = whole(b, h.graphic_offset, sizeof(PageGraphicItem), h.graphic_count);
  p.graphics.resize(m);
  if (m) std::memcpy(p.graphics.data(), b.data() + h.graphic_offset, m * sizeof(PageGraphicItem));
  long long at = h.block_offset;
  // The walk needs room for a block header at each step. It stops at an end block or at a next
  // offset that does not move forward, so a chain looping back cannot hold it; 64 hops is the
  // upper limit.
  for (int hops = 0; hops < 64 && at > 0 && whole(b, at, sizeof(PageBlockHeader), 1); ++hops) {
    const auto block = record_at<PageBlockHeader>(b, static_cast<std::size_t>(at));
    if (block.kind == kBlockEnd) break;
    if (block.kind == kBlockLines && block.count >= 0) {
      // Line records are located backwards from the next block: next 1000 with 10 records of 18
      // bytes starts at 820.
      const long long start = static_cast<long long>(block.next) - 18LL * block.count;
      const std::size_t k = whole(b, start, sizeof(PageVector), block.count);
      // A further block of the same kind replaces what an earlier one gave, since PageFile holds
      // one set of lines and one raster.
      p.vectors.resize(k);
      if (k) std::memcpy(p.vectors.data(), b.data() + start, k * sizeof(PageVector));
    } else if (block.kind == kBlockSpectral && whole(b, at + 8, kSpectralRasterSize, 1)) {
      p.spectral.assign(b.begin() + at + 8, b.begin() + at + 8 + static_cast<long long>(kSpectralRasterSize));
    }
    if (block.next <= at) break;
    at = block.next;
  }
  return p;
}

// Makes the page something the writer lays out; the patch lines restore the rest.
void make_writable(PageFile& p) {
  // A panel with an unusable column range loses its first column and column count; its other
  // fields stay. The original values come back through patches.
  for (PagePanel& panel : p.header.panels)
    if (panel.first_column < 0 || panel.first_column % 8 || panel.first_column > kPageLastFirstColumn ||
        panel.columns > kPageColumns - panel.first_column)
      panel.first_column = panel.columns = 0;
  const std::size_t room = static_cast<std::size_t>(kPageMaxPool);
  // Items and pool share the 30000 bytes. At 7 bytes each, at most 4285 items fit, which leaves 5
  // bytes for strings.
  if (7 * p.texts.size() > room) p.texts.resize(room / 7);
  if (7 * p.texts.size() + p.pool.size() > room) p.pool.resize(room - 7 * p.texts.size());
  // This comes after the pool is cut, because the cut can leave offsets outside that were inside
  // before.
  for (PageTextItem& t : p.texts)
    if (t.string_offset < 0 || static_cast<std::size_t>(t.string_offset) > p.pool.size()) t.string_offset = 0;
}

// True when the strings follow one another as the writer appends them.
bool strings_in_order(const PageFile& p) {
  // Each offset must equal the end of the string before it. A pool of "AB" and "C" with their
  // terminators needs offsets 0 and 3 and a size of 5. Shared strings, gaps, a missing terminator
  // or bytes left over give false.
  std::size_t at = 0;
  for (const PageTextItem& t : p.texts) {
    if (t.string_offset != static_cast<std::int16_t>(at) || at >= p.pool.size()) return false;
    const void* nul = std::memchr(p.pool.data() + at, 0, p.pool.size() - at);
    if (!nul) return false;
    at = static_cast<std::size_t>(static_cast<const char*>(nul) - p.pool.data()) + 1;
  }
  return at == p.pool.size();
}

// Prints rows of up to 16 values, each led by the index of its first. Trailing zeros are trimmed
// and rows of zeros skipped, but zeros inside a row stay, since position alone tells which column
// a value belongs to.
void dump_bytes_from(std::string& out, const char* key, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t first = 0; first < count; first += kPerLine) {
    std::size_t n = std::min(kPerLine, count - first);
    while (n > 0 && bytes[first + n - 1] == 0) --n;
    if (n == 0) continue;
    out += std::string(key) + " = " + std::to_string(first);
    for (std::size_t i = 0; i < n; ++i) out += " " + std::to_string(bytes[first + i]);
    out += "\n";
  }
}

std::string hex_byte(std::uint8_t v) {
  static const char* digits = "0123456789ABCDEF";
  return std::string("0x") + digits[v >> 4] + digits[v & 15];
}

void dump_structure(std::string& out, const PageFile& p) {
  // A copy, because header_bytes takes a header it may change and p is const.
  PageHeader h = p.header;
  const std::span<const std::uint8_t> hb = header_bytes(h);
  // Fields whose bytes are all zero are left out to keep the dump short.
  for (const RecordField& f : header_fields())
    if (std::any_of(hb.begin() + static_cast<std::ptrdiff_t>(f.offset), hb.begin() + static_cast<std::ptrdiff_t>(f.offset + f.width),
                    [](std::uint8_t b) { return b != 0; }))
      out += f.name + " = " + field_value(f, hb) + "\n";
  // Walks runs of nonzero bytes, so each text is found by position alone: "AB", a zero and "CD"
  // give labels at 0 and 3. A run that reaches the end of the pool needs no terminator.
  for (std::size_t i = 0; i < kPageLabelPoolSize;) {
    if (h.labels[i] == 0) {
      ++i;
      continue;
    }
    const std::size_t len = strnlen(h.labels + i, kPageLabelPoolSize - i);
    out += "label = " + std::to_string(i) + " " + quote(std::string_view(h.labels + i, len)) + "\n";
    i += len;
  }
  dump_bytes_from(out, "columns", h.columns, kPageColumns);
  std::vector<int> overflow;
  for (int c = 0; c < kPageColumns; ++c)
    if (column_overflow(h, c)) overflow.push_back(c);
  for (std::size_t i = 0; i < overflow.size(); i += kPerLine) {
    out += "overflow =";
    for (std::size_t j = i; j < std::min(overflow.size(), i + kPerLine); ++j) out += " " + std::to_string(overflow[j]);
    out += "\n";
  }
  // Text lines are used only if appending the strings again rebuilds the same offsets and pool.
  // That check also guarantees the terminator which the string_view below runs to. Otherwise
  // offsets and pool bytes are printed separately.
  if (strings_in_order(p)) {
    for (const PageTextItem& t : p.texts)
      out += "text = " + std::to_string(t.x) + " " + std::to_string(t.y) + " " + hex_byte(t.style) + " " +
             quote(std::string_view(p.pool.data() + t.string_offset)) + "\n";
  } else {
    for (const PageTextItem& t : p.texts)
      out += "text_item = " + std::to_string(t.x) + " " + std::to_string(t.y) + " " + hex_byte(t.style) + " " +
             std::to_string(t.string_offset) + "\n";
    dump_rows(out, "pool", {reinterpret_cast<const std::uint8_t*>(p.pool.data()), p.pool.size()}, kPatchRow);
  }
  for (const PageGraphicItem& g : p.graphics) {
    out += "graphic = " + std::to_string(g.x) + " " + std::to_string(g.y) + " " +
           quote_field(field_text(g.name, sizeof g.name)) + " " + std::to_string(g.mirror);
    for (std::int16_t v : {g.mirror_gap, g.w, g.h, g.source_x, g.source_y, g.source_w, g.source_h}) out += " " + std::to_string(v);
    if (g.reserved) out += " " + std::to_string(g.reserved);
    out += "\n";
  }
  for (const PageVector& v : p.vectors) {
    out += "line =";
    for (std::int16_t n : {v.x1, v.y1, v.x2, v.y2, v.clip_left, v.clip_top, v.clip_right, v.clip_bottom}) out += " " + std::to_string(n);
    out += " " + hex_byte(v.style) + " " + hex_byte(v.markers) + "\n";
  }
  if (p.spectral.empty()) return;
  // Printed even if the raster is all zero, because no other line would then tell the reader to
  // create it.
  out += "spectral = yes\n";
  dump_bytes_from(out, "envelope_a", p.spectral.data() + kSpectralEnvelopeA, kPageColumns);
  dump_bytes_from(out, "envelope_b", p.spectral.data() + kSpectralEnvelopeB, kPageColumns);
  for (int c = 0; c < kPageColumns; ++c) {
    const std::uint8_t* col = p.spectral.data() + kSpectralLevels + kSpectralColumnBytes * static_cast<std::size_t>(c);
    // Trailing zero bytes are dropped, and a column of zeros gets no line.
    std::size_t n = kSpectralColumnBytes;
    while (n > 0 && col[n - 1] == 0) --n;
    if (n) out += "spectral_column = " + std::to_string(c) + " " + hex_digits({col, n}) + "\n";
  }
}

}  // namespace

bool page_from_text(std::string_view text, std::vector<std::uint8_t>& out, std::string& error) {
  std::vector<Line> lines;
  if (!parse_lines(text, lines, error)) return false;
  Description d;
  Reader reader(d);
  for (const Line& l : lines) {
    std::string e;
    if (!reader.line(l, e)) {
      error = "line " + std::to_string(l.number) + ": " + e;
      return false;
    }
  }
  // Layout waits until the last line is read, since items, pool and spectral lines may come in any
  // order.
  std::vector<std::uint8_t> image;
  if (int r = page_image(d.page, image); r != kPageWritten) {
    error = write_refusal(r);
    return false;
  }
  // Cuts the image or extends it with zeros. It must precede the patches, which cannot make the
  // file longer but may lie in the extended part.
  if (d.file_size >= 0) image.resize(static_cast<std::size_t>(d.file_size), 0);
  for (const auto& [at, bytes] : d.patches) {
    if (at + bytes.size() > image.size()) {
      error = "a patch at " + std::to_string(at) + " runs past the end of the file";
      return false;
    }
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // Assigned only on success, so a failure leaves the caller's bytes as they were.
  out = std::move(image);
  return true;
}

std::string page_to_text(std::span<const std::uint8_t> bytes) {
  // The page is adjusted before it is printed, so the text describes something the writer accepts,
  // and the comparison with the untouched input brings back what was changed.
  PageFile p = raw_page(bytes);
  make_writable(p);
  std::string out = "# page\n";
  dump_structure(out, p);
  // What the writer's layout does not give back: the size, then the bytes.
  std::vector<std::uint8_t> laid_out;
  std::string error;
  // Without a layout there is nothing to compare with, so the dump ends here with the reason and
  // no patches.
  if (!page_from_text(out, laid_out, error)) return out + "# cannot be laid out: " + error + "\n";
  if (laid_out.size() != bytes.size()) out += "file_size = " + std::to_string(bytes.size()) + "\n";
  // Pads or cuts just as the reader does for the file_size line, so the comparison sees the bytes
  // the patches will be applied to.
  laid_out.resize(bytes.size(), 0);
  for (std::size_t i = 0; i < bytes.size();) {
    if (laid_out[i] == bytes[i]) {
      ++i;
      continue;
    }
    // A patch covers adjacent differing bytes, at most 32, and stops at the first equal one. With
    // differences at 5, 6 and 8, one patch starts at 5 with two bytes and another at 8 with one.
    std::size_t j = i + 1;
    while (j < bytes.size() && j - i < kPatchRow && laid_out[j] != bytes[j]) ++j;
    out += "patch = " + std::to_string(i) + " " + hex_digits(bytes.subspan(i, j - i)) + "\n";
    i = j;
  }
  return out;
}

}  // namespace q7gen
