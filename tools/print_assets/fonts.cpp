// The printer fonts: each glyph drawn once with FreeType's monochrome renderer
// into its 50-row slot, the pen's baseline under row 41 so that the PostScript
// text at 12 points lands on the same rows, and codes 128..255 as code page 437
// (the characters the screen shows for them).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <memory>

#include "pages/render/printer_fonts.h"
#include "platform/fonts.h"
#include "tools/print_assets/print_assets.h"

namespace print_assets {

namespace {

constexpr const char* kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
constexpr const char* kLiberationBold = "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";

constexpr int kBaselineRow = 42;  // the first row below the baseline

struct FontPlan {
  const char* name;
  const char* face;
  const char* fallback;  // for characters the face lacks
  int cell;              // pixels
  double em_height;      // pixels; 50 is 12 points at 300 dpi
};

// Courier's place goes to Liberation Mono, the 12-pitch gothic's to DejaVu Sans
// Mono, the compressed pair to Liberation Mono narrowed to 18 pixels.
constexpr FontPlan kPlans[kPrinterFonts] = {
    {"cournor.fnt", kLiberation, kDejaVu, 30, 50.0},     {"courbld.fnt", kLiberationBold, kDejaVuBold, 30, 50.0},
    {"gothnor.fnt", kDejaVu, kLiberation, 25, 46.0},     {"gothbld.fnt", kDejaVuBold, kLiberationBold, 25, 46.0},
    {"compnor.fnt", kLiberation, kDejaVu, 18, 50.0},     {"compbld.fnt", kLiberationBold, kDejaVuBold, 18, 50.0},
};

struct Library {
  FT_Library lib = nullptr;
  Library() { FT_Init_FreeType(&lib); }
  ~Library() {
    if (lib) FT_Done_FreeType(lib);
  }
};

struct Face {
  FT_Face face = nullptr;
  Face(FT_Library lib, const char* path) {
    if (FT_New_Face(lib, path, 0, &face) != 0) face = nullptr;
  }
  ~Face() {
    if (face) FT_Done_Face(face);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  // Sizes the face so that its advance fills the cell and its em is em_height rows.
  bool size_for(int cell, double em_height) {
    if (FT_Set_Pixel_Sizes(face, 0, 100) != 0) return false;
    const FT_UInt m = FT_Get_Char_Index(face, 'M');
    if (m == 0 || FT_Load_Glyph(face, m, FT_LOAD_NO_HINTING) != 0) return false;
    const double advance_per_em = face->glyph->linearHoriAdvance / 65536.0 / 100.0;
    const double em_width = cell / advance_per_em;
    return FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(em_width * 64)),
                            static_cast<FT_F26Dot6>(std::lround(em_height * 64)), 72, 72) == 0;
  }
};

// Draws one glyph into its slot; false when neither face has it.
bool draw_glyph(Face& face, Face& fallback, char32_t u, int cell, std::uint8_t* slot) {
  Face* f = &face;
  FT_UInt index = FT_Get_Char_Index(face.face, u);
  if (index == 0) {
    f = &fallback;
    index = FT_Get_Char_Index(fallback.face, u);
  }
  if (index == 0 || FT_Load_Glyph(f->face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return false;
  const FT_GlyphSlot g = f->face->glyph;
  if (g->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return false;
  // The advance is centred in the cell.
  const int advance = static_cast<int>((g->advance.x + 32) >> 6);
  const int left = g->bitmap_left + (cell - advance) / 2;
  for (int y = 0; y < static_cast<int>(g->bitmap.rows); ++y) {
    const int row = kBaselineRow - g->bitmap_top + y;
    if (row < 0 || row >= kGlyphRows) continue;
    const unsigned char* src = g->bitmap.buffer + y * g->bitmap.pitch;
    for (int x = 0; x < static_cast<int>(g->bitmap.width); ++x) {
      const int column = left + x;
      if (column < 0 || column >= cell || !((src[x / 8] >> (7 - x % 8)) & 1)) continue;
      slot[row * kGlyphRowBytes + column / 8] |= static_cast<std::uint8_t>(0x80 >> (column % 8));
    }
  }
  return true;
}

}  // namespace

std::vector<NamedFile> printer_fonts(std::string& error) {
  Library library;
  std::vector<NamedFile> out;
  for (const FontPlan& plan : kPlans) {
    Face face(library.lib, plan.face), fallback(library.lib, plan.fallback);
    if (!face.face || !fallback.face || !face.size_for(plan.cell, plan.em_height) ||
        !fallback.size_for(plan.cell, plan.em_height)) {
      error = std::string("cannot load ") + (face.face ? plan.fallback : plan.face);
      return {};
    }
    NamedFile file {plan.name, std::vector<std::uint8_t>(kPrinterFontBytes, 0)};
    for (int code = kGlyphFirstCode; code < 256; ++code) {
      const char32_t u = code < 127 ? static_cast<char32_t>(code) : host::charset_to_unicode(host::kOemCharset, static_cast<std::uint8_t>(code));
      draw_glyph(face, fallback, u, plan.cell, file.bytes.data() + (code - kGlyphFirstCode) * kGlyphSlotBytes);
    }
    out.push_back(std::move(file));
  }
  return out;
}

}  // namespace print_assets
