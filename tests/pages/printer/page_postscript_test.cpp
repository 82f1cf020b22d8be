// The encodings of the printer's page image, decoded back as a PostScript
// interpreter reads them, and where the page is placed on the sheet.
#include "pages/printer/page_postscript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pages/raster/page_raster.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// RunLengthDecode: 0..127 copy n + 1 bytes, 129..255 repeat the next byte 257 - n times, 128 ends.
Bytes run_length_decode(const Bytes& in, bool& ended) {
  Bytes out;
  // Stays false when the input runs out before a 128, so the caller can tell a complete stream
  // from one that was cut off.
  ended = false;
  for (std::size_t i = 0; i < in.size();) {
    const int n = in[i++];
    if (n == 128) {
      ended = true;
      break;
    }
    if (n < 128) {
      // A length byte of 2 copies the next three bytes, and i then moves on by the same three.
      out.insert(out.end(), in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + n + 1));
      i += static_cast<std::size_t>(n) + 1;
    } else {
      // 129 gives the longest run, 128 copies, and 255 the shortest, 2. at() throws if the byte to
      // repeat is missing.
      out.insert(out.end(), static_cast<std::size_t>(257 - n), in.at(i++));
    }
  }
  return out;
}

// Gathers five base-85 digits into a 32-bit group and writes it as four bytes, highest first,
// until the ~> marker.
Bytes ascii85_decode(const Bytes& in) {
  Bytes out;
  std::uint32_t group = 0;
  int count = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = static_cast<char>(in[i]);
    // A line break may fall inside a group, so it leaves group and count as they are.
    if (c == '\n') continue;
    if (c == '~') {
      EXPECT_EQ(in.at(i + 1), '>');
      if (count > 0) {
        // A short last group is filled up with the highest digit, 84, and gives one byte fewer
        // than it has digits. Digits 1 and 51 make 136, then 84135124 after three fills, whose top
        // byte is 5.
        for (int k = count; k < 5; ++k) group = group * 85 + 84;
        for (int k = 0; k < count - 1; ++k) out.push_back(static_cast<std::uint8_t>(group >> (24 - 8 * k)));
      }
      return out;
    }
    // z stands for four zero bytes, and only between groups; inside one it falls through to the
    // digit check and fails.
    if (c == 'z' && count == 0) {
      out.insert(out.end(), 4, 0);
      continue;
    }
    EXPECT_TRUE(c >= '!' && c <= 'u') << int(c);
    group = group * 85 + static_cast<std::uint32_t>(c - '!');
    if (++count == 5) {
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(group >> (24 - 8 * k)));
      group = 0;
      count = 0;
    }
  }
  ADD_FAILURE() << "no end marker";
  return out;
}

TEST(PagePostScript, EncodingsDecodeToTheBytesTheyWereGiven) {
  Bytes mixed;
  // Short runs of 7 among changing bytes: it starts 7, 7, 26, 39, 7, 65, 78. The i / 50 term
  // shifts the pattern every 50 bytes.
  for (int i = 0; i < 1000; ++i) mixed.push_back(static_cast<std::uint8_t>((i * 37 + i / 50) % 7 < 3 ? 7 : i * 13));
  // 128 equal bytes are the most that one length byte can repeat, so 129 and 300 have to be split.
  const std::vector<Bytes> cases = {
      {},           {5},          Bytes(2, 9),  Bytes(128, 7), Bytes(129, 7), Bytes(300, 0),
      {1, 2, 3, 4}, {1, 2, 2, 3}, {0, 0, 0, 0, 1}, mixed,
  };
  for (const Bytes& data : cases) {
    SCOPED_TRACE(data.size());
    Bytes packed;
    run_length_encode(data.data(), data.size(), packed);
    // The end marker is added here, before the ASCII85 step, and must come back through both
    // decoders for ended to be true.
    packed.push_back(128);
    Bytes text;
    ascii85_encode(packed, text);
    std::size_t longest = 0, line = 0;
    for (std::uint8_t c : text) {
      line = c == '\n' ? 0 : line + 1;
      longest = std::max(longest, line);
    }
    EXPECT_LE(longest, 75u);
    bool ended = false;
    EXPECT_EQ(run_length_decode(ascii85_decode(text), ended), data);
    EXPECT_TRUE(ended);
  }
  // A white row packs into a few bytes.
  Bytes packed;
  const Bytes white(kRasterWidth, kInkWhite);
  run_length_encode(white.data(), white.size(), packed);
  // A run takes two bytes and covers up to 128 pixels; the 1 allows for a last, shorter run.
  EXPECT_LE(packed.size(), 2u * (kRasterWidth / 128 + 1));
}

TEST(PagePostScript, ThePageIsPlacedFromTheSheetsTopLeftCorner) {
  Bytes raster(kRasterBytes, kInkWhite);
  // The rectangle is in printer dots from the printable corner, the PostScript in points from the
  // sheet's bottom left. In the second case (110 + 40) * 72 / 600 = 18 across, and 792 - (120 + 30
  // + 6300) * 72 / 600 = 18 up. In the third the page is 378 points high, so it starts at 842 -
  // 378 = 464.
  struct Case {
    host::PrinterGeometry g;
    PageRect rect;
    const char* translate;
    const char* scale;
  } cases[] = {
      {{300, 300, 0, 0, 612, 792}, {75, 75, 2400, 3150}, "18.0000 18.0000 translate", "576.0000 756.0000 scale"},
      {{600, 600, 40, 30, 612, 792}, {110, 120, 4800, 6300}, "18.0000 18.0000 translate", "576.0000 756.0000 scale"},
      {{300, 300, 0, 0, 595, 842}, {0, 0, 1200, 1575}, "0.0000 464.0000 translate", "288.0000 378.0000 scale"},
  };
  for (const Case& c : cases) {
    const Bytes ps = page_postscript(raster.data(), c.rect, c.g, "Corvanta Page");
    const std::string text(ps.begin(), ps.end());
    EXPECT_NE(text.find(c.translate), std::string::npos) << c.translate;
    EXPECT_NE(text.find(c.scale), std::string::npos) << c.scale;
    EXPECT_NE(text.find("%%Title: Corvanta Page\n"), std::string::npos);
    EXPECT_NE(text.find("<< /PageSize [" + std::to_string(c.g.sheet_width_pt) + " " +
                        std::to_string(c.g.sheet_height_pt) + "] >> setpagedevice"),
              std::string::npos);
  }
  // A page the rasterizer refused is an empty sheet.
  const Bytes empty = page_postscript(nullptr, {}, {}, "Corvanta Page");
  const std::string text(empty.begin(), empty.end());
  EXPECT_EQ(text.find(" image"), std::string::npos);
  EXPECT_NE(text.find("showpage"), std::string::npos);
}

}  // namespace
