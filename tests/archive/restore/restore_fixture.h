// A restore under test: Archive Path 1 with its index and counter, disks as zips
// on drive D: (a folder) or A: (an image), and the screen's dialogs answered by
// the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/index/archive_index.h"
#include "archive/restore/restore_files.h"
#include "archive/restore/restore_run.h"
#include "archive/restore/restore_zip.h"
#include "platform/diskette/dos_files.h"
#include "tests/archive/archiving/archive_fixture.h"
#include "tests/support/temp_root.h"
#include "tests/support/zip_maker.h"

namespace q7test {

struct Answers {
  static inline bool wrong_disk_yes = true;
  static inline int wrong_disk_asked = 0;
  static inline int notices = 0;
  static inline std::vector<int> conflict_answers;  // taken in turn; kPolicyAsk when none left
  static inline bool always = false;
  static inline std::vector<std::string> conflicts;
  static inline std::int64_t free_on_c = 1'000'000'000;
  static inline std::vector<std::string> messages;  // "title: text"

  static void install() {
    wrong_disk_yes = true;
    wrong_disk_asked = 0;
    notices = 0;
    conflict_answers.clear();
    always = false;
    conflicts.clear();
    free_on_c = 1'000'000'000;
    messages.clear();
    restore_ask = {};
    restore_ask.message = [](const std::string& text, const char* title) {
      messages.push_back(std::string(title) + ": " + text);
    };
    restore_ask.wrong_disk = [] {
      ++wrong_disk_asked;
      return wrong_disk_yes;
    };
    restore_ask.index_notice = [] { ++notices; };
    restore_ask.conflict = [](const std::string& target, bool& tick) {
      conflicts.push_back(target);
      tick = always;
      if (conflicts.size() > conflict_answers.size()) return kPolicyAsk;
      return conflict_answers[conflicts.size() - 1];
    };
    host::set_disk_free_hook([](char letter, bool answered, host::DosDiskFree& out) {
      if (letter != 'C') return answered;
      out = {1, 1, static_cast<std::uint64_t>(free_on_c) + 1, static_cast<std::uint64_t>(free_on_c) + 1};
      return true;
    });
    restore_notice_shown = false;
  }
};

class RestoreTest : public ::testing::Test {
 public:
  void SetUp() override {
    use_archive_folders();
    root.mkdir("c/archive");
    root.mkdir("c/temp");
    root.write("c/programs/DB", Bytes(86 * 4, 0));
    root.write("c/archive/0", std::string("3"));
    Answers::install();
  }
  void TearDown() override {
    restore_zip_close();
    host::set_disk_free_hook(nullptr);
    restore_ask = {};
  }
  // The page bytes entry n of a backup holds.
  static Bytes page(int n, int seed = 0) { return noise_bytes(3000 + static_cast<std::size_t>(n) * 17, n * 31 + seed); }
  static ZipEntrySpec entry(int n, int seed = 0) { return {std::to_string(n), page(n, seed)}; }
  void disk(int number, const std::vector<ZipEntrySpec>& entries) {
    char name[32];
    std::snprintf(name, sizeof name, "d/VLX_%04d.ZIP", number);
    root.write(name, make_zip(entries));
  }
  // Start (or Continue) pressed, then idle steps until the screen waits again.
  // The number of idle steps taken.
  int press_start() {
    restore_step();
    int steps = 0;
    while ((restore_state.state == 3 || restore_state.state == 4) && steps < 100000) {
      restore_copy_step();
      ++steps;
    }
    return steps;
  }
  void open_on(char drive) {
    restore_open();
    restore_state.drive = drive;
    restore_step();  // state 1 -> 2
  }
  std::map<std::string, Bytes> archive() const {
    std::map<std::string, Bytes> out;
    for (const std::string& name : root.list("c/archive")) out[name] = root.read("c/archive/" + name);
    return out;
  }
  std::string log() const {
    if (!root.exists("c/temp/LOG/restore.log")) return {};
    const Bytes b = root.read("c/temp/LOG/restore.log");
    return std::string(b.begin(), b.end());
  }
  TempRoot root;
};

}  // namespace q7test
