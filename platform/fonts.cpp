/*
 * Turns byte strings in a chosen character set into drawn text with FreeType. A description is
 * resolved to a font file, the file is opened and scaled to the wanted cell height and average
 * width, and the metrics are worked out from the scaled units. Each byte's glyph is rendered once,
 * kept as a coverage map, and then serves both measuring and drawing. One mutex guards the shared
 * library handle, the table of private faces and the FreeType calls, so a private face has to be
 * added before a font that names it is created.
 */
#include "platform/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/settings.h"

namespace host {
namespace {

// Indexed directly by the byte, so it needs all 256 entries; the first 32 are mostly printable
// signs, not control codes.
constexpr std::array<char16_t, 256> kCp437 = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Covers bytes 0x80 to 0x9F only, indexed by byte - 0x80. Bytes without a character of their own
// stand for themselves, such as 0x81.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Not recursive: library() and face_file() expect the caller to hold it, while Font::glyph() and
// ~Impl() take it themselves and must be reached without it.
std::mutex g_lock;
FT_Library g_library = nullptr;
std::map<std::string, std::string> g_private;  // lower-case face -> file

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Starts FreeType on first use. A failed start leaves the handle null, so the next call tries
// again.
FT_Library library() {
  if (!g_library && FT_Init_FreeType(&g_library) != 0) g_library = nullptr;
  return g_library;
}

// The file that stands for a face. The system faces map to metric-compatible free
// fonts; host.ini [fonts] can name other files.
std::string face_file(const FontDesc& d) {
  const std::string face = lower(d.face);
  // A private face wins over the settings and the defaults, whatever weight is asked for.
  if (auto it = g_private.find(face); it != g_private.end()) return it->second;
  // Weight 600 and up counts as bold. "Lucida Console" at 400 gives "mono" and at 700 "mono_bold";
  // an empty face gives "mono_bold" at either weight.
  const bool bold = d.weight >= 600 || face == "arial bold";
  std::string key;
  if (face == "arial" || face == "arial bold")
    key = bold ? "sans_bold" : "sans";
  else
    key = bold || face.empty() ? "mono_bold" : "mono";  // Lucida Console and the face-less small font
  if (auto configured = setting("fonts", key)) return *configured;
  static const std::map<std::string, std::string> defaults = {
      {"sans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"},
      {"sans_bold", "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"},
      {"mono", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
      {"mono_bold", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"}};
  // Cannot throw, as the key is one of the four names in the map. A new key needs an entry there
  // too.
  return defaults.at(key);
}

}  // namespace

// In the symbol set only the four arrow bytes differ; its other bytes fall through to the
// Windows-1252 path. There 0x80 becomes U+20AC by the table, while bytes below 0x80 and from 0xA0
// up equal their code points.
char32_t charset_to_unicode(int charset, std::uint8_t b) {
  if (charset == kOemCharset) return kCp437[b];
  if (charset == kSymbolCharset) {
    switch (b) {
      case 223: return U'\u2190';
      case 224: return U'\u2192';
      case 225: return U'\u2191';
      case 226: return U'\u2193';
      default: break;
    }
  }
  if (b >= 0x80 && b < 0xA0) return kCp1252High[b - 0x80];
  return b;
}

// `loaded` says that a load was tried and `present` that it succeeded, so loaded without present
// is a remembered miss.
struct Font::Glyph {
  bool loaded = false;
  bool present = false;
  int advance = 0;
  int left = 0;  // bitmap offset from the pen position
  int top = 0;   // bitmap rows above the baseline
  int width = 0;
  int rows = 0;
  std::vector<std::uint8_t> coverage;  // rows x width, 0..255
};

// Owns the FreeType face. The destructor takes g_lock, so an Impl must not be destroyed while the
// same thread holds it; create() declares its Impl outside the locked blocks, and an early return
// therefore unlocks first.
struct Font::Impl {
  FT_Face face = nullptr;
  std::array<Glyph, 256> glyphs {};
  ~Impl() {
    if (face) {
      std::lock_guard guard(g_lock);
      FT_Done_Face(face);
    }
  }
};

Font::Font(FontDesc desc, std::unique_ptr<Impl> impl) : desc_(std::move(desc)), impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, because the unique_ptr member has to delete it.
Font::~Font() = default;

std::unique_ptr<Font> Font::create(const FontDesc& desc) {
  if (desc.height <= 0) return nullptr;
  auto impl = std::make_unique<Impl>();
  int win_ascent = 0, win_descent = 0, avg_units = 0, units_per_em = 0;
  {
    std::lock_guard guard(g_lock);
    FT_Library lib = library();
    if (!lib) return nullptr;
    const std::string file = face_file(desc);
    if (FT_New_Face(lib, file.c_str(), 0, &impl->face) != 0) {
      // Keeps ~Impl() from closing a face that was never opened.
      impl->face = nullptr;
      return nullptr;
    }
    FT_Face f = impl->face;
    units_per_em = f->units_per_EM ? f->units_per_EM : 2048;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    // The Windows ascent and descent are preferred because the cell height is defined by them.
    // Their sum is a divisor below, hence the test for more than zero.
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
      win_ascent = os2->usWinAscent;
      win_descent = os2->usWinDescent;
      avg_units = os2->xAvgCharWidth;
    } else {
      win_ascent = f->ascender;
      // FreeType gives the descender as negative below the baseline; the code here needs a
      // positive depth.
      win_descent = -f->descender;
    }
    // Serves both a face without the OS/2 table and one whose table gives no usable average.
    if (avg_units <= 0) avg_units = units_per_em / 2;
  }
  // The cell height is what the program asks for, as the system's font mapper does.
  const double y_em = static_cast<double>(desc.height) * units_per_em / (win_ascent + win_descent);
  // With 1000 units per em, ascent 900, descent 300 and height 24, y_em is 24 * 1000 / 1200 = 20
  // pixels. A width of 8 with an average of 500 units makes x_em 16, so the text is narrowed
  // without changing its height.
  const double x_em = desc.width > 0 ? static_cast<double>(desc.width) * units_per_em / avg_units : y_em;
  {
    std::lock_guard guard(g_lock);
    // Sizes are in 1/64 points, and at 72 dpi a point is a pixel: an em of 20 pixels is passed as
    // 1280.
    if (FT_Set_Char_Size(impl->face, static_cast<FT_F26Dot6>(std::lround(x_em * 64)),
                         static_cast<FT_F26Dot6>(std::lround(y_em * 64)), 72, 72) != 0)
      return nullptr;
  }
  std::unique_ptr<Font> font(new Font(desc, std::move(impl)));
  FontMetrics& m = font->metrics_;
  m.ascent = static_cast<int>(std::lround(win_ascent * y_em / units_per_em));
  // Taken by subtraction, not rounded on its own, so that ascent and descent add up to exactly the
  // height asked for.
  m.descent = desc.height - m.ascent;
  m.height = desc.height;
  m.avg_char_width = static_cast<int>(std::lround(avg_units * x_em / units_per_em));
  m.first_char = 256;
  // Loads every glyph from byte 1 to 255 up front. glyph() locks g_lock for each, so the lock must
  // be free here. 256 marks that none was found yet.
  for (int c = 1; c < 256; ++c) {
    if (font->has_glyph(static_cast<std::uint8_t>(c))) {
      m.first_char = std::min(m.first_char, c);
      m.max_char_width = std::max(m.max_char_width, font->char_width(static_cast<std::uint8_t>(c)));
    }
  }
  if (m.first_char == 256) m.first_char = 32;
  return font;
}

const Font::Glyph& Font::glyph(std::uint8_t c) const {
  Glyph& g = impl_->glyphs[c];
  if (g.loaded) return g;
  // Set before the attempt, so that a missing or failing glyph is not looked up again.
  g.loaded = true;
  std::lock_guard guard(g_lock);
  FT_Face f = impl_->face;
  const FT_UInt index = FT_Get_Char_Index(f, charset_to_unicode(desc_.charset, c));
  if (index == 0) return g;
  const FT_Int32 flags = FT_LOAD_RENDER | (desc_.antialias ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
  if (FT_Load_Glyph(f, index, flags) != 0) return g;
  const FT_GlyphSlot slot = f->glyph;
  g.present = true;
  // Rounds 1/64 pixels to whole ones: 544 (8.5 pixels) gives (544 + 32) >> 6 = 9.
  g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = static_cast<int>(slot->bitmap.width);
  g.rows = static_cast<int>(slot->bitmap.rows);
  // The pixels are copied because the face's glyph slot is overwritten by the next load.
  g.coverage.assign(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.rows), 0);
  for (int y = 0; y < g.rows; ++y) {
    // Rows are pitch bytes apart, which can be more than the width needs.
    const unsigned char* src = slot->bitmap.buffer + y * slot->bitmap.pitch;
    for (int x = 0; x < g.width; ++x) {
      // Monochrome bitmaps hold eight pixels a byte, leftmost in the highest bit: x = 10 is byte
      // 1, shifted by 5. Bits become 0 or 255 so that draw() treats both kinds alike.
      const int v = slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[x / 8] >> (7 - x % 8)) & 1) * 255 : src[x];
      g.coverage[static_cast<std::size_t>(y * g.width + x)] = static_cast<std::uint8_t>(v);
    }
  }
  return g;
}

bool Font::has_glyph(std::uint8_t c) const {
  if (c == 0) return false;
  return glyph(c).present;
}

int Font::char_width(std::uint8_t c) const {
  const Glyph& g = glyph(c);
  return g.present ? g.advance : metrics_.avg_char_width;
}

// Adds the same advances draw() steps by, without kerning, so the sum equals how far draw() moves
// x.
int Font::text_width(std::string_view bytes) const {
  int w = 0;
  for (char ch : bytes) w += char_width(static_cast<std::uint8_t>(ch));
  return w;
}

int Font::draw(Surface& s, int x, int y, std::string_view bytes, Colour colour) const {
  const int baseline = y + metrics_.ascent;
  for (char ch : bytes) {
    const Glyph& g = glyph(static_cast<std::uint8_t>(ch));
    // A byte without a glyph leaves a gap of the average width, as char_width() counts it.
    if (!g.present) {
      x += metrics_.avg_char_width;
      continue;
    }
    // Glyph rows hang from the baseline: with y = 100, ascent 18 and top 12, the first row lands
    // at 118 - 12 = 106.
    for (int gy = 0; gy < g.rows; ++gy)
      for (int gx = 0; gx < g.width; ++gx)
        s.blend_pixel(x + g.left + gx, baseline - g.top + gy, colour,
                      g.coverage[static_cast<std::size_t>(gy * g.width + gx)]);
    x += g.advance;
  }
  return x;
}

bool add_private_font(const std::string& face, const std::string& host_path) {
  std::lock_guard guard(g_lock);
  FT_Library lib = library();
  // Opened only to prove that FreeType can read the file, then closed; create() opens it again.
  // Adding a face a second time replaces its file.
  FT_Face probe = nullptr;
  if (!lib || FT_New_Face(lib, host_path.c_str(), 0, &probe) != 0) return false;
  FT_Done_Face(probe);
  g_private[lower(face)] = host_path;
  return true;
}

// Fonts already created keep their own open face; only later create() calls stop finding this one.
void remove_private_font(const std::string& face) {
  std::lock_guard guard(g_lock);
  g_private.erase(lower(face));
}

}  // namespace host
