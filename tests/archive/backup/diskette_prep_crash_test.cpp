// The quick erase and the full format's finish, killed before each write: the
// diskette is clean for fsck.fat, its files either all there or none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/backup/diskette_prep.h"
#include "platform/files.h"
#include "tests/support/crash_harness.h"
#include "tests/support/diskette_images.h"
#include "tests/support/temp_root.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes pattern(std::size_t size, int seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 11 + seed);
  return b;
}

class DiskettePrepCrash : public ::testing::Test {
 protected:
  void SetUp() override { host::set_flush_to_disk(false); }
  void TearDown() override {
    finish_diskette_format();
    host::set_flush_to_disk(true);
  }
  // A copy of the image, so that the outside tools never meet the drive's lock.
  std::string copy() const {
    const std::string c = image + ".check";
    q7test::write_host_file(c, q7test::read_host_file(image));
    return c;
  }
  q7test::TempRoot root;
  std::string image = root.file("a.img");
};

TEST_F(DiskettePrepCrash, QuickEraseLeavesAllFilesOrNone) {
  ASSERT_TRUE(q7test::mformat_image(image, 1440));
  const Bytes a = pattern(40000, 1), b = pattern(700, 2);
  ASSERT_TRUE(q7test::mcopy_in(image, "A.ZIP", a));
  ASSERT_TRUE(q7test::mcopy_in(image, "B.ZIP", b));
  ASSERT_TRUE(q7test::mlabel_image(image, "BACKUP"));
  const Bytes pristine = q7test::read_host_file(image);
  auto check = [&](bool final_state) {
    const std::string c = copy();
    EXPECT_TRUE(q7test::fsck_clean(c));
    Bytes got;
    const bool has_a = q7test::mcopy_out(c, "A.ZIP", got);
    if (has_a) {
      EXPECT_EQ(got, a);
    }
    const bool has_b = q7test::mcopy_out(c, "B.ZIP", got);
    if (has_b) {
      EXPECT_EQ(got, b);
    }
    EXPECT_EQ(has_a, has_b);
    EXPECT_TRUE(!has_a || !final_state);
    std::string listing;
    EXPECT_EQ(q7test::mdir_listing(c, listing), 0);
    EXPECT_NE(listing.find("is BACKUP"), std::string::npos) << listing;
  };
  q7test::CrashHarness harness;
  harness.reset = [&] { q7test::write_host_file(image, pristine); };
  harness.operation = [] { return prepare_diskette("A1Q"); };
  harness.after_kill = [&](const q7test::ChildRun&) { check(false); };
  harness.end_state = [&](const q7test::ChildRun&) { check(true); };
  EXPECT_EQ(harness.run().size(), 2u);  // the system area's write and its flush
}

// The format runs in this process; the child, holding the same open drive, only
// finishes it.
TEST_F(DiskettePrepCrash, FinishLeavesTheFormattedOrTheNewSystemArea) {
  ASSERT_TRUE(q7test::mformat_image(image, 720));
  ASSERT_TRUE(q7test::mcopy_in(image, "OLD.ZIP", pattern(9000, 3)));
  const Bytes pristine = q7test::read_host_file(image);
  q7test::CrashHarness harness;
  harness.reset = [&] {
    q7test::write_host_file(image, pristine);
    ASSERT_EQ(prepare_diskette("A1F"), 0);
    int r;
    while ((r = format_diskette_cylinder()) > 0) {
    }
    ASSERT_EQ(r, 0);
  };
  harness.operation = [] { return finish_diskette_format(); };
  harness.after_kill = [&](const q7test::ChildRun&) {
    const Bytes now = q7test::read_host_file(image);
    ASSERT_EQ(now.size(), 1474560u);
    bool unwritten = true;
    for (std::size_t i = 0; i < 33 * 512; ++i) unwritten = unwritten && now[i] == 0xF6;
    // Formatted and not yet written: no half-written FAT. Written: clean.
    if (!unwritten) {
      EXPECT_TRUE(q7test::fsck_clean(copy()));
    }
  };
  harness.end_state = [&](const q7test::ChildRun&) {
    const std::string c = copy();
    EXPECT_TRUE(q7test::fsck_clean(c));
    std::string listing;
    EXPECT_EQ(q7test::mdir_listing(c, listing), 0);
    EXPECT_NE(listing.find("No files"), std::string::npos) << listing;
    EXPECT_NE(listing.find("VELMORABACK"), std::string::npos) << listing;
  };
  EXPECT_EQ(harness.run().size(), 2u);
}

}  // namespace
