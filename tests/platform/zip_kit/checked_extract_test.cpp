/*
 * Runs zip entries that are good, damaged or lying about themselves through host::checked_extract
 * and checks the result, the reason given and what is left in the output folder. The fixture's
 * extract() writes a zip made in memory under a temporary root, opens it with minizip and hands
 * over its first entry. A good entry gives 0 and one whole file; a refused one gives -1, a reason
 * and no new file. The last test then fails the disk step by step on the same path.
 */
#include "platform/zip_kit/checked_extract.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/crash_points.h"
#include "tests/support/temp_root.h"
#include "tests/support/zip_maker.h"

namespace {

using host::ExtractFailure;
using q7test::ZipEntrySpec;

class CheckedExtractTest : public ::testing::Test {
 protected:
  void TearDown() override { host::arm_crash_points({}); }
  // Writes the zip, takes its first entry out to c/out/T with the limit given.
  int extract(const std::vector<std::uint8_t>& zip, std::uint64_t limit, ExtractFailure& why) {
    root.write("c/zips/t.zip", zip);
    root.mkdir("c/out");
    unzFile z = unzOpen64(root.file("c/zips/t.zip").c_str());
    // checked_extract gives 0 or -1 in these tests, so -2 keeps a zip that did not open from
    // passing as a refused entry.
    if (!z) {
      why = ExtractFailure::Open;
      return -2;
    }
    // EXPECT rather than ASSERT, which returns without a value and so cannot be used in a function
    // returning int.
    EXPECT_EQ(unzGoToFirstFile(z), UNZ_OK);
    const int r = host::checked_extract(z, root.file("c/out/T"), limit, why);
    unzClose(z);
    return r;
  }
  q7test::TempRoot root;
};

const std::vector<std::uint8_t> kPage = q7test::noise_bytes(10000, 7);

TEST_F(CheckedExtractTest, GoodEntriesArriveWhole) {
  for (bool deflate : {false, true}) {
    ZipEntrySpec e{"17", kPage};
    e.deflate = deflate;
    ExtractFailure why{};
    ASSERT_EQ(extract(q7test::make_zip({e}), 1u << 20, why), 0) << host::extract_failure_text(why);
    EXPECT_EQ(why, ExtractFailure::None);
    EXPECT_EQ(root.read("c/out/T"), kPage);
    EXPECT_EQ(root.list("c/out"), std::vector<std::string>{"T"});
    // The target must be gone before the deflated pass, which would otherwise be refused with
    // Exists.
    std::remove(root.file("c/out/T").c_str());
  }
  // An empty entry is a file of no bytes.
  ExtractFailure why{};
  ASSERT_EQ(extract(q7test::make_zip({{"5", {}}}), 100, why), 0);
  EXPECT_TRUE(root.read("c/out/T").empty());
}

TEST_F(CheckedExtractTest, BadEntriesLeaveNoFile) {
  const std::vector<std::uint8_t> zeros(10u << 20, 0);
  auto spec = [](std::vector<std::uint8_t> data) { return ZipEntrySpec{"9", std::move(data)}; };
  struct Case {
    const char* what;
    ZipEntrySpec entry;
    std::uint64_t limit;
    ExtractFailure why;
  };
  std::vector<Case> cases;
  {
    auto e = spec(kPage);
    e.crc = 0x12345678;
    cases.push_back({"flipped CRC, deflated", e, 1u << 20, ExtractFailure::Crc});
    e.deflate = false;
    cases.push_back({"flipped CRC, stored", e, 1u << 20, ExtractFailure::Crc});
  }
  {
    auto e = spec(kPage);
    // The data ends after 10000 of the 20000 bytes declared. Only the count shows it, as minizip
    // compares the CRC only once the declared size has been read.
    e.usize = 20000;
    cases.push_back({"declared larger than its data", e, 1u << 20, ExtractFailure::SizeLie});
    e.deflate = false;
    cases.push_back({"stored, declared larger", e, 1u << 20, ExtractFailure::SizeLie});
  }
  {
    auto e = spec(kPage);
    // Reading stops at the declared 5000 bytes, so the size agrees and it is the CRC, taken over
    // the first half alone, that differs.
    e.usize = 5000;
    cases.push_back({"declared smaller than its data", e, 1u << 20, ExtractFailure::Crc});
  }
  cases.push_back({"bomb above the limit", spec(zeros), 1u << 20, ExtractFailure::TooLarge});
  {
    auto e = spec(zeros);
    e.usize = 1024;
    cases.push_back({"bomb declared small", e, 1u << 20, ExtractFailure::Crc});
  }
  {
    auto e = spec(kPage);
    e.flags = 1;
    cases.push_back({"encrypted", e, 1u << 20, ExtractFailure::Encrypted});
  }
  {
    auto e = spec(kPage);
    e.method = 12;
    cases.push_back({"another method", e, 1u << 20, ExtractFailure::Method});
  }
  {
    auto e = spec(kPage);
    // Cut stored data just ends early and shows as a short count, while the cut deflate stream
    // below breaks off before its end mark and fails in the inflater.
    e.keep_packed = 3000;
    e.deflate = false;
    cases.push_back({"torn stored data", e, 1u << 20, ExtractFailure::SizeLie});
  }
  {
    auto e = spec(kPage);
    e.keep_packed = 3000;
    cases.push_back({"torn deflated data", e, 1u << 20, ExtractFailure::Read});
  }
  cases.push_back({"one byte over the limit", spec(kPage), kPage.size() - 1, ExtractFailure::TooLarge});
  for (const Case& c : cases) {
    ExtractFailure why{};
    EXPECT_EQ(extract(q7test::make_zip({c.entry}), c.limit, why), -1) << c.what;
    EXPECT_EQ(why, c.why) << c.what << ": " << host::extract_failure_text(why);
    // The cases share one target, so a file left here would also turn the next case's reason into
    // Exists.
    EXPECT_TRUE(root.list("c/out").empty()) << c.what;
  }
}

TEST_F(CheckedExtractTest, NeverReplacesTheTarget) {
  root.write("c/out/T", std::string("old"));
  ExtractFailure why{};
  EXPECT_EQ(extract(q7test::make_zip({{"1", kPage}}), 1u << 20, why), -1);
  EXPECT_EQ(why, ExtractFailure::Exists);
  EXPECT_EQ(root.read("c/out/T"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(root.list("c/out").size(), 1u);
}

TEST_F(CheckedExtractTest, AFailingDiskAtEachPointLeavesNoFile) {
  const auto zip = q7test::make_zip({{"1", q7test::noise_bytes(20000, 3)}});
  ExtractFailure why{};
  host::arm_crash_points({});
  ASSERT_EQ(extract(zip, 1u << 20, why), 0);
  const int points = host::crash_points_passed();
  ASSERT_GE(points, 7);  // create, five writes of 4096 at most, flush, rename
  // The good run above counted the points, so a step added to the extraction is failed here too.
  for (int n = 1; n <= points; ++n) {
    std::remove(root.file("c/out/T").c_str());
    host::arm_crash_points({n, ENOSPC});
    EXPECT_EQ(extract(zip, 1u << 20, why), -1) << "point " << n;
    EXPECT_NE(why, ExtractFailure::None);
    EXPECT_TRUE(root.list("c/out").empty()) << "point " << n;
  }
}

}  // namespace
