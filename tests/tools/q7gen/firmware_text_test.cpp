/*
 * Checks the text form of a firmware image in both directions: firmware_from_text must put each
 * data line at its offset, and firmware_to_text must give a text that writes the same bytes again.
 * write() does the first step and fails the running test when a text is refused. The refusal cases
 * call firmware_from_text directly, because they need its error.
 */
#include "tools/q7gen/firmware_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes write(const std::string& text) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(q7gen::firmware_from_text(text, out, error)) << error;
  return out;
}

TEST(FirmwareText, VersionByteThen32BlocksOf256) {
  const Bytes file = write("version = 5\ndata = 0 0201\ndata = 7936 AABB\ndata = 8190 CCDD\n");
  ASSERT_EQ(file.size(), 8193u);
  EXPECT_EQ(file[0], 5);
  EXPECT_EQ(file[1], 0x02);
  EXPECT_EQ(file[2], 0x01);
  // Block 31 is bytes 7937..8192 of the file.
  EXPECT_EQ(file[7937], 0xAA);
  EXPECT_EQ(file[7938], 0xBB);
  EXPECT_EQ(file[8192], 0xDD);
  EXPECT_EQ(file[8191], 0xCC);
  // The dump works in rows of 32 bytes, leaves out rows of zeros and drops a row's trailing zeros.
  // Offset 8190 lies in row 8160, so 30 zero bytes, 60 digits, come before CCDD.
  EXPECT_EQ(q7gen::firmware_to_text(file), "# module firmware image\nversion = 5\ndata = 0 0201\ndata = 7936 AABB\n"
                                           "data = 8160 " + std::string(60, '0') + "CCDD\n");
}

TEST(FirmwareText, AnyImageAndWrongSizesRoundTrip) {
  std::mt19937 rng(11);
  for (std::size_t size : {std::size_t {8193}, std::size_t {8192}, std::size_t {8194}, std::size_t {0}}) {
    Bytes any(size);
    for (auto& b : any) b = static_cast<std::uint8_t>(rng() % 3 ? rng() : 0);
    const std::string text = q7gen::firmware_to_text(any);
    EXPECT_EQ(write(text), any) << size;
    EXPECT_EQ(q7gen::firmware_to_text(write(text)), text) << size;
    EXPECT_EQ(text.find("file_size") != std::string::npos, size != 8193) << size;
  }
}

TEST(FirmwareText, DataOutsideTheImageIsRefused) {
  Bytes out;
  std::string error;
  // Offset 8191 is the last of the image, so 01 fits and 02 does not.
  EXPECT_FALSE(q7gen::firmware_from_text("data = 8191 0102\n", out, error));
  EXPECT_EQ(error, "line 1: bytes beyond the end");
  EXPECT_FALSE(q7gen::firmware_from_text("version = 256\n", out, error));
  EXPECT_EQ(error, "line 1: version takes 0..255");
  EXPECT_FALSE(q7gen::firmware_from_text("data = 0 ABC\n", out, error));
  EXPECT_EQ(error, "line 1: expected pairs of hex digits after the offset");
}

}  // namespace
