/*
 * Exercises diskette drives backed by image files under a temporary root: when a drive is present,
 * how sectors are read, written and formatted, and which errno value a failure gives. The tests
 * that do sector work lay down an image, open the drive by letter and go through the returned
 * device, then compare the bytes with the image on disk. An open device holds its image
 * exclusively, so it has to be let go before the drive can be opened again. Faults are injected
 * through hooks that outlive a device.
 */
#include "platform/diskette/sector_device.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/crash_points.h"
#include "platform/drives.h"
#include "platform/settings.h"
#include "tests/support/temp_root.h"

namespace {

namespace dk = host::diskette;
using Bytes = std::vector<std::uint8_t>;

Bytes sectors(std::size_t count, std::uint8_t fill) { return Bytes(count * 512, fill); }

class SectorDeviceTest : public ::testing::Test {
 protected:
  // The fault hook and the crash plan are set through free functions, not held by the fixture, so
  // a test that stops early at a failed ASSERT would otherwise pass them on to the next one.
  void TearDown() override {
    dk::set_sector_fault(nullptr);
    host::arm_crash_points({});
  }
  // The default size is 2880 sectors of 512 bytes, a 1.44 MB diskette.
  void blank(const std::string& rel, std::size_t size = 1474560) { root.write(rel, Bytes(size, 0)); }
  q7test::TempRoot root;
};

TEST_F(SectorDeviceTest, DrivesArePresentWhileTheirImageIs) {
  EXPECT_FALSE(dk::is_diskette_drive('A'));
  EXPECT_FALSE(host::drive_present('A'));
  blank("a.img");
  EXPECT_TRUE(dk::is_diskette_drive('A'));
  EXPECT_TRUE(dk::is_diskette_drive('a'));
  EXPECT_TRUE(host::drive_present('A'));
  EXPECT_FALSE(dk::is_diskette_drive('B'));
  EXPECT_FALSE(dk::is_diskette_drive('C'));  // never a diskette, image or not
  // host.ini names B:'s image, relative to the root or absolute.
  blank("disks/second.img");
  host::set_setting("diskette", "b.image", "disks/second.img");
  EXPECT_TRUE(dk::is_diskette_drive('B'));
  EXPECT_EQ(dk::diskette_path('B'), root.file("disks/second.img"));
  host::set_setting("diskette", "b.image", root.file("disks/second.img"));
  EXPECT_TRUE(dk::is_diskette_drive('B'));
  // Naming an image is not enough: while the file is missing the drive is absent, and opening it
  // gives ENODEV.
  host::set_setting("diskette", "b.image", "disks/none.img");
  EXPECT_FALSE(dk::is_diskette_drive('B'));
  EXPECT_EQ(dk::open_drive('B', false).error, ENODEV);
  // Presence follows the file itself, so A: goes as soon as its image is deleted, with no setting
  // changed.
  std::remove(root.file("a.img").c_str());
  EXPECT_FALSE(host::drive_present('A'));
}

TEST_F(SectorDeviceTest, ReadWriteAndTheLock) {
  blank("a.img");
  dk::OpenDrive a = dk::open_drive('A', true);
  ASSERT_TRUE(a.device) << a.error;
  const Bytes two = sectors(2, 0x3C);
  ASSERT_EQ(a.device->write(512 * 7, two), 0);
  Bytes back(1024);
  ASSERT_EQ(a.device->read(512 * 7, back), 0);
  EXPECT_EQ(back, two);
  EXPECT_EQ(a.device->read(100, back), EINVAL);  // whole sectors only
  // The read starts at the last sector, 2879, but the buffer asks for two; a range that only half
  // fits is refused as well.
  EXPECT_EQ(a.device->read(1474560 - 512, back), EIO);  // past the end
  // The lock shuts out readers as well as writers, even within one process.
  EXPECT_EQ(dk::open_drive('A', false).error, EBUSY);
  EXPECT_EQ(dk::open_drive('A', true).error, EBUSY);
  a.device.reset();
  EXPECT_TRUE(dk::open_drive('A', false).device);
  const Bytes image = root.read("a.img");
  EXPECT_EQ(Bytes(image.begin() + 512 * 7, image.begin() + 512 * 9), two);
}

TEST_F(SectorDeviceTest, WriteProtection) {
  blank("a.img");
  ASSERT_EQ(::chmod(root.file("a.img").c_str(), 0444), 0);
  EXPECT_EQ(dk::open_drive('A', true).error, EROFS);
  EXPECT_TRUE(dk::open_drive('A', false).device);
  // Write permission is restored first, so that the EROFS further down can come only from the
  // a.protect setting.
  ASSERT_EQ(::chmod(root.file("a.img").c_str(), 0644), 0);
  EXPECT_TRUE(dk::open_drive('A', true).device);
  host::set_setting("diskette", "a.protect", "yes");
  EXPECT_EQ(dk::open_drive('A', true).error, EROFS);
  EXPECT_TRUE(dk::open_drive('A', false).device);
}

// On POSIX an open file stays usable after its name is removed or given to another file, so plain
// reads and writes would still succeed here. ENOMEDIUM shows that the device notices the change on
// write, read and flush.
TEST_F(SectorDeviceTest, ReplacedOrRemovedImageFailsLikeAPulledDiskette) {
  for (bool replace : {true, false}) {
    blank("a.img");
    dk::OpenDrive a = dk::open_drive('A', true);
    ASSERT_TRUE(a.device);
    ASSERT_EQ(a.device->write(0, sectors(1, 1)), 0);
    blank("other.img");
    const int moved = replace ? std::rename(root.file("other.img").c_str(), root.file("a.img").c_str())
                              : std::remove(root.file("a.img").c_str());
    ASSERT_EQ(moved, 0);
    EXPECT_EQ(a.device->write(512, sectors(1, 2)), ENOMEDIUM);
    Bytes back(512);
    EXPECT_EQ(a.device->read(0, back), ENOMEDIUM);
    EXPECT_EQ(a.device->flush(), ENOMEDIUM);
    if (replace) {
      EXPECT_EQ(root.read("a.img"), Bytes(1474560, 0)) << "nothing written into the replacement";
    }
  }
}

// The cases shrink a larger image, grow a smaller one and fill an empty one; each must end at
// exactly the size of the geometry formatted.
TEST_F(SectorDeviceTest, FormatTrackFillsAndSetsTheLength) {
  struct Case {
    const dk::Geometry& g;
    std::size_t start_size;
  } cases[] = {{dk::kGeometry720, 1474560}, {dk::kGeometry144, 737280}, {dk::kGeometry144, 0}};
  for (const Case& c : cases) {
    blank("a.img", c.start_size);
    dk::OpenDrive a = dk::open_drive('A', true);
    ASSERT_TRUE(a.device);
    ASSERT_EQ(a.device->format_track(c.g, 0, 0), 0);
    ASSERT_EQ(a.device->format_track(c.g, 3, 1), 0);
    // Tracks count from 0 to 79, so 80 is the first one out of range.
    EXPECT_EQ(a.device->format_track(c.g, 80, 0), EINVAL);
    a.device.reset();
    const Bytes image = root.read("a.img");
    ASSERT_EQ(image.size(), c.g.size_bytes());
    const std::size_t track = c.g.track_bytes();
    for (std::size_t i = 0; i < image.size(); ++i) {
      const std::size_t t = i / track;
      // Tracks lie in the image by cylinder, then head, two heads each: cylinder 3, head 1 is
      // track 3 * 2 + 1 = 7. Everything else must read 0, including what was added by growing.
      const bool formatted = t == 0 || t == 3 * 2 + 1;
      ASSERT_EQ(image[i], formatted ? 0xF6 : 0) << i;
    }
  }
}

TEST_F(SectorDeviceTest, MediaTypesByDriveType) {
  blank("a.img");
  struct Case {
    const char* type;
    std::vector<int> types;
  } cases[] = {{nullptr, {2, 5}}, {"1.44", {2, 5}}, {"720", {5}}};
  // The case without a type has to come first, because a setting made in one round stays for the
  // following ones.
  for (const Case& c : cases) {
    if (c.type) host::set_setting("diskette", "a.type", c.type);
    dk::OpenDrive a = dk::open_drive('A', false);
    ASSERT_TRUE(a.device);
    EXPECT_EQ(a.device->media_types(), c.types) << (c.type ? c.type : "default");
  }
}

TEST_F(SectorDeviceTest, EveryWritePassesACrashPoint) {
  blank("a.img");
  dk::OpenDrive a = dk::open_drive('A', true);
  ASSERT_TRUE(a.device);
  host::arm_crash_points({});
  ASSERT_EQ(a.device->write(0, sectors(1, 1)), 0);
  // Arming again restarts the count: the write of sector 1 is point 1, and the next write is point
  // 2, which fails with EIO.
  host::arm_crash_points({2, EIO});
  ASSERT_EQ(a.device->write(512, sectors(1, 2)), 0);
  // The failing write of four sectors writes none of them.
  EXPECT_EQ(a.device->write(1024, sectors(4, 9)), EIO);
  // The failing point is counted too, and a write of four sectors is one point, not four.
  EXPECT_EQ(host::crash_points_passed(), 2);
  host::arm_crash_points({});
  const Bytes image = root.read("a.img");
  for (std::size_t i = 0; i < 6 * 512; ++i) ASSERT_EQ(image[i], i < 512 ? 1 : i < 1024 ? 2 : 0) << i;
}

TEST_F(SectorDeviceTest, FaultSeam) {
  blank("a.img");
  dk::OpenDrive a = dk::open_drive('A', true);
  ASSERT_TRUE(a.device);
  ASSERT_EQ(a.device->write(0, sectors(3, 0xF6)), 0);
  // The hook is asked for a sector by number: 0 lets it through, an errno value fails the call,
  // and kSectorGarbled lets a read succeed with altered data.
  dk::set_sector_fault([](char drive, bool write, std::uint32_t sector) {
    if (drive != 'A') return 0;
    if (!write && sector == 1) return EIO;
    if (!write && sector == 2) return dk::kSectorGarbled;
    if (write && sector == 5) return ENOSPC;
    return 0;
  });
  Bytes one(512);
  EXPECT_EQ(a.device->read(0, one), 0);
  EXPECT_EQ(one, sectors(1, 0xF6));
  EXPECT_EQ(a.device->read(512, one), EIO);
  EXPECT_EQ(a.device->read(1024, one), 0);
  // The garbled read returned 0, so only comparing the contents reveals the damage.
  EXPECT_NE(one, sectors(1, 0xF6));
  EXPECT_EQ(a.device->write(512 * 5, sectors(1, 1)), ENOSPC);
}

}  // namespace
