// The two builds of the library as a program loads them: by path, through the
// 25 names only.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

#include "atisp/atisp.h"
#include "tests/atisp/test_hex.h"

namespace {

// Loads both builds of the library with dlopen and calls them through pointers looked up by name,
// so the tests use what a program would find at run time. One test checks the exported names in
// both builds. The other two run sessions in the same order: init, device, hardware, port, then
// the operations. The USB session expects the port to fail; the simulated one programs a HEX image
// and compares the flash file it leaves behind.
constexpr std::array<const char*, 25> kNames = {
    "ispInit",          "ispGetLastError",    "ispSelectDevice",   "ispSelectCommHardware",
    "ispOpenRs232Port", "ispOpenUsbPort",     "ispOpenCanPort",    "ispSyncTarget",
    "ispSelectCanNode", "ispReadSpecialByte", "ispWriteSpecialByte", "ispGetLastResult",
    "ispEraseBlock",    "ispEraseDevice",     "ispBlankCheckDevice", "ispCancel",
    "ispFillBuffer",    "ispParseHexFile",    "ispReadSingleByteFromBuffer", "ispProgramDevice",
    "ispVerifyDevice",  "ispReadAddrRange",   "ispSelectMemory",   "ispEnterAppliMode",
    "ispEnterIspMode"};

// The cast is unchecked: F must match the exported function's real signature, and a missing name
// gives a null pointer that crashes when called.
template <typename F>
F get(void* lib, const char* name) {
  return reinterpret_cast<F>(::dlsym(lib, name));
}

class LibraryTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LibraryTest, ExportsAllTwentyFiveNamesAndNothingOfItsInsides) {
  // RTLD_NOW makes an unresolved function fail here instead of at its first call. RTLD_LOCAL keeps
  // the two builds, which export the same names, from resolving each other's symbols.
  void* lib = ::dlopen(GetParam(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  for (const char* name : kNames) EXPECT_NE(::dlsym(lib, name), nullptr) << name;
  EXPECT_EQ(::dlsym(lib, "_ZN5atisp16MakeDfuTransportEv"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Builds, LibraryTest, ::testing::Values(ATISP_USB_LIBRARY, ATISP_SIM_LIBRARY));

TEST(UsbLibrary, WithoutTheBoardOpeningFailsWithNoDeviceOrNoAccess) {
  void* lib = ::dlopen(ATISP_USB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  ASSERT_EQ(get<int (*)()>(lib, "ispInit")() & 0xFF, 1);
  ASSERT_EQ(get<int (*)(int)>(lib, "ispSelectDevice")(ISP_DEVICE_AT89C5131) & 0xFF, 1);
  ASSERT_EQ(get<int (*)(int)>(lib, "ispSelectCommHardware")(ISP_HARDWARE_USB) & 0xFF, 1);
  ASSERT_EQ(get<int (*)()>(lib, "ispOpenUsbPort")() & 0xFF, 0) << "is a real board attached?";
  const int error = get<int (*)()>(lib, "ispGetLastError")();
  EXPECT_TRUE(error == ISP_ERR_NO_DEVICE || error == ISP_ERR_USB_ACCESS) << error;
  // rfind from position 0 can match only at the start, so the text must begin with the id but may
  // go on.
  EXPECT_EQ(std::string(get<const char* (*)()>(lib, "ispGetLastResult")()).rfind("03EB:2FFD", 0), 0u);
  EXPECT_EQ(get<int (*)()>(lib, "ispEraseDevice")() & 0xFF, 0);
  EXPECT_EQ(get<int (*)()>(lib, "ispGetLastError")(), ISP_ERR_NOT_OPEN);
}

TEST(SimLibrary, WholeSessionThroughTheExportedFunctionsLeavesTheImageInFlash) {
  char templ[] = "/tmp/atisp-simlib-XXXXXX";
  const std::string dir = ::mkdtemp(templ);
  ::setenv("ATISP_SIM_DIR", dir.c_str(), 1);
  ::unsetenv("ATISP_SIM_SERIAL_FD");
  const auto image = testhex::Pattern(0x300);
  std::ofstream(dir + "/image.hex") << testhex::Hex({{0x0100, image}});
  // The temporary stream closes at the semicolon, so the file is complete before the library
  // loads. 0x5A differs from blank, which exposes a skipped erase.
  std::ofstream(dir + "/flash.bin", std::ios::binary) << std::string(ISP_FLASH_SIZE, '\x5A');  // old firmware

  void* lib = ::dlopen(ATISP_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  auto call0 = [&](const char* name) { return get<int (*)()>(lib, name)() & 0xFF; };
  ASSERT_EQ(call0("ispInit"), 1);
  ASSERT_EQ(get<int (*)(int)>(lib, "ispSelectDevice")(ISP_DEVICE_AT89C5131) & 0xFF, 1);
  ASSERT_EQ(get<int (*)(int)>(lib, "ispSelectCommHardware")(ISP_HARDWARE_USB) & 0xFF, 1);
  ASSERT_EQ(call0("ispOpenUsbPort"), 1);
  ASSERT_EQ(call0("ispEraseDevice"), 1);
  ASSERT_EQ(call0("ispBlankCheckDevice"), 1);
  // The buffer is filled with 00, yet the flash must read FF outside the image: programming may
  // not write the fill there.
  ASSERT_EQ(get<int (*)(const char*)>(lib, "ispFillBuffer")("00") & 0xFF, 1);
  ASSERT_EQ(get<int (*)(const char*)>(lib, "ispParseHexFile")((dir + "/image.hex").c_str()) & 0xFF, 1);
  ASSERT_EQ(call0("ispProgramDevice"), 1);
  ASSERT_EQ(call0("ispVerifyDevice"), 1);
  ASSERT_EQ(get<int (*)(int, long)>(lib, "ispEnterAppliMode")(ISP_START_RESET, 0) & 0xFF, 1);
  ASSERT_EQ(call0("ispCancel"), 1);

  const std::string flash = testhex::ReadFile(dir + "/flash.bin");
  ASSERT_EQ(flash.size(), static_cast<std::size_t>(ISP_FLASH_SIZE));
  for (unsigned a = 0; a < ISP_FLASH_SIZE; ++a) {
    // 0x0FF expects FF, 0x100 image[0], 0x3FF image[0x2FF], and 0x400 FF again.
    const std::uint8_t expected = a >= 0x100 && a < 0x400 ? image[a - 0x100] : 0xFF;
    ASSERT_EQ(static_cast<std::uint8_t>(flash[a]), expected) << std::hex << a;
  }
  const std::string text = testhex::ReadFile(dir + "/log");
  EXPECT_NE(text.find("start application"), std::string::npos) << text;
  std::filesystem::remove_all(dir);
}

}  // namespace
