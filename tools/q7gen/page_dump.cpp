/*
 * Prints a page file as text. page_to_text copies the header out of the bytes and prints it part
 * by part: texts, panels, columns, overflow bytes, pressures and offsets. dump_body then follows
 * those offsets into the rest of the file for the text items, the graphic items and the block
 * chain. Offsets and counts come from the file, so items are checked against its size before they
 * are read, and those that do not fit become a "#" line.
 */
#include "tools/q7gen/page_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <tuple>

#include "pages/file/page_file.h"
#include "tools/q7gen/record_text.h"
#include "tools/q7gen/text_format.h"

namespace q7gen {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kPerRow = 16;

// Masked to one byte, so that a negative value converted to unsigned still prints two digits.
std::string hex8(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v & 0xFF);
  return b;
}

template <class T>
T at(Bytes bytes, std::size_t offset) {
  T v;
  // Copied because an offset in the file need not be aligned for T. The caller has to check that
  // the whole T lies inside bytes.
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

// The text of a field up to its NUL, or the whole field when it has none.
std::string field(const char* text, std::size_t size) { return quote({text, strnlen(text, size)}); }

// A NUL-terminated string at `offset` within `area`, "<outside>" when it starts beyond it.
std::string string_in(Bytes area, std::int64_t offset) {
  if (offset < 0 || offset >= static_cast<std::int64_t>(area.size())) return "<outside the pool>";
  const char* text = reinterpret_cast<const char*>(area.data() + offset);
  // The length is bounded by the end of the area, so a string without a NUL stops there.
  return quote({text, strnlen(text, area.size() - static_cast<std::size_t>(offset))});
}

// Rows of up to 16 values, "<key> = <first index> v v ...", for rows not all zero.
template <class Value>
void rows(std::string& out, const std::string& key, std::size_t count, Value value) {
  // Twenty values make a row at 0 with sixteen of them and a row at 16 with four.
  for (std::size_t first = 0; first < count; first += kPerRow) {
    const std::size_t n = std::min(kPerRow, count - first);
    bool any = false;
    // The printed form is compared, not the number: a column of 0 with its overflow mark is "0+"
    // and keeps its row.
    for (std::size_t i = 0; i < n; ++i) any = any || value(first + i) != "0";
    if (!any) continue;
    out += key + " = " + std::to_string(first);
    for (std::size_t i = 0; i < n; ++i) out += " " + value(first + i);
    out += "\n";
  }
}

void dump_texts(std::string& out, const PageHeader& h) {
  out += "right_line1 = " + field(h.right_line1, sizeof h.right_line1) + "\n";
  out += "name = " + field(h.name, sizeof h.name) + "\n";
  out += "id = " + field(h.id, sizeof h.id) + "\n";
  out += "exam_date = " + field(h.exam_date, sizeof h.exam_date) + "\n";
  out += "left_line4 = " + field(h.left_line4, sizeof h.left_line4) + "\n";
  out += "right_line2 = " + field(h.right_line2, sizeof h.right_line2) + "\n";
  out += "right_line3 = " + field(h.right_line3, sizeof h.right_line3) + "\n";
  out += "right_line4 = " + field(h.right_line4, sizeof h.right_line4) + "\n";
  // Bytes after a field's terminator are dumped too, so that nothing is hidden.
  const auto* base = reinterpret_cast<const std::uint8_t*>(&h);
  // Name, offset and size repeat the header's layout from byte 2 to byte 244, each field starting
  // where the last one ends (2 + 30 = 32). The numbers must change with the header.
  for (auto [name, offset, size] : {std::tuple<const char*, std::size_t, std::size_t> {"right_line1", 2, 30},
                                    {"name", 32, 30}, {"id", 62, 30}, {"exam_date", 92, 22}, {"left_line4", 114, 41},
                                    {"right_line2", 155, 30}, {"right_line3", 185, 30}, {"right_line4", 215, 30}}) {
    const char* text = reinterpret_cast<const char*>(base + offset);
    const std::size_t len = strnlen(text, size);
    // The rest starts at the terminator itself: for a name of 3 characters the .after digits start
    // at header byte 35.
    const std::string_view rest = field_text(text + len, size - len);
    if (!rest.empty()) out += std::string(name) + ".after = " + hex_digits({base + offset + len, rest.size()}) + "\n";
  }
}

void dump_panels(std::string& out, const PageHeader& h) {
  const Bytes pool(reinterpret_cast<const std::uint8_t*>(h.labels), sizeof h.labels);
  for (int k = 0; k < kPagePanels; ++k) {
    const PagePanel p = h.panels[k];
    const PagePanel zero {};
    // A panel of all zero bytes is left out. The letter comes from the index, so panel.C may
    // directly follow panel.A.
    if (std::memcmp(&p, &zero, sizeof p) == 0) continue;
    const std::string key = std::string("panel.") + static_cast<char>('A' + k);
    char line[200];
    std::snprintf(line, sizeof line, "%s = x %d y %d first_column %d columns %d baseline %d flags %s mark1 %d mark2 %d\n",
                  key.c_str(), p.x, p.y, p.first_column, p.columns, p.baseline, hex8(p.flags).c_str(), p.mark1, p.mark2);
    out += line;
    out += key + ".label1 = " + std::to_string(p.label1) + " " + string_in(pool, p.label1) + "\n";
    out += key + ".label2 = " + std::to_string(p.label2) + " " + string_in(pool, p.label2) + "\n";
  }
  // The label pool string by string, as far as it holds anything.
  std::size_t end = sizeof h.labels;
  while (end > 0 && h.labels[end - 1] == '\0') --end;
  // Each step is the string's length plus its NUL. For AB NUL C NUL the strings are at 0 and 3;
  // two NULs in a row give an empty string.
  for (std::size_t off = 0; off < end;) {
    const std::size_t len = strnlen(h.labels + off, sizeof h.labels - off);
    out += "labels = " + std::to_string(off) + " " + quote({h.labels + off, len}) + "\n";
    off += len + 1;
  }
}

// The column area: one sample byte per column, a '+' after those whose overflow bit is set.
void dump_columns(std::string& out, const PageHeader& h) {
  rows(out, "columns", kPageColumns, [&h](std::size_t c) {
    std::string v = std::to_string(h.columns[c]);
    if (column_overflow(h, static_cast<int>(c))) v += "+";
    return v;
  });
}

void dump_pressures(std::string& out, const PageHeader& h) {
  for (int k = 0; k < kPagePressures; ++k) {
    const PagePressureEntry e = h.pressures[k];
    const PagePressureEntry zero {};
    if (std::memcmp(&e, &zero, sizeof e) == 0) continue;
    char line[120];
    std::snprintf(line, sizeof line, "pressure.%c = x %d y %d flags %s value %s\n", 'A' + k, e.x, e.y,
                  hex8(e.flags).c_str(), field(e.value, sizeof e.value).c_str());
    out += line;
  }
}

void dump_body(std::string& out, Bytes bytes, const PageHeader& h) {
  const std::int64_t size = static_cast<std::int64_t>(bytes.size());
  // Text items and their pool.
  const std::int64_t n = std::max<std::int64_t>(h.text_count, 0);
  const std::int64_t text_at = h.text_offset;
  // The strings follow the last 7-byte item: three items at 6000 put them at 6021. Each item's
  // string_offset counts from there.
  const std::int64_t pool_at = text_at + 7 * n;
  const std::int64_t pool_end = std::clamp<std::int64_t>(h.graphic_offset, pool_at, size);
  Bytes pool;
  if (pool_at >= 0 && pool_at <= size) pool = bytes.subspan(static_cast<std::size_t>(pool_at), static_cast<std::size_t>(pool_end - pool_at));
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t off = text_at + 7 * i;
    // Items may not begin inside the header. The first one outside the file ends the loop, as the
    // later ones lie further on.
    if (text_at < static_cast<std::int64_t>(kPageHeaderSize) || off + 7 > size) {
      out += "# text item " + std::to_string(i) + " lies outside the file\n";
      break;
    }
    const auto t = at<PageTextItem>(bytes, static_cast<std::size_t>(off));
    char line[160];
    // The style byte is split into bits: 0x2D is font 1 (bits 0-1), colour 3 (bits 2-4) and bold
    // (0x20).
    std::snprintf(line, sizeof line, "text %lld = x %d y %d style %s font %d colour %d%s%s offset %d ",
                  static_cast<long long>(i), t.x, t.y, hex8(t.style).c_str(), t.style & 3, (t.style >> 2) & 7,
                  t.style & 0x20 ? " bold" : "", t.style & 0x40 ? " underline" : "", t.string_offset);
    // The string is added outside the line buffer, so the buffer's size does not limit its length.
    out += line + string_in(pool, t.string_offset) + "\n";
  }
  out += "pool_size = " + std::to_string(pool.size()) + "\n";
  // Graphic items.
  for (std::int64_t i = 0; i < std::max<std::int64_t>(h.graphic_count, 0); ++i) {
    // Widened to 64 bits before adding, so a large offset from the file cannot overflow.
    const std::int64_t off = std::int64_t{h.graphic_offset} + 36 * i;
    if (h.graphic_offset < static_cast<std::int32_t>(kPageHeaderSize) || off + 36 > size) {
      out += "# graphic item " + std::to_string(i) + " lies outside the file\n";
      break;
    }
    const auto g = at<PageGraphicItem>(bytes, static_cast<std::size_t>(off));
    char line[240];
    std::snprintf(line, sizeof line,
                  "graphic %lld = x %d y %d reserved %d name %s mirror %d gap %d w %d h %d source %d %d %d %d\n",
                  static_cast<long long>(i), g.x, g.y, g.reserved, field(g.name, sizeof g.name).c_str(), g.mirror,
                  g.mirror_gap, g.w, g.h, g.source_x, g.source_y, g.source_w, g.source_h);
    out += line;
  }
  // The block chain, as far as it leads forward inside the file.
  std::int64_t block = h.block_offset;
  // Stays at the file size unless an end block is met, so bytes are reported as trailing only
  // behind such a block: one at 8000 in a file of 9000 bytes leaves 992.
  std::int64_t end_of_page = size;
  // A block offset of 0 means no chain. It can be met only at the start, since the test at the
  // bottom stops at a next offset that is not larger.
  while (block != 0) {
    if (block < static_cast<std::int64_t>(kPageHeaderSize) || block + 8 > size) {
      out += "# the block at " + std::to_string(block) + " lies outside the file\n";
      break;
    }
    const auto b = at<PageBlockHeader>(bytes, static_cast<std::size_t>(block));
    out += "block " + std::to_string(block) + " = kind " + std::to_string(b.kind) + " zero " + std::to_string(b.zero) +
           " count " + std::to_string(b.count) + " next " + std::to_string(b.next) + "\n";
    if (b.kind == kBlockEnd) {
      end_of_page = block + 8;
      break;
    }
    if (b.kind == kBlockLines) {
      // The lines are placed back from the next block, not forward from this one: next 7044 and
      // count 2 give 7008, right behind the 8-byte header of a block at 7000.
      const std::int64_t start = std::int64_t{b.next} - 18 * std::int64_t{b.count};
      // A negative count, or lines that reach into the block header or past the end of the file,
      // are not read, but the chain is still followed.
      if (b.count < 0 || start < block + 8 || b.next > size) {
        out += "# the lines of this block lie outside it\n";
      } else {
        for (int i = 0; i < b.count; ++i) {
          const auto v = at<PageVector>(bytes, static_cast<std::size_t>(start + 18 * i));
          char line[200];
          // Two values share a byte: style 0x23 is thickness 2 and colour 3, and markers is split
          // the same way.
          std::snprintf(line, sizeof line,
                        "line %d = %d %d %d %d clip %d %d %d %d thickness %d colour %d markers %d %d\n", i, v.x1,
                        v.y1, v.x2, v.y2, v.clip_left, v.clip_top, v.clip_right, v.clip_bottom, v.style >> 4,
                        v.style & 0x0F, v.markers >> 4, v.markers & 0x0F);
          out += line;
        }
      }
    } else if (b.kind == kBlockSpectral) {
      // The raster has a fixed size and must fit whole before it is cut out. If it does not, the
      // break leaves the block loop and later blocks are not listed.
      if (block + 8 + static_cast<std::int64_t>(kSpectralRasterSize) > size) {
        out += "# the spectral raster is cut short\n";
        break;
      }
      const Bytes raster = bytes.subspan(static_cast<std::size_t>(block + 8), kSpectralRasterSize);
      rows(out, "spectral.envelope_a", kPageColumns,
           [&](std::size_t c) { return std::to_string(raster[kSpectralEnvelopeA + c]); });
      rows(out, "spectral.envelope_b", kPageColumns,
           [&](std::size_t c) { return std::to_string(raster[kSpectralEnvelopeB + c]); });
      for (std::size_t c = 0; c < static_cast<std::size_t>(kPageColumns); ++c) {
        const Bytes levels = raster.subspan(kSpectralLevels + kSpectralColumnBytes * c, kSpectralColumnBytes);
        // Columns without a set byte are left out; the others print all their bytes, zeros
        // included.
        if (std::any_of(levels.begin(), levels.end(), [](std::uint8_t v) { return v != 0; }))
          out += "spectral.levels = " + std::to_string(c) + " " + hex_digits(levels) + "\n";
      }
    }
    // Each step has to go forward, so a chain that points back to itself cannot keep the loop
    // running.
    if (b.next <= block) {
      out += "# the chain does not move forward\n";
      break;
    }
    block = b.next;
  }
  if (end_of_page < size) out += "trailing = " + std::to_string(size - end_of_page) + " bytes\n";
}

}  // namespace

std::string page_to_text(std::span<const std::uint8_t> bytes) {
  std::string out = "# page file, " + std::to_string(bytes.size()) + " bytes\n";
  PageHeader h;
  if (page_header_from_bytes(bytes, h) < kPageHeaderSize) out += "# shorter than a page header: the rest reads as 0\n";
  out += "mark = " + hex8(h.mark[0]) + " " + hex8(h.mark[1]) + (page_is_built(h) ? "" : "   # not built") + "\n";
  dump_texts(out, h);
  dump_panels(out, h);
  dump_columns(out, h);
  rows(out, "overflow", kPageOverflowSize, [&h](std::size_t i) { return std::to_string(h.overflow[i]); });
  dump_pressures(out, h);
  char line[200];
  std::snprintf(line, sizeof line,
                "text_offset = %d\ntext_count = %d\ngraphic_offset = %d\ngraphic_count = %d\nblock_offset = %d\n"
                "page_length = %d\n",
                h.text_offset, h.text_count, h.graphic_offset, h.graphic_count, h.block_offset, h.page_length);
  out += line;
  // A file with nothing behind the header has no items to follow, even if its counts say so.
  if (bytes.size() > kPageHeaderSize) dump_body(out, bytes, h);
  return out;
}

}  // namespace q7gen
