/*
 * Holds button painters in a map created on first use, so static registrations work in any order;
 * lookup needs the exact name.
 */
#include "tools/assets/button_painters.h"

#include <map>
#include <string>

namespace art {
namespace {
std::map<std::string, ButtonPainter, std::less<>>& painters() {
  static std::map<std::string, ButtonPainter, std::less<>> p;
  return p;
}
}  // namespace

ButtonArt::ButtonArt(const char* name, ButtonPainter painter) { painters()[name] = painter; }

ButtonPainter button_painter(std::string_view name) {
  auto it = painters().find(name);
  return it == painters().end() ? nullptr : it->second;
}

}  // namespace art
