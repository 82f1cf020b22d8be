// The files the page rasterizer and Ghostscript read that the project makes
// itself: the six printer fonts drawn with FreeType from Debian's monospaced
// faces, the page logo and the sample studies' pictures as .gph images, and the
// Ghostscript fonts LINEDRAW.TTF and LINEDRWB.TTF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace print_assets {

struct NamedFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// The six .fnt files; an empty list when a face cannot be loaded.
std::vector<NamedFile> printer_fonts(std::string& error);
// hdrlogo.gph and legs.gph.
NamedFile page_logo();
std::vector<NamedFile> study_pictures();
// Fontmap and the two font programs, for a folder on Ghostscript's search path.
std::vector<NamedFile> ghostscript_fonts(std::string& error);

}  // namespace print_assets
