/*
 * Checks the HEX parser from text and from files. Two tables drive most of it: good texts must set
 * exactly the listed bytes and range, and bad texts must give the expected error number and line.
 * Separate tests cover a large generated image, a text with only an end record, and files that
 * can't be read. Expected checksums are written out by hand in the tables, so a changed record
 * needs a new checksum too.
 */
#include "atisp/hex_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/atisp/test_hex.h"

namespace {

using atisp::HexError;
using atisp::HexImage;
using atisp::ParseHexText;

struct GoodCase {
  const char* name;
  std::string text;
  std::map<unsigned, std::uint8_t> bytes;  // every byte set, and nothing else
  unsigned low;
  unsigned high;
};

// GoogleTest finds this by overload lookup and prints the case's name in place of its raw bytes.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class HexGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(HexGood, SetsExactlyTheRecordsBytes) {
  const GoodCase& c = GetParam();
  HexImage image;
  HexError error;
  ASSERT_EQ(ParseHexText(c.text, image, error), 0) << error.detail;
  // The total together with the loop below proves that no other address was set.
  EXPECT_EQ(image.present.count(), c.bytes.size());
  for (const auto& [address, value] : c.bytes) {
    EXPECT_TRUE(image.present.test(address)) << std::hex << address;
    EXPECT_EQ(image.bytes[address], value) << std::hex << address;
  }
  ASSERT_TRUE(image.has_data);
  EXPECT_EQ(image.low, c.low);
  EXPECT_EQ(image.high, c.high);
}

// In the segment case, base 0x0100 is multiplied by 16 and added to 0x0020, giving 0x1020. Start
// records set no bytes, and a repeated address keeps the later value. Adjacent literals join into
// one record: the bytes 01 00 10 00 55 add up to 0x66, so the checksum is 0x100 - 0x66 = 0x9A. The
// case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, HexGood,
    ::testing::Values(
        GoodCase{"one_record", ":0300000002000FEC\n:00000001FF\n", {{0, 0x02}, {1, 0x00}, {2, 0x0F}}, 0, 2},
        GoodCase{"crlf_lower_case_and_blank_lines", "\r\n:0300000002000fec\r\n\r\n:00000001ff\r\n",
                 {{0, 0x02}, {1, 0x00}, {2, 0x0F}}, 0, 2},
        GoodCase{"no_newline_after_end", ":0100100055" "9A\n:00000001FF", {{0x10, 0x55}}, 0x10, 0x10},
        GoodCase{"last_byte_of_flash", ":017FFF00A5DC\n:00000001FF\n", {{0x7FFF, 0xA5}}, 0x7FFF, 0x7FFF},
        GoodCase{"segment_base_inside_flash", ":020000020100FB\n:0100200077" "68\n:00000001FF\n",
                 {{0x1020, 0x77}}, 0x1020, 0x1020},
        GoodCase{"linear_base_zero_and_start_records",
                 ":020000040000FA\n:0400000300000000F9\n:0400000500000000F7\n:01000000AA55\n:00000001FF\n",
                 {{0, 0xAA}}, 0, 0},
        GoodCase{"later_record_wins", ":0100050011E9\n:0100050022D8\n:00000001FF\n", {{5, 0x22}}, 5, 5}),
    [](const auto& p) { return std::string(p.param.name); });

struct BadCase {
  const char* name;
  std::string text;
  int code;
  unsigned line;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class HexBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(HexBad, IsRefusedWithItsNumberAndLine) {
  const BadCase& c = GetParam();
  HexImage image;
  HexError error;
  EXPECT_EQ(ParseHexText(c.text, image, error), c.code);
  EXPECT_EQ(error.code, c.code);
  EXPECT_EQ(error.line, c.line);
  // The message must name the line as well, since it is text that a user may see.
  EXPECT_NE(error.detail.find("line " + std::to_string(c.line)), std::string::npos) << error.detail;
}

INSTANTIATE_TEST_SUITE_P(
    Files, HexBad,
    ::testing::Values(
        BadCase{"checksum", ":0300000002000FED\n:00000001FF\n", ISP_ERR_HEX_CHECKSUM, 1},
        BadCase{"checksum_on_end_record", ":0300000002000FEC\n:00000001FE\n", ISP_ERR_HEX_CHECKSUM, 2},
        BadCase{"no_colon", "0300000002000FEC\n:00000001FF\n", ISP_ERR_HEX_SYNTAX, 1},
        BadCase{"not_hex", ":03000000020G0FEC\n:00000001FF\n", ISP_ERR_HEX_SYNTAX, 1},
        BadCase{"odd_length", ":0300000002000FEC0\n:00000001FF\n", ISP_ERR_HEX_SYNTAX, 1},
        BadCase{"count_longer_than_record", ":0400000002000FEB\n:00000001FF\n", ISP_ERR_HEX_SYNTAX, 1},
        BadCase{"too_short", ":0000\n:00000001FF\n", ISP_ERR_HEX_SYNTAX, 1},
        BadCase{"unknown_type", ":0100000600F9\n:00000001FF\n", ISP_ERR_HEX_RECORD_TYPE, 1},
        BadCase{"end_with_data", ":01000001AA54\n", ISP_ERR_HEX_RECORD_TYPE, 1},
        BadCase{"segment_record_wrong_length", ":0100000201FC\n:00000001FF\n", ISP_ERR_HEX_RECORD_TYPE, 1},
        BadCase{"past_32k", ":01800000AAD5\n:00000001FF\n", ISP_ERR_HEX_ADDRESS, 1},
        BadCase{"record_crossing_32k", ":027FFF00AABB" "1B\n:00000001FF\n", ISP_ERR_HEX_ADDRESS, 1},
        BadCase{"linear_base_outside", ":020000040001F9\n:01000000AA55\n:00000001FF\n", ISP_ERR_HEX_ADDRESS, 2},
        BadCase{"segment_base_outside", ":020000020800F4\n:01000000AA55\n:00000001FF\n", ISP_ERR_HEX_ADDRESS, 2},
        BadCase{"no_end_record", ":0300000002000FEC\n", ISP_ERR_HEX_NO_END, 2},
        BadCase{"empty_file", "", ISP_ERR_HEX_NO_END, 1},
        BadCase{"text_after_end", ":00000001FF\n:0300000002000FEC\n", ISP_ERR_HEX_NO_END, 2},
        BadCase{"line_too_long", ":" + std::string(600, '0') + "\n:00000001FF\n", ISP_ERR_HEX_LINE_TOO_LONG, 1}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(HexText, WrittenImageComesBackWhole) {
  const auto data = testhex::Pattern(1000);
  HexImage image;
  HexError error;
  ASSERT_EQ(ParseHexText(testhex::Hex({{0x2000, data}}), image, error), 0);
  EXPECT_EQ(image.low, 0x2000);
  // The high address is inclusive: 1000 bytes from 0x2000 end at 0x23E7.
  EXPECT_EQ(image.high, 0x2000 + 999);
  EXPECT_EQ(image.present.count(), 1000u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), image.bytes.begin() + 0x2000));
}

TEST(HexText, OnlyEndRecordHasNoData) {
  HexImage image;
  HexError error;
  // A lone end record is a valid file, so callers must look at has_data before they use the range.
  ASSERT_EQ(ParseHexText(":00000001FF\n", image, error), 0);
  EXPECT_FALSE(image.has_data);
  EXPECT_EQ(image.present.count(), 0u);
}

// Gives each test its own temporary directory, removed with its contents afterwards.
class HexFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/atisp-hex-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir_;
};

TEST_F(HexFileTest, ReadsAFile) {
  HexImage image;
  HexError error;
  EXPECT_EQ(atisp::ParseHexFile(Write("a.hex", ":0100100055" "9A\n:00000001FF\n").c_str(), image, error), 0);
  EXPECT_EQ(image.bytes[0x10], 0x55);
}

TEST_F(HexFileTest, FilesThatCannotBeReadAreError40) {
  // One byte over the limit. Blank lines are legal, so without the size check this file would fail
  // for its missing end record, with a different number.
  const std::string big = Write("big.hex", std::string(atisp::kMaxHexFileBytes + 1, '\n'));
  const std::string missing = dir_ + "/missing.hex";
  // The paths are an empty name, a missing file, a directory and the oversized file.
  for (const char* path : {"", missing.c_str(), dir_.c_str(), big.c_str()}) {
    HexImage image;
    HexError error;
    EXPECT_EQ(atisp::ParseHexFile(path, image, error), ISP_ERR_HEX_OPEN) << path;
    EXPECT_FALSE(error.detail.empty()) << path;
  }
}

}  // namespace
