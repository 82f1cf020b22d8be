/*
 * Gives a test its own folder tree, with c and d below it as the drives, and points the host layer
 * at it. Paths passed to the methods are relative to that tree and go through file(), so tests and
 * the program under test see the same files. The tree lives as long as the object.
 */
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/paths.h"

namespace fs = std::filesystem;

namespace q7test {

TempRoot::TempRoot() {
  // mkdtemp replaces the X's inside this buffer and returns a pointer into it, so the string must
  // be writable and path_ must copy the result.
  std::string templ = (fs::temp_directory_path() / "q7root-XXXXXX").string();
  char* made = ::mkdtemp(templ.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  path_ = made;
  fs::create_directories(path_ + "/c");
  fs::create_directories(path_ + "/d");
  host::set_root(path_);
  host::set_current_dos_dir("C:\\PROGRAMS\\");
}

TempRoot::~TempRoot() {
  // With an error code, a failed removal cannot throw out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void TempRoot::write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
  const fs::path p = file(relative);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void TempRoot::write(const std::string& relative, const std::string& text) const {
  write(relative, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A file that cannot be opened reads as empty; exists() tells the two apart.
std::vector<std::uint8_t> TempRoot::read(const std::string& relative) const {
  std::ifstream in(file(relative), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TempRoot::exists(const std::string& relative) const { return fs::exists(file(relative)); }

void TempRoot::mkdir(const std::string& relative) const { fs::create_directories(file(relative)); }

std::vector<std::string> TempRoot::list(const std::string& relative) const {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(file(relative), ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace q7test
