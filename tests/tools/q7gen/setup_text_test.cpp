/*
 * Checks that name = value text and HardwareSetup records convert into each other without loss.
 * The record tests start from a zeroed or overwritten record, run setup_from_text or setup_to_text
 * and compare fields, raw bytes or error text. The last test does the same for the quoting of text
 * values.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tools/q7gen/setup_text.h"
#include "tools/q7gen/text_format.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const HardwareSetup& r) {
  auto* p = reinterpret_cast<const std::uint8_t*>(&r);
  return Bytes(p, p + sizeof r);
}

TEST(Q7genSetup, DescriptionNamesOnlyWhatDiffersFromTheDefaults) {
  HardwareSetup rec {};
  std::string error;
  ASSERT_TRUE(q7gen::setup_from_text("# demo\nvascular_module_present = 1\nvascular_port = 1\nvascular_irq = 0\n"
                                     "facility_name = \"Demo Vascular Lab\"\ntouch_calibration = 1 -2 3 -4 5\n",
                                     rec, error))
      << error;
  EXPECT_EQ(rec.vascular_module_present, 1);
  EXPECT_EQ(rec.vascular_port, 1);
  EXPECT_EQ(rec.vascular_irq, 0);
  EXPECT_STREQ(rec.facility_name, "Demo Vascular Lab");
  EXPECT_EQ(rec.touch_calibration[3], -4);
  // No line names archive_path_1 and rec began as zeros, so this value shows that setup_from_text
  // fills in the defaults itself.
  EXPECT_STREQ(rec.archive_path_1, "C:\\ARCHIVE\\");
}

TEST(Q7genSetup, AnyRecordRoundTripsByteForByte) {
  // Garbage after terminators, negative bytes and every field touched.
  HardwareSetup rec = default_setup();
  auto* p = reinterpret_cast<std::uint8_t*>(&rec);
  // Steps of three leave two default bytes between changed ones; the product is cut to a byte, so
  // i = 9 gives 333 and stores 77.
  for (std::size_t i = 0; i < sizeof rec; i += 3) p[i] = static_cast<std::uint8_t>(i * 37);
  // Nineteen bytes are 14 characters, a zero and the junk, so the text has to carry what follows
  // the terminator as well as an escaped quote and backslash.
  std::memcpy(rec.print_control, "Printer \"One\"\\\0junk", 19);
  const std::string text = q7gen::setup_to_text(rec);
  HardwareSetup back {};
  std::string error;
  ASSERT_TRUE(q7gen::setup_from_text(text, back, error)) << error;
  EXPECT_EQ(bytes_of(back), bytes_of(rec));
  EXPECT_EQ(q7gen::setup_to_text(back), text);
}

struct BadLine {
  const char* text;
  const char* message_part;
};

// GoogleTest finds this by argument lookup and shows the description line instead of the struct's
// bytes.
void PrintTo(const BadLine& c, std::ostream* os) { *os << c.text; }

class Q7genSetupErrors : public testing::TestWithParam<BadLine> {};

TEST_P(Q7genSetupErrors, AreRefusedWithTheirLine) {
  HardwareSetup rec {};
  std::string error;
  EXPECT_FALSE(q7gen::setup_from_text(GetParam().text, rec, error));
  EXPECT_NE(error.find(GetParam().message_part), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Table, Q7genSetupErrors,
                         testing::Values(BadLine{"no_such_field = 1", "unknown field"},
                                         BadLine{"\nstart_menu = 300", "line 2: start_menu is out of range"},
                                         BadLine{"archive_ext_2 = \"TOOLONG\"", "at most 4"},
                                         BadLine{"print_control = +", "quoted"},
                                         BadLine{"touch_calibration = 1 2", "takes 5 numbers"},
                                         BadLine{"vascular_port = 0x10000", "out of range"},
                                         BadLine{"just words", "expected name = value"}));

TEST(Q7genText, QuoteAndUnquoteAreInverse) {
  const std::string all = [] {
    std::string s;
    for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
    return s;
  }();
  auto back = q7gen::unquote(q7gen::quote(all));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, all);
  // An \x escape with one hex digit is refused, and so is a bare quote inside the text.
  EXPECT_FALSE(q7gen::unquote("\"bad\\x4\""));
  EXPECT_FALSE(q7gen::unquote("\"a\"b\""));
}

}  // namespace
