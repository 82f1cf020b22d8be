// LINEDRAW.TTF and LINEDRWB.TTF for Ghostscript: Liberation Mono and Liberation
// Mono Bold under those names, re-encoded to code page 437 so that a page's bytes
// 128..255 print as they show on the screen, with the underline placed where the
// printer fonts draw it (row 45 of the 50-row glyph, one pixel thick at 12
// points). The faces are copied beside the Fontmap so that the folder is whole.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/fonts.h"
#include "tools/print_assets/print_assets.h"

namespace print_assets {

namespace {

struct GsFont {
  const char* name;      // as pages' text layers ask for it
  const char* program;   // the font program's file
  const char* face_name; // the TrueType face under its own name
  const char* ttf;       // the copied face
  const char* source;
};
constexpr GsFont kFonts[] = {
    {"LINEDRAW.TTF", "linedraw.ps", "Q7-LiberationMono", "LiberationMono-Regular.ttf",
     "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"},
    {"LINEDRWB.TTF", "linedrwb.ps", "Q7-LiberationMono-Bold", "LiberationMono-Bold.ttf",
     "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf"},
};

// The text layer moves to the baseline 10 points below a record's row, and its
// underline code strokes UnderlinePosition x size + 2 points from there: these
// put it on row 45 of the record (0.92 points below the baseline), 0.24 points
// (one row) thick. In the unscaled font's units (FontMatrix identity).
constexpr const char* kUnderlinePosition = "-0.2433";
constexpr const char* kUnderlineThickness = "0.02";

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// The glyph names of code page 437 in the face, as Ghostscript names its glyphs.
bool encoding(const char* ttf, std::string& out, std::string& error) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, ttf, 0, &face) != 0 || !FT_HAS_GLYPH_NAMES(face)) {
    error = std::string("cannot read the glyph names of ") + ttf;
    if (lib) FT_Done_FreeType(lib);
    return false;
  }
  out = "/Encoding [\n";
  for (int code = 0; code < 256; ++code) {
    std::string name = ".notdef";
    if (code >= 32) {
      const char32_t u = code < 127 ? static_cast<char32_t>(code)
                                    : host::charset_to_unicode(host::kOemCharset, static_cast<std::uint8_t>(code));
      char buffer[64] = {};
      const FT_UInt index = FT_Get_Char_Index(face, u);
      if (index != 0 && FT_Get_Glyph_Name(face, index, buffer, sizeof buffer) == 0 && buffer[0]) name = buffer;
    }
    out += "/" + name + (code % 8 == 7 ? "\n" : " ");
  }
  out += "] def\n";
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return true;
}

}  // namespace

std::vector<NamedFile> ghostscript_fonts(std::string& error) {
  std::vector<NamedFile> out;
  std::string fontmap =
      "% The fonts of the page's text layer, for Ghostscript runs that have this\n"
      "% folder on their search path (-I).\n";
  for (const GsFont& f : kFonts) {
    std::string enc;
    if (!encoding(f.source, enc, error)) return {};
    const auto ttf = host::read_file(f.source);
    if (!ttf) {
      error = std::string("cannot read ") + f.source;
      return {};
    }
    out.push_back({f.ttf, *ttf});
    fontmap += std::string("/") + f.face_name + " (" + f.ttf + ") ;\n";
    fontmap += std::string("/") + f.name + " (" + f.program + ") ;\n";
    std::string program = std::string("%!PS\n% ") + f.name + ": " + f.face_name +
                          " in code page 437.\n/" + f.face_name +
                          " findfont\n"
                          "dup length 1 add dict begin\n"
                          "{ 1 index /FID ne { def } { pop pop } ifelse } forall\n" +
                          enc +
                          "/FontInfo FontInfo dup length 2 add dict copy\n"
                          "dup /UnderlinePosition " + kUnderlinePosition + " put\n"
                          "dup /UnderlineThickness " + kUnderlineThickness + " put def\n"
                          "/FontName /" + f.name + " def\n"
                          "currentdict end\n/" + f.name + " exch definefont pop\n";
    out.push_back({f.program, bytes_of(program)});
  }
  out.push_back({"Fontmap", bytes_of(fontmap)});
  return out;
}

}  // namespace print_assets
