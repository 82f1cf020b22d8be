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

}  // namespace art
