/*
 * Builds small zips with the backup's zip writer under a temporary root and checks them byte by
 * byte, through minizip and with outside programs. The writer keeps its open zip, crash points and
 * read hook outside the fixture, so a test opens a zip, adds pages, perhaps takes the last one
 * out, and closes it before reading the file. Many tests first close a reference zip, then reach
 * the same content by a detour such as a removal or a failed add, and expect identical bytes. That
 * works because equal pages added in equal order give equal zips.
 */
#include "archive/backup/zip_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/crash_points.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "tests/archive/backup/zip_check.h"
#include "tests/support/temp_root.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// The writer takes this DOS path; the fixture reads the same file as c/temp/1.ZIP under its root.
constexpr const char* kZip = "C:\\TEMP\\1.ZIP";

// Text-like pages compress well and are reported as text; the others are noise.
Bytes text_page(std::size_t size, int seed) {
  // Repeats one sentence and cuts it at exactly size bytes. With seed 1 the sentence is 41 bytes
  // long, so byte 41 is an R again; size 0 gives an empty page.
  Bytes b;
  const std::string words = "Right CFA peak systolic velocity " + std::to_string(seed) + " cm/s\r\n";
  while (b.size() < size) b.push_back(static_cast<std::uint8_t>(words[b.size() % words.size()]));
  return b;
}
Bytes noise_page(std::size_t size, int seed) {
  Bytes b(size);
  // A xorshift generator: the same seed gives the same page, which the byte comparisons rely on.
  // The state must not start at zero, since shifts and xors would keep it there.
  std::uint32_t x = 2463534242u + seed;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<std::uint8_t>(x);
  }
  return b;
}

// Zip fields are little-endian: 50 4B 05 06 reads as 0x06054B50. The top byte is widened to
// unsigned before the shift so that it cannot run into the sign bit of an int.
std::uint32_t get32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t get16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }

class ZipWriterTest : public ::testing::Test {
 protected:
  // The setup is global, so it is filled anew before each test; a test that changes the extension
  // does not affect the next.
  void SetUp() override {
    hardware_setup = default_setup();
    set_text(hardware_setup.archive_path_1, "C:\\ARCHIVE\\");
    set_text(hardware_setup.archive_ext_1, "");
    root.mkdir("c/temp");
    root.mkdir("c/archive");
  }
  // A failed ASSERT can leave a test with a zip open, a crash point armed or a hook set, and all
  // three would reach into the next test. The close comes while the temporary root still exists,
  // and its result is ignored because often no zip is open.
  void TearDown() override {
    zip_close_backup();
    host::arm_crash_points({});
    set_zip_source_read_hook(nullptr);
  }
  void page(int n, const Bytes& bytes) { root.write("c/archive/" + std::to_string(n), bytes); }
  Bytes zip_bytes() const { return root.read("c/temp/1.ZIP"); }
  std::string zip_host() const { return root.file("c/temp/1.ZIP"); }
  // A log that was never written reads as an empty string.
  std::string log() const { return root.exists("c/temp/backup.log") ? to_string(root.read("c/temp/backup.log")) : ""; }
  static std::string to_string(const Bytes& b) { return std::string(b.begin(), b.end()); }
  int add(int n) {
    std::string path;
    return zip_add_archive_file(n, path);
  }
  // The zip of pages first..last added in order and closed.
  Bytes closed_with(int first, int last) {
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns bytes. With last below first, as in closed_with(1, 0), the result is the empty zip.
    EXPECT_EQ(zip_open_backup(kZip, true), 0);
    for (int n = first; n <= last; ++n) EXPECT_EQ(add(n), 0) << n;
    EXPECT_EQ(zip_close_backup(), 0);
    return zip_bytes();
  }
  q7test::TempRoot root;
};

TEST_F(ZipWriterTest, EmptyZipIsTheEndRecordAlone) {
  ASSERT_EQ(zip_open_backup(kZip, true), 0);
  // The end record without a comment is 22 bytes. After the close the projection is 0, as no zip
  // is open any more.
  EXPECT_EQ(zip_projected_size(), 22u);
  ASSERT_EQ(zip_close_backup(), 0);
  EXPECT_EQ(zip_projected_size(), 0u);
  const Bytes b = zip_bytes();
  ASSERT_EQ(b.size(), 22u);
  EXPECT_EQ(get32(b, 0), 0x06054B50u);
  for (std::size_t i = 4; i < 22; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_TRUE(q7test::outside_checks_pass(zip_host(), true));
  EXPECT_EQ(log(), "Creating zip: C:\\TEMP\\1.ZIP\n");
}

TEST_F(ZipWriterTest, ProjectedSizeEqualsClosedSizeAfterEveryEntry) {
  std::vector<Bytes> pages;
  for (int n = 1; n <= 6; ++n) {
    // Odd pages are text of 10000, 24000 and 38000 bytes; even ones are noise of 5001, 15001 and
    // 25001 bytes.
    pages.push_back(n % 2 ? text_page(3000 + 7000 * n, n) : noise_page(1 + 5000 * (n - 1), n));
    page(n, pages.back());
  }
  // An empty page still has to become an entry with headers of its own.
  page(7, Bytes{});
  pages.push_back(Bytes{});
  for (int count = 1; count <= 7; ++count) {
    ASSERT_EQ(zip_open_backup(kZip, true), 0);
    for (int n = 1; n <= count; ++n) ASSERT_EQ(add(n), 0);
    // Has to be asked before the close, which sets it back to 0.
    const std::uint64_t projected = zip_projected_size();
    ASSERT_EQ(zip_close_backup(), 0);
    EXPECT_EQ(projected, zip_bytes().size()) << count;
    q7test::ZipEntries entries;
    ASSERT_TRUE(q7test::read_zip_entries(kZip, entries));
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(count));
    for (int n = 1; n <= count; ++n) EXPECT_EQ(entries[std::to_string(n)], pages[n - 1]) << n;
    EXPECT_TRUE(q7test::outside_checks_pass(zip_host())) << count;
  }
}

TEST_F(ZipWriterTest, HeaderFieldsAsTheBackupWritesThem) {
  page(1, text_page(20000, 1));
  page(2, noise_page(20000, 2));
  closed_with(1, 2);
  const Bytes b = zip_bytes();
  // Local header of entry 1.
  EXPECT_EQ(get32(b, 0), 0x04034B50u);
  // Offsets from here on are those of the zip local header: version needed, flags, method, time
  // and date. Method 8 is deflate, and the date 0x0020 is month 1 with day and year fields of 0,
  // so no clock time gets into the zip.
  EXPECT_EQ(get16(b, 4), 20);
  EXPECT_EQ(get16(b, 6), 2);  // level 9
  EXPECT_EQ(get16(b, 8), 8);
  EXPECT_EQ(get16(b, 10), 0);
  EXPECT_EQ(get16(b, 12), 0x0020);
  EXPECT_EQ(get32(b, 22), 20000u);
  EXPECT_EQ(get16(b, 26), 1);
  EXPECT_EQ(b[30], '1');
  // Central directory from the end record.
  const std::size_t end = b.size() - 22;
  // The end record can be found by counting 22 back from the end because it carries no comment.
  ASSERT_EQ(get32(b, end), 0x06054B50u);
  EXPECT_EQ(get16(b, end + 8), 2);
  EXPECT_EQ(get16(b, end + 10), 2);
  std::size_t c = get32(b, end + 16);
  // Directory offset plus directory size must land on the end record, with nothing in between.
  EXPECT_EQ(c + get32(b, end + 12), end);
  const std::uint16_t expected_internal[] = {1, 0};  // text, then noise
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(get32(b, c), 0x02014B50u);
    EXPECT_EQ(get16(b, c + 4), 0);
    EXPECT_EQ(get16(b, c + 6), 20);
    EXPECT_EQ(get16(b, c + 8), 2);
    EXPECT_EQ(get16(b, c + 10), 8);
    EXPECT_EQ(get16(b, c + 12), 0);
    EXPECT_EQ(get16(b, c + 14), 0x0020);
    EXPECT_EQ(get32(b, c + 24), 20000u);
    EXPECT_EQ(get16(b, c + 30), 0);
    EXPECT_EQ(get16(b, c + 32), 0);
    EXPECT_EQ(get16(b, c + 36), expected_internal[i]) << i;
    EXPECT_EQ(get32(b, c + 38), 0u);
    const std::size_t local = get32(b, c + 42);
    EXPECT_EQ(get32(b, local), 0x04034B50u);
    // The local header's CRC and sizes were put back in place.
    EXPECT_EQ(get32(b, local + 14), get32(b, c + 16));
    EXPECT_EQ(get32(b, local + 18), get32(b, c + 20));
    // A central header is 46 fixed bytes plus the name, as the extra and comment lengths were
    // checked to be 0: 47 bytes for the entry "1".
    c += 46 + get16(b, c + 28);
  }
  EXPECT_EQ(c, end);
}

TEST_F(ZipWriterTest, ExtensionOfTheArchiveFolderNamesEntryAndSource) {
  // The extension is given without its dot; the writer puts the dot in, so page 12 is 12.VLX both
  // on disk and in the zip.
  set_text(hardware_setup.archive_ext_1, "VLX");
  root.write("c/archive/12.VLX", text_page(100, 12));
  ASSERT_EQ(zip_open_backup(kZip, true), 0);
  std::string path;
  ASSERT_EQ(zip_add_archive_file(12, path), 0);
  EXPECT_EQ(path, "C:\\ARCHIVE\\12.VLX");
  ASSERT_EQ(zip_close_backup(), 0);
  q7test::ZipEntries entries;
  ASSERT_TRUE(q7test::read_zip_entries(kZip, entries));
  ASSERT_EQ(entries.count("12.VLX"), 1u);
  EXPECT_EQ(entries["12.VLX"], text_page(100, 12));
}

TEST_F(ZipWriterTest, AddRemoveCloseEqualsTheZipClosedBeforeTheAdd) {
  for (int n = 1; n <= 6; ++n) page(n, n % 2 ? text_page(9000, n) : noise_page(9000, n));
  // Covers a removal that empties the zip, one that leaves a single entry, and one with several
  // before it. Page 6 is even, so the page taken out is noise.
  for (int before : {0, 1, 5}) {
    // Both zips use the same path, so the reference is read into memory before the next open
    // replaces it.
    const Bytes expected = closed_with(1, before);
    ASSERT_EQ(zip_open_backup(kZip, true), 0);
    for (int n = 1; n <= before; ++n) ASSERT_EQ(add(n), 0);
    ASSERT_EQ(add(6), 0);
    ASSERT_EQ(zip_remove_last_entry(), 0);
    EXPECT_EQ(zip_projected_size(), expected.size());
    ASSERT_EQ(zip_close_backup(), 0);
    EXPECT_EQ(zip_bytes(), expected) << before;
  }
}

TEST_F(ZipWriterTest, OnlyTheLastEntryIsTakenOutAndOnlyOnce) {
  for (int n = 1; n <= 3; ++n) page(n, text_page(5000, n));
  const Bytes two = closed_with(1, 2);
  ASSERT_EQ(zip_open_backup(kZip, true), 0);
  for (int n = 1; n <= 3; ++n) ASSERT_EQ(add(n), 0);
  EXPECT_EQ(zip_remove_last_entry(), 0);
  // A second removal is refused even though entries 1 and 2 are still there, and it must leave
  // them untouched.
  EXPECT_NE(zip_remove_last_entry(), 0);
  ASSERT_EQ(zip_close_backup(), 0);
  EXPECT_EQ(zip_bytes(), two);
  EXPECT_NE(zip_remove_last_entry(), 0);  // none open
}

TEST_F(ZipWriterTest, CentralHeaderSpillingAcrossABlockIsRemoved) {
  // 246-byte headers: the 17th begins in the first block and ends in the second.
  auto name = [](int i) { return std::string(199, 'A' + i % 26) + std::to_string(i % 10); };
  // Uses the calls below zip_add_archive_file, which allow long names without source files. The
  // names are 200 bytes and the first letter differs for each of the 17, so no name repeats.
  auto write_entries = [&](int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(zip_open_new_file_in_zip(name(i), nullptr, 8, 9), 0);
      const Bytes b = text_page(50 + i, i);
      ASSERT_EQ(zip_write_in_file_in_zip(b), 0);
      ASSERT_EQ(zip_close_file_in_zip(), 0);
    }
  };
  // With 46 + 200 bytes each, 16 headers end at 3936 and the 17th runs from there to 4182. So
  // count 16 removes a header that lies within the first block and count 17 one that crosses into
  // the second.
  for (int count : {16, 17}) {
    ASSERT_EQ(zip_open_backup(kZip, true), 0);
    write_entries(count - 1);
    ASSERT_EQ(zip_close_backup(), 0);
    const Bytes expected = zip_bytes();
    ASSERT_EQ(zip_open_backup(kZip, true), 0);
    write_entries(count);
    ASSERT_EQ(zip_remove_last_entry(), 0);
    EXPECT_EQ(zip_projected_size(), expected.size());
    ASSERT_EQ(zip_close_backup(), 0);
    EXPECT_EQ(zip_bytes(), expected) << count;
    EXPECT_TRUE(q7test::outside_checks_pass(zip_host())) << count;
  }
}

TEST_F(ZipWriterTest, VanishedSourceIsLoggedAndTheZipStaysUsable) {
  page(2, text_page(3000, 2));
  ASSERT_EQ(zip_open_backup(kZip, true), 0);
  std::string path;
  // The path is filled in even when the add fails, so the caller can name the page.
  EXPECT_EQ(zip_add_archive_file(1, path), -1);
  EXPECT_EQ(path, "C:\\ARCHIVE\\1");
  // Still the bare end record: the missing page added nothing.
  EXPECT_EQ(zip_projected_size(), 22u);
  EXPECT_EQ(add(2), 0);
  ASSERT_EQ(zip_close_backup(), 0);
  EXPECT_EQ(log(), "Creating zip: C:\\TEMP\\1.ZIP\nFile doesn't exist:C:\\ARCHIVE\\1\n");
  q7test::ZipEntries entries;
  ASSERT_TRUE(q7test::read_zip_entries(kZip, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(q7test::outside_checks_pass(zip_host()));
}

TEST_F(ZipWriterTest, CodesAndLogTexts) {
  std::string path;
  EXPECT_EQ(zip_add_archive_file(1, path), -1);
  EXPECT_EQ(log(), "No zip open.\n");
  ASSERT_EQ(zip_open_backup(kZip, true), 0);
  // A password, a method other than deflate and a name one byte too long are each refused, and
  // none of them writes to the log, as the full log text below shows.
  EXPECT_EQ(zip_open_new_file_in_zip("X", "secret", 8, 9), kZipParamError);
  EXPECT_EQ(zip_open_new_file_in_zip("X", nullptr, 12, 9), kZipParamError);
  EXPECT_EQ(zip_open_new_file_in_zip(std::string(kZipNameMax + 1, 'N'), nullptr, 8, 9), kZipParamError);
  // The longest permitted name opens an entry that is left open on purpose; closing the zip must
  // still succeed.
  EXPECT_EQ(zip_open_new_file_in_zip(std::string(kZipNameMax, 'N'), nullptr, 8, 9), 0);
  EXPECT_EQ(zip_close_backup(), 0);
  // No folder for the zip.
  EXPECT_EQ(zip_open_backup("C:\\NOWHERE\\1.ZIP", true), -1);
  EXPECT_EQ(log(), "No zip open.\nCreating zip: C:\\TEMP\\1.ZIP\nFailed to open zip: C:\\NOWHERE\\1.ZIP\n");
  EXPECT_EQ(zip_projected_size(), 0u);
}

TEST_F(ZipWriterTest, AnExistingZipIsNotOpenedForAdding) {
  root.write("c/temp/1.ZIP", std::string("not yours"));
  // With false an existing file makes the open fail and keeps its bytes; with true it is replaced.
  EXPECT_EQ(zip_open_backup(kZip, false), -1);
  EXPECT_EQ(to_string(zip_bytes()), "not yours");
  EXPECT_EQ(zip_open_backup(kZip, true), 0);
  EXPECT_EQ(zip_close_backup(), 0);
  EXPECT_EQ(zip_bytes().size(), 22u);
}

TEST_F(ZipWriterTest, OpeningANewZipFinishesTheOpenOne) {
  page(1, text_page(700, 1));
  ASSERT_EQ(zip_open_backup(kZip, true), 0);
  ASSERT_EQ(add(1), 0);
  // No close was called for the first zip: this open must write its directory, or reading it back
  // below would fail.
  ASSERT_EQ(zip_open_backup("C:\\TEMP\\2.ZIP", true), 0);
  ASSERT_EQ(zip_close_backup(), 0);
  q7test::ZipEntries entries;
  ASSERT_TRUE(q7test::read_zip_entries(kZip, entries));
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_EQ(root.read("c/temp/2.ZIP").size(), 22u);
}

// A write that fails part-way through an entry (a full disk, a failing drive)
// leaves no entry: the zip holds exactly the entries before it.
TEST_F(ZipWriterTest, FailedWriteAtAnyPointLeavesNoEntry) {
  page(1, text_page(9000, 1));
  page(2, noise_page(40000, 2));
  page(3, text_page(2000, 3));
  const Bytes one = closed_with(1, 1);
  ASSERT_EQ(zip_open_backup(kZip, true), 0);
  ASSERT_EQ(add(1), 0);
  ASSERT_EQ(add(3), 0);
  ASSERT_EQ(zip_close_backup(), 0);
  // The reference for every failed round: a zip that never saw page 2.
  const Bytes one_three = zip_bytes();
  for (int error : {ENOSPC, EIO}) {
    int failures = 0;
    // Moves the failure one point further each round until the add of page 2 gets through, which
    // means the point now lies beyond its last write. The number of failed rounds is counted and
    // checked afterwards.
    for (int point = 1;; ++point) {
      ASSERT_EQ(zip_open_backup(kZip, true), 0);
      ASSERT_EQ(add(1), 0);
      // Armed just around the add of page 2, so that opening, entry 1 and the close are not hit.
      host::arm_crash_points({point, error});
      const int result = add(2);
      host::arm_crash_points({});
      if (result == 0) {
        ASSERT_EQ(zip_close_backup(), 0);
        break;
      }
      ++failures;
      EXPECT_EQ(zip_projected_size(), one.size()) << point;
      EXPECT_NE(zip_remove_last_entry(), 0) << point;  // nothing of entry 2 to take out, and entry 1 stays
      // A later page must go in as if page 2 had never been tried; leftover bytes or a wrong
      // offset would show in the comparison with one_three.
      ASSERT_EQ(add(3), 0) << point;
      ASSERT_EQ(zip_close_backup(), 0);
      EXPECT_EQ(zip_bytes(), one_three) << point;
    }
    // The header, three deflate buffers, the sizes and the flushes at least.
    EXPECT_GE(failures, 5) << error;
  }
  // Looks at the zip of the last round, in which pages 1 and 2 both went in.
  EXPECT_TRUE(q7test::outside_checks_pass(zip_host()));
  EXPECT_NE(log().find("error writing in file in zip.\n"), std::string::npos);
}

// The hooks are plain functions that capture nothing, so the test passes them the file and the
// failing offset through these globals.
std::string g_changing_source;
int g_fail_at = 0;
// A nonzero return makes the read fail. With 0 the first read fails; with 8192 the reads at lower
// offsets succeed and those from there on fail.
int fail_read_at(std::uint64_t offset) { return offset >= static_cast<std::uint64_t>(g_fail_at) ? EIO : 0; }
int grow_source(std::uint64_t offset) {
  // Fires when a read starts at exactly 4096, so the file changes once, with part of it already
  // copied. Returning 0 lets the read itself go on.
  if (offset == 4096) std::ofstream(g_changing_source, std::ios::app | std::ios::binary) << "more";
  return 0;
}
int shrink_source(std::uint64_t offset) {
  // The new length is above 4096, so 904 bytes are still there at this offset and the copy ends
  // early instead of finding nothing.
  if (offset == 4096) std::filesystem::resize_file(g_changing_source, 5000);
  return 0;
}

TEST_F(ZipWriterTest, SourceThatFailsOrChangesWhileCopiedLeavesNoEntry) {
  page(1, text_page(9000, 1));
  page(2, noise_page(20000, 2));
  const Bytes one = closed_with(1, 1);
  g_changing_source = root.file("c/archive/2");
  struct Case {
    const char* what;
    ZipSourceReadHook hook;
    int fail_at;
  } cases[] = {{"read fails at once", fail_read_at, 0},
               {"read fails mid-file", fail_read_at, 8192},
               {"source grows", grow_source, 0},
               {"source shrinks", shrink_source, 0}};
  for (const Case& c : cases) {
    // Written again for each case because the growing and shrinking hooks change the file on disk.
    page(2, noise_page(20000, 2));
    g_fail_at = c.fail_at;
    ASSERT_EQ(zip_open_backup(kZip, true), 0);
    ASSERT_EQ(add(1), 0);
    // Set after page 1 is in, so that only the copy of page 2 meets the hook.
    set_zip_source_read_hook(c.hook);
    EXPECT_NE(add(2), 0) << c.what;
    set_zip_source_read_hook(nullptr);
    EXPECT_EQ(zip_projected_size(), one.size()) << c.what;
    ASSERT_EQ(zip_close_backup(), 0);
    EXPECT_EQ(zip_bytes(), one) << c.what;
  }
}

// The highest 32-bit value is refused too: in a zip, 0xFFFFFFFF in a size field means that the
// real size stands in a Zip64 record. The largest size that fits is therefore 0xFFFFFFFE.
TEST(ZipFieldWidth, SizesBeyondThirtyTwoBitsAreRefused) {
  EXPECT_TRUE(fits_zip_field(0));
  EXPECT_TRUE(fits_zip_field(0xFFFFFFFEu));
  EXPECT_FALSE(fits_zip_field(0xFFFFFFFFu));
  EXPECT_FALSE(fits_zip_field(0x100000000ull));
}

}  // namespace
