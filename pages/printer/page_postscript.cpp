/*
 * Builds the document in one byte vector: comments and sheet size, then the placed image, then
 * showpage. Raster rows pass through run_length_encode into one packed buffer, and ascii85_encode
 * turns it into text only when it is complete, since its four-byte groups run across row ends. The
 * filters named in the image dictionary undo these two steps in reverse order, so encoders and
 * dictionary must change together.
 */
#include "pages/printer/page_postscript.h"

#include <cstdio>
#include <string>

#include "pages/print_queue.h"
#include "pages/raster/page_raster.h"

namespace {

void append(std::vector<std::uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Two numbers and a PostScript operator.
std::string pair(double a, double b, const char* op) {
  char text[96];
  std::snprintf(text, sizeof text, "%.4f %.4f %s\n", a, b, op);
  return text;
}

}  // namespace

// A run of 2 to 128 equal bytes becomes 257 - run and the byte; a literal stretch of n bytes
// becomes n - 1 and the bytes. So 7 7 7 5 9 gives 254 7 1 5 9. Empty input appends nothing, and
// the end code is left to the caller, which encodes row by row.
void run_length_encode(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  std::size_t i = 0;
  while (i < size) {
    std::size_t run = 1;
    while (i + run < size && run < 128 && data[i + run] == data[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(data[i]);
      i += run;
      continue;
    }
    // A literal stretch, up to the next pair of equal bytes.
    std::size_t n = 1;
    while (i + n < size && n < 128 && !(i + n + 1 < size && data[i + n] == data[i + n + 1])) ++n;
    // n is at most 128, so this is at most 127 and cannot be taken for the end code 128.
    out.push_back(static_cast<std::uint8_t>(n - 1));
    out.insert(out.end(), data + i, data + i + n);
    i += n;
  }
}

void ascii85_encode(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& out) {
  int column = 0;
  auto put = [&](char c) {
    out.push_back(static_cast<std::uint8_t>(c));
    if (++column == 75) {
      out.push_back('\n');
      column = 0;
    }
  };
  std::size_t i = 0;
  for (; i + 4 <= data.size(); i += 4) {
    const std::uint32_t v = (std::uint32_t {data[i]} << 24) | (std::uint32_t {data[i + 1]} << 16) |
                            (std::uint32_t {data[i + 2]} << 8) | data[i + 3];
    // Four zero bytes shrink to one 'z' instead of "!!!!!".
    if (v == 0) {
      put('z');
      continue;
    }
    char group[5];
    std::uint32_t rest = v;
    for (int k = 4; k >= 0; --k) {
      group[k] = static_cast<char>('!' + rest % 85);
      rest /= 85;
    }
    for (char c : group) put(c);
  }
  // The last 1 to 3 bytes are padded with zeros and give one digit more than there are bytes: a
  // lone 0x41 gives "5l". The 'z' form is not used here, because it would decode to four bytes.
  if (const std::size_t left = data.size() - i) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | (k < left ? data[i + k] : 0);
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    for (std::size_t k = 0; k <= left; ++k) put(group[k]);
  }
  out.push_back('~');
  out.push_back('>');
  out.push_back('\n');
}

std::vector<std::uint8_t> page_postscript(const std::uint8_t* raster, const PageRect& rect,
                                          const host::PrinterGeometry& g, const char* title) {
  std::vector<std::uint8_t> out;
  const int sheet_w = g.sheet_width_pt, sheet_h = g.sheet_height_pt;
  append(out, "%!PS-Adobe-3.0\n");
  append(out, "%%BoundingBox: 0 0 " + std::to_string(sheet_w) + " " + std::to_string(sheet_h) + "\n");
  append(out, std::string("%%Title: ") + title + "\n%%Pages: 1\n%%EndComments\n");
  append(out, "%%BeginSetup\n<< /PageSize [" + std::to_string(sheet_w) + " " + std::to_string(sheet_h) +
                  "] >> setpagedevice\n%%EndSetup\n%%Page: 1 1\n");
  if (raster) {
    // Printer pixels from the sheet's top left corner, as points from its bottom left.
    const double x = (rect.left + g.offset_x) * 72.0 / g.dpi_x;
    const double top = (rect.top + g.offset_y) * 72.0 / g.dpi_y;
    const double w = rect.width * 72.0 / g.dpi_x, h = rect.height * 72.0 / g.dpi_y;
    append(out, "gsave\n");
    // PostScript's y grows upward: on a 792 point sheet, top 18 and height 756 put the lower edge
    // at 18.
    append(out, pair(x, sheet_h - top - h, "translate"));
    append(out, pair(w, h, "scale"));
    std::string palette = "[/Indexed /DeviceRGB " + std::to_string(kPaletteSize - 1) + " <";
    for (const PaletteEntry& e : page_palette) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X%02X%02X", e.red, e.green, e.blue);
      palette += hex;
    }
    append(out, palette + ">] setcolorspace\n");
    // The width, height and matrix repeat the raster's dimensions as text and must follow them.
    // The negative height in the matrix puts the first row sent at the top.
    append(out, "<< /ImageType 1 /Width 2400 /Height 3150 /BitsPerComponent 8 /Decode [0 255]\n"
                "   /ImageMatrix [2400 0 0 -3150 0 3150] /Interpolate false\n"
                "   /DataSource currentfile /ASCII85Decode filter /RunLengthDecode filter >> image\n");
    std::vector<std::uint8_t> packed;
    packed.reserve(256 * 1024);
    // The raster is stored bottom-up; the image runs from the page's top row.
    for (int row = 0; row < kRasterHeight; ++row)
      run_length_encode(raster + static_cast<std::size_t>(kRasterHeight - 1 - row) * kRasterWidth, kRasterWidth,
                        packed);
    // The RunLengthDecode end code, written once after all rows.
    packed.push_back(128);
    ascii85_encode(packed, out);
    append(out, "grestore\n");
  }
  append(out, "showpage\n%%EOF\n");
  return out;
}
