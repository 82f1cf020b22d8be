/*
 * Writes a page as PostScript in two parts that are joined at the end. begin_postscript_output
 * opens both files and writes the image's opening, emit_postscript_row adds a line of hex for a
 * raster row, and write_ps_text meanwhile collects text in a separate file, because nothing may
 * come between the rows of image data. end_postscript_output then appends that file and ends the
 * page. A write error sets r.ps.failed, after which further output is dropped, so callers need not
 * check each write and the outcome is decided once at the end.
 */
#include "pages/render/postscript.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pages/raster/page_raster.h"
#include "pages/raster/render_hooks.h"
#include "pages/render/printer_fonts.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

constexpr const char* kPageStart = "%%!\ngsave\n18 16 translate\n576 756 scale\n";
// The read string matches one row of data: 2400 pixels x 3 bits / 8 = 900 bytes. The negative
// height in the matrix puts the first row sent at the top.
constexpr const char* kColourImage =
    "2400 3150 1 [2400 0 0 -3150 0 3150] { currentfile 900 string readhexstring pop } false 3 colorimage\n";
constexpr const char* kMonoImage =
    "2400 3150 1 [2400 0 0 -3150 0 3150] { currentfile 300 string readhexstring pop } image\n";
// Keeps the font's vertical scale on the stack while it works out the line's offset and thickness,
// strokes from startpoint's x to endpoint's x, and drops the scale with the last pop. It needs
// startpoint defined before the text is shown.
constexpr const char* kUnderlineEnd =
    "/endpoint [currentpoint] def\nnewpath\ncurrentfont/FontMatrix get 3 get\n"
    "currentfont/FontInfo get /UnderlinePosition get 1 index mul 2 add\n"
    "startpoint aload pop 3 -1 roll add moveto\n"
    "currentfont/FontInfo get /UnderlineThickness get 1 index mul\nsetlinewidth\n"
    "endpoint aload pop pop startpoint aload pop pop sub\n0 rlineto\nstroke\npop\n";
constexpr char kHex[] = "0123456789ABCDEF";

bool palette_white(int component) { return component >= 128; }

// Per palette index (the row buffer's low six bits), the bits each form puts out.
struct PixelBits {
  std::array<std::uint8_t, 64> colour {};
  std::array<std::uint8_t, 64> mono {};
};
const PixelBits& pixel_bits() {
  // Built once on first use and kept, so the palette must be in place before the first row;
  // entries from kPaletteSize up stay 0, which is black.
  static const PixelBits bits = [] {
    PixelBits b;
    for (int i = 0; i < kPaletteSize; ++i) {
      b.colour[static_cast<std::size_t>(i)] = ps_colour_bits(static_cast<std::uint8_t>(i));
      b.mono[static_cast<std::size_t>(i)] = ps_mono_white(static_cast<std::uint8_t>(i)) ? 1 : 0;
    }
    return b;
  }();
  return bits;
}

void text_layer(PageRender& r, std::string_view s) {
  if (!r.ps.text || r.ps.failed) return;
  for (char c : s)
    if (std::fputc(static_cast<unsigned char>(c), r.ps.text) == EOF) {
      r.ps.failed = true;
      return;
    }
}

void flush_buffer(PageRender& r) {
  if (r.ps.used > 0 && !r.ps.failed && std::fwrite(r.ps.buffer.data(), 1, r.ps.used, r.ps.out) != r.ps.used)
    r.ps.failed = true;
  // Emptied even after a failure, so the buffer has room again and writers can go on without
  // checking.
  r.ps.used = 0;
}

void close_files(PageRender& r) {
  for (std::FILE** f : {&r.ps.text, &r.ps.out})
    if (*f) {
      if (std::fclose(*f) != 0) r.ps.failed = true;
      *f = nullptr;
    }
}

// A byte of a PostScript string: the delimiters and the escape character escaped,
// anything outside printable ASCII in octal, so that no text can end the string.
void string_byte(PageRender& r, std::uint8_t b) {
  char out[5];
  if (b == '(' || b == ')' || b == '\\') {
    out[0] = '\\';
    out[1] = static_cast<char>(b);
    text_layer(r, {out, 2});
  } else if (b < 32 || b > 126) {
    // Always three digits, so that a digit following in the text is not taken into the escape: 200
    // becomes \310.
    std::snprintf(out, sizeof out, "\\%03o", b);
    text_layer(r, {out, 4});
  } else {
    out[0] = static_cast<char>(b);
    text_layer(r, {out, 1});
  }
}

}  // namespace

std::uint8_t ps_colour_bits(std::uint8_t index) {
  if (index >= kPaletteSize) return 0;
  const PaletteEntry& e = page_palette[index];
  return static_cast<std::uint8_t>((palette_white(e.red) ? 4 : 0) | (palette_white(e.green) ? 2 : 0) |
                                   (palette_white(e.blue) ? 1 : 0));
}

bool ps_mono_white(std::uint8_t index) {
  if (index >= kPaletteSize) return false;
  return palette_white(page_palette[monochrome_index(index)].red);
}

void write_ps_byte(PageRender& r, char c) {
  r.ps.buffer[r.ps.used++] = c;
  if (r.ps.used == r.ps.buffer.size()) flush_buffer(r);
}

void write_ps_string(PageRender& r, std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = std::min(text.size(), r.ps.buffer.size() - r.ps.used);
    std::memcpy(r.ps.buffer.data() + r.ps.used, text.data(), n);
    r.ps.used += n;
    text.remove_prefix(n);
    if (r.ps.used == r.ps.buffer.size()) flush_buffer(r);
  }
}

void set_ps_colour(PageRender& r, std::uint8_t index) {
  int red = 0, green = 0, blue = 0;
  if (r.colour) {
    const std::uint8_t bits = ps_colour_bits(index);
    red = bits & 4 ? 255 : 0;
    green = bits & 2 ? 255 : 0;
    blue = bits & 1 ? 255 : 0;
  } else if (ps_mono_white(index)) {
    red = green = blue = 255;
  }
  char line[32];
  std::snprintf(line, sizeof line, "%d %d %d setrgbcolor\n", red, green, blue);
  text_layer(r, line);
}

void write_ps_text(PageRender& r, const TextDraw& t, int row) {
  // In hundredths of a point, a pixel being 0.24 point: x 330 gives 24 * 330 + 1800 = 9720,
  // printed as 97.20, and row 50 gives 75000, printed as 750.00.
  const int x = 24 * t.x + 1800, y = 76200 - 24 * row;
  char line[64];
  std::snprintf(line, sizeof line, "%d.%02d %d.%02d moveto\n", x / 100, x % 100, y / 100, y % 100);
  text_layer(r, line);
  text_layer(r, (t.style & kStyleBold) ? "/LINEDRWB.TTF findfont\n" : "/LINEDRAW.TTF findfont\n");
  // The horizontal scales follow the raster's cell widths: 30 * 10 / 12 = 25 and 30 * 7.2 / 12 =
  // 18.
  switch (t.style & kStyleSize) {
    case 0: text_layer(r, "12 scalefont\n"); break;
    case 1: text_layer(r, "[10 0 0 12 0 0] makefont\n"); break;
    default: text_layer(r, "[7.2 0 0 12 0 0] makefont\n"); break;
  }
  text_layer(r, "setfont\n");
  set_ps_colour(r, page_colour_map[static_cast<std::size_t>(style_colour_number(t.style))]);
  const bool underline = t.style & kStyleUnderline;
  if (underline) text_layer(r, "/startpoint [currentpoint] def\n");
  text_layer(r, "(");
  for (const char ch : t.text) {
    const auto b = static_cast<std::uint8_t>(ch);
    // A colour code ends the current string, since the colour can change only between shows; the
    // next string goes on from the current point.
    if (b >= 1 && b <= 7) {
      text_layer(r, ") show\n");
      set_ps_colour(r, page_colour_map[b]);
      text_layer(r, "(");
    } else {
      string_byte(r, b);
    }
  }
  text_layer(r, ") show\n");
  if (underline) text_layer(r, kUnderlineEnd);
}

int begin_postscript_output(PageRender& r) {
  r.ps = {};
  // The caller's path, as a text within the buffer.
  const auto* path = reinterpret_cast<const char*>(page_row_buffer.data());
  const std::size_t length = strnlen(path, page_row_buffer.size());
  // A length equal to the buffer's size means no terminator was found. The path has to be taken
  // here, before rows are painted over it.
  if (length == 0 || length == page_row_buffer.size()) return kRenderNoOutput;
  r.ps.out_path = host::host_path(std::string_view(path, length));
  r.ps.text_path = host::host_path(kTextLayerPath);
  r.ps.text = host::create_private_file(r.ps.text_path);
  if (r.ps.text) r.ps.out = host::create_private_file(r.ps.out_path);
  if (!r.ps.text || !r.ps.out) {
    host::debug_printf("render_page - cannot create %s: %s", (r.ps.text ? r.ps.out_path : r.ps.text_path).c_str(),
                       std::strerror(errno));
    close_files(r);
    return kRenderNoOutput;
  }
  write_ps_string(r, kPageStart);
  write_ps_string(r, r.colour ? kColourImage : kMonoImage);
  r.rows_out = 0;
  return kRenderDone;
}

void emit_postscript_row(PageRender& r) {
  if (r.ps.failed) return;
  const PixelBits& bits = pixel_bits();
  char line[1801];
  std::size_t n = 0;
  for (int x = 0; x < kRasterWidth; x += 4) {
    const std::uint8_t* p = page_row_buffer.data() + x;
    if (r.colour) {
      // Four pixels of three bits make three hex digits: a white pixel followed by three black
      // ones gives 7 << 9 = 0xE00.
      const int v = bits.colour[p[0] & 63] << 9 | bits.colour[p[1] & 63] << 6 | bits.colour[p[2] & 63] << 3 |
                    bits.colour[p[3] & 63];
      line[n++] = kHex[v >> 8];
      line[n++] = kHex[v >> 4 & 15];
      line[n++] = kHex[v & 15];
    } else {
      line[n++] = kHex[bits.mono[p[0] & 63] << 3 | bits.mono[p[1] & 63] << 2 | bits.mono[p[2] & 63] << 1 |
                       bits.mono[p[3] & 63]];
    }
  }
  line[n++] = '\n';
  write_ps_string(r, {line, n});
}

int end_postscript_output(PageRender& r) {
  // grestore drops the image's translation and scaling, so that the text layer's coordinates count
  // in plain points.
  write_ps_string(r, "%%EOF\ngrestore\n");
  // The text layer follows the image.
  if (r.ps.text && !r.ps.failed) {
    // A stream must be flushed or repositioned between writing and reading; the seek also takes
    // reading back to the first text.
    if (std::fflush(r.ps.text) != 0 || std::fseek(r.ps.text, 0, SEEK_SET) != 0) r.ps.failed = true;
    char chunk[256];
    while (!r.ps.failed) {
      const std::size_t n = std::fread(chunk, 1, sizeof chunk, r.ps.text);
      if (n == 0) {
        if (std::ferror(r.ps.text)) r.ps.failed = true;
        break;
      }
      write_ps_string(r, {chunk, n});
    }
  }
  write_ps_string(r, "showpage\n");
  flush_buffer(r);
  if (r.ps.out && !r.ps.failed && std::fflush(r.ps.out) != 0) r.ps.failed = true;
  // Closed before the result is decided, because fclose writes out what is still held and can
  // itself fail.
  close_files(r);
  if (!r.ps.failed) return kRenderDone;
  host::debug_printf("render_page - writing %s failed; it is removed", r.ps.out_path.c_str());
  host::remove_file(r.ps.out_path);
  return kRenderNoOutput;
}
