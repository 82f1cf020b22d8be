/*
 * Finds files beside the running executable through /proc/self/exe, whatever the current directory
 * is.
 */
#include "tools/standins/standin_log.h"

#include <filesystem>
#include <fstream>

std::string standin_folder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

void append_standin_log(const std::string& name, const std::string& line) {
  std::ofstream(standin_folder() + "/" + name, std::ios::app) << line << '\n';
}

std::optional<int> standin_number(const std::string& name) {
  std::ifstream in(standin_folder() + "/" + name);
  int n = 0;
  // A missing file or one without a leading number gives nullopt, not 0.
  if (in >> n) return n;
  return std::nullopt;
}
