/*
 * Tests the table of file functions through which the zip code opens, reads, writes and seeks,
 * both on files under a temporary root and on a diskette image reached as drive A:. Calls go
 * straight through the table, except where minizip reads a finished zip back through it. A
 * diskette file lands in the image only at close, so a diskette that is full or gone has to show
 * up in a write, in error() or in close(). Crash points fail chosen steps, and
 * zip_stream_truncate() makes a stream usable again after a failed write.
 */
#include "platform/zip_kit/zip_file_funcs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "platform/crash_points.h"
#include "platform/diskette/sector_device.h"
#include "tests/support/diskette_images.h"
#include "tests/support/temp_root.h"

namespace {

class ZipFileFuncsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::fill_zip_file_funcs(f);
    root.write("c/temp/old.bin", std::string("0123456789"));
  }
  void TearDown() override { host::arm_crash_points({}); }
  void* open(const char* name, int mode) { return f.open(f.opaque, name, mode); }
  std::string text(const std::string& rel) {
    const auto b = root.read(rel);
    return std::string(b.begin(), b.end());
  }
  host::ZipFileFuncs f{};
  q7test::TempRoot root;
};

TEST_F(ZipFileFuncsTest, OpenModes) {
  struct Case {
    const char* name;
    // Bits 0 and 1 equal to 1 mean reading, even with 8 set. Otherwise 4 opens an existing file
    // for reading and writing, 8 creates or empties one, and 0, 2 and 3 alone open nothing.
    int mode;
    bool opens;
    const char* after;  // the file's text afterwards; null: not there
  } cases[] = {
      {"C:\\TEMP\\OLD.BIN", 1, true, "0123456789"},       // read
      {"C:\\TEMP\\OLD.BIN", 1 | 8, true, "0123456789"},   // bits 0-1 == 1 win
      {"C:\\TEMP\\OLD.BIN", 4, true, "0123456789"},       // existing, read and write
      {"C:\\TEMP\\NEW.BIN", 4, false, nullptr},           // existing only
      {"C:\\TEMP\\NEW.BIN", 8, true, ""},                 // created
      {"C:\\TEMP\\OLD.BIN", 8, true, ""},                 // emptied
      {"C:\\TEMP\\NEW.BIN", 0, false, nullptr},
      {"C:\\TEMP\\NEW.BIN", 2, false, nullptr},
      {"C:\\TEMP\\NEW.BIN", 3, false, nullptr},
      {"C:\\TEMP\\NEW.BIN", 1, false, nullptr},           // nothing to read
  };
  for (const Case& c : cases) {
    root.write("c/temp/old.bin", std::string("0123456789"));
    // A NEW.BIN created by an earlier case would let later ones open, such as reading with mode 1.
    if (root.exists("c/temp/NEW.BIN")) std::remove(root.file("c/temp/NEW.BIN").c_str());
    void* s = open(c.name, c.mode);
    EXPECT_EQ(s != nullptr, c.opens) << c.name << " " << c.mode;
    if (s) {
      EXPECT_EQ(f.close(f.opaque, s), 0);
    }
    // The open finds old.bin whatever the letter case, but a new file keeps the capitals it was
    // asked for, which matter on the host's file system.
    const std::string rel = std::string("c/temp/") + (std::string(c.name).find("OLD") != std::string::npos ? "old.bin" : "NEW.BIN");
    if (c.after) {
      EXPECT_EQ(text(rel), c.after) << c.name << " " << c.mode;
    } else {
      EXPECT_FALSE(root.exists(rel)) << c.name << " " << c.mode;
    }
  }
}

TEST_F(ZipFileFuncsTest, SeekOriginsAndTell) {
  void* s = open("C:\\TEMP\\OLD.BIN", 4);
  ASSERT_NE(s, nullptr);
  // Origins are 0 for the start, 1 for the current position and 2 for the end. The cases run on
  // one stream, so each position builds on the last: 4, then 4 + 3 = 7, then 7 - 2 = 5, then 10 at
  // the end and 0 again. An unknown origin or a place before the start gives -1 and leaves the
  // position alone.
  struct Case {
    long offset;
    int origin;
    long result;
    long position;
  } cases[] = {{4, 0, 0, 4}, {3, 1, 0, 7}, {static_cast<long>(-2), 1, 0, 5}, {0, 2, 0, 10},
               {static_cast<long>(-10), 2, 0, 0}, {1, 3, -1, 0}, {1, -1, -1, 0}, {static_cast<long>(-1), 0, -1, 0}};
  for (const Case& c : cases) {
    // The table takes the offset as unsigned, so -2 arrives as a huge number and has to count as
    // signed again inside.
    EXPECT_EQ(f.seek(f.opaque, s, static_cast<unsigned long>(c.offset), c.origin), c.result) << c.offset << "," << c.origin;
    EXPECT_EQ(f.tell(f.opaque, s), c.position) << c.offset << "," << c.origin;
  }
  char b[4] = {};
  EXPECT_EQ(f.read(f.opaque, s, b, 3), 3u);
  EXPECT_EQ(std::string(b), "012");
  // Writes at position 3, right after the read and without a seek between, which plain stdio would
  // require.
  EXPECT_EQ(f.write(f.opaque, s, "xy", 2), 2u);
  EXPECT_EQ(f.error(f.opaque, s), 0);
  EXPECT_EQ(f.close(f.opaque, s), 0);
  EXPECT_EQ(text("c/temp/old.bin"), "012xy56789");
}

TEST_F(ZipFileFuncsTest, BytewiseWriteCountsBytesBeforeTheFirstFailure) {
  for (int failing = 1; failing <= 6; ++failing) {
    void* s = open("C:\\TEMP\\NEW.BIN", 8);
    ASSERT_NE(s, nullptr);
    // Armed after the open, since creating the file passes a crash point too. Each byte passes one
    // of its own: with failing 3, two bytes are written and the third fails; with 6, all five go
    // through.
    host::arm_crash_points({failing, ENOSPC});
    EXPECT_EQ(f.write_bytewise(f.opaque, s, "abcde", 5), static_cast<unsigned long>(failing - 1 < 5 ? failing - 1 : 5));
    EXPECT_EQ(f.error(f.opaque, s) != 0, failing <= 5);
    // At 6 the armed point has not been reached yet and would stay armed for the calls below.
    host::arm_crash_points({});
    // Cutting the file back clears the failure with the bytes it left.
    EXPECT_EQ(host::zip_stream_truncate(s, 0), 0);
    EXPECT_EQ(f.error(f.opaque, s), 0);
    EXPECT_EQ(f.close(f.opaque, s), 0);
    EXPECT_EQ(text("c/temp/NEW.BIN"), "");
  }
}

TEST_F(ZipFileFuncsTest, BlockWriteAndCreatePassCrashPoints) {
  host::arm_crash_points({1, EROFS});
  EXPECT_EQ(open("C:\\TEMP\\NEW.BIN", 8), nullptr);
  EXPECT_FALSE(root.exists("c/temp/NEW.BIN"));
  // The create is point 1 and now succeeds, so point 2 is the first block write. It fails as a
  // whole and gives 0, and the next one works again because only the armed point fails.
  host::arm_crash_points({2, EIO});
  void* s = open("C:\\TEMP\\NEW.BIN", 8);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(f.write(f.opaque, s, "abc", 3), 0u);
  EXPECT_NE(f.error(f.opaque, s), 0);
  EXPECT_EQ(f.write(f.opaque, s, "abc", 3), 3u);
  // The failed write counts as well: create, failed write, good write.
  EXPECT_EQ(host::crash_points_passed(), 3);
  // Close gives 0 in spite of the earlier failure, so a caller writing to the disk must go by the
  // write's count or error().
  EXPECT_EQ(f.close(f.opaque, s), 0);
  EXPECT_EQ(text("c/temp/NEW.BIN"), "abc");
}

// A zip copied to the diskette through the table, as the backup copies it, then
// read there by mtools and by minizip's unzip through the same table.
TEST_F(ZipFileFuncsTest, DiskettePathsReachTheImage) {
  ASSERT_TRUE(q7test::mformat_image(root.file("a.img"), 720));
  ASSERT_EQ(host::run_program({"/usr/bin/python3", "-c",
                               "import sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                               "    z.writestr('1', b'page one ' * 5000)\n"
                               "    z.writestr('2.VLX', bytes(range(256)) * 300)\n",
                               root.file("c/temp/backup.zip")}),
            0);
  const auto zip = root.read("c/temp/backup.zip");
  void* in = open("C:\\TEMP\\BACKUP.ZIP", 1);
  ASSERT_NE(in, nullptr);
  // Small letters reach the image as VLX_0001.ZIP, the name mtools looks for below.
  void* out = open("a:\\vlx_0001.zip", 8);
  ASSERT_NE(out, nullptr);
  char block[512];
  for (unsigned long n; (n = f.read(f.opaque, in, block, sizeof block)) > 0;) ASSERT_EQ(f.write(f.opaque, out, block, n), n);
  EXPECT_EQ(f.close(f.opaque, in), 0);
  EXPECT_EQ(f.error(f.opaque, out), 0);
  // Nothing reaches the diskette before the close.
  std::vector<std::uint8_t> back;
  EXPECT_FALSE(q7test::mcopy_out(root.file("a.img"), "VLX_0001.ZIP", back));
  EXPECT_EQ(f.close(f.opaque, out), 0);
  ASSERT_TRUE(q7test::mcopy_out(root.file("a.img"), "VLX_0001.ZIP", back));
  EXPECT_EQ(back, zip);
  EXPECT_TRUE(q7test::fsck_clean(root.file("a.img")));

  zlib_filefunc_def def{};
  host::to_minizip(f, def);
  unzFile z = unzOpen2("A:\\VLX_0001.ZIP", &def);
  ASSERT_NE(z, nullptr);
  std::vector<std::string> names;
  for (int r = unzGoToFirstFile(z); r == UNZ_OK; r = unzGoToNextFile(z)) {
    char name[64];
    unz_file_info info{};
    ASSERT_EQ(unzGetCurrentFileInfo(z, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(z), UNZ_OK);
    // Sized to the whole entry so that one read takes all of it; minizip compares the CRC at close
    // only when everything has been read.
    std::vector<char> bytes(info.uncompressed_size);
    EXPECT_EQ(unzReadCurrentFile(z, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
    EXPECT_EQ(unzCloseCurrentFile(z), UNZ_OK);  // CRC checked
    names.push_back(name);
  }
  EXPECT_EQ(unzClose(z), UNZ_OK);
  EXPECT_EQ(names, (std::vector<std::string>{"1", "2.VLX"}));
  EXPECT_EQ(open("A:\\NONE.ZIP", 1), nullptr);
  EXPECT_EQ(open("A:\\SUB\\X.ZIP", 8), nullptr);
}

TEST_F(ZipFileFuncsTest, FullDisketteFailsTheWriteThatMeetsIt) {
  ASSERT_TRUE(q7test::mformat_image(root.file("a.img"), 720));
  ASSERT_TRUE(q7test::mcopy_in(root.file("a.img"), "OLD.ZIP", std::vector<std::uint8_t>(700000, 1)));
  void* out = open("A:\\NEW.ZIP", 8);
  ASSERT_NE(out, nullptr);
  std::vector<char> block(4096, 'z');
  unsigned long written = 0, n;
  while ((n = f.write(f.opaque, out, block.data(), block.size())) == block.size()) written += n;
  // The loop ends at the first short count, which is still data: seven blocks of 4096 and one of
  // 1024 make 29696.
  written += n;
  EXPECT_NE(f.error(f.opaque, out), 0);
  // 713 clusters of 1 KB, 684 taken by OLD.ZIP.
  EXPECT_EQ(written, (713u - 684u) * 1024u);
  // Cut back, the stream is whole again and writes what fits.
  EXPECT_EQ(host::zip_stream_truncate(out, 1000), 0);
  EXPECT_EQ(f.error(f.opaque, out), 0);
  EXPECT_EQ(f.close(f.opaque, out), 0);
  std::vector<std::uint8_t> back;
  ASSERT_TRUE(q7test::mcopy_out(root.file("a.img"), "NEW.ZIP", back));
  EXPECT_EQ(back, std::vector<std::uint8_t>(1000, 'z'));
  // Write-protected: no stream for writing, reading still works.
  ASSERT_EQ(::chmod(root.file("a.img").c_str(), 0444), 0);
  EXPECT_EQ(open("A:\\NEW.ZIP", 8), nullptr);
  void* in = open("A:\\NEW.ZIP", 1);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(f.close(f.opaque, in), 0);
}

TEST_F(ZipFileFuncsTest, AReplacementGrowsOnlyIntoFreeClusters) {
  // The old file stays whole until the new one is committed, so its clusters
  // are no room for the new one: the write that would need them fails, not the close.
  ASSERT_TRUE(q7test::mformat_image(root.file("a.img"), 720));
  ASSERT_TRUE(q7test::mcopy_in(root.file("a.img"), "OLD.ZIP", std::vector<std::uint8_t>(700000, 1)));
  void* out = open("a:\\old.zip", 8);
  ASSERT_NE(out, nullptr);
  std::vector<char> block(4096, 'r');
  unsigned long written = 0, n;
  while ((n = f.write(f.opaque, out, block.data(), block.size())) == block.size()) written += n;
  written += n;
  EXPECT_NE(f.error(f.opaque, out), 0);
  EXPECT_EQ(written, (713u - 684u) * 1024u);
  EXPECT_EQ(host::zip_stream_truncate(out, 3000), 0);
  EXPECT_EQ(f.close(f.opaque, out), 0);
  std::vector<std::uint8_t> back;
  ASSERT_TRUE(q7test::mcopy_out(root.file("a.img"), "OLD.ZIP", back));
  EXPECT_EQ(back, std::vector<std::uint8_t>(3000, 'r'));
  // Clean only if the 684 clusters of the old file were freed when the short new one took its
  // place.
  EXPECT_TRUE(q7test::fsck_clean(root.file("a.img")));
}

// A diskette file being written keeps its drive: another writer is refused, and
// a diskette taken out or replaced fails the very next write and the close,
// with nothing written into the replacement.
TEST_F(ZipFileFuncsTest, ADisketteTakenOutFailsTheNextWrite) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "taken out");
    std::remove(root.file("a.img").c_str());
    ASSERT_TRUE(q7test::mformat_image(root.file("a.img"), 720));
    ASSERT_TRUE(q7test::mformat_image(root.file("other.img"), 720));
    const auto other = root.read("other.img");
    void* out = open("A:\\VLX_0001.ZIP", 8);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(host::diskette::open_drive('A', true).error, EBUSY);
    const std::vector<char> block(512, 'b');
    ASSERT_EQ(f.write(f.opaque, out, block.data(), block.size()), block.size());
    EXPECT_EQ(host::zip_stream_flush(out), 0);
    // Renaming the image away is taking the diskette out; the next rename puts a different one in.
    ASSERT_EQ(std::rename(root.file("a.img").c_str(), root.file("out.img").c_str()), 0);
    if (replaced) {
      ASSERT_EQ(std::rename(root.file("other.img").c_str(), root.file("a.img").c_str()), 0);
    }
    EXPECT_EQ(f.write(f.opaque, out, block.data(), block.size()), 0u);
    EXPECT_NE(f.error(f.opaque, out), 0);
    // The flush gives ENOMEDIUM even with another diskette in the drive: the stream stays tied to
    // the one it was opened on.
    EXPECT_EQ(host::zip_stream_flush(out), ENOMEDIUM);
    if (replaced) {
      EXPECT_NE(f.close(f.opaque, out), 0);
      EXPECT_EQ(root.read("a.img"), other);
    } else {
      // Put back before the close: the file that lost a block is not written.
      ASSERT_EQ(std::rename(root.file("out.img").c_str(), root.file("a.img").c_str()), 0);
      EXPECT_NE(f.close(f.opaque, out), 0);
      std::vector<std::uint8_t> back;
      EXPECT_FALSE(q7test::mcopy_out(root.file("a.img"), "VLX_0001.ZIP", back));
    }
    std::remove(root.file("out.img").c_str());
  }
}

}  // namespace
