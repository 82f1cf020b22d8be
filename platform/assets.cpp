/*
 * Finds the folder that holds the shipped pictures and resolves program files against it,
 * preferring the working folder's copy. The search runs at the first request and its result is
 * kept, even when empty, until set_asset_folder replaces it.
 */
#include "platform/assets.h"

#include <cstdlib>
#include <mutex>

#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace host {
namespace {

std::mutex g_lock;
bool g_found = false;
std::string g_folder;

std::string find_asset_folder() {
  // Taken as given, without looking for "_bmp" in it. Trailing slashes go, but a lone "/" stays.
  if (const char* env = std::getenv("Q7_ASSETS"); env && *env) {
    std::string folder = env;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  const std::string program = program_folder();
  if (program.empty()) return {};
  for (const std::string& folder : {program, program + "/../share/q7win"})
    if (is_dir(folder + "/_bmp")) return folder;
  return {};
}

}  // namespace

const std::string& asset_folder() {
  std::lock_guard guard(g_lock);
  if (!g_found) {
    g_folder = find_asset_folder();
    g_found = true;
  }
  return g_folder;
}

void set_asset_folder(std::string folder) {
  std::lock_guard guard(g_lock);
  g_folder = std::move(folder);
  g_found = true;
}

std::string program_file(std::string_view relative_dos_path) {
  std::string own = host_path(relative_dos_path);
  if (!is_missing(own)) return own;
  const std::string& assets = asset_folder();
  // Without an asset folder the working folder's path goes back, although nothing is there.
  if (assets.empty()) return own;
  std::string shipped = host_path_below(assets, relative_dos_path);
  return is_missing(shipped) ? own : shipped;
}

}  // namespace host
