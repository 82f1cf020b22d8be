// pci.hdw: hexadecimal digits in any layout, and the record a port and IRQ select.
#include <gtest/gtest.h>

#include <string>

#include "devices/pci_ports.h"
#include "tests/devices/link_fixture.h"
#include "tests/support/temp_root.h"

namespace {

// Feeds texts to the pci.hdw reader one character at a time, with -1 for the end, and checks the
// five fields that it builds from hexadecimal digits. The later tests write a whole file under a
// temporary root and look up records by port and IRQ, with the message log catching the read and
// open errors.
bool parse(const std::string& text, PciPortRecord& out) {
  std::size_t i = 0;
  return read_pci_port_record([&] { return i < text.size() ? static_cast<unsigned char>(text[i++]) : -1; }, out);
}

TEST(PciDigits, HexDigitsUpperCaseOnly) {
  // Characters between '9' and 'A' are not refused: ':' gives 10 and '@' gives 0. Lower-case
  // letters give -1, like blanks.
  const std::pair<int, int> cases[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'F', 15}, {':', 10}, {'@', 0},
                                       {'a', -1}, {'f', -1}, {'G', -1}, {' ', -1}, {'\n', -1}, {'/', -1}};
  for (const auto& [ch, value] : cases) EXPECT_EQ(pci_digit_value(ch), value) << static_cast<char>(ch);
}

TEST(PciRecord, BlanksAndLineBreaksAnywhereGiveTheSameFields) {
  const char* layouts[] = {
      "0001 00A0 0B02 0C03 1234",
      "000100A00B020C031234",
      "0001\r\n00A0\r\n0B02\r\n0C03\r\n1234\r\n",
      "00\n01 00A\n0 0B020\nC0\n3 12 34",
  };
  for (const char* text : layouts) {
    PciPortRecord r;
    ASSERT_TRUE(parse(text, r)) << text;
    EXPECT_EQ(r.key, 0x0001);
    EXPECT_EQ(r.a, 0x00A0);
    EXPECT_EQ(r.b, 0x0B02);
    EXPECT_EQ(r.c, 0x0C03);
    EXPECT_EQ(r.d, 0x1234u);
  }
}

TEST(PciRecord, LowerCaseLetterIsSkippedAndLaterDigitsMoveForward) {
  PciPortRecord r;
  // Without the 'a' the digits run 0001 0000 0020 0030 0045, so each later field takes its first
  // digit from its neighbour, and the final 5 completes the twentieth digit.
  ASSERT_TRUE(parse("0001 00a0 0002 0003 0004 5", r));
  EXPECT_EQ(r.key, 0x0001);
  EXPECT_EQ(r.a, 0x0000);
  EXPECT_EQ(r.b, 0x0020);
  EXPECT_EQ(r.c, 0x0030);
  EXPECT_EQ(r.d, 0x0045u);
}

TEST(PciRecord, IncompleteRecordIsAnError) {
  PciPortRecord r;
  // Only 19 of the 20 digits are there.
  EXPECT_FALSE(parse("0001 00A0 0002 0003 004", r));
  EXPECT_FALSE(parse("", r));
}

class PciLookupTest : public ::testing::Test {
 protected:
  q7test::TempRoot root;
  q7test::MessageLog messages;
};

struct LookupCase {
  std::int8_t irq;
  std::uint16_t expected_a;
};

TEST_F(PciLookupTest, IrqCountsRecordsWithThePortsKey) {
  root.write("c/studies/pci.hdw",
             "0002 0001 0000 0000 0000\n"
             "0007 00A1 0000 0000 0000\n"
             "0002 0002 0000 0000 0000\n"
             "0007 00A2 0000 0000 0000\n"
             "0007 00A3 0000 0000 0000\n");
  // IRQ 15, 16 and 17 all select the first record with key 7, 18 the second and 19 the third.
  // Records with key 2 in between are not counted.
  const LookupCase cases[] = {{15, 0xA1}, {16, 0xA1}, {17, 0xA1}, {18, 0xA2}, {19, 0xA3}};
  for (const auto& c : cases) {
    PciPortRecord r;
    ASSERT_EQ(find_pci_port_record(7, c.irq, r), 0) << int(c.irq);
    EXPECT_EQ(r.key, 7);
    EXPECT_EQ(r.a, c.expected_a) << int(c.irq);
  }
  EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(PciLookupTest, TooFewRecordsIsAReadError) {
  root.write("c/studies/pci.hdw", "0007 00A1 0000 0000 0000\n0002 0001 0000 0000 0000\n");
  PciPortRecord r;
  // IRQ 18 needs a second record with key 7, and the file ends after one.
  EXPECT_EQ(find_pci_port_record(7, 18, r), -1);
  EXPECT_EQ(messages.boxes(), std::vector<std::string>{"message_box - Error: Error reading PCI hardware info file"});
}

TEST_F(PciLookupTest, MissingFileIsAnOpenError) {
  PciPortRecord r;
  EXPECT_LT(find_pci_port_record(7, 15, r), 0);
  EXPECT_EQ(messages.boxes(), std::vector<std::string>{"message_box - Error: Error opening PCI hardware info file"});
}

}  // namespace
