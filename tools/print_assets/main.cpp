// q7printassets: makes the printer fonts, the page logo, the sample studies'
// pictures and the Ghostscript fonts, and the source that builds the fonts and
// the logo into q7win.
//
//   q7printassets <folder> <builtin source>
//
// <folder>/builtin/ gets the files built into the program (for looking at),
// <folder>/graphic/ the pictures an instrument keeps in C:\GRAPHIC\, <folder>/gs/
// the folder Ghostscript runs put on their search path.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/print_assets/print_assets.h"

namespace fs = std::filesystem;
using print_assets::NamedFile;

namespace {

bool write(const fs::path& folder, const NamedFile& f) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::ofstream out(folder / f.name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "q7printassets: cannot write %s\n", (folder / f.name).c_str());
  return static_cast<bool>(out);
}

// The built-in files as a table of byte arrays.
std::string builtin_source(const std::vector<NamedFile>& files) {
  std::string s =
      "// Made by q7printassets: the printer fonts and the page logo built into q7win.\n"
      "#include \"app/builtin_files.h\"\n\nnamespace {\n\n";
  char hex[8];
  for (std::size_t i = 0; i < files.size(); ++i) {
    s += "const std::uint8_t kFile" + std::to_string(i) + "[] = {";
    for (std::size_t k = 0; k < files[i].bytes.size(); ++k) {
      std::snprintf(hex, sizeof hex, "%s%u,", k % 24 == 0 ? "\n" : "", files[i].bytes[k]);
      s += hex;
    }
    s += "\n};\n";
  }
  s += "\nconst FileResource kFiles[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i)
    s += "    {\"" + files[i].name + "\", kFile" + std::to_string(i) + "},\n";
  s += "};\n\n}  // namespace\n\nstd::span<const FileResource> builtin_files() { return kFiles; }\n";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: q7printassets <folder> <builtin source>\n", stderr);
    return 2;
  }
  const fs::path folder = argv[1];
  std::string error;
  std::vector<NamedFile> builtin = print_assets::printer_fonts(error);
  if (builtin.empty()) {
    std::fprintf(stderr, "q7printassets: %s\n", error.c_str());
    return 1;
  }
  builtin.push_back(print_assets::page_logo());
  const std::vector<NamedFile> gs = print_assets::ghostscript_fonts(error);
  if (gs.empty()) {
    std::fprintf(stderr, "q7printassets: %s\n", error.c_str());
    return 1;
  }
  bool ok = true;
  for (const NamedFile& f : builtin) ok &= write(folder / "builtin", f);
  for (const NamedFile& f : print_assets::study_pictures()) ok &= write(folder / "graphic", f);
  for (const NamedFile& f : gs) ok &= write(folder / "gs", f);
  const fs::path source = argv[2];
  ok &= write(source.parent_path(), {source.filename().string(), [&] {
                                       const std::string s = builtin_source(builtin);
                                       return std::vector<std::uint8_t>(s.begin(), s.end());
                                     }()});
  return ok ? 0 : 1;
}
