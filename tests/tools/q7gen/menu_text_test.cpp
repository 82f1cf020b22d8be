/*
 * Exercises the menu file through its text form: menu_from_text turns records into bytes,
 * menu_to_text turns bytes back into text, and check_menu lists the faults it finds in the bytes.
 * The check_menu tests build their input with write(), so a faulty tree must still be accepted as
 * text, and the fault must then show in the list. Text that cannot be turned into records is
 * refused by menu_from_text with an error.
 */
#include "tools/q7gen/menu_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// children is a count and first_child the number of the first record in a run: record 0 lists
// records 1 and 2, record 1 lists records 3 and 4. The tests below rely on these numbers. A field
// line appended to this text belongs to record 4, the last one.
const char* kTree =
    "record = menu\nlabel = \"Studies\"\nchildren = 2\nfirst_child = 1\n"
    "record = menu\nlabel = \"Arterial\"\nchildren = 2\nfirst_child = 3\n"
    "record = study\nlabel = \"Carotid Doppler\"\nstudy = \"20\"\n"
    "record = study\nlabel = \"ABI\"\nstudy = \"10\"\n"
    "record = study\nlabel = \"Segmental PVR\"\nstudy = \"12\"\n";

Bytes write(const std::string& text) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(q7gen::menu_from_text(text, out, error)) << error;
  return out;
}

// Matches a whole fault text, and lets other faults stand beside it, since one broken tree can
// give several.
bool has(const std::vector<std::string>& faults, const std::string& f) {
  return std::find(faults.begin(), faults.end(), f) != faults.end();
}

TEST(MenuText, RecordsTheirChecksumsAndTheSecondCopy) {
  const Bytes file = write(kTree);
  ASSERT_EQ(file.size(), 5u * 88);
  // Five records of 44 bytes make 220, and the same 220 bytes follow as the second copy.
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 220, file.begin() + 220));
  // Record 2: kind 1 at 0, label at 1, study text at 34, checksum at 42.
  const std::uint8_t* r = file.data() + 2 * 44;
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 1)), "Carotid Doppler");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 34)), "20");
  int sum = 0;
  // The sum covers the 42 bytes ahead of the checksum, which is stored low byte first. Both sides
  // are narrowed to 16 bits, so they compare equal even if the sum wraps.
  for (int i = 0; i < 42; ++i) sum += static_cast<std::int8_t>(r[i]);
  EXPECT_EQ(static_cast<std::int16_t>(r[42] | r[43] << 8), static_cast<std::int16_t>(sum));
  // Record 1: children 2 at 30, first child 3 at 32.
  EXPECT_EQ(file[44 + 30], 2);
  EXPECT_EQ(file[44 + 32], 3);
}

TEST(MenuText, ChecksumCountsBytesAsSigned) {
  Bytes r(44, 0);
  r[1] = 0xE9;  // -23 as a signed byte
  r[2] = 0x10;
  EXPECT_EQ(q7gen::menu_record_sum(r), -23 + 16);
}

TEST(MenuText, DescriptionAndAnyFileRoundTrip) {
  const Bytes file = write(kTree);
  EXPECT_EQ(write(q7gen::menu_to_text(file)), file);
  std::mt19937 rng(3);
  // Three full pairs of records, a length with 17 bytes left over, and a file shorter than one
  // 44-byte record.
  for (std::size_t size : {std::size_t {88 * 3}, std::size_t {88 * 2 + 17}, std::size_t {40}}) {
    Bytes any(size);
    for (auto& b : any) b = static_cast<std::uint8_t>(rng());
    const std::string text = q7gen::menu_to_text(any);
    EXPECT_EQ(write(text), any) << size;
    EXPECT_EQ(q7gen::menu_to_text(write(text)), text) << size;
  }
}

TEST(MenuCheck, SoundTreeListsItsStudiesWithTheirPaths) {
  std::vector<q7gen::MenuStudy> studies;
  EXPECT_TRUE(q7gen::check_menu(write(kTree), &studies).empty());
  ASSERT_EQ(studies.size(), 3u);
  // Depth first, as the tree is walked.
  EXPECT_EQ(studies[0].number, 10);
  // The root's own label, "Studies", is not part of a path.
  EXPECT_EQ(studies[0].path, "Arterial / ABI");
  EXPECT_EQ(studies[1].number, 12);
  EXPECT_EQ(studies[2].number, 20);
  EXPECT_EQ(studies[2].path, "Carotid Doppler");
}

TEST(MenuCheck, FaultsTheLoaderRefuses) {
  struct Case {
    const char* what;
    std::string extra;
    const char* fault;
  };
  // copy_raw takes a record, an offset in it and hex bytes, and changes the second copy alone.
  // Offset 42 is the checksum; "4 1 58" puts an X over the S of "Segmental PVR".
  const Case cases[] = {
      {"second copy differs in the checksum", "copy_raw = 2 42 00", "record 2: the second copy differs"},
      {"second copy differs in the label", "copy_raw = 4 1 58", "record 4: the second copy differs"},
      {"wrong checksum", "checksum = 5", "record 4: checksum"},
  };
  for (const Case& c : cases) {
    const auto faults = q7gen::check_menu(write(std::string(kTree) + c.extra + "\n"));
    EXPECT_TRUE(has(faults, c.fault)) << c.what;
  }
  // A record that no sub-menu lists, and one that two list.
  const std::string orphan = std::string(kTree) + "record = study\nlabel = \"Lost\"\nstudy = \"7\"\n";
  EXPECT_TRUE(has(q7gen::check_menu(write(orphan)), "record 5: not reached"));
  // Record 0 lists records 1 and 2, and record 1 lists record 2 again.
  const std::string twice = "record = menu\nchildren = 2\nfirst_child = 1\nrecord = menu\nchildren = 1\nfirst_child = 2\n"
                            "record = study\nstudy = \"3\"\n";
  EXPECT_TRUE(has(q7gen::check_menu(write(twice)), "record 2: listed more than once"));
  // Record 1 points back at the root, so a walk has to notice records it has already visited or it
  // would not end.
  const std::string cycle = "record = menu\nchildren = 1\nfirst_child = 1\nrecord = menu\nchildren = 1\nfirst_child = 0\n";
  EXPECT_TRUE(has(q7gen::check_menu(write(cycle)), "record 0: listed more than once"));
  // 255 records or more.
  std::string big = "record = menu\nchildren = 5\nfirst_child = 1\n";
  // The root and 254 studies make exactly 255 records, the smallest count refused.
  for (int i = 1; i < 255; ++i) big += "record = study\nstudy = \"1\"\n";
  EXPECT_TRUE(has(q7gen::check_menu(write(big)), "255 records or more"));
}

TEST(MenuCheck, AuthoringRulesOfTheTree) {
  std::string six = "record = menu\nchildren = 6\nfirst_child = 1\n";
  for (int i = 0; i < 6; ++i) six += "record = study\nstudy = \"" + std::to_string(i + 1) + "\"\n";
  EXPECT_TRUE(has(q7gen::check_menu(write(six)), "record 0: more than five entries"));
  const std::string high = "record = menu\nchildren = 1\nfirst_child = 1\nrecord = study\nstudy = \"256\"\n";
  EXPECT_TRUE(has(q7gen::check_menu(write(high)), "record 1: study number outside 1..255"));
  // The root claims records 1 to 3, but the file ends with record 1.
  const std::string outside = "record = menu\nchildren = 3\nfirst_child = 1\nrecord = study\nstudy = \"1\"\n";
  EXPECT_TRUE(has(q7gen::check_menu(write(outside)), "record 0: children outside the file"));
}

TEST(MenuText, BadDescriptionsAreRefused) {
  Bytes out;
  std::string error;
  EXPECT_FALSE(q7gen::menu_from_text("label = \"x\"\n", out, error));
  EXPECT_EQ(error, "line 1: 'label' before the first record");
  EXPECT_FALSE(q7gen::menu_from_text("record = tree\n", out, error));
  EXPECT_EQ(error, "line 1: unknown record kind 'tree'");
  // Nine digits; the field runs from offset 34 up to the checksum at 42.
  EXPECT_FALSE(q7gen::menu_from_text("record = study\nstudy = \"123456789\"\n", out, error));
  EXPECT_EQ(error, "line 2: study holds at most 8 bytes");
  EXPECT_FALSE(q7gen::menu_from_text("record = study\ncopy_raw = 3 0 01\n", out, error));
  EXPECT_EQ(error, "copy_raw names record 3 of 1");
}

}  // namespace
