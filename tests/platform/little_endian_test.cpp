/*
 * Checks the little-endian field helpers against tables that spell out the expected bytes, so a
 * writer and a reader sharing one mistake still fail. A row's value is written between guard
 * bytes, read back from the table's bytes rather than from what was just written, and appended to
 * a vector. The static_asserts at the end run two of the helpers in constant expressions, so
 * losing constexpr there stops the build.
 */
#include "platform/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// Guard bytes around the field show that a writer stays inside it.
constexpr std::uint8_t kGuard = 0xA5;

struct Le16Case {
  std::uint32_t written;  // what the caller hands over
  std::array<std::uint8_t, 2> bytes;
  // Differs from written once that exceeds 16 bits: 0x12345 reads back as 0x2345.
  std::uint16_t read;
};

TEST(LittleEndian, SixteenBitFields) {
  const Le16Case cases[] = {
      {0x0000, {0x00, 0x00}, 0x0000},  {0x0001, {0x01, 0x00}, 0x0001},
      {0x0100, {0x00, 0x01}, 0x0100},  {0x1234, {0x34, 0x12}, 0x1234},
      {0x8000, {0x00, 0x80}, 0x8000},  {0xFFFF, {0xFF, 0xFF}, 0xFFFF},
      {0x12345, {0x45, 0x23}, 0x2345},  // only the low 16 bits are kept
      {0xFFFFFFFF, {0xFF, 0xFF}, 0xFFFF},  // -1 handed over as a count
  };
  for (const Le16Case& c : cases) {
    // The field starts at index 1, so 0x1234 must leave A5 34 12 A5; a write one byte too long or
    // too early changes a guard.
    std::array<std::uint8_t, 4> field = {kGuard, kGuard, kGuard, kGuard};
    host::put_le16(field.data() + 1, c.written);
    EXPECT_EQ(field, (std::array<std::uint8_t, 4>{kGuard, c.bytes[0], c.bytes[1], kGuard})) << std::hex << c.written;
    EXPECT_EQ(host::get_le16(c.bytes.data()), c.read) << std::hex << c.written;
    std::vector<std::uint8_t> appended = {kGuard};
    // The cast cuts the value before the call here, while put_le16 above gets all 32 bits and has
    // to drop the high ones itself.
    host::append_le16(appended, static_cast<std::uint16_t>(c.written));
    EXPECT_EQ(appended, (std::vector<std::uint8_t>{kGuard, c.bytes[0], c.bytes[1]})) << std::hex << c.written;
  }
}

struct Le32Case {
  std::uint32_t value;
  std::array<std::uint8_t, 4> bytes;
};

TEST(LittleEndian, ThirtyTwoBitFields) {
  const Le32Case cases[] = {
      {0x00000000, {0x00, 0x00, 0x00, 0x00}}, {0x00000001, {0x01, 0x00, 0x00, 0x00}},
      {0x12345678, {0x78, 0x56, 0x34, 0x12}}, {0x04034B50, {0x50, 0x4B, 0x03, 0x04}},
      {0x80000000, {0x00, 0x00, 0x00, 0x80}}, {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0x00FF00FF, {0xFF, 0x00, 0xFF, 0x00}},
  };
  for (const Le32Case& c : cases) {
    std::array<std::uint8_t, 6> field = {kGuard, kGuard, kGuard, kGuard, kGuard, kGuard};
    host::put_le32(field.data() + 1, c.value);
    EXPECT_EQ(field, (std::array<std::uint8_t, 6>{kGuard, c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3], kGuard}))
        << std::hex << c.value;
    // The top byte's high bit must not spread as a sign.
    EXPECT_EQ(host::get_le32(c.bytes.data()), c.value) << std::hex << c.value;
    std::vector<std::uint8_t> appended;
    host::append_le32(appended, c.value);
    EXPECT_EQ(appended, (std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()))) << std::hex << c.value;
  }
}

// The boot sector is built at compile time.
constexpr std::array<std::uint8_t, 2> made_at_compile_time() {
  // The braces matter: before C++20 a constexpr function may not declare an uninitialised
  // variable.
  std::array<std::uint8_t, 2> b {};
  // 512 is 0x0200, hence the bytes 00 02 asserted below.
  host::put_le16(b.data(), 512);
  return b;
}
static_assert(made_at_compile_time()[0] == 0x00 && made_at_compile_time()[1] == 0x02);
static_assert(host::get_le32(std::array<std::uint8_t, 4>{1, 2, 3, 4}.data()) == 0x04030201);

}  // namespace
