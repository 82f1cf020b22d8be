/*
 * Reprograms the chip over USB through functions looked up in a library loaded at run time.
 * RunIspProgramming binds the exports into a table of function pointers, checks that the ones it
 * calls are there, and then goes through a fixed sequence: set up, open the port, read, erase,
 * load the file, program, verify and restart. Each step is reported as a progress line ending in
 * PASS or FAIL. The first step that fails ends the run with an error number; 0 means that all
 * steps passed.
 */
#include "flashwright/isp_programming.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "flashwright/clock.h"
#include "flashwright/comm_port.h"
#include "flashwright/debug_output.h"
#include "flashwright/host_paths.h"
#include "flashwright/programming_thread.h"

namespace {

// Looks up one export. F is deduced from the slot, so the pointer gets the type declared there; a
// missing symbol leaves the slot null and its name in the list.
template <typename F>
void bind(void* library, const char* name, F& slot, std::vector<std::string>& missing) {
  void* symbol = ::dlsym(library, name);
  if (!symbol) missing.emplace_back(name);
  slot = reinterpret_cast<F>(symbol);
}

// Only the low byte of a library result tells success.
bool Succeeded(int result) { return (result & 0xFF) != 0; }

// The library's last result text, with a null pointer turned into an empty string.
std::string LastResult(const AtispExports& isp) {
  const char* text = isp.ispGetLastResult();
  return text ? text : "";
}

// Call this only after a failed step: an error number of 0 is replaced, because 0 from
// RunIspProgramming stands for success.
int ErrorNumber(const AtispExports& isp) {
  const int e = isp.ispGetLastError();
  return e != 0 ? e : kFailedWithoutErrorNumber;
}

// The value of the security byte as the library reports it: two hex digits; a
// result in any other form shows the code of its first character.
unsigned SecurityByteFromResult(const std::string& result) {
  // For example "3F" gives 0x3F, while "7" or "7G" gives 0x37, the code of the character 7. An
  // empty result gives 0.
  if (result.size() >= 2 && std::isxdigit(static_cast<unsigned char>(result[0])) &&
      std::isxdigit(static_cast<unsigned char>(result[1])))
    return static_cast<unsigned>(std::stoul(result.substr(0, 2), nullptr, 16));
  return result.empty() ? 0u : static_cast<unsigned char>(result[0]);
}

std::string SecurityByteText(const char* verb, unsigned value) {
  char text[64];
  // At least two lower-case hex digits are printed: 5 shows as 05 and 0xFF as ff.
  std::snprintf(text, sizeof text, "%s the security byte: %2.2x", verb, value);
  return text;
}

}  // namespace

// Tries every export and returns the names not found, leaving it to the caller to decide which of
// them matter.
std::vector<std::string> BindAtispExports(void* library, AtispExports& isp) {
  std::vector<std::string> missing;
  bind(library, "ispInit", isp.ispInit, missing);
  bind(library, "ispGetLastError", isp.ispGetLastError, missing);
  bind(library, "ispSelectDevice", isp.ispSelectDevice, missing);
  bind(library, "ispSelectCommHardware", isp.ispSelectCommHardware, missing);
  bind(library, "ispOpenRs232Port", isp.ispOpenRs232Port, missing);
  bind(library, "ispOpenUsbPort", isp.ispOpenUsbPort, missing);
  bind(library, "ispOpenCanPort", isp.ispOpenCanPort, missing);
  bind(library, "ispSyncTarget", isp.ispSyncTarget, missing);
  bind(library, "ispSelectCanNode", isp.ispSelectCanNode, missing);
  bind(library, "ispReadSpecialByte", isp.ispReadSpecialByte, missing);
  bind(library, "ispWriteSpecialByte", isp.ispWriteSpecialByte, missing);
  bind(library, "ispGetLastResult", isp.ispGetLastResult, missing);
  bind(library, "ispEraseBlock", isp.ispEraseBlock, missing);
  bind(library, "ispEraseDevice", isp.ispEraseDevice, missing);
  bind(library, "ispBlankCheckDevice", isp.ispBlankCheckDevice, missing);
  bind(library, "ispCancel", isp.ispCancel, missing);
  bind(library, "ispFillBuffer", isp.ispFillBuffer, missing);
  bind(library, "ispParseHexFile", isp.ispParseHexFile, missing);
  bind(library, "ispReadSingleByteFromBuffer", isp.ispReadSingleByteFromBuffer, missing);
  bind(library, "ispProgramDevice", isp.ispProgramDevice, missing);
  bind(library, "ispVerifyDevice", isp.ispVerifyDevice, missing);
  bind(library, "ispReadAddrRange", isp.ispReadAddrRange, missing);
  bind(library, "ispSelectMemory", isp.ispSelectMemory, missing);
  bind(library, "ispEnterAppliMode", isp.ispEnterAppliMode, missing);
  bind(library, "ispEnterIspMode", isp.ispEnterIspMode, missing);
  return missing;
}

// The exports that RunIspProgramming calls. A library without one of the others, such as
// ispOpenCanPort, is still accepted. A new call in the sequence needs its name here as well, or a
// library lacking it would be called through a null pointer.
std::vector<std::string> AtispNamesUsed() {
  return {"ispInit",         "ispGetLastError",     "ispSelectDevice",   "ispSelectCommHardware",
          "ispOpenUsbPort",  "ispReadSpecialByte",  "ispWriteSpecialByte", "ispGetLastResult",
          "ispEraseDevice",  "ispBlankCheckDevice", "ispCancel",         "ispFillBuffer",
          "ispParseHexFile", "ispProgramDevice",    "ispVerifyDevice",   "ispEnterAppliMode"};
}

void ReportStepResult(bool failed, const std::string& text) {
  AppendProgressLine(text + (failed ? "......FAIL" : "......PASS"));
}

// Sends one byte on the serial port to ask for the bootloader. Failures are not reported here;
// they show only when the next attempts to open the USB port fail too.
void SendBootModeRequest() {
  CommPortSlot slot;
  if (OpenCommPort(slot, kBootModeRequestPort) == 1) return;
  WriteCommByte(slot, kBootModeRequest);
  CloseCommPort(slot);
}

int RunIspProgramming() {
  AppendProgressLine("Beginning ISP Programming Routine.....");

  // The path is kept for the diagnostics below.
  const std::string path = AtispLibraryPath();
  // Loaded for the rest of the process: one run per program start.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    DebugOutput("RunIspProgramming", why ? why : path);
    AppendProgressLine("atisp.dll not found");
    return kAtispNotFound;
  }
  AtispExports isp;
  const std::vector<std::string> missing = BindAtispExports(library, isp);
  for (const std::string& name : AtispNamesUsed()) {
    if (std::find(missing.begin(), missing.end(), name) == missing.end()) continue;
    // Calling through a missing function would crash the programmer mid-way.
    DebugOutput("BindAtispExports", path + " lacks " + name);
    AppendProgressLine("atisp.dll not found");
    return kAtispNotFound;
  }

  // Until the bootloader is open a failure needs no cancel.
  const auto setup_step = [&](const char* text, int result) {
    // Reports the step either way and returns true on failure, so that each caller can leave with
    // the library's error number.
    const bool failed = !Succeeded(result);
    ReportStepResult(failed, text);
    return failed;
  };
  if (setup_step("Initializing", isp.ispInit())) return ErrorNumber(isp);
  if (setup_step("Device selection", isp.ispSelectDevice(ISP_DEVICE_AT89C5131))) return ErrorNumber(isp);
  if (setup_step("Hardware selection", isp.ispSelectCommHardware(ISP_HARDWARE_USB))) return ErrorNumber(isp);

  bool open = false;
  // The port is tried first, so a chip already in its bootloader gets no serial request. Each
  // failed attempt is followed by the delay and then by a request, which leaves the next attempt
  // to come right after the request.
  for (int attempt = 0; attempt < kUsbOpenAttempts && !open; ++attempt) {
    open = Succeeded(isp.ispOpenUsbPort());
    if (!open) {
      SleepMilliseconds(kUsbRetryDelayMs);
      SendBootModeRequest();
    }
  }
  // The retries are reported as a single step; on failure the error number is the one left by the
  // last attempt.
  if (setup_step("Opening USB port", open ? 1 : 0)) return ErrorNumber(isp);

  // From here on a failure also ends the library's connection to the chip.
  const auto fail = [&](const std::string& text) {
    ReportStepResult(true, text);
    // The error number is fetched before ispCancel, so that it belongs to the failed step and not
    // to the cancel.
    const int e = ErrorNumber(isp);
    isp.ispCancel();
    return e;
  };

  if (!Succeeded(isp.ispReadSpecialByte(ISP_BYTE_BOOTLOADER_VERSION))) return fail("Reading the bootloader version");
  {
    std::string version = LastResult(isp);
    // Cut or padded to exactly two characters, so both indexes below are valid: "2" shows as 1.2.?
    // and an empty result as 1.?.?.
    version.resize(2, '?');
    ReportStepResult(false, std::string("Reading the bootloader version: 1.") + version[0] + "." + version[1]);
  }

  if (!Succeeded(isp.ispReadSpecialByte(ISP_BYTE_SSB))) return fail("Reading the security byte");
  // The value is only shown; the sequence goes on whatever it is.
  ReportStepResult(false, SecurityByteText("Reading", SecurityByteFromResult(LastResult(isp))));

  if (!Succeeded(isp.ispEraseDevice())) return fail("Erasing FLASH");
  ReportStepResult(false, "Erasing FLASH");

  // This step does not use fail() because a chip found not blank gets two extra lines, the second
  // with the library's result text. ReportStepResult adds its ending to each of them, so they read
  // "at 0x......FAIL" and the text followed by "......FAIL".
  if (!Succeeded(isp.ispBlankCheckDevice())) {
    ReportStepResult(true, "Blank checking FLASH memory");
    const int e = ErrorNumber(isp);
    if (e == ISP_ERR_BLANK_CHECK) {
      ReportStepResult(true, "at 0x");
      ReportStepResult(true, LastResult(isp));
    }
    isp.ispCancel();
    return e;
  }
  ReportStepResult(false, "Blank checking FLASH memory");

  // The flash is erased before the file is read, on purpose: a file that cannot
  // be parsed leaves the chip blank, and a run with a good file programs it again.
  if (!Succeeded(isp.ispFillBuffer("00"))) return fail("Filling buffer with 00");
  // Filling has to come before parsing, since a later fill would overwrite what the file put in
  // the buffer.
  ReportStepResult(false, "Filling buffer with 00");

  if (!Succeeded(isp.ispParseHexFile(FirmwareFileName().c_str()))) return fail("Parsing HEX file");
  ReportStepResult(false, "Parsing HEX file");

  if (!Succeeded(isp.ispProgramDevice())) return fail("Programming FLASH");
  ReportStepResult(false, "Programming FLASH");

  if (!Succeeded(isp.ispVerifyDevice())) return fail("Verifying FLASH");
  ReportStepResult(false, "Verifying FLASH");

  // Built once, as the passing and the failing report share the text "Writing the security byte:
  // ff".
  const std::string security = SecurityByteText("Writing", 0xFF);
  if (!Succeeded(isp.ispWriteSpecialByte(ISP_BYTE_SSB, 0xFF))) return fail(security);
  ReportStepResult(false, security);

  // The chip is sent to its application only after verifying and the security byte have passed; an
  // earlier failure returns before this.
  if (!Succeeded(isp.ispEnterAppliMode(ISP_START_RESET, 0))) return fail("Switching to appli mode");
  ReportStepResult(false, "Switching to appli mode");

  ReportStepResult(false, "DEVICE REPROGRAMMING COMPLETED SUCCESSFULLY");
  // Success ends with ispCancel too, so every way out after the port has opened makes that call.
  isp.ispCancel();
  return 0;
}
