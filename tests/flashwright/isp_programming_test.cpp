// The programming sequence against the simulated chip installed where
// c:\programs\atisp.dll lives, with a pseudo-terminal as COM2 and a virtual clock.
#include "flashwright/isp_programming.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/flashwright/fixture.h"

namespace {

using fwtest::kSuccessLines;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Each;

// Runs the whole sequence in the test's own thread and looks at it from four sides: the lines
// shown, the virtual sleeps, the bytes on COM2, and the log and flash files the simulated chip
// leaves below the root. The root is new for each test, so no chip state carries over.
class SequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty.name().empty());
    ::setenv("FLASHWRIGHT_COM2", pty.name().c_str(), 1);
    // The library is copied, not linked, so the state directory beside it belongs to this test
    // alone.
    root.Install(ATISP_SIM_LIBRARY);
  }

  // The simulated chip keeps its state beside the library.
  static constexpr const char* kState = "c/programs/atisp-sim/";
  // Replaces the whole file: a second call drops the settings of the first, so one call has to
  // carry all the lines a test needs.
  void Chip(const std::string& ini) { root.Write(std::string(kState) + "chip.ini", "[chip]\n" + ini); }
  // Fills the flash with a value that is neither the erased 0xFF nor zero, so that bytes missed by
  // the erase stand out.
  void OldFirmware() { root.Write(std::string(kState) + "flash.bin", std::string(ISP_FLASH_SIZE, '\x5A')); }
  // The board listens to COM2 itself.
  void ConnectBoard() { ::setenv("ATISP_SIM_SERIAL_FD", std::to_string(pty.board_fd()).c_str(), 1); }
  std::vector<std::string> BoardLog() { return fwtest::SplitLines(root.Read(std::string(kState) + "log")); }
  std::string Flash() { return root.Read(std::string(kState) + "flash.bin"); }
  // Writes the blocks as a HEX file and makes it the file the next run programs.
  void Image(const std::vector<testhex::Block>& blocks) {
    root.Write("image.hex", testhex::Hex(blocks));
    SetFirmwareFileName(root.file("image.hex"));
  }
  static long Count(const std::vector<std::string>& v, const std::string& what) {
    return std::count(v.begin(), v.end(), what);
  }

  fwtest::TempRoot root;
  fwtest::PseudoTerminal pty;
  fwtest::VirtualClock clock;
  // The view takes the time of each line from the clock; declared after it, the view is destroyed
  // first and never outlives it.
  fwtest::RecordingView view{&clock};
};

TEST_F(SequenceTest, SuccessfulRunGivesTheFifteenPassLinesAndTheFlashHoldsTheImage) {
  OldFirmware();
  // The image covers 0x1000 bytes. Below that address the flash must equal the image; from there
  // to the end it must read 0xFF, with none of the old 0x5A left.
  const auto image = testhex::Pattern(0x1000);
  Image({{0x0000, image}});
  ASSERT_EQ(RunIspProgramming(), 0);
  EXPECT_THAT(view.lines(), ElementsAreArray(kSuccessLines));
  const std::string flash = Flash();
  ASSERT_EQ(flash.size(), static_cast<std::size_t>(ISP_FLASH_SIZE));
  for (unsigned a = 0; a < ISP_FLASH_SIZE; ++a)
    ASSERT_EQ(static_cast<std::uint8_t>(flash[a]), a < image.size() ? image[a] : 0xFF) << std::hex << a;
  // The bootloader was already up: no wait, nothing on COM2.
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_TRUE(pty.Drain().empty());
  const auto log = BoardLog();
  // A single erase, so nothing wipes the flash again after programming.
  EXPECT_EQ(Count(log, "erase"), 1);
  EXPECT_EQ(log.back(), "start application");  // the bootloader has left the bus
}

TEST_F(SequenceTest, ShowsTheChipsBootloaderVersionAndSecurityByte) {
  Chip("bootloader_version = 0x34\nsecurity_byte = 0xFE\n");
  Image({{0x0000, testhex::Pattern(16)}});
  ASSERT_EQ(RunIspProgramming(), 0);
  const auto lines = view.lines();
  // The version byte is shown by its two hex digits after a fixed "1.": 0x34 becomes 1.3.4, and
  // the default 1.1.2 comes about the same way.
  EXPECT_EQ(lines[5], "Reading the bootloader version: 1.3.4......PASS");
  EXPECT_EQ(lines[6], "Reading the security byte: fe......PASS");
}

TEST_F(SequenceTest, BoardThatNeverEntersTheBootloaderGetsTenRequestsOneSecondApart) {
  Chip("boot_after_requests = never\n");
  Image({{0x0000, testhex::Pattern(16)}});
  // The test is the board's serial side: each byte is stamped with the time it
  // is found, which is before the next sleep starts.
  std::vector<std::pair<unsigned long, std::uint8_t>> received;
  // Reads the time member directly. The clock runs this hook before it adds the sleep, so a byte
  // gets the time at which the previous sleep ended.
  auto collect = [&] {
    for (std::uint8_t b : pty.Drain()) received.emplace_back(clock.now_ms, b);
  };
  clock.before_sleep = collect;
  EXPECT_EQ(RunIspProgramming(), ISP_ERR_NO_DEVICE);
  // The tenth request follows the last sleep, so the hook does not run again and this call has to
  // fetch the byte.
  collect();

  EXPECT_THAT(view.lines(), ElementsAre(kSuccessLines[0], kSuccessLines[1], kSuccessLines[2], kSuccessLines[3],
                                        "Opening USB port......FAIL"));
  // Ten entries of 1000 ms each; on the virtual clock they cost the test no real waiting.
  EXPECT_THAT(clock.sleeps, ElementsAreArray(std::vector<unsigned>(10, 1000)));
  ASSERT_EQ(received.size(), 10u);
  for (std::size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].second, 0x3D);
    // Each failed open is followed by the sleep and only then by the request, so request 0 is
    // stamped 1000 and request 9 is stamped 10000.
    EXPECT_EQ(received[i].first, 1000 * (i + 1)) << "request " << i;
  }
  EXPECT_EQ(clock.now_ms, 10000u);
  // Ten opens for ten requests: the port is not tried once more after the last request.
  EXPECT_EQ(Count(BoardLog(), "open: no bootloader"), 10);
}

TEST_F(SequenceTest, BoardEntersTheBootloaderAfterItsRequests) {
  Chip("boot_after_requests = 3\n");
  ConnectBoard();
  Image({{0x0000, testhex::Pattern(16)}});
  ASSERT_EQ(RunIspProgramming(), 0);
  // The retries leave no trace in the list; the USB line appears once, with its final result.
  EXPECT_THAT(view.lines(), ElementsAreArray(kSuccessLines));
  EXPECT_THAT(clock.sleeps, ElementsAre(1000u, 1000u, 1000u));
  const auto log = BoardLog();
  ASSERT_GE(log.size(), 7u);
  // Three requests take four opens: three that fail, each followed by its request, and a fourth
  // that finds the bootloader. That makes the seven entries compared here.
  EXPECT_THAT(std::vector<std::string>(log.begin(), log.begin() + 7),
              ElementsAre("open: no bootloader", "serial boot request", "open: no bootloader", "serial boot request",
                          "open: no bootloader", "serial boot request", "open"));
}

TEST_F(SequenceTest, MissingCom2SkipsTheRequestsButNotTheTries) {
  ::setenv("FLASHWRIGHT_COM2", root.file("no-such-port").c_str(), 1);
  Chip("boot_after_requests = never\n");
  Image({{0x0000, testhex::Pattern(16)}});
  EXPECT_EQ(RunIspProgramming(), ISP_ERR_NO_DEVICE);
  EXPECT_EQ(view.lines().back(), "Opening USB port......FAIL");
  // Without a COM2 device the waits and the ten opens stay the same, so a missing serial port
  // gives the same error as a silent board.
  EXPECT_EQ(clock.sleeps.size(), 10u);
  EXPECT_EQ(Count(BoardLog(), "open: no bootloader"), 10);
  EXPECT_TRUE(pty.Drain().empty());
}

TEST_F(SequenceTest, BlankCheckFailingWith28GivesThreeFailLines) {
  Chip("blank_check_fails_at = 0x1234\n");
  Image({{0x0000, testhex::Pattern(16)}});
  EXPECT_EQ(RunIspProgramming(), 28);
  // The first eight lines run from the opening line to "Erasing FLASH". The failing address then
  // comes as two further entries, "at 0x" and its digits, each with its own FAIL ending.
  std::vector<std::string> expected(kSuccessLines.begin(), kSuccessLines.begin() + 8);
  expected.insert(expected.end(), {"Blank checking FLASH memory......FAIL", "at 0x......FAIL", "1234......FAIL"});
  EXPECT_THAT(view.lines(), ElementsAreArray(expected));
  // The log ends with a close, so a failed run does not keep the connection open.
  EXPECT_EQ(BoardLog().back(), "close");
}

struct StepFailure {
  const char* name;
  const char* chip;
  // The opening line counts too: 5 for the bootloader version means that line plus initializing,
  // device, hardware and USB port.
  std::size_t steps_passed;  // lines of kSuccessLines before the failure
  std::string fail_line;
  int error;
};

// GoogleTest finds this overload by argument type and prints the case's name in messages instead
// of the bytes of the struct.
void PrintTo(const StepFailure& f, std::ostream* os) { *os << f.name; }

class StepFailureTest : public SequenceTest, public ::testing::WithParamInterface<StepFailure> {};

// Expects the success lines up to the failing step, then one FAIL line and nothing more, so no
// later step may run or report after an error.
TEST_P(StepFailureTest, EndsAtTheStepWithItsErrorAndClosesTheConnection) {
  const StepFailure& f = GetParam();
  Chip(f.chip);
  Image({{0x0000, testhex::Pattern(0x100)}});
  EXPECT_EQ(RunIspProgramming(), f.error);
  std::vector<std::string> expected(kSuccessLines.begin(), kSuccessLines.begin() + static_cast<long>(f.steps_passed));
  expected.push_back(f.fail_line);
  EXPECT_THAT(view.lines(), ElementsAreArray(expected));
  EXPECT_EQ(BoardLog().back(), "close");
}

// The lambda turns each case's name into the test's suffix, so names must be unique and use only
// letters, digits and underscores. The blank check with another error shows that the two address
// lines belong to error 28 alone.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepFailureTest,
    ::testing::Values(
        StepFailure{"bootloader_version", "fail = read_config\n", 5, "Reading the bootloader version......FAIL", ISP_ERR_READ},
        StepFailure{"erase", "fail = erase\n", 7, "Erasing FLASH......FAIL", ISP_ERR_ERASE},
        StepFailure{"blank_check_other_error", "fail = blank_check\n", 8, "Blank checking FLASH memory......FAIL",
                    ISP_ERR_DEVICE_STATUS},
        StepFailure{"program", "fail = program\n", 11, "Programming FLASH......FAIL", ISP_ERR_PROGRAM},
        StepFailure{"verify", "verify_mismatch_at = 0x0010\n", 12, "Verifying FLASH......FAIL", ISP_ERR_VERIFY},
        StepFailure{"security_byte", "fail = write_config\n", 13, "Writing the security byte: ff......FAIL",
                    ISP_ERR_WRITE_SPECIAL},
        StepFailure{"start", "fail = start\n", 14, "Switching to appli mode......FAIL", ISP_ERR_START_APPLICATION}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SequenceTest, BadFileFailsAfterTheEraseAndAGoodFileProgramsTheChipAgain) {
  OldFirmware();
  // The first record's bytes 03 00 00 00 02 00 0F add up to 0x14, so its checksum would be 0xEC;
  // the 0xED at its end makes the parse fail.
  root.Write("bad.hex", ":0300000002000FED\n:00000001FF\n");
  SetFirmwareFileName(root.file("bad.hex"));
  EXPECT_EQ(RunIspProgramming(), ISP_ERR_HEX_CHECKSUM);
  std::vector<std::string> expected(kSuccessLines.begin(), kSuccessLines.begin() + 10);
  expected.push_back("Parsing HEX file......FAIL");
  EXPECT_THAT(view.lines(), ElementsAreArray(expected));
  EXPECT_THAT(Flash(), Each(static_cast<char>(0xFF)));  // erased, on purpose, before the file was read

  // The view collects lines across runs, so those of the failed run have to go before the second
  // is compared.
  view.Clear();
  const auto image = testhex::Pattern(0x80);
  Image({{0x0000, image}});
  ASSERT_EQ(RunIspProgramming(), 0);
  EXPECT_THAT(view.lines(), ElementsAreArray(kSuccessLines));
  EXPECT_EQ(Flash().substr(0, image.size()), std::string(image.begin(), image.end()));
}

TEST_F(SequenceTest, EmptyFileNameFailsAtParsing) {
  SetFirmwareFileName("");
  EXPECT_EQ(RunIspProgramming(), ISP_ERR_HEX_OPEN);
  EXPECT_EQ(view.lines().back(), "Parsing HEX file......FAIL");
  // The file name is not looked at before the sequence starts: the flash is already erased when
  // parsing reports that the file cannot be opened.
  EXPECT_EQ(view.lines()[7], "Erasing FLASH......PASS");
}

TEST_F(SequenceTest, NoLibraryAtThePathIs54) {
  std::filesystem::remove(root.file("c/programs/atisp.dll"));
  EXPECT_EQ(RunIspProgramming(), 54);
  // A library that cannot be loaded ends the run before the first step, with a line that has
  // neither PASS nor FAIL.
  EXPECT_THAT(view.lines(), ElementsAre("Beginning ISP Programming Routine.....", "atisp.dll not found"));
}

TEST_F(SequenceTest, AFileThatIsNoLibraryIs54) {
  // Here the file exists but the loader rejects it; the caller gets the same number and text as
  // for a missing file.
  root.Write("c/programs/atisp.dll", "MZ this is not a shared object");
  EXPECT_EQ(RunIspProgramming(), 54);
  EXPECT_THAT(view.lines(), ElementsAre("Beginning ISP Programming Routine.....", "atisp.dll not found"));
}

TEST_F(SequenceTest, LibraryIsFoundWithoutRegardToCase) {
  // The directory the fixture made has to go, or the lower-case spelling would still be there to
  // be found.
  std::filesystem::remove_all(root.file("c/programs"));
  root.Install(ATISP_SIM_LIBRARY, "c/Programs/ATISP.DLL");
  ::setenv("ATISP_SIM_DIR", root.file("sim").c_str(), 1);
  Image({{0x0000, testhex::Pattern(16)}});
  EXPECT_EQ(RunIspProgramming(), 0);
}

// The stand-in library tells what is called, with which arguments, and lets a
// test choose results.
class ScriptedSequenceTest : public SequenceTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it installs the simulated chip at the same path; the
    // scripted library then overwrites it.
    SequenceTest::SetUp();
    root.Install(FW_SCRIPTED_ATISP);
    ::setenv("FW_SCRIPT_CALLS", root.file("calls").c_str(), 1);
    // The scripted library takes this name as an argument, so the test can see that it is handed
    // on unchanged.
    SetFirmwareFileName("/firmware/v2.hex");
  }
  std::vector<std::string> Calls() { return fwtest::SplitLines(root.Read("calls")); }
};

TEST_F(ScriptedSequenceTest, CallsTheLibraryInTheSequencesOrderWithItsArguments) {
  ASSERT_EQ(RunIspProgramming(), 0);
  // Each special byte takes two calls, one to read it and one to fetch the result as text. The
  // byte is written back to the same number 4 it was read from, as 255, the "ff" of the success
  // lines. A successful run ends with ispCancel as well.
  EXPECT_THAT(Calls(), ElementsAre("ispInit()", "ispSelectDevice(3)", "ispSelectCommHardware(2)", "ispOpenUsbPort()",
                                   "ispReadSpecialByte(0)", "ispGetLastResult()", "ispReadSpecialByte(4)",
                                   "ispGetLastResult()", "ispEraseDevice()", "ispBlankCheckDevice()", "ispFillBuffer(00)",
                                   "ispParseHexFile(/firmware/v2.hex)", "ispProgramDevice()", "ispVerifyDevice()",
                                   "ispWriteSpecialByte(4,255)", "ispEnterAppliMode(0,0)", "ispCancel()"));
}

TEST_F(ScriptedSequenceTest, SetupFailureReturnsTheErrorWithoutCancel) {
  ::setenv("FW_SCRIPT_FAIL", "ispSelectDevice", 1);
  ::setenv("FW_SCRIPT_ERROR", "2", 1);
  EXPECT_EQ(RunIspProgramming(), 2);
  // A step that fails before the USB port is opened asks for the error number and stops there;
  // ispCancel is not called.
  EXPECT_THAT(Calls(), ElementsAre("ispInit()", "ispSelectDevice(3)", "ispGetLastError()"));
  EXPECT_EQ(view.lines().back(), "Device selection......FAIL");
}

TEST_F(ScriptedSequenceTest, FailureWithErrorNumberZeroIsStillAFailure) {
  // One step from the set-up, the opening of the port and the programming, so that the rule is
  // tested in different stretches of the sequence.
  for (const char* step : {"ispInit", "ispOpenUsbPort", "ispProgramDevice"}) {
    view.Clear();
    ::setenv("FW_SCRIPT_FAIL", step, 1);
    ::setenv("FW_SCRIPT_ERROR", "0", 1);
    // An error number of 0 passed on as it is would read as success to the caller, so a value of
    // its own takes its place.
    EXPECT_EQ(RunIspProgramming(), kFailedWithoutErrorNumber) << step;
    EXPECT_NE(view.lines().back().find("......FAIL"), std::string::npos) << step;
  }
}

TEST_F(ScriptedSequenceTest, OnlyTheLowByteOfAResultTellsSuccess) {
  struct Case {
    const char* ok;
    int expected;
  };
  // 0x100 and -256 (0xFFFFFF00) are nonzero but end in the byte 00, so they count as failure;
  // 0x101 and 0x7FFFFF01 end in 01 and count as success. Testing the whole integer against zero
  // would get the first two wrong.
  for (const Case c : {Case{"0x100", kFailedWithoutErrorNumber}, Case{"-256", kFailedWithoutErrorNumber},
                       Case{"0x101", 0}, Case{"0x7FFFFF01", 0}}) {
    view.Clear();
    ::setenv("FW_SCRIPT_OK", c.ok, 1);
    EXPECT_EQ(RunIspProgramming(), c.expected) << c.ok;
    // Every scripted function returns the same value, so a failing one already stops the run at
    // the first step.
    EXPECT_EQ(view.lines().back(), c.expected == 0 ? kSuccessLines.back() : "Initializing......FAIL") << c.ok;
  }
}

TEST_F(ScriptedSequenceTest, SecurityByteShowsTheValueTheResultStandsFor) {
  struct Case {
    const char* result;
    const char* version_line;
    const char* security_line;
  };
  // Both reads get the same text. The version line shows its first two characters as they are,
  // with "?" for a missing second one. The security line shows a number: two hex digits give their
  // value, a single character gives its code, so "Z" becomes 5a. 0xC8 must come out as c8, which a
  // sign-extended char would not.
  for (const Case c : {Case{"FF", "Reading the bootloader version: 1.F.F......PASS", "Reading the security byte: ff......PASS"},
                       Case{"0a", "Reading the bootloader version: 1.0.a......PASS", "Reading the security byte: 0a......PASS"},
                       Case{"Z", "Reading the bootloader version: 1.Z.?......PASS", "Reading the security byte: 5a......PASS"},
                       Case{"\xC8", "Reading the bootloader version: 1.\xC8.?......PASS",
                            "Reading the security byte: c8......PASS"}}) {
    view.Clear();
    ::setenv("FW_SCRIPT_RESULT_TEXT", c.result, 1);
    ASSERT_EQ(RunIspProgramming(), 0);
    EXPECT_EQ(view.lines()[5], c.version_line);
    EXPECT_EQ(view.lines()[6], c.security_line);
  }
}

TEST_F(SequenceTest, LibraryWithoutAFunctionTheSequenceCallsIsRefused) {
  root.Install(FW_SCRIPTED_ATISP_OMIT_USED);
  ::setenv("FW_SCRIPT_CALLS", root.file("calls").c_str(), 1);
  // The functions are checked when the library is loaded, not when each is called, so the run is
  // refused before the chip is touched.
  EXPECT_EQ(RunIspProgramming(), 54);
  EXPECT_THAT(view.lines(), ElementsAre("Beginning ISP Programming Routine.....", "atisp.dll not found"));
  EXPECT_EQ(root.Read("calls"), "");  // nothing was called
}

TEST_F(SequenceTest, LibraryWithoutAFunctionTheSequenceDoesNotCallIsUsed) {
  root.Install(FW_SCRIPTED_ATISP_OMIT_UNUSED);
  AtispExports isp;
  void* lib = ::dlopen(root.file("c/programs/atisp.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr);
  // Binding returns the names it could not find. One the sequence does not call is reported here,
  // yet the run below still succeeds.
  EXPECT_THAT(BindAtispExports(lib, isp), ElementsAre("ispEnterIspMode"));
  EXPECT_EQ(RunIspProgramming(), 0);
}

TEST(BindAtispExports, BindsAllTwentyFiveNamesOfTheLibrary) {
  void* lib = ::dlopen(ATISP_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr);
  AtispExports isp;
  EXPECT_TRUE(BindAtispExports(lib, isp).empty());
  // Views the structure as a plain array of pointers, which lets the loop check each slot without
  // naming it. This holds only while it has nothing but function pointers; the assertion on its
  // size stops the build when a member is added without adapting the 25.
  const void* const* slots = reinterpret_cast<const void* const*>(&isp);
  static_assert(sizeof(AtispExports) == 25 * sizeof(void*));
  for (int i = 0; i < 25; ++i) EXPECT_NE(slots[i], nullptr) << i;
  // Slots that are merely not null could still be swapped, so one is compared with the symbol of
  // its own name.
  EXPECT_EQ(reinterpret_cast<void*>(isp.ispEnterIspMode), ::dlsym(lib, "ispEnterIspMode"));
  // The full run calls fifteen different functions; ispGetLastError, needed only after a failure,
  // is the sixteenth.
  EXPECT_EQ(AtispNamesUsed().size(), 16u);
}

}  // namespace
