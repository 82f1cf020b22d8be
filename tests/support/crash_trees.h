// The files a crash sweep watches, as trees of name and bytes: what was there
// before the operation, what a run with nothing in its way leaves, and the
// check that a killed run left each file old or new and whole.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/temp_root.h"

namespace q7test {

// "c/export/VELMORA.ASC" -> its bytes, for every file below the folders.
using FileTree = std::map<std::string, std::vector<std::uint8_t>>;

inline FileTree file_tree(const TempRoot& root, const std::vector<std::string>& folders) {
  FileTree tree;
  for (const std::string& folder : folders) {
    std::error_code ec;
    const std::filesystem::path base(root.file(folder));
    for (std::filesystem::recursive_directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      const std::string relative = folder + "/" + std::filesystem::relative(it->path(), base).string();
      tree[relative] = root.read(relative);
    }
  }
  return tree;
}

// After a kill: each file is as it was before the operation or as a whole run
// leaves it, or a temporary file that nothing reads as real (its name begins
// with '~'); unless `old_may_go` (an operation that removes a stale file
// before it writes its new one), nothing a whole run keeps was lost without
// its new version.
inline void expect_old_or_new(const FileTree& now, const FileTree& old, const FileTree& done,
                              const std::string& when, bool old_may_go = false) {
  for (const auto& [name, bytes] : now) {
    if (host::is_temporary_name(std::filesystem::path(name).filename().string())) continue;
    const auto o = old.find(name), d = done.find(name);
    const bool is_old = o != old.end() && o->second == bytes;
    const bool is_new = d != done.end() && d->second == bytes;
    EXPECT_TRUE(is_old || is_new) << when << ": " << name << " is neither old nor new (" << bytes.size()
                                  << " bytes)";
  }
  for (const auto& [name, bytes] : old) {
    if (done.count(name) && !old_may_go) {
      EXPECT_TRUE(now.count(name)) << when << ": " << name << " is gone";
    }
  }
}

// After the run again: the whole run's files, and besides them temporaries
// only, when they are allowed at all.
inline void expect_done(const FileTree& now, const FileTree& done, const std::string& when,
                        bool temporaries_allowed = true) {
  for (const auto& [name, bytes] : done) {
    const auto n = now.find(name);
    EXPECT_TRUE(n != now.end() && n->second == bytes) << when << ": " << name << " is not as a whole run leaves it";
  }
  for (const auto& [name, bytes] : now) {
    if (!done.count(name)) {
      EXPECT_TRUE(temporaries_allowed && host::is_temporary_name(std::filesystem::path(name).filename().string()))
          << when << ": " << name << " is left over";
    }
  }
}

}  // namespace q7test
