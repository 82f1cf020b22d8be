/*
 * Keeps a map from exact path to program entry, plus one viewer slot, for callers to look up.
 */
#include "kit/program_registry.h"

#include <map>
#include <string>

namespace {

// Built on first use, so it is ready however early a registration comes. std::less<> lets find
// take a string_view without making a string.
std::map<std::string, ProgramEntry, std::less<>>& registry() {
  static std::map<std::string, ProgramEntry, std::less<>> programs;
  return programs;
}

ViewerEntry g_viewer = nullptr;

}  // namespace

void register_program(std::string_view path, ProgramEntry entry) {
  auto& programs = registry();
  if (!entry) {
    if (auto it = programs.find(path); it != programs.end()) programs.erase(it);
    return;
  }
  programs.insert_or_assign(std::string(path), entry);
}

ProgramEntry find_program(std::string_view path) {
  const auto& programs = registry();
  const auto it = programs.find(path);
  return it == programs.end() ? nullptr : it->second;
}

void register_viewer(ViewerEntry entry) { g_viewer = entry; }

ViewerEntry registered_viewer() { return g_viewer; }
