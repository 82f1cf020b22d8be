/*
 * Checks the FAT12 layer against mtools and fsck.fat: what one side writes the other reads, so a
 * mistake shared by the layer's own reader and writer shows up. Most tests format a.img in a
 * temporary root, change it through with_volume, which mounts drive A: anew for each operation,
 * and compare files, free space or the raw image. Others patch the image's bytes to damage it, and
 * expect an error with nothing written, or a repair by the next write. The sector fault hook and
 * the virtual clock are shared by the process and must be taken away after use.
 */
#include "platform/diskette/fat12.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/diskette/sector_device.h"
#include "tests/support/diskette_images.h"
#include "tests/support/temp_root.h"

namespace {

namespace dk = host::diskette;
using Bytes = std::vector<std::uint8_t>;

// i * 13 alone repeats every 256 bytes and would make all sectors alike. i / 512 adds one per
// sector, so sector 0 begins with seed and sector 1 with seed + 1, and swapped or repeated
// neighbours are noticed. The seed tells files apart.
Bytes pattern(std::size_t size, int seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + i / 512 + seed);
  return b;
}

// The free bytes mdir reports ("1 457 664 bytes free").
long mdir_free_bytes(const std::string& image) {
  // A failed listing gives -1, which cannot equal a count of free bytes, so the comparison in the
  // caller fails.
  std::string listing;
  if (q7test::mdir_listing(image, listing) != 0) return -1;
  const auto at = listing.find("bytes free");
  if (at == std::string::npos) return -1;
  std::string digits;
  // Starts at the beginning of the line that holds "bytes free" and keeps its digits, since mdir
  // groups them with spaces: "1 457 664" becomes 1457664. On the first line rfind finds nothing,
  // and npos + 1 wraps to 0.
  for (std::size_t i = listing.rfind('\n', at) + 1; i < at; ++i)
    if (std::isdigit(static_cast<unsigned char>(listing[i]))) digits += listing[i];
  return std::stol(digits);
}

// A diskette format by its size in KB, with its cluster size in bytes: one sector per cluster at
// 1440 KB, two at 720 KB.
struct Density {
  int kilobytes;
  unsigned cluster;
};
const Density kDensities[] = {{1440, 512}, {720, 1024}};

class Fat12Test : public ::testing::Test {
 protected:
  // A test's fault hook refers to that test's local variables, so it must not outlast it.
  void TearDown() override { dk::set_sector_fault(nullptr); }
  std::string image() const { return root.file("a.img"); }
  // Mounts A: for one operation, as the layer's users do.
  template <typename F>
  int with_volume(F f, bool writing = true) {
    // Opening and mounting anew for each call makes an operation see what the image holds, not
    // what an earlier mount remembered. Errors of opening, of mounting and of f come back through
    // the same int, so a test compares one value. v is declared after a and so goes away before
    // the device it works on.
    dk::OpenDrive a = dk::open_drive('A', writing);
    if (!a.device) return a.error;
    int error = 0;
    auto v = dk::Fat12Volume::mount(*a.device, error);
    if (!v) return error;
    return f(*v);
  }
  q7test::TempRoot root;
};

TEST_F(Fat12Test, ReadsWhatMtoolsWrote) {
  for (const Density& d : kDensities) {
    ASSERT_TRUE(q7test::mformat_image(image(), d.kilobytes));
    // Sizes on both sides of the sector and cluster edges: 0 needs no cluster, d.cluster exactly
    // one, d.cluster + 1 a second one for a single byte.
    const std::size_t sizes[] = {0, 1, 511, 512, d.cluster - 1, d.cluster, d.cluster + 1, 5000, 70000};
    std::vector<std::pair<std::string, Bytes>> files;
    for (std::size_t i = 0; i < std::size(sizes); ++i)
      files.emplace_back("F" + std::to_string(i) + ".BIN", pattern(sizes[i], static_cast<int>(i)));
    for (const auto& [name, bytes] : files) ASSERT_TRUE(q7test::mcopy_in(image(), name, bytes));
    // A fragmented file: it fills the hole F7 leaves and goes on after the others.
    ASSERT_EQ(q7test::mtool({"mdel", "-i", image(), "::F7.BIN"}), 0);
    // F7 is the file of 5000 bytes at index 7. It leaves the list as well, so that the list still
    // matches the image.
    files.erase(files.begin() + 7);
    // At 512 bytes per cluster this needs 40 clusters and the hole has 10, at 1024 it needs 20 and
    // the hole has 5. The reader must follow the chain across the gap.
    files.emplace_back("FRAG.DAT", pattern(20000, 99));
    ASSERT_TRUE(q7test::mcopy_in(image(), "FRAG.DAT", files.back().second));
    // A long name: its long-name entries are skipped, its short name read.
    const std::string host_long = root.file("Long File Name.data");
    q7test::write_host_file(host_long, pattern(700, 5));
    ASSERT_EQ(host::run_program_bounded({"/usr/bin/env", "mcopy", "-i", image(), host_long, "::Long File Name.data"},
                                        {"MTOOLS_SKIP_CHECK=1"}, 60000),
              0);
    ASSERT_TRUE(q7test::mlabel_image(image(), "LABEL"));
    EXPECT_EQ(with_volume(
                  [&](dk::Fat12Volume& v) {
                    for (const auto& [name, bytes] : files) {
                      Bytes got;
                      EXPECT_EQ(v.read_file(name, got), 0) << name;
                      EXPECT_EQ(got, bytes) << name;
                    }
                    const auto all = v.list();
                    // Nine files are in the list: nine sizes, less F7, plus FRAG.DAT. With the
                    // long-named one the folder shows ten.
                    EXPECT_EQ(all.size(), files.size() + 1);  // the long-named file, no label
                    bool long_seen = false;
                    for (const auto& e : all) long_seen = long_seen || e.name.rfind("LONGFI~", 0) == 0;
                    EXPECT_TRUE(long_seen);
                    // Compares the layer's count of free clusters, in bytes, with what mtools
                    // finds in the same image.
                    EXPECT_EQ(long(v.free_clusters()) * d.cluster, mdir_free_bytes(image()));
                    return 0;
                  },
                  false),
              0)
        << d.kilobytes;
  }
}

TEST_F(Fat12Test, WhatWeWriteMtoolsAndFsckTake) {
  // Files written by the layer are dated from this clock, which gives the date in the listing
  // below a known value.
  host::install_virtual_clock(0, 1234567890);
  for (const Density& d : kDensities) {
    ASSERT_TRUE(q7test::mformat_image(image(), d.kilobytes));
    ASSERT_TRUE(q7test::mcopy_in(image(), "KEEP.TXT", pattern(3000, 1)));
    const std::size_t sizes[] = {0, 1, 512, d.cluster + 1, 100000};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      const std::string name = "vlx_000" + std::to_string(i) + ".zip";
      // The name goes in with small letters and is fetched in capitals: the layer must store it in
      // capitals.
      ASSERT_EQ(with_volume([&](dk::Fat12Volume& v) { return v.write_file(name, pattern(sizes[i], 7)); }), 0);
      Bytes back;
      ASSERT_TRUE(q7test::mcopy_out(image(), "VLX_000" + std::to_string(i) + ".ZIP", back)) << name;
      EXPECT_EQ(back, pattern(sizes[i], 7)) << name;
      EXPECT_TRUE(q7test::fsck_clean(image())) << name;
    }
    // Replaced by a larger and by a smaller file; renamed over another; deleted.
    ASSERT_EQ(with_volume([&](dk::Fat12Volume& v) { return v.write_file("VLX_0001.ZIP", pattern(9000, 3)); }), 0);
    // Shrinks 100000 bytes to 10. The clusters of the old chain must be given back, or fsck.fat
    // finds them lost.
    ASSERT_EQ(with_volume([&](dk::Fat12Volume& v) { return v.write_file("VLX_0004.ZIP", pattern(10, 4)); }), 0);
    // VLX_0002.ZIP is there with 512 bytes. The rename replaces it, so its entry and its cluster
    // must go, and the name's mixed case must not matter.
    ASSERT_EQ(with_volume([&](dk::Fat12Volume& v) { return v.rename("vlx_0004.zip", "Vlx_0002.Zip"); }), 0);
    ASSERT_EQ(with_volume([&](dk::Fat12Volume& v) { return v.remove("VLX_0000.ZIP"); }), 0);
    EXPECT_EQ(with_volume([&](dk::Fat12Volume& v) { return v.remove("VLX_0000.ZIP"); }), ENOENT);
    EXPECT_EQ(with_volume([&](dk::Fat12Volume& v) { return v.rename("NONE.ZIP", "X.ZIP"); }), ENOENT);
    EXPECT_TRUE(q7test::fsck_clean(image())) << d.kilobytes;
    struct Expect {
      const char* name;
      Bytes bytes;
    } expected[] = {{"KEEP.TXT", pattern(3000, 1)},
                    {"VLX_0001.ZIP", pattern(9000, 3)},
                    {"VLX_0002.ZIP", pattern(10, 4)},
                    {"VLX_0003.ZIP", pattern(d.cluster + 1, 7)}};
    for (const Expect& e : expected) {
      Bytes back;
      ASSERT_TRUE(q7test::mcopy_out(image(), e.name, back)) << e.name;
      EXPECT_EQ(back, e.bytes) << e.name;
    }
    std::string listing;
    ASSERT_EQ(q7test::mdir_listing(image(), listing), 0);
    EXPECT_EQ(listing.find("VLX_0000"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("VLX_0004"), std::string::npos) << listing;
    // KEEP.TXT and five VLX files make six; the rename over another takes one away and the removal
    // one more.
    EXPECT_NE(listing.find("4 files"), std::string::npos) << listing;
    // 2009-02-13 (the virtual clock's local date shown by mdir).
    EXPECT_NE(listing.find("2009-02-1"), std::string::npos) << listing;
    EXPECT_EQ(with_volume([&](dk::Fat12Volume& v) { return int(long(v.free_clusters()) * d.cluster == mdir_free_bytes(image())); }), 1);
  }
  host::remove_virtual_clock();
}

TEST_F(Fat12Test, FullDiskOrFullRootChangesNothing) {
  ASSERT_TRUE(q7test::mformat_image(image(), 720));
  // 600000 bytes take 586 of the 713 clusters of 1024 bytes, which leaves 127, or 130048 bytes of
  // room.
  ASSERT_TRUE(q7test::mcopy_in(image(), "A.BIN", pattern(600000, 1)));
  const Bytes before = q7test::read_host_file(image());
  std::uint64_t room = 0;
  ASSERT_EQ(with_volume([&](dk::Fat12Volume& v) {
              room = std::uint64_t{v.free_clusters()} * v.bytes_per_cluster();
              // One byte more than the room, so a 128th cluster would be needed.
              return v.write_file("B.BIN", pattern(room + 1, 2));
            }),
            ENOSPC);
  // The whole image is compared: the lack of room must be noticed before the first sector is
  // written, not after some clusters.
  EXPECT_EQ(q7test::read_host_file(image()), before);
  // Replacing counts the old file's room: A.BIN grows into it.
  ASSERT_EQ(with_volume([&](dk::Fat12Volume& v) { return v.write_file("A.BIN", pattern(600000 + room, 3)); }), ENOSPC)
      << "old and new do not fit together";
  // The refused A.BIN would have needed 713 clusters while its old 586 were still taken. The free
  // space is as before, so B.BIN fits with its 127 clusters, down to the last byte.
  ASSERT_EQ(with_volume([&](dk::Fat12Volume& v) { return v.write_file("B.BIN", pattern(room, 2)); }), 0);
  EXPECT_TRUE(q7test::fsck_clean(image()));
  // 112 root slots on a 720 KB diskette.
  ASSERT_TRUE(q7test::mformat_image(image(), 720));
  ASSERT_EQ(with_volume([&](dk::Fat12Volume& v) {
              // Empty files take a root slot and no cluster. The diskette thus has plenty of room,
              // and the error for the next file comes from the full root alone.
              for (int i = 0; i < 112; ++i)
                if (int e = v.write_file("E" + std::to_string(i), {})) return e;
              return v.write_file("ONE.MOR", pattern(1, 1));
            }),
            ENOSPC);
  EXPECT_TRUE(q7test::fsck_clean(image()));
}

TEST_F(Fat12Test, FindEntriesListsTheDisketteRoot) {
  host::install_virtual_clock(0, 1234567890);
  ASSERT_TRUE(q7test::mformat_image(image(), 1440));
  ASSERT_TRUE(q7test::mcopy_in(image(), "VLX_0002.ZIP", pattern(2000, 1)));
  ASSERT_TRUE(q7test::mcopy_in(image(), "NOTES.TXT", pattern(5, 1)));
  ASSERT_EQ(with_volume([&](dk::Fat12Volume& v) { return v.write_file("VLX_0001.ZIP", pattern(777, 2)); }), 0);
  // The label takes a root entry of its own, which the listing has to pass over.
  ASSERT_TRUE(q7test::mlabel_image(image(), "VLXBACKUP"));
  // The same names in a folder a: would stand for are not what is listed.
  root.write("a/VLX_0009.ZIP", std::string("folder"));
  // The drive letter in either case, and the path without its backslash, mean the same root.
  for (const char* pattern_text : {"A:\\VLX_*.ZIP", "a:\\vlx_*.zip", "A:VLX_*.ZIP"}) {
    const auto entries = host::find_entries(pattern_text);
    ASSERT_EQ(entries.size(), 2u) << pattern_text;
    // VLX_0002.ZIP was put on the diskette first, so the result does not simply follow the order
    // of the root slots.
    EXPECT_EQ(entries[0].name, "VLX_0001.ZIP");
    EXPECT_EQ(entries[0].size, 777u);
    // Dividing and multiplying drops an odd second. This time is even and comes back unchanged.
    EXPECT_EQ(entries[0].mtime, 1234567890 / 2 * 2);  // DOS times keep even seconds
    EXPECT_EQ(entries[1].name, "VLX_0002.ZIP");
    EXPECT_EQ(entries[1].size, 2000u);
  }
  EXPECT_EQ(host::find_entries("A:\\*.*").size(), 3u);  // no label
  host::remove_virtual_clock();
  // Without an image, A: is a folder again.
  std::remove(image().c_str());
  // The one match is a/VLX_0009.ZIP, which the image covered until it was removed. Whether A: is
  // an image is thus decided anew, not remembered from the earlier calls.
  ASSERT_EQ(host::find_entries("A:\\VLX_*.ZIP").size(), 1u);
}

TEST_F(Fat12Test, FreeSpaceAsMtoolsCountsIt) {
  dk::DisketteSpace space;
  int error = 0;
  // No image has been made yet, so there is no device, which is told apart from a diskette that
  // cannot be read as FAT12 at the end.
  EXPECT_FALSE(dk::diskette_free_space('A', space, error));
  EXPECT_EQ(error, ENODEV);
  for (const Density& d : kDensities) {
    ASSERT_TRUE(q7test::mformat_image(image(), d.kilobytes));
    // Five clusters and one byte take six clusters, the 6 subtracted below.
    ASSERT_TRUE(q7test::mcopy_in(image(), "A.BIN", pattern(d.cluster * 5 + 1, 1)));
    ASSERT_TRUE(dk::diskette_free_space('A', space, error)) << error;
    EXPECT_EQ(space.bytes_per_sector, 512u);
    EXPECT_EQ(space.sectors_per_cluster * 512, d.cluster);
    EXPECT_EQ(long(space.free_clusters) * d.cluster, mdir_free_bytes(image())) << d.kilobytes;
    // The data clusters of an empty diskette: 2880 sectors less 1 boot, 18 FAT and 14 root sectors
    // give 2847; 1440 less 1, 6 and 7 give 1426 sectors, or 713 clusters of two.
    EXPECT_EQ(space.free_clusters, (d.kilobytes == 1440 ? 2847u : 713u) - 6);
  }
  // Not a FAT12 diskette.
  q7test::write_host_file(image(), Bytes(1474560, 0xF6));
  // The image has the right size, so the device opens, but the boot sector's fields are nonsense
  // and the mount refuses it.
  EXPECT_FALSE(dk::diskette_free_space('A', space, error));
  EXPECT_EQ(error, EBADMSG);
}

TEST(Fat12Names, ShortNamesAndWildcards) {
  // Eight bytes of name and three of extension, padded with spaces, without dot or terminator. The
  // strings below are therefore made with an explicit length.
  std::uint8_t n[11];
  ASSERT_TRUE(dk::fat_short_name("vlx_0001.zip", n));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(n), 11), "VLX_0001ZIP");
  ASSERT_TRUE(dk::fat_short_name("A", n));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(n), 11), "A          ");
  // A name that does not fit is refused, not cut short: NINECHARS has nine characters and .ZIPS
  // four. An empty base, a second dot, wildcards, spaces and backslashes are refused too.
  for (const char* bad : {"", ".ZIP", "NINECHARS.ZIP", "A.ZIPS", "A.B.C", "A*.ZIP", "A B.ZIP", "A\\B"})
    EXPECT_FALSE(dk::fat_short_name(bad, n)) << bad;
  // The DOS rules differ from a plain text match: "*.*" takes README, which has no dot, and "*."
  // takes just names without an extension. Base and extension are matched apart, so "?.*" refuses
  // AB.C for its second letter.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {{"*.*", "README", true},       {"*.ZIP", "VLX_0001.ZIP", true}, {"vlx_*.zip", "VLX_0001.ZIP", true},
               {"VLX_*.ZIP", "VLX_0001.TXT", false}, {"VLX_000?.ZIP", "VLX_0001.ZIP", true},
               {"VLX_000?.ZIP", "VLX_001.ZIP", false}, {"*", "A.B", true},    {"*.", "README", true},
               {"*.", "A.B", false},          {"A.B", "a.b", true},            {"?.*", "AB.C", false}};
  for (const Case& c : cases) EXPECT_EQ(dk::dos_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// Each a good image patched; the layer refuses it without looping.
TEST_F(Fat12Test, HostileImagesAreRefused) {
  ASSERT_TRUE(q7test::mformat_image(image(), 1440));
  ASSERT_TRUE(q7test::mcopy_in(image(), "A.BIN", pattern(2000, 1)));  // clusters 2..5
  const Bytes good = q7test::read_host_file(image());
  // Sets one FAT entry in both copies, so that the copies agree and the chain itself is the reason
  // for refusal. Entries are 12 bits, two in three bytes: cluster 3 begins at byte 4 and has the
  // upper 12 bits of that word, cluster 4 at byte 6 and has the lower 12. The four bits left over
  // belong to the neighbour and are kept.
  auto fat = [](Bytes& b, unsigned cluster, unsigned value) {
    for (int f = 0; f < 2; ++f) {
      const std::size_t at = 512 + std::size_t(f) * 9 * 512 + cluster * 3 / 2;
      unsigned v = b[at] | b[at + 1] << 8;
      v = cluster & 1 ? (v & 0xF) | value << 4 : (v & 0xF000) | value;
      b[at] = static_cast<std::uint8_t>(v);
      b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  };
  // Numbers on the diskette have their low byte first.
  auto u16 = [](Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  // The root follows one boot sector and two FATs of nine. A.BIN is its first entry, so its first
  // cluster is at +26 and its size at +28, with the size's high half at +30.
  const std::size_t root_at = 19 * 512;
  // A.BIN runs through clusters 2, 3, 4 and 5. Pointing 4 back to 2 makes a loop; ending at 3
  // leaves two clusters for 2000 bytes; a size of 100 needs one cluster where the chain has four.
  // With 0x7FFF in its high half the size is about 2 GB, so a reader that trusts the size would go
  // round the loop for a very long time.
  struct Case {
    const char* what;
    // The later patches spoil the boot sector, and the mount fails. In the last one the 16-bit
    // sector count is 0, so the 32-bit one at byte 32 counts: 0x2710 is 10000 sectors.
    std::function<void(Bytes&)> patch;
  } cases[] = {
      {"chain cycle", [&](Bytes& b) { fat(b, 4, 2); }},
      {"cluster out of range", [&](Bytes& b) { fat(b, 3, 3000); }},
      {"free cluster in chain", [&](Bytes& b) { fat(b, 3, 0); }},
      {"bad cluster in chain", [&](Bytes& b) { fat(b, 3, 0xFF7); }},
      {"chain shorter than size", [&](Bytes& b) { fat(b, 3, 0xFFF); }},
      {"chain longer than size", [&](Bytes& b) { u16(b, root_at + 28, 100); }},
      {"size beyond the diskette over a cycle", [&](Bytes& b) { fat(b, 4, 2); u16(b, root_at + 30, 0x7FFF); }},
      {"first cluster out of range", [&](Bytes& b) { u16(b, root_at + 26, 4000); }},
      {"bytes per sector 1024", [&](Bytes& b) { u16(b, 11, 1024); }},
      {"total sectors beyond the image", [&](Bytes& b) { u16(b, 19, 2881); }},
      {"FAT too small", [&](Bytes& b) { u16(b, 22, 1); }},
      {"no sectors per cluster", [&](Bytes& b) { b[13] = 0; }},
      {"no root entries", [&](Bytes& b) { u16(b, 17, 0); }},
      {"no FATs", [&](Bytes& b) { b[16] = 0; }},
      {"too many clusters for FAT12", [&](Bytes& b) { u16(b, 19, 0); b[32] = 0x10; b[33] = 0x27; }},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.patch(b);
    q7test::write_host_file(image(), b);
    int reads = 0;
    // Returning 0 lets the transfer go ahead; the hook is here to count reads.
    dk::set_sector_fault([&](char, bool write, std::uint32_t) {
      reads += !write;
      return 0;
    });
    // A bad boot sector stops with_volume before this callback runs, a bad chain is met by
    // read_file inside it. Both must end in EBADMSG.
    const int result = with_volume([&](dk::Fat12Volume& v) {
      Bytes out;
      const int r = v.read_file("A.BIN", out);
      // A file cannot be replaced or removed over a broken chain either.
      EXPECT_NE(v.write_file("A.BIN", pattern(10, 1)), 0) << c.what;
      EXPECT_NE(v.remove("A.BIN"), 0) << c.what;
      return r;
    });
    EXPECT_EQ(result, EBADMSG) << c.what;
    // The bound shows that a loop in the chain is noticed early and not followed round and round.
    EXPECT_LT(reads, 100) << c.what;
    // Compared with the patched image, not the good one: the refused write and removal must leave
    // the damage as it was.
    EXPECT_EQ(q7test::read_host_file(image()), b) << c.what << ": nothing written";
  }
}

// A name listed twice: neither entry is read, and every write of the name
// leaves it once. The image as a damaged diskette has it: the first entry
// emptied, the second holding the file.
TEST_F(Fat12Test, ANameListedTwiceIsNeverReadAndEveryWriteLeavesItOnce) {
  // Three different sizes, so the content read back tells which file the name stands for.
  const Bytes file = pattern(5000, 1), other = pattern(700, 2), fresh = pattern(1300, 3);
  auto entries_named = [&](const std::string& name) {
    // Counts the entries of that name. The volume is opened for reading, so that counting cannot
    // change the image.
    return with_volume([&](dk::Fat12Volume& v) {
      int n = 0;
      for (const dk::FatEntry& e : v.list()) n += e.name == name;
      return n;
    }, false);
  };
  // Reading the name or renaming it away would have to choose between the two entries, and is
  // refused. Writing it, renaming onto it or removing it needs no choice, as both old entries go.
  // OTHER.ZIP is listed once and so may be the source of a rename.
  struct Case {
    const char* what;
    std::function<int(dk::Fat12Volume&)> change;
    int result;
    const Bytes* left;  // VLX_0001.ZIP afterwards; null: gone, or as it was when the change failed
  } cases[] = {
      {"read", [](dk::Fat12Volume& v) { Bytes out; return v.read_file("vlx_0001.zip", out); }, ENOTUNIQ, nullptr},
      {"renamed away", [](dk::Fat12Volume& v) { return v.rename("VLX_0001.ZIP", "VLX_0002.ZIP"); }, ENOTUNIQ, nullptr},
      {"written", [&](dk::Fat12Volume& v) { return v.write_file("VLX_0001.ZIP", fresh); }, 0, &fresh},
      {"renamed onto", [](dk::Fat12Volume& v) { return v.rename("OTHER.ZIP", "VLX_0001.ZIP"); }, 0, &other},
      {"removed", [](dk::Fat12Volume& v) { return v.remove("VLX_0001.ZIP"); }, 0, nullptr},
  };
  for (const Density& d : kDensities) {
    for (const Case& c : cases) {
      const std::string when = std::string(c.what) + ", " + std::to_string(d.kilobytes) + " KB";
      ASSERT_TRUE(q7test::mformat_image(image(), d.kilobytes));
      ASSERT_TRUE(q7test::mcopy_in(image(), "VLX_0001.ZIP", file));
      ASSERT_TRUE(q7test::mcopy_in(image(), "OTHER.ZIP", other));
      ASSERT_TRUE(q7test::list_name_twice(image(), "VLX_0001ZIP"));
      // Two entries must be listed before the change, or the case would test an ordinary file. It
      // also shows that a doubled name does not stop the mount.
      ASSERT_EQ(entries_named("VLX_0001.ZIP"), 2) << when;
      const Bytes before = q7test::read_host_file(image());
      EXPECT_EQ(with_volume(c.change), c.result) << when;
      if (c.result != 0) {
        EXPECT_EQ(q7test::read_host_file(image()), before) << when << ": nothing written";
        // After a refusal both entries are still there, so the checks for one entry or none do not
        // apply.
        continue;
      }
      EXPECT_EQ(entries_named("VLX_0001.ZIP"), c.left ? 1 : 0) << when;
      if (c.left) {
        Bytes back;
        EXPECT_EQ(with_volume([&](dk::Fat12Volume& v) { return v.read_file("VLX_0001.ZIP", back); }), 0) << when;
        EXPECT_EQ(back, *c.left) << when;
        // Read by mtools as well as by the layer, since the two need not search the root in the
        // same way.
        ASSERT_TRUE(q7test::mcopy_out(image(), "VLX_0001.ZIP", back)) << when;
        EXPECT_EQ(back, *c.left) << when;
      }
      // Every cluster of the file that was there is free again.
      EXPECT_TRUE(q7test::fsck_clean(image())) << when;
    }
  }
}

// The fuzzer's inputs that found a file read under its listed name with
// another size (a root folder naming GGGGGGGG.GGG twice; and once in capitals
// and twice in small letters), or a file written that did not read back (its
// name past the end mark). Each laid over a zeroed device as the fuzz target
// lays it, and checked as it checks.
TEST(Fat12Fuzzed, AListedFileIsReadWithItsListedSizeOrNotAtAll) {
  for (const char* seed : {"duplicate-name.bin", "name-in-small-letters.bin", "name-past-the-end-mark.bin"}) {
    SCOPED_TRACE(seed);
    const Bytes input = q7test::read_host_file(std::string(Q7_SOURCE_DIR) + "/tests/platform/diskette/fuzz/seeds/" + seed);
    ASSERT_GT(input.size(), 512u);
    // The size of a 1440 KB diskette. An input shorter than that leaves the rest zero.
    Bytes bytes(2880 * dk::kSectorSize, 0);
    // The sector count the input claims for itself. A smaller claim, say 1440, cuts the device
    // down to that many sectors; 0, or 2880 and more, leaves it at full size.
    const unsigned claimed = input[19] | input[20] << 8;
    if (claimed > 0 && claimed < 2880) bytes.resize(claimed * dk::kSectorSize);
    std::copy_n(input.begin(), std::min(input.size(), bytes.size()), bytes.begin());
    auto device = dk::memory_device(bytes);
    int error = 0;
    auto volume = dk::Fat12Volume::mount(*device, error);
    ASSERT_TRUE(volume) << error;
    int twice = 0;
    for (const dk::FatEntry& e : volume->list()) {
      Bytes out;
      const int r = volume->read_file(e.name, out);
      // A listed file may fail to read. If it does read, its length must be the one the folder
      // lists.
      if (r == 0) {
        EXPECT_EQ(out.size(), e.size) << e.name;
      }
      twice += r == ENOTUNIQ;
    }
    // Shows that the input still mounts with a doubled name in its folder; otherwise the loop
    // above could pass without having met the case.
    EXPECT_GT(twice, 0);
    const Bytes file(3000, 0x5A);
    // A damaged volume may refuse the write. Once it reports success, the file must read back
    // whole, here under the name in small letters.
    if (volume->write_file("FUZZ.BIN", file) == 0) {
      Bytes back;
      EXPECT_EQ(volume->read_file("fuzz.bin", back), 0);
      EXPECT_EQ(back, file);
    }
  }
}

// An entry past the folder's end mark is unused: a file written into the end
// mark's slot keeps it hidden, even one that bears the same name (a found
// input of fat12_image_fuzz).
TEST_F(Fat12Test, AFileWrittenAtTheEndMarkKeepsWhatLiesPastItHidden) {
  ASSERT_TRUE(q7test::mformat_image(image(), 1440));
  ASSERT_TRUE(q7test::mcopy_in(image(), "VLX_0002.ZIP", pattern(700, 1)));
  Bytes b = q7test::read_host_file(image());
  const std::size_t root_at = 19 * 512;
  // The order matters: the entry is copied to slot 1 before slot 0 is zeroed. A first byte of 0
  // ends the folder, so the copy in slot 1 is no longer part of it.
  std::memcpy(b.data() + root_at + 32, b.data() + root_at, 32);  // a stale entry past the end mark
  std::memset(b.data() + root_at, 0, 32);                         // the end mark in slot 0
  q7test::write_host_file(image(), b);
  ASSERT_EQ(with_volume([&](dk::Fat12Volume& v) { return static_cast<int>(v.list().size()); }, false), 0);
  // The new entry overwrites the end mark in slot 0. If slot 1 then counted as in use, the old
  // entry of 700 bytes would come to light and the name would be there twice.
  ASSERT_EQ(with_volume([&](dk::Fat12Volume& v) { return v.write_file("VLX_0002.ZIP", pattern(300, 2)); }), 0);
  EXPECT_EQ(with_volume([&](dk::Fat12Volume& v) { return static_cast<int>(v.list().size()); }, false), 1);
  Bytes out;
  EXPECT_EQ(with_volume([&](dk::Fat12Volume& v) { return v.read_file("VLX_0002.ZIP", out); }, false), 0);
  EXPECT_EQ(out, pattern(300, 2));
  std::string listing;
  ASSERT_EQ(q7test::mdir_listing(image(), listing), 0);
  // mtools must see the folder end at the same place as the layer does.
  EXPECT_NE(listing.find("1 file"), std::string::npos) << listing;
}

// A name stored in small letters (as a broken tool leaves it) is the same 8.3
// name as in capitals: read under either spelling, and a second entry of it in
// capitals makes the name twice.
TEST_F(Fat12Test, ANameStoredInSmallLettersIsTheSameName) {
  ASSERT_TRUE(q7test::mformat_image(image(), 1440));
  ASSERT_TRUE(q7test::mcopy_in(image(), "VLX_0001.ZIP", pattern(900, 1)));
  Bytes b = q7test::read_host_file(image());
  const std::size_t root_at = 19 * 512;
  // Changes the 11 raw bytes of the entry in slot 0. The digits and the underscore have no case
  // and stay as they are.
  for (std::size_t i = 0; i < 11; ++i) b[root_at + i] = static_cast<std::uint8_t>(std::tolower(b[root_at + i]));
  q7test::write_host_file(image(), b);
  for (const char* name : {"vlx_0001.zip", "VLX_0001.ZIP"}) {
    Bytes out;
    EXPECT_EQ(with_volume([&](dk::Fat12Volume& v) { return v.read_file(name, out); }, false), 0) << name;
    EXPECT_EQ(out, pattern(900, 1)) << name;
  }
  ASSERT_TRUE(q7test::list_name_twice(image(), "vlx_0001zip"));
  Bytes again = q7test::read_host_file(image());
  // Slot 1 gets the capitals and slot 0 keeps the small letters. The bytes of the two names
  // differ, so the name counts as doubled just where the comparison ignores case.
  std::memcpy(again.data() + root_at + 32, "VLX_0001ZIP", 11);  // the second one in capitals
  q7test::write_host_file(image(), again);
  Bytes out;
  EXPECT_EQ(with_volume([&](dk::Fat12Volume& v) { return v.read_file("VLX_0001.ZIP", out); }, false), ENOTUNIQ);
  // Written again, the name is there once.
  ASSERT_EQ(with_volume([&](dk::Fat12Volume& v) { return v.write_file("VLX_0001.ZIP", pattern(50, 2)); }), 0);
  EXPECT_EQ(with_volume([&](dk::Fat12Volume& v) { return v.read_file("VLX_0001.ZIP", out); }, false), 0);
  EXPECT_EQ(out, pattern(50, 2));
  // Had the write replaced one spelling and left the other, or kept the old clusters, the check
  // would fail here.
  EXPECT_TRUE(q7test::fsck_clean(image()));
}

}  // namespace
