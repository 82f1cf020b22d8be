/*
 * Keeps two registries, one for screen backgrounds and one for other bitmaps. Each map is created
 * on first use, so static objects in other files can register before main in whatever order they
 * are built. Registering a name again replaces its painter.
 */
#include "tools/assets/backgrounds.h"

#include <map>
#include <string>

namespace art {
namespace {
std::map<std::string, BackgroundPainter>& painters() {
  static std::map<std::string, BackgroundPainter> p;
  return p;
}
}  // namespace

BackgroundArt::BackgroundArt(const char* name, BackgroundPainter painter) { painters()[name] = painter; }

BackgroundPainter background_painter(const char* name) {
  auto it = painters().find(name);
  return it == painters().end() ? nullptr : it->second;
}

namespace {
std::map<std::string, BitmapPainter, std::less<>>& bitmap_painters() {
  static std::map<std::string, BitmapPainter, std::less<>> p;
  return p;
}
}  // namespace

BitmapArt::BitmapArt(const char* name_or_prefix, BitmapPainter painter) { bitmap_painters()[name_or_prefix] = painter; }

BitmapPainter bitmap_painter(std::string_view name) {
  BitmapPainter found = nullptr;
  std::size_t best = 0;
  for (const auto& [key, painter] : bitmap_painters()) {
    // A longer matching key replaces a shorter one, so a full name beats its family's prefix.
    if (key.size() >= best && name.substr(0, key.size()) == key) {
      found = painter;
      best = key.size();
    }
  }
  return found;
}

}  // namespace art
