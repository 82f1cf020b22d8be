/*
 * Puts zips written by Python's zipfile, some with header fields overwritten afterwards, through
 * host::checked_extract and host::ZipTester. Extraction goes from a drive path through the zip
 * kit's file table into minizip, and from there to a real file under a temporary root, so the
 * table and the checks are tested together. The tester is opened on a zip and then asked for one
 * entry after another until next() gives something other than 1. Crash points are disarmed after
 * each test because they outlive the fixture.
 */
#include "platform/zip_kit/zip_entry_check.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/crash_points.h"
#include "platform/zip_kit/zip_file_funcs.h"
#include "tests/support/python_zips.h"
#include "tests/support/temp_root.h"

namespace {

using host::ExtractFailure;

class ZipEntryCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { root.mkdir("c/out"); }
  void TearDown() override { host::arm_crash_points({}); }

  // Extracts the first entry of c/in.zip into c/out/1.
  int extract(std::uint64_t max_bytes, ExtractFailure& why) {
    host::ZipFileFuncs f{};
    host::fill_zip_file_funcs(f);
    zlib_filefunc_def def{};
    // minizip gets the table in its own form because IN.ZIP is given as a drive path, which the
    // table resolves to c/in.zip under the root whatever the letter case.
    host::to_minizip(f, def);
    unzFile unz = unzOpen2("C:\\IN.ZIP", &def);
    if (!unz) {
      why = ExtractFailure::Open;
      return -2;
    }
    int r = -2;
    if (unzGoToFirstFile(unz) == UNZ_OK) r = host::checked_extract(unz, root.file("c/out/1"), max_bytes, why);
    unzClose(unz);
    return r;
  }
  q7test::TempRoot root;
};

// 165 bytes of text, then ten thousand zeros: deflates well below its size.
const char* kWrite = "data = b'page bytes ' * 15 + bytes(10000)\n";

TEST_F(ZipEntryCheckTest, ChecksEveryField) {
  // patch() gets the offset of one field in the local header and in the central directory: flags 6
  // and 8, method 8 and 10, CRC 14 and 16, packed size 18 and 20, full size 22 and 24. Both copies
  // are changed because minizip compares them when it opens an entry. The limit is inclusive: 165
  // + 10000 = 10165 passes and 10164 does not. A size declared too small ends the reading early,
  // so it is the CRC that fails; one too large leaves the count short.
  struct Case {
    const char* what;
    std::string body;
    std::uint64_t max_bytes;
    int result;
    ExtractFailure why;
  } cases[] = {
      {"deflated", "z.writestr('1', data); z.close()\n", 1 << 20, 0, ExtractFailure::None},
      {"stored", "z.writestr('1', data, zipfile.ZIP_STORED); z.close()\n", 1 << 20, 0, ExtractFailure::None},
      {"empty entry", "data = b''\nz.writestr('1', data); z.close()\n", 1 << 20, 0, ExtractFailure::None},
      {"exactly the limit", "z.writestr('1', data); z.close()\n", 10165, 0, ExtractFailure::None},
      {"one byte over the limit", "z.writestr('1', data); z.close()\n", 10164, -1, ExtractFailure::TooLarge},
      {"flipped CRC", "z.writestr('1', data); z.close()\npatch(14, 16, 'I', 0x12345678)\n", 1 << 20, -1,
       ExtractFailure::Crc},
      {"declared smaller", "z.writestr('1', data); z.close()\npatch(22, 24, 'I', 100)\n", 1 << 20, -1,
       ExtractFailure::Crc},
      {"declared larger", "z.writestr('1', data); z.close()\npatch(22, 24, 'I', 20000)\n", 1 << 20, -1,
       ExtractFailure::SizeLie},
      {"stored, declared larger",
       "z.writestr('1', data, zipfile.ZIP_STORED); z.close()\npatch(22, 24, 'I', 20000)\n", 1 << 20, -1,
       ExtractFailure::SizeLie},
      {"bomb declared", "data = bytes(10 << 20)\nz.writestr('1', data); z.close()\n", 1 << 20, -1,
       ExtractFailure::TooLarge},
      {"bomb declared small", "data = bytes(10 << 20)\nz.writestr('1', data); z.close()\npatch(22, 24, 'I', 1024)\n",
       1 << 20, -1, ExtractFailure::Crc},
      {"encrypted", "z.writestr('1', data); z.close()\npatch(6, 8, 'H', 1)\n", 1 << 20, -1, ExtractFailure::Encrypted},
      {"method 12", "z.writestr('1', data); z.close()\npatch(8, 10, 'H', 12)\n", 1 << 20, -1, ExtractFailure::Method},
      {"compressed size lie", "z.writestr('1', data); z.close()\npatch(18, 20, 'I', 40)\n", 1 << 20, -1,
       ExtractFailure::Read},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(q7test::python_zip(root.file("c/in.zip"), kWrite + c.body));
    ExtractFailure why = ExtractFailure::None;
    EXPECT_EQ(extract(c.max_bytes, why), c.result);
    EXPECT_EQ(why, c.why) << host::extract_failure_text(why);
    if (c.result == 0) {
      EXPECT_EQ(root.list("c/out"), std::vector<std::string>{"1"});
      std::vector<std::uint8_t> want;
      if (std::string(c.what) != "empty entry") {
        // Rebuilds what the script wrote: 15 times 11 bytes make 165, and the resize adds 10000
        // zeros for 10165 in all.
        for (int i = 0; i < 15; ++i)
          for (char ch : std::string("page bytes ")) want.push_back(static_cast<std::uint8_t>(ch));
        want.resize(want.size() + 10000, 0);
      }
      EXPECT_EQ(root.read("c/out/1"), want);
      // A taken target fails the extraction, so the next good case needs the name free.
      std::remove(root.file("c/out/1").c_str());
    } else {
      // A bad entry leaves nothing: neither the file nor its temporary.
      EXPECT_TRUE(root.list("c/out").empty());
    }
  }
}

TEST_F(ZipEntryCheckTest, ATakenTargetIsNeverReplaced) {
  ASSERT_TRUE(q7test::python_zip(root.file("c/in.zip"), std::string(kWrite) + "z.writestr('1', data); z.close()\n"));
  root.write("c/out/1", std::string("old"));
  ExtractFailure why = ExtractFailure::None;
  EXPECT_EQ(extract(1 << 20, why), -1);
  EXPECT_EQ(why, ExtractFailure::Write);
  EXPECT_EQ(root.read("c/out/1"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(root.list("c/out"), std::vector<std::string>{"1"});
}

TEST_F(ZipEntryCheckTest, AFailingWriteLeavesNoFile) {
  // The fixed seed gives the same bytes on every run. Written out, 20000 bytes are four blocks of
  // 4096 and one of 3616.
  ASSERT_TRUE(q7test::python_zip(root.file("c/in.zip"),
                                 "import random\nrandom.seed(5)\n"
                                 "z.writestr('1', bytes(random.getrandbits(8) for _ in range(20000))); z.close()\n"));
  host::arm_crash_points({});
  ExtractFailure why = ExtractFailure::None;
  ASSERT_EQ(extract(1 << 20, why), 0);
  const int points = host::crash_points_passed();
  ASSERT_GE(points, 6);  // create, five 4 KB writes, flush, rename
  std::remove(root.file("c/out/1").c_str());
  for (int k = 1; k <= points; ++k) {
    SCOPED_TRACE(k);
    host::arm_crash_points({k, ENOSPC});
    EXPECT_EQ(extract(1 << 20, why), -1);
    // The reason is Write at every point, so a caller cannot tell from it which step failed.
    EXPECT_EQ(why, ExtractFailure::Write);
    EXPECT_TRUE(root.list("c/out").empty());
  }
}

TEST_F(ZipEntryCheckTest, TesterWalksEveryEntry) {
  ASSERT_TRUE(q7test::python_zip(root.file("c/good.zip"),
                                 "z.writestr('1', b'one'); z.writestr('2.VLX', b'two' * 50); "
                                 "z.writestr('3', b'', zipfile.ZIP_STORED); z.close()\n"));
  host::ZipTester tester;
  ASSERT_EQ(tester.open("C:\\GOOD.ZIP"), 3);
  std::vector<std::string> names;
  std::vector<std::size_t> sizes;
  std::string name;
  std::vector<std::uint8_t> bytes;
  // next() gives 1 for a good entry, 0 past the last and -1 for a bad one. The empty third entry
  // still gives 1, so a size of 0 is no sign of the end.
  while (tester.next(&name, &bytes) == 1) {
    names.push_back(name);
    sizes.push_back(bytes.size());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"1", "2.VLX", "3"}));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 150, 0}));
  EXPECT_EQ(tester.next(), 0);
  EXPECT_EQ(host::test_zip_entries("C:\\GOOD.ZIP"), 0);

  // The second entry's CRC is wrong: the first passes, the second fails.
  ASSERT_TRUE(q7test::python_zip(root.file("c/bad.zip"),
                                 "z.writestr('1', b'one'); z.writestr('2', b'two' * 50); z.close()\n"
                                 "patch(14, 16, 'I', 7, entry=1)\n"));
  // The same tester is opened again with no close between. open() gives the number of entries and
  // succeeds in spite of the bad CRC, which shows only when next() reaches that entry.
  ASSERT_EQ(tester.open("C:\\BAD.ZIP"), 2);
  EXPECT_EQ(tester.next(), 1);
  EXPECT_EQ(tester.next(), -1);
  EXPECT_EQ(tester.failure(), ExtractFailure::Crc);
  EXPECT_EQ(host::test_zip_entries("C:\\BAD.ZIP"), -1);

  root.write("c/junk.zip", std::string("PK not a zip at all"));
  EXPECT_EQ(tester.open("C:\\JUNK.ZIP"), -1);
  EXPECT_EQ(host::test_zip_entries("C:\\JUNK.ZIP"), -1);
  EXPECT_EQ(host::test_zip_entries("C:\\MISSING.ZIP"), -1);
}

}  // namespace
