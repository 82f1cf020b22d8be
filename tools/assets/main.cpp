// q7assets: draws every bitmap the program names, at the size it is drawn at, into
// one folder (the "_bmp" folder of an instrument root), with the private font.
//
//   q7assets <folder>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "platform/surface.h"
#include "app/screen_table.h"
#include "kit/buttons.h"
#include "tools/assets/generate.h"

namespace fs = std::filesystem;

namespace {

int write(const fs::path& folder, const std::string& name, const host::Surface& s) {
  const int err = host::save_bmp((folder / (name + ".bmp")).string(), s);
  if (err) std::fprintf(stderr, "q7assets: cannot write %s: %s\n", name.c_str(), std::strerror(err));
  return err;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: q7assets <folder>\n", stderr);
    return 2;
  }
  const fs::path folder = argv[1];
  std::error_code ec;
  fs::create_directories(folder, ec);
  install_screen_table();
  int failures = 0;
  // A picture that several tables show at different sizes (the EXIT key, for one)
  // is drawn at each of them, so that a key is as large as it reacts: its own file
  // at the smallest, which shows it whole anywhere, and one file for each other
  // size (sized_bitmap_name). Its caption is the smallest's.
  struct Picture {
    std::string caption;
    int width;
    int height;
    std::set<std::pair<int, int>> other_sizes;
  };
  std::map<std::string, Picture> pictures;
  for (const ButtonTableEntry& t : button_tables()) {
    for (ButtonDef* row = t.table; row->left >= 0; ++row) {
      const char* label = row->label ? row->label : "";
      const char* mark = std::strpbrk(label, "^|");
      if (!mark) continue;
      const std::string name(mark + 1);
      if (name.empty()) continue;
      const Picture p {std::string(label, mark), row->right - row->left + 1, row->bottom - row->top + 1, {}};
      auto [it, added] = pictures.emplace(name, p);
      if (added) continue;
      Picture& have = it->second;
      // The smallest rectangle, and between equal ones the first caption in
      // sorting order, so that the picture does not depend on the order the
      // tables are listed in.
      const auto rank = [](const Picture& q) {
        return std::make_tuple(q.width * q.height, q.width, q.height, q.caption);
      };
      if (rank(p) < rank(have)) {
        if (p.width != have.width || p.height != have.height) have.other_sizes.insert({have.width, have.height});
        have.caption = p.caption;
        have.width = p.width;
        have.height = p.height;
      } else if (p.width != have.width || p.height != have.height) {
        have.other_sizes.insert({p.width, p.height});
      }
    }
  }
  std::set<std::string> done;
  for (const auto& [name, p] : pictures) {
    done.insert(name);
    const auto draw = [&, &name = name, &p = p](int width, int height, const char* suffix) {
      const std::string file =
          width == p.width && height == p.height ? name + suffix : sized_bitmap_name(name + suffix, width, height);
      const art::Look look = suffix[1] == 'n' ? art::Look::Normal : suffix[1] == 'p' ? art::Look::Pressed
                                                                                      : art::Look::Greyed;
      return write(folder, file, art::button_bitmap(p.caption, name, width, height, look)) != 0;
    };
    for (const char* suffix : {"_n", "_p", "_g"}) {
      failures += draw(p.width, p.height, suffix);
      for (const auto& [width, height] : p.other_sizes) failures += draw(width, height, suffix);
    }
  }
  for (const NamedBitmap& b : named_bitmaps()) {
    if (!done.insert(b.name).second) continue;
    failures += write(folder, b.name, art::named_bitmap(b.name, b.width, b.height)) != 0;
  }
  // The private title face: any free TrueType face will do.
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf", folder / "kartika-DAXO.ttf",
                fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "q7assets: cannot place the private font: %s\n", ec.message().c_str());
    ++failures;
  }
  return failures ? 1 : 0;
}
