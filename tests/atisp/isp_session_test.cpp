// What the library's functions do, on a session wired straight to the simulated
// chip (no files, no environment).
#include "atisp/isp_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "atisp/sim/sim_chip.h"
#include "tests/atisp/test_hex.h"

namespace atisp {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// The chip behind a transport, keeping what the board did.
class ChipLink : public DfuTransport {
 public:
  // Holds a reference, so the chip must outlive the link.
  explicit ChipLink(SimChip& chip) : chip_(chip) {}
  int Open(std::string& detail) override {
    detail = "sim";
    ++opens;
    // Opening succeeds only while the chip is in its bootloader, so an absent board is reported as
    // no device.
    open_ = chip_.InBootloader();
    return open_ ? 0 : ISP_ERR_NO_DEVICE;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  int Control(const ControlSetup& setup, std::span<std::uint8_t> data) override {
    bool changed = false;
    const int n = chip_.Control(setup, data, changed);
    // Events are collected after each request and pile up in order. Tests clear the list when they
    // want only what a later call did.
    for (auto& e : chip_.TakeEvents()) events.push_back(e);
    // Once the application runs the bootloader is gone, so the link drops by itself, as it would
    // when a real board leaves the bus.
    if (chip_.application_started()) open_ = false;
    return n;
  }
  void Sleep(unsigned) override {}
  std::vector<std::string> events;
  int opens = 0;

 private:
  SimChip& chip_;
  bool open_ = false;
};

// Fixture that wires a session to a simulated chip through ChipLink. Tests call the session and
// then look at the chip's flash or the link's events to see what reached the board.
class IspSessionTest : public ::testing::Test {
 protected:
  // The configuration is a parameter so that a derived fixture can start with a different chip.
  explicit IspSessionTest(SimChipConfig config = {}) : chip(config) {
    auto l = std::make_unique<ChipLink>(chip);
    // The raw pointer is taken before ownership moves to the session. It stays valid as long as
    // the session lives.
    link = l.get();
    session = std::make_unique<IspSession>(std::move(l));
    char templ[] = "/tmp/atisp-session-XXXXXX";
    dir = ::mkdtemp(templ);
  }
  ~IspSessionTest() override { std::filesystem::remove_all(dir); }

  // Brings the session to the state that device commands need. The order matters: initialise,
  // choose the part, choose USB, then open.
  void Connect() {
    ASSERT_EQ(session->Init(), 1);
    ASSERT_EQ(session->SelectDevice(ISP_DEVICE_AT89C5131), 1);
    ASSERT_EQ(session->SelectCommHardware(ISP_HARDWARE_USB), 1);
    ASSERT_EQ(session->OpenUsbPort(), 1) << session->LastError();
  }
  std::string WriteHex(const std::string& text) {
    const std::string path = dir + "/image.hex";
    std::ofstream(path) << text;
    return path;
  }
  // Expects failure with this error number.
  void ExpectFails(int result, int error) {
    // Session calls return 1 for success and 0 for failure; the reason is kept apart in LastError,
    // so it is read before another call can change it.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(session->LastError(), error);
  }

  // Declared first so that it is destroyed last, after the session and the link that refers to it.
  SimChip chip;
  ChipLink* link = nullptr;
  std::unique_ptr<IspSession> session;
  std::string dir;
};

TEST_F(IspSessionTest, NothingWorksBeforeInit) {
  ExpectFails(session->SelectDevice(ISP_DEVICE_AT89C5131), ISP_ERR_NOT_INITIALISED);
  ExpectFails(session->OpenUsbPort(), ISP_ERR_NOT_INITIALISED);
  ExpectFails(session->FillBuffer("00"), ISP_ERR_NOT_INITIALISED);
  ExpectFails(session->EraseDevice(), ISP_ERR_NOT_INITIALISED);
  // The refusal must come before the transport is touched.
  EXPECT_EQ(link->opens, 0);
}

TEST_F(IspSessionTest, OpeningNeedsThePartAndUsbSelected) {
  ASSERT_EQ(session->Init(), 1);
  // The part is checked before the hardware, so with neither chosen the missing part is reported.
  ExpectFails(session->OpenUsbPort(), ISP_ERR_DEVICE_NOT_SELECTED);
  ExpectFails(session->SelectDevice(2), ISP_ERR_UNKNOWN_DEVICE);
  ASSERT_EQ(session->SelectDevice(ISP_DEVICE_AT89C5131), 1);
  ExpectFails(session->OpenUsbPort(), ISP_ERR_HARDWARE_NOT_SELECTED);
  ExpectFails(session->SelectCommHardware(ISP_HARDWARE_RS232), ISP_ERR_NOT_SUPPORTED);
  ExpectFails(session->SelectCommHardware(7), ISP_ERR_UNKNOWN_HARDWARE);
  ASSERT_EQ(session->SelectCommHardware(ISP_HARDWARE_USB), 1);
  EXPECT_EQ(link->opens, 0);
  EXPECT_EQ(session->OpenUsbPort(), 1);
  // Success resets the error number left by the refused calls above.
  EXPECT_EQ(session->LastError(), ISP_OK);
}

TEST_F(IspSessionTest, CommandsNeedAnOpenBootloader) {
  ASSERT_EQ(session->Init(), 1);
  ExpectFails(session->EraseDevice(), ISP_ERR_NOT_OPEN);
  ExpectFails(session->ReadSpecialByte(ISP_BYTE_SSB), ISP_ERR_NOT_OPEN);
  Connect();
  // Cancel closes the connection, so the next command fails as if the port had never been opened.
  ASSERT_EQ(session->Cancel(), 1);
  ExpectFails(session->BlankCheckDevice(), ISP_ERR_NOT_OPEN);
}

TEST_F(IspSessionTest, SpecialBytesReadAsTwoHexDigits) {
  Connect();
  struct Case {
    int which;
    const char* text;
  };
  // The expected texts are the values of the simulated chip's default configuration.
  for (const Case c : {Case{ISP_BYTE_BOOTLOADER_VERSION, "12"}, Case{ISP_BYTE_SSB, "FF"}, Case{ISP_BYTE_HSB, "7B"},
                       Case{ISP_BYTE_MANUFACTURER, "58"}, Case{ISP_BYTE_DEVICE_ID1, "D7"}}) {
    ASSERT_EQ(session->ReadSpecialByte(c.which), 1) << c.which;
    EXPECT_STREQ(session->LastResult(), c.text) << c.which;
  }
  ExpectFails(session->ReadSpecialByte(12), ISP_ERR_BAD_ARGUMENT);
  ExpectFails(session->ReadSpecialByte(-1), ISP_ERR_BAD_ARGUMENT);
}

TEST_F(IspSessionTest, SecurityByteWritesAndTheHardwareByteIsReadOnly) {
  Connect();
  ASSERT_EQ(session->WriteSpecialByte(ISP_BYTE_SSB, 0xFE), 1);
  ASSERT_EQ(session->ReadSpecialByte(ISP_BYTE_SSB), 1);
  EXPECT_STREQ(session->LastResult(), "FE");
  ExpectFails(session->WriteSpecialByte(ISP_BYTE_HSB, 0x00), ISP_ERR_NOT_SUPPORTED);
  ExpectFails(session->WriteSpecialByte(ISP_BYTE_SSB, 0x100), ISP_ERR_BAD_ARGUMENT);
  // The event joins group and index: 0105 is group 01, index 05. The next check shows that the
  // refused write to the hardware byte, at 0200, never reached the chip.
  EXPECT_THAT(link->events, Contains("write config 0105 FE"));
  EXPECT_THAT(link->events, ::testing::Not(Contains(::testing::HasSubstr("write config 0200"))));
}

TEST_F(IspSessionTest, ProgramsTheParsedRangePageByPageWithTheFillInTheGaps) {
  Connect();
  ASSERT_EQ(session->EraseDevice(), 1);
  // Placed at 0x0050, a covers 0x0050-0x007F, and b at 0x0100 covers 0x0100-0x0123. The whole page
  // between them is a gap.
  const auto a = testhex::Pattern(0x30, 1);
  const auto b = testhex::Pattern(0x24, 2);
  // Filled before parsing, because a fill writes the whole buffer and would wipe out parsed bytes.
  ASSERT_EQ(session->FillBuffer("00"), 1);
  ASSERT_EQ(session->ParseHexFile(WriteHex(testhex::Hex({{0x0050, a}, {0x0100, b}})).c_str()), 1);
  EXPECT_STREQ(session->LastResult(), "0050-0123");
  link->events.clear();
  ASSERT_EQ(session->ProgramDevice(), 1) << session->LastError();
  // The range is split at 128-byte page boundaries, since one command can't cross them. The middle
  // page holds nothing but fill and is programmed all the same.
  EXPECT_THAT(link->events, ElementsAre("program 0050-007F", "program 0080-00FF", "program 0100-0123"));
  const auto& flash = chip.flash();
  for (unsigned i = 0; i < ISP_FLASH_SIZE; ++i) {
    // Later lines override earlier ones, so each address ends with its most specific expectation.
    std::uint8_t expected = 0xFF;                               // outside the range: still erased
    if (i >= 0x50 && i <= 0x123) expected = 0x00;               // inside: the fill
    if (i >= 0x50 && i < 0x80) expected = a[i - 0x50];         // and the records' bytes
    if (i >= 0x100 && i < 0x124) expected = b[i - 0x100];
    ASSERT_EQ(flash[i], expected) << std::hex << i;
  }
  ASSERT_EQ(session->VerifyDevice(), 1);
}

TEST_F(IspSessionTest, VerifyReportsTheFirstDifferingAddress) {
  Connect();
  ASSERT_EQ(session->EraseDevice(), 1);
  ASSERT_EQ(session->ParseHexFile(WriteHex(testhex::Hex({{0x0000, testhex::Pattern(0x200)}})).c_str()), 1);
  ASSERT_EQ(session->ProgramDevice(), 1);
  // Two bytes are changed so that the test can tell the first difference from the last.
  chip.flash()[0x0123] ^= 0x40;
  chip.flash()[0x01F0] ^= 0x40;
  ExpectFails(session->VerifyDevice(), ISP_ERR_VERIFY);
  EXPECT_STREQ(session->LastResult(), "0123");
}

TEST_F(IspSessionTest, ProgrammingWithoutErasingFailsVerify) {
  Connect();
  // Programming flash can clear bits but not set them: writing 0xF0 over 0x0F leaves 0x00. The
  // program call still succeeds, so only the verify shows that the erase was left out.
  chip.flash().fill(0x0F);  // old firmware
  ASSERT_EQ(session->ParseHexFile(WriteHex(testhex::Hex({{0x0000, {0xF0, 0xFF}}})).c_str()), 1);
  ASSERT_EQ(session->ProgramDevice(), 1);
  ExpectFails(session->VerifyDevice(), ISP_ERR_VERIFY);
  EXPECT_STREQ(session->LastResult(), "0000");
}

TEST_F(IspSessionTest, BlankCheckFailureGivesTheAddress) {
  Connect();
  chip.flash()[0x4321] = 0x00;
  ExpectFails(session->BlankCheckDevice(), ISP_ERR_BLANK_CHECK);
  EXPECT_STREQ(session->LastResult(), "4321");
  // The bootloader is back in order for the next command.
  EXPECT_EQ(session->EraseDevice(), 1);
  EXPECT_EQ(session->BlankCheckDevice(), 1);
}

TEST_F(IspSessionTest, NothingToProgramWithoutAFile) {
  Connect();
  ExpectFails(session->ProgramDevice(), ISP_ERR_NOTHING_TO_PROGRAM);
  ExpectFails(session->VerifyDevice(), ISP_ERR_NOTHING_TO_PROGRAM);
  // A file with only an end record parses successfully but still leaves no range to program.
  ASSERT_EQ(session->ParseHexFile(WriteHex(":00000001FF\n").c_str()), 1);
  ExpectFails(session->ProgramDevice(), ISP_ERR_NOTHING_TO_PROGRAM);
}

TEST_F(IspSessionTest, ABadFileLeavesTheBufferAndRangeAsTheyWere) {
  Connect();
  ASSERT_EQ(session->FillBuffer("00"), 1);
  ASSERT_EQ(session->ParseHexFile(WriteHex(testhex::Hex({{0x0010, {0xAB}}})).c_str()), 1);
  // The first record, for 0x0020, is valid and the second has a wrong checksum. A parser writing
  // straight into the session's buffer would leave 0x55 at 0x0020, so the checks below expect the
  // old fill there.
  ExpectFails(session->ParseHexFile(WriteHex(":0100200055" "8A\n:0100300055" "00\n:00000001FF\n").c_str()),
              ISP_ERR_HEX_CHECKSUM);
  EXPECT_STREQ(session->LastResult(), "line 2");
  ASSERT_EQ(session->ReadSingleByteFromBuffer(0x20), 1);
  EXPECT_STREQ(session->LastResult(), "00");
  ASSERT_EQ(session->ReadSingleByteFromBuffer(0x10), 1);
  EXPECT_STREQ(session->LastResult(), "AB");
  link->events.clear();
  ASSERT_EQ(session->ProgramDevice(), 1);
  // The range of the earlier good file must survive too, so one byte is programmed.
  EXPECT_THAT(link->events, ElementsAre("program 0010-0010"));
}

TEST_F(IspSessionTest, FillBufferTakesOneOrTwoHexDigits) {
  ASSERT_EQ(session->Init(), 1);
  for (const char* good : {"00", "ff", "A", "7e"}) EXPECT_EQ(session->FillBuffer(good), 1) << good;
  // The last good fill was 7e. Reading the top address shows that the fill reaches the end of the
  // buffer, and the result comes back in upper case.
  ASSERT_EQ(session->ReadSingleByteFromBuffer(0x7FFF), 1);
  EXPECT_STREQ(session->LastResult(), "7E");
  for (const char* bad : {"", "100", "0x1", "G0"}) ExpectFails(session->FillBuffer(bad), ISP_ERR_BAD_ARGUMENT);
  ExpectFails(session->FillBuffer(nullptr), ISP_ERR_BAD_ARGUMENT);
  // Valid addresses stop at ISP_FLASH_SIZE - 1, which is 0x7FFF.
  ExpectFails(session->ReadSingleByteFromBuffer(ISP_FLASH_SIZE), ISP_ERR_BAD_ARGUMENT);
}

TEST_F(IspSessionTest, ReadAddrRangeFillsTheBufferFromFlash) {
  Connect();
  chip.flash()[0x0100] = 0x5A;
  chip.flash()[0x0181] = 0xA5;
  // The range is inclusive and crosses the page boundaries at 0x0100 and 0x0180. The two marked
  // bytes lie in different pages, so a read that misplaced a later piece would be caught.
  ASSERT_EQ(session->ReadAddrRange(0x00F0, 0x0190), 1);
  ASSERT_EQ(session->ReadSingleByteFromBuffer(0x0100), 1);
  EXPECT_STREQ(session->LastResult(), "5A");
  ASSERT_EQ(session->ReadSingleByteFromBuffer(0x0181), 1);
  EXPECT_STREQ(session->LastResult(), "A5");
  ExpectFails(session->ReadAddrRange(0x10, 0x0F), ISP_ERR_BAD_ARGUMENT);
  // Because the end is inclusive, ISP_FLASH_SIZE itself is already one too far.
  ExpectFails(session->ReadAddrRange(0, ISP_FLASH_SIZE), ISP_ERR_BAD_ARGUMENT);
}

TEST_F(IspSessionTest, StartingTheApplicationEndsTheConnection) {
  Connect();
  // A bad start mode is refused without ending the connection, which the valid call below relies
  // on.
  ExpectFails(session->EnterAppliMode(2, 0), ISP_ERR_BAD_ARGUMENT);
  ASSERT_EQ(session->EnterAppliMode(ISP_START_RESET, 0), 1);
  EXPECT_TRUE(chip.application_started());
  ExpectFails(session->SyncTarget(), ISP_ERR_NOT_OPEN);
}

TEST_F(IspSessionTest, OtherLinksAndOperationsAreNotSupported) {
  ASSERT_EQ(session->Init(), 1);
  ExpectFails(session->NotSupported(), ISP_ERR_NOT_SUPPORTED);
  ExpectFails(session->SelectMemory(1), ISP_ERR_NOT_SUPPORTED);
  EXPECT_EQ(session->SelectMemory(ISP_MEMORY_FLASH), 1);
}

// The same fixture with no board attached.
class NoBoardTest : public IspSessionTest {
 protected:
  NoBoardTest() : IspSessionTest(Absent()) {}
  // Static because it runs to build the base class's argument, before this object's own part
  // exists.
  static SimChipConfig Absent() {
    SimChipConfig c;
    c.present = false;
    return c;
  }
};

TEST_F(NoBoardTest, OpenFailsEveryTimeWithNoDevice) {
  ASSERT_EQ(session->Init(), 1);
  ASSERT_EQ(session->SelectDevice(ISP_DEVICE_AT89C5131), 1);
  ASSERT_EQ(session->SelectCommHardware(ISP_HARDWARE_USB), 1);
  for (int i = 0; i < 3; ++i) ExpectFails(session->OpenUsbPort(), ISP_ERR_NO_DEVICE);
  EXPECT_EQ(link->opens, 3);  // looked for afresh each time
}

}  // namespace
}  // namespace atisp
