/*
 * Erases and formats a diskette image, then compares its raw bytes with what was there before and
 * has mtools and fsck.fat judge the result. The code string is a drive letter, a density digit and
 * Q or F. Q does its whole work inside prepare_diskette. F only takes hold of the drive:
 * format_diskette_cylinder is then called until it returns 0 (done) or -1 (failed), and
 * finish_diskette_format lets the drive go. That last call writes a new system area after a
 * complete format and puts the old one back after a stopped one. Injected sector faults, crash
 * points and the virtual clock outlive the call that sets them, so they are cleared again after
 * use.
 */
#include "archive/backup/diskette_prep.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/crash_points.h"
#include "platform/diskette/geometry.h"
#include "platform/diskette/sector_device.h"
#include "platform/settings.h"
#include "tests/support/diskette_images.h"
#include "tests/support/temp_root.h"

namespace {

namespace dk = host::diskette;
using Bytes = std::vector<std::uint8_t>;

// FAT12 packs two 12-bit entries into three bytes, so an entry starts at byte cluster * 3 / 2 of
// its FAT. Cluster 300 reads bytes 450 and 451 and keeps the low 12 bits; cluster 301 reads bytes
// 451 and 452 and keeps the high 12.
unsigned fat_entry(const Bytes& image, const dk::Geometry& g, int which, unsigned cluster) {
  const std::size_t at = 512 * (1 + std::size_t(which) * g.sectors_per_fat) + cluster * 3 / 2;
  const unsigned v = image[at] | image[at + 1] << 8;
  return cluster & 1 ? v >> 4 : v & 0xFFF;
}
// Neighbouring entries share a byte, so the four bits that belong to the neighbour are read and
// put back. The value must fit in 12 bits: for an even cluster, anything larger would run into the
// next entry.
void set_fat_entry(Bytes& image, const dk::Geometry& g, int which, unsigned cluster, unsigned value) {
  const std::size_t at = 512 * (1 + std::size_t(which) * g.sectors_per_fat) + cluster * 3 / 2;
  unsigned v = image[at] | image[at + 1] << 8;
  v = cluster & 1 ? (v & 0xF) | value << 4 : (v & 0xF000) | value;
  image[at] = static_cast<std::uint8_t>(v);
  image[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// The root directory follows the boot sector and both FATs. With 9 sectors per FAT it starts at
// 512 * 19 = 9728.
std::size_t root_at(const dk::Geometry& g) { return 512 * (1 + 2 * std::size_t(g.sectors_per_fat)); }

// As 31 is odd, the bytes repeat only after 256 positions, so shifted or swapped sectors within
// that distance show up in a comparison. Different seeds keep the files apart.
Bytes pattern(std::size_t size, int seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return b;
}

// Ties together the digit used in the code string, the size given to mformat and the geometry from
// which the expected offsets are worked out.
struct Density {
  const char* density_char;
  int kilobytes;
  dk::Geometry g;
};
const Density kDensities[] = {{"1", 1440, dk::kGeometry144}, {"7", 720, dk::kGeometry720}};

class DiskettePrepTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves a test halfway, with the drive perhaps still held and a fault or clock
  // installed. Clearing them here keeps that from reaching the next test.
  void TearDown() override {
    finish_diskette_format();
    dk::set_sector_fault(nullptr);
    host::remove_virtual_clock();
  }
  std::string image() const { return root.file("a.img"); }
  // Reads the file afresh on each call, so a stored result is a snapshot that later writes to the
  // diskette do not change.
  Bytes bytes() const { return q7test::read_host_file(image()); }
  // An image in the density holding three files and a label.
  void used_image(const Density& d) {
    ASSERT_TRUE(q7test::mformat_image(image(), d.kilobytes));
    ASSERT_TRUE(q7test::mcopy_in(image(), "VLX_0001.ZIP", pattern(70000, 1)));
    ASSERT_TRUE(q7test::mcopy_in(image(), "NOTES.TXT", pattern(10, 2)));
    ASSERT_TRUE(q7test::mcopy_in(image(), "B.BIN", pattern(3000, 3)));
    // The label goes in last so that it lands behind the three files; the quick erase test needs
    // it outside the first slot.
    ASSERT_TRUE(q7test::mlabel_image(image(), "PATIENTS"));
  }
  q7test::TempRoot root;
};

TEST_F(DiskettePrepTest, QuickEraseLeavesBadClustersAndTheLabel) {
  for (const Density& d : kDensities) {
    used_image(d);
    Bytes before = bytes();
    // A bad cluster and a reserved value survive the erase, in both FATs.
    for (int f = 0; f < 2; ++f) {
      // Clusters 300 and 301 share a byte, so the two planted values cover an even and an odd
      // entry side by side, where a careless rewrite of one would damage the other.
      set_fat_entry(before, d.g, f, 300, 0xFF7);
      set_fat_entry(before, d.g, f, 301, 0xFF0);
    }
    q7test::write_host_file(image(), before);
    // Where mlabel put the label: after the files.
    std::size_t label_slot = 0;
    while (before[root_at(d.g) + label_slot * 32 + 11] != 0x08) ++label_slot;
    // With the label already in slot 0, the check below that it moved to the first slot would
    // prove nothing.
    ASSERT_GT(label_slot, 0u);
    ASSERT_EQ(prepare_diskette(std::string("A") + d.density_char + "Q"), 0) << get_diskette_error_text();
    const Bytes after = bytes();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 512, before.begin())) << "boot sector kept";
    for (int f = 0; f < 2; ++f) {
      // Entry 0 is no cluster: it holds the media byte with the upper four bits set, such as 0xFF0
      // for media 0xF0.
      EXPECT_EQ(fat_entry(after, d.g, f, 0), 0xF00u | d.g.media);
      // Data clusters are numbered from 2, so the last one is data_clusters + 1.
      for (unsigned c = 2; c < 2u + d.g.data_clusters; ++c) {
        const unsigned expected = c == 300 ? 0xFF7 : c == 301 ? 0xFF0 : 0;
        ASSERT_EQ(fat_entry(after, d.g, f, c), expected) << d.kilobytes << " FAT " << f << " cluster " << c;
      }
    }
    const std::size_t r = root_at(d.g);
    // The whole 32-byte entry has to move, attribute and time stamps included, not just the name.
    EXPECT_TRUE(std::equal(after.begin() + r, after.begin() + r + 32, before.begin() + r + label_slot * 32));
    for (std::size_t i = r + 32; i < r + d.g.root_entries * 32u; ++i) ASSERT_EQ(after[i], 0) << i;
    // The data area is not touched.
    EXPECT_TRUE(std::equal(after.begin() + d.g.system_bytes(), after.end(), before.begin() + d.g.system_bytes()));
    // fsck.fat takes a reserved value for a cluster out of range: the planted
    // one goes before the check.
    Bytes checked = after;
    for (int f = 0; f < 2; ++f) set_fat_entry(checked, d.g, f, 301, 0);
    q7test::write_host_file(image(), checked);
    EXPECT_TRUE(q7test::fsck_clean(image())) << d.kilobytes;
    std::string listing;
    EXPECT_EQ(q7test::mdir_listing(image(), listing), 0);
    EXPECT_NE(listing.find("is PATIENTS"), std::string::npos) << listing;
    EXPECT_NE(listing.find("No files"), std::string::npos) << listing;
  }
}

TEST_F(DiskettePrepTest, QuickEraseMovesALabelMarkedArchiveToTheFirstSlot) {
  used_image(kDensities[0]);
  Bytes b = bytes();
  const std::size_t r = root_at(dk::kGeometry144);
  // A deleted label-looking entry and a long-name entry come first; the live
  // label marked archive sits in slot 3.
  for (std::size_t slot = 0; slot < 5; ++slot) std::memset(&b[r + slot * 32], 0, 32);
  std::memcpy(&b[r], "\xE5OLDLABEL  ", 11);
  // 0x28 is the label bit 0x08 plus the archive bit 0x20. Only the first name byte, 0xE5, tells
  // that this entry is deleted, so a search by attribute alone would pick it.
  b[r + 11] = 0x28;
  b[r + 32] = 0x41;
  // The long-name attribute 0x0F contains the label bit too, so testing that bit by itself would
  // take this entry for the label.
  b[r + 32 + 11] = 0x0F;
  std::memcpy(&b[r + 64], "NOTES   TXT", 11);
  std::memcpy(&b[r + 96], "ARCHIVE1   ", 11);
  b[r + 96 + 11] = 0x28;
  q7test::write_host_file(image(), b);
  Bytes label(b.begin() + r + 96, b.begin() + r + 128);
  ASSERT_EQ(prepare_diskette("A1Q"), 0);
  const Bytes after = bytes();
  EXPECT_EQ(Bytes(after.begin() + r, after.begin() + r + 32), label);
}

TEST_F(DiskettePrepTest, Codes) {
  used_image(kDensities[0]);
  const Bytes before = bytes();
  // Wrong length, drive letter, density digit, action or letter case each give 2; the letters must
  // be capitals.
  for (const char* code : {"", "A1", "A1QQ", "C1Q", "a1Q", "A2Q", "A1X", "A1f"}) EXPECT_EQ(prepare_diskette(code), 2) << code;
  EXPECT_EQ(prepare_diskette("B1Q"), 3);
  EXPECT_EQ(prepare_diskette("A7Q"), 5);  // a 1.44 MB diskette erased as 720 KB
  {
    // The open drive is held until the end of this block, which is why the later checks meet a
    // free drive again.
    dk::OpenDrive other = dk::open_drive('A', false);
    ASSERT_TRUE(other.device);
    EXPECT_EQ(prepare_diskette("A1Q"), 4);
    EXPECT_EQ(prepare_diskette("A1F"), 4);
  }
  // The protect setting and a read-only image file give the same code, 4, as a drive in use.
  host::set_setting("diskette", "a.protect", "yes");
  EXPECT_EQ(prepare_diskette("A1Q"), 4);
  host::set_setting("diskette", "a.protect", "no");
  ASSERT_EQ(::chmod(image().c_str(), 0444), 0);
  EXPECT_EQ(prepare_diskette("A1Q"), 4);
  EXPECT_EQ(bytes(), before);
  ASSERT_EQ(::chmod(image().c_str(), 0644), 0);
  host::set_setting("diskette", "a.type", "720");
  // A drive set to 720 KB refuses the 1.44 MB format but accepts the 720 KB one below.
  EXPECT_EQ(prepare_diskette("A1F"), 6);
  EXPECT_EQ(finish_diskette_format(), 0);
  // Preparing a format writes nothing yet, so finishing before the first cylinder just closes the
  // drive and returns 0.
  EXPECT_EQ(prepare_diskette("A7F"), 0);
  EXPECT_EQ(finish_diskette_format(), 0);
  // Nothing was written by any of them.
  EXPECT_EQ(bytes(), before);
}

TEST_F(DiskettePrepTest, FullFormatMarksABadDataSectorInBothFats) {
  // The serial number and the label's time stamp come from the clock; a fixed time makes them
  // predictable.
  host::install_virtual_clock(0, 1234567890);  // 2009-02-13 23:31:30 UTC
  for (const Density& d : kDensities) {
    // Start from the other density's image: the format sets the length.
    ASSERT_TRUE(q7test::mformat_image(image(), d.kilobytes == 1440 ? 720 : 1440));
    const unsigned bad_sector = d.g.system_sectors + 100;  // in data cluster 2 + 100 / spc
    // For 1.44 MB, with one sector per cluster, this is cluster 102; for 720 KB, with two, it is
    // cluster 52.
    const unsigned bad_cluster = 100 / d.g.sectors_per_cluster + 2;
    // Only reads fail, so the track is written without error and the bad sector comes to light
    // when it is read back.
    dk::set_sector_fault([&](char drive, bool write, std::uint32_t sector) {
      return drive == 'A' && !write && sector == bad_sector ? EIO : 0;
    });
    ASSERT_EQ(prepare_diskette(std::string("A") + d.density_char + "F"), 0);
    std::vector<int> progress;
    for (int r; (r = format_diskette_cylinder()) != 0;) {
      ASSERT_GT(r, 0) << get_diskette_error_text();
      progress.push_back(r);
    }
    ASSERT_EQ(progress.size(), 80u);
    // The division is in integers: cylinder 1 gives 2, cylinder 3 gives 15 / 4 + 1 = 4 and
    // cylinder 80 gives 101. The added 1 keeps progress apart from 0, which means done.
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(progress[c - 1], c * 5 / 4 + 1);
    EXPECT_EQ(progress.back(), 101);
    ASSERT_EQ(finish_diskette_format(), 0) << get_diskette_error_text();
    dk::set_sector_fault(nullptr);
    const Bytes after = bytes();
    ASSERT_EQ(after.size(), d.g.size_bytes());
    for (int f = 0; f < 2; ++f) {
      EXPECT_EQ(fat_entry(after, d.g, f, bad_cluster), 0xFF7u) << d.kilobytes;
      // The next cluster stays free: one bad sector costs one cluster.
      EXPECT_EQ(fat_entry(after, d.g, f, bad_cluster + 1), 0u);
    }
    // Boot sector: the template with this density's fields and the serial.
    EXPECT_EQ(after[21], d.g.media);
    EXPECT_EQ(after[13], d.g.sectors_per_cluster);
    EXPECT_EQ(after[510], 0x55);
    // 2009-02-13 23:31:30: low = 2 * 256 + 13 + 30 * 256, high = 23 * 256 + 31 + 2009.
    EXPECT_EQ(after[39] | after[40] << 8, 2 * 256 + 13 + 30 * 256);
    EXPECT_EQ(after[41] | after[42] << 8, 23 * 256 + 31 + 2009);
    const std::size_t r = root_at(d.g);
    EXPECT_EQ(std::string(after.begin() + r, after.begin() + r + 11), "VELMORABACK");
    EXPECT_EQ(after[r + 11], 0x28);
    // A directory time counts seconds in steps of two, so 30 seconds are stored as 15; the date
    // below counts years from 1980.
    EXPECT_EQ(after[r + 22] | after[r + 23] << 8, 23 * 2048 + 31 * 32 + 15);
    EXPECT_EQ(after[r + 24] | after[r + 25] << 8, (2009 - 1980) * 512 + 2 * 32 + 13);
    EXPECT_TRUE(q7test::fsck_clean(image())) << d.kilobytes;
    std::string listing;
    EXPECT_EQ(q7test::mdir_listing(image(), listing), 0) << listing;
    EXPECT_NE(listing.find("VELMORABACK"), std::string::npos) << listing;
    // mtools writes and reads files on it, around the bad cluster.
    const Bytes file = pattern(300000, 7);
    ASSERT_TRUE(q7test::mcopy_in(image(), "BIG.BIN", file)) << d.kilobytes;
    Bytes back;
    ASSERT_TRUE(q7test::mcopy_out(image(), "BIG.BIN", back));
    EXPECT_EQ(back, file);
    EXPECT_EQ(fat_entry(bytes(), d.g, 0, bad_cluster), 0xFF7u);
    EXPECT_TRUE(q7test::fsck_clean(image())) << d.kilobytes;
  }
}

TEST_F(DiskettePrepTest, BadSystemAreaSectorFailsTheFormat) {
  struct Case {
    std::uint32_t sector;
    // Sectors 0 and 32 are the first and last of the 33-sector system area. An unreadable sector
    // gives FMTVERFS and kSectorGarbled gives FMTVERDFS, both with code 5.
    int fault;
    const char* tag;
  } cases[] = {{0, EIO, "FMTVERFS:5:"}, {20, dk::kSectorGarbled, "FMTVERDFS:5:"}, {32, EIO, "FMTVERFS:5:"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(q7test::mformat_image(image(), 1440));
    const Bytes before = bytes();
    ASSERT_EQ(prepare_diskette("A1F"), 0);
    // Set only after prepare_diskette, so the fault cannot disturb the reading done there.
    dk::set_sector_fault([&](char, bool write, std::uint32_t sector) { return !write && sector == c.sector ? c.fault : 0; });
    int r = 0;
    int steps = 0;
    while ((r = format_diskette_cylinder()) > 0) ++steps;
    EXPECT_EQ(r, -1);
    // A 1.44 MB cylinder has 2 * 18 = 36 sectors, so all three cases fail in the first call,
    // before any step succeeds.
    EXPECT_EQ(steps, c.sector < 18 ? 0 : c.sector < 36 ? 0 : 1);
    EXPECT_EQ(get_diskette_error_text().rfind(c.tag, 0), 0u) << get_diskette_error_text();
    EXPECT_LE(get_diskette_error_text().size(), 40u);
    EXPECT_EQ(format_diskette_cylinder(), -1);  // no step after an error
    const Bytes before_finish = bytes();
    // The read fault is still active during this call, and the old system area has to come back
    // all the same.
    EXPECT_EQ(finish_diskette_format(), -1);
    // No new system area over a failed format: the old one is back, the rest as
    // the format left it.
    const Bytes after = bytes();
    constexpr std::size_t kSystemArea = 33 * 512;
    ASSERT_EQ(after.size(), before_finish.size());
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + kSystemArea, before.begin()));
    EXPECT_TRUE(std::equal(after.begin() + kSystemArea, after.end(), before_finish.begin() + kSystemArea));
    dk::set_sector_fault(nullptr);
  }
}

TEST_F(DiskettePrepTest, AFormatThatDoesNotFinishLeavesTheSystemAreaAsItWas) {
  // The 33 sectors apply to both densities: a stopped 720 KB format also gets this much back,
  // although its own system area is smaller.
  constexpr std::size_t kLargestSystemArea = 33 * 512;
  struct Case {
    const Density& density;
    int cylinders;     // formatted before it stops
    bool write_fault;  // stopped by a failed track write rather than by a cancel
  } cases[] = {
      {kDensities[0], 1, false}, {kDensities[0], 10, false}, {kDensities[0], 79, false},
      {kDensities[1], 1, false}, {kDensities[1], 40, false}, {kDensities[0], 10, true},
      {kDensities[1], 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.density.kilobytes) + " KB, " + std::to_string(c.cylinders) + " cylinders" +
                 (c.write_fault ? ", write fault" : ""));
    used_image(c.density);
    const Bytes before = bytes();
    ASSERT_EQ(prepare_diskette(std::string("A") + c.density.density_char + "F"), 0);
    for (int k = 0; k < c.cylinders; ++k) ASSERT_GT(format_diskette_cylinder(), 0) << get_diskette_error_text();
    if (c.write_fault) {
      // Head 1's track: head 0 of that cylinder has been formatted already.
      const std::uint32_t track = (static_cast<std::uint32_t>(c.cylinders) * 2 + 1) * c.density.g.sectors_per_track;
      // Fails the first sector of the track: 10 cylinders at 1.44 MB give (10 * 2 + 1) * 18 = 378,
      // and 0 cylinders at 720 KB give 9.
      dk::set_sector_fault([track](char, bool write, std::uint32_t sector) { return write && sector == track ? EIO : 0; });
      ASSERT_EQ(format_diskette_cylinder(), -1);
      dk::set_sector_fault(nullptr);
    }
    const Bytes stopped = bytes();
    // The format did reach the diskette: cylinder 0 was written over.
    ASSERT_NE(Bytes(stopped.begin(), stopped.begin() + kLargestSystemArea),
              Bytes(before.begin(), before.begin() + kLargestSystemArea));
    // A cancel counts as success and a write fault as failure, yet the old system area is restored
    // in both.
    EXPECT_EQ(finish_diskette_format(), c.write_fault ? -1 : 0) << get_diskette_error_text();
    const Bytes after = bytes();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + kLargestSystemArea, before.begin()));
    EXPECT_TRUE(std::equal(after.begin() + kLargestSystemArea, after.end(), stopped.begin() + kLargestSystemArea))
        << "only the system area is written back";
    std::string listing;
    EXPECT_EQ(q7test::mdir_listing(image(), listing), 0) << listing;
    EXPECT_NE(listing.find("is PATIENTS"), std::string::npos) << listing;
    EXPECT_NE(listing.find("NOTES    TXT"), std::string::npos) << listing;
    // The FATs and the directory agree again, which is what fsck.fat checks; file contents that
    // were formatted over beyond the restored area stay lost.
    EXPECT_TRUE(q7test::fsck_clean(image()));
    EXPECT_EQ(format_diskette_cylinder(), 0);  // closed
  }
  // A format that goes through on the same diskette still makes an empty one.
  ASSERT_EQ(prepare_diskette("A7F"), 0);
  // The loop must run down to 0, because only a complete format makes the finish write a new
  // system area rather than the old one.
  int r;
  while ((r = format_diskette_cylinder()) > 0) {
  }
  ASSERT_EQ(r, 0) << get_diskette_error_text();
  ASSERT_EQ(finish_diskette_format(), 0) << get_diskette_error_text();
  EXPECT_TRUE(q7test::fsck_clean(image()));
  std::string listing;
  EXPECT_EQ(q7test::mdir_listing(image(), listing), 0);
  EXPECT_NE(listing.find("No files"), std::string::npos) << listing;
  EXPECT_NE(listing.find("VELMORABACK"), std::string::npos) << listing;
}

TEST_F(DiskettePrepTest, WritesPassCrashPointsAndFailuresAreReported) {
  used_image(kDensities[0]);
  const Bytes before = bytes();
  // The first number picks which crash point fails and the second the error it reports. Point 1 of
  // a quick erase is the write, point 2 the flush.
  host::arm_crash_points({1, EIO});
  EXPECT_EQ(prepare_diskette("A1Q"), -1);
  host::arm_crash_points({});
  EXPECT_EQ(get_diskette_error_text(), diskette_error_text("QFSWR", EIO));
  // The system area goes in one write: a failed one leaves the diskette as it was.
  EXPECT_EQ(bytes(), before);
  host::arm_crash_points({2, ENOSPC});
  EXPECT_EQ(prepare_diskette("A1Q"), -1);  // the flush after it
  host::arm_crash_points({});
  EXPECT_EQ(get_diskette_error_text(), diskette_error_text("QFSWR", ENOSPC));
  // A system-area sector that cannot be read: nothing written. (The erase
  // above was written; only its flush failed.)
  const Bytes erased = bytes();
  // Sector 5 lies in the first FAT, which the erase must read to find the clusters to keep.
  dk::set_sector_fault([](char, bool write, std::uint32_t sector) { return !write && sector == 5 ? EIO : 0; });
  EXPECT_EQ(prepare_diskette("A1Q"), -1);
  EXPECT_EQ(get_diskette_error_text(), "QFSRD:5:Input/output error");
  EXPECT_EQ(bytes(), erased);
  dk::set_sector_fault(nullptr);
  // A failed quick erase keeps no drive open, so both format calls return 0 and write nothing.
  EXPECT_EQ(format_diskette_cylinder(), 0);  // nothing held
  EXPECT_EQ(finish_diskette_format(), 0);
  EXPECT_EQ(bytes(), erased);
}

// The text is tag, code and system message joined by colons, with the cut taken from the end.
// "GETDRVPARAM:99:" uses 15 characters and leaves 25 for the message. The expected numbers and
// messages are those of Linux.
TEST(DisketteErrorText, CutToFortyCharacters) {
  struct Case {
    const char* tag;
    unsigned long code;
    const char* expected;
  } cases[] = {
      {"QFSRD", EIO, "QFSRD:5:Input/output error"},
      {"", ENOSPC, ":28:No space left on device"},
      {"FMTVERDFS", ENOMEDIUM, "FMTVERDFS:123:No medium found"},
      {"GETDRVPARAM", EROFS, "GETDRVPARAM:30:Read-only file system"},
      {"FMTVERFS", ENOTRECOVERABLE, "FMTVERFS:131:State not recoverable"},
      {"QFSWRS", EOPNOTSUPP, "QFSWRS:95:Operation not supported"},
      {"OPENDRV", EPFNOSUPPORT, "OPENDRV:96:Protocol family not supported"},  // 40 exactly
      {"GETDRVPARAM", EADDRNOTAVAIL, "GETDRVPARAM:99:Cannot assign requested a"},
  };
  for (const Case& c : cases) {
    const std::string text = diskette_error_text(c.tag, c.code);
    EXPECT_EQ(text, c.expected);
    EXPECT_LE(text.size(), 40u);
  }
}

// The template describes a 1.44 MB diskette; the format puts in the fields of the chosen density
// and the serial number. Two-byte fields have the low byte first.
TEST(DisketteBootSectorTemplate, Fields) {
  const auto& b = DisketteBootSector;
  EXPECT_EQ(std::string(b.begin() + 3, b.begin() + 11), "MSDOS5.0");
  // 0xEB is a short jump whose distance counts from the byte after the two-byte instruction, hence
  // 2 + 0x3C = 62, right behind the file system name that ends at byte 61.
  EXPECT_EQ(b[0], 0xEB);
  EXPECT_EQ(b[1], 0x3C);
  EXPECT_EQ(b[11] | b[12] << 8, 512);
  EXPECT_EQ(b[17] | b[18] << 8, 224);
  EXPECT_EQ(b[19] | b[20] << 8, 2880);
  EXPECT_EQ(b[21], 0xF0);
  // 0x29 marks the extended fields that follow: serial number at 39, label at 43 and file system
  // name at 54.
  EXPECT_EQ(b[38], 0x29);
  EXPECT_EQ(std::string(b.begin() + 43, b.begin() + 54), "VELMORABACK");
  EXPECT_EQ(std::string(b.begin() + 54, b.begin() + 62), "FAT12   ");
  // The jump lands on the boot code, which prints its message from 0x7C00 + 88.
  EXPECT_EQ(2 + b[1], 62);
  // The BIOS loads the sector at 0x7C00, so the message at byte 88 is addressed as 0x7C58.
  EXPECT_EQ(b[68] | b[69] << 8, 0x7C00 + 88);
  // Reading it as a C string also requires a zero byte right after the line end.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[88])), "Not a system disk\r\n");
  EXPECT_EQ(b[510], 0x55);
  EXPECT_EQ(b[511], 0xAA);
}

}  // namespace
