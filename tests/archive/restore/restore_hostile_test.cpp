/*
 * Runs the restore on zips with hostile names, damaged data or false sizes, and checks that
 * nothing outside its own folders changes and that the standing pages keep their bytes. A Python
 * script makes the zips once per temporary root. Each case then copies one in as disk 1 on drive
 * D:, takes a snapshot of the tree, drives the restore through the fixture until the screen waits
 * again, and compares. What else is expected depends on the kind of the case.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/process.h"
#include "tests/archive/restore/restore_fixture.h"

namespace {

using q7test::Answers;
using q7test::Bytes;
using q7test::RestoreTest;

// The bytes make_zips.py gives page n.
Bytes script_page(int n) {
  // Must match the script byte for byte. Page 9 has 2090 bytes and starts with 117, 124, 131; at
  // index 20 the sum 257 wraps to 1.
  Bytes b(2000 + static_cast<std::size_t>(n) * 10);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(n) * 13) & 0xFF);
  return b;
}

// Every file below the root with its bytes, but for the folders the restore may
// write (the staging folder, Archive Path 1, the log) and the index and counter
// it deletes by design.
std::map<std::string, Bytes> untouchable(const q7test::TempRoot& root) {
  std::map<std::string, Bytes> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root.path())) {
    const std::string rel = std::filesystem::relative(e.path(), root.path()).string();
    if (rel.rfind("c/temp/RESTORE", 0) == 0 || rel.rfind("c/archive", 0) == 0 || rel.rfind("c/temp/LOG", 0) == 0 ||
        rel == "c/programs/DB" || rel.rfind("zips", 0) == 0)
      continue;
    // Folders are entered with empty bytes, so that a newly made or a lost folder shows up in the
    // comparison too. The disk's own zip is part of the snapshot and must stay unchanged.
    out[rel] = e.is_regular_file() ? root.read(rel) : Bytes{};
  }
  return out;
}

class RestoreHostileTest : public RestoreTest {
 protected:
  // Also called before each case, to put back the index, the counter, the answers and pages 1 to
  // 3. The script is run just when its zips are not there yet.
  void SetUp() override {
    RestoreTest::SetUp();
    if (!root.exists("zips/empty.zip")) {
      ASSERT_EQ(host::run_program_bounded({"/usr/bin/python3", Q7_SOURCE_DIR "/tests/archive/restore/make_zips.py",
                                         root.file("zips")},
                                          {}, 120000),
                0);
    }
    for (int n = 1; n <= 3; ++n) root.write("c/archive/" + std::to_string(n), page(n));
    root.write("c/temp/05.PRT", std::string("print job"));
  }
};

// Skipped: the bad entry is passed over and the rest of the disk is restored. Refused: one bad
// entry keeps the whole disk out of the archive. Unreadable: the zip cannot be opened as a disk.
// Empty: there is nothing to place, and the screen waits again.
enum class Kind { Skipped, Refused, Unreadable, Empty };

TEST_F(RestoreHostileTest, NothingEscapesAndNoPageChanges) {
  struct Case {
    const char* zip;
    Kind kind;
    // Searched for as a substring, so the "long" row gives just the start of its name. With null
    // the log is not checked.
    const char* logged;  // what restore.log names
    // Lowered for "bomb" alone, whose row expects a refusal for size; "bomb_small" runs with the
    // normal space and is expected to fail on its CRC.
    std::int64_t free_on_c = 1'000'000'000;
  } cases[] = {
      {"dotdot", Kind::Skipped, "Not an archive file name, skipped: '../x'"},
      {"dotdot_number", Kind::Skipped, "Not an archive file name, skipped: '../7'"},
      {"absolute", Kind::Skipped, "Not an archive file name, skipped: '/abs/7'"},
      {"drive", Kind::Skipped, "Not an archive file name, skipped: 'C:\\7'"},
      {"backslash", Kind::Skipped, "Not an archive file name, skipped: '..\\7'"},
      {"zero", Kind::Skipped, "Not an archive file name, skipped: '0'"},
      {"db", Kind::Skipped, "Not an archive file name, skipped: 'DB'"},
      {"long", Kind::Skipped, "Not an archive file name, skipped: '1111111111"},
      {"folder", Kind::Skipped, "Not an archive file name, skipped: '7/'"},
      {"leading_zero", Kind::Skipped, "Not an archive file name, skipped: '07'"},
      {"too_big", Kind::Skipped, "Not an archive file name, skipped: '70000'"},
      {"duplicate", Kind::Skipped, "Duplicate entry, skipped: '5'"},
      {"duplicate_ext", Kind::Skipped, "Duplicate entry, skipped: '5.VLX'"},
      {"crc", Kind::Refused, "Extract error (CRC): '7'"},
      {"size_lie", Kind::Refused, "Extract error (size): '7'"},
      {"encrypted", Kind::Refused, "Extract error (encrypted): '7'"},
      {"bomb", Kind::Refused, "Extract error (too large): '7'", 15'000'000},
      {"bomb_small", Kind::Refused, "Extract error (CRC): '7'"},
      {"method", Kind::Refused, "Extract error (method): '7'"},
      {"truncated", Kind::Unreadable, nullptr},
      {"empty", Kind::Empty, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zip);
    SetUp();
    // An old log could satisfy this case's search with a line from an earlier one.
    std::filesystem::remove(root.file("c/temp/LOG/restore.log"));
    // Pages placed by an earlier case would otherwise count as results of this one, or meet the
    // new pages as conflicts.
    for (const char* n : {"5", "7", "9"}) std::filesystem::remove(root.file(std::string("c/archive/") + n));
    std::filesystem::copy_file(root.file(std::string("zips/") + c.zip + ".zip"), root.file("d/VLX_0001.ZIP"),
                               std::filesystem::copy_options::overwrite_existing);
    // Has to follow SetUp, which sets the free space back to its default.
    Answers::free_on_c = c.free_on_c;
    // Taken after the zip is copied in, since the copy itself changes the tree.
    const auto before = untouchable(root);
    open_on('D');
    press_start();
    EXPECT_EQ(untouchable(root), before);
    const auto a = archive();
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(a.at(std::to_string(n)), page(n)) << n;
    // Several hostile names would become page 7 if they were trimmed or normalised, such as
    // '../7', '7/' and '07'; none of them may.
    EXPECT_FALSE(a.count("7"));
    for (const auto& [name, bytes] : a) {
      if (name == "0") continue;  // the counter, kept when the disk was not taken
      int number = 0;
      EXPECT_TRUE(is_restore_entry_name(name, number)) << name;
    }
    // No partial file is left in the staging folder.
    for (const std::string& name : root.list("c/temp/RESTORE")) {
      int number = 0;
      // Temporary names such as "~17.tmp-99" are no entry names, so a leftover one fails here.
      EXPECT_TRUE(is_restore_entry_name(name, number)) << name;
    }
    if (c.logged) {
      EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    }
    switch (c.kind) {
      case Kind::Skipped:
        EXPECT_EQ(restore_state.message, "Disk completed successfully.\nPress 'Cancel' if you have no more disks.");
        EXPECT_EQ(a.at("9"), script_page(9));
        if (std::string(c.zip).rfind("duplicate", 0) == 0) {
          EXPECT_EQ(a.at("5"), script_page(5));
        }
        // Pages 1, 2, 3 and 9 make four, and the duplicate cases add page 5. The counter "0" is
        // not among them, because a completed disk deletes it.
        EXPECT_EQ(a.size(), std::string(c.zip).rfind("duplicate", 0) == 0 ? 5u : 4u);
        break;
      case Kind::Refused:
        EXPECT_EQ(restore_state.state, 2);
        EXPECT_EQ(restore_state.status, "Extract Error.");
        EXPECT_EQ(restore_state.message, "Please insert another diskette.");
        EXPECT_FALSE(a.count("9"));
        // Entries unpacked before the bad one must be gone as well, not only kept out of the
        // archive.
        EXPECT_TRUE(root.list("c/temp/RESTORE").empty());
        break;
      case Kind::Unreadable:
        EXPECT_EQ(restore_state.message, "Initialization error.");
        // The snapshot leaves the index out, so its survival is checked here: a disk that cannot
        // be read must not cost the index.
        EXPECT_TRUE(root.exists("c/programs/DB"));
        break;
      case Kind::Empty:
        EXPECT_EQ(restore_state.state, 2);
        EXPECT_FALSE(a.count("9"));
        break;
    }
  }
}

}  // namespace
