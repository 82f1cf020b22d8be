// The programming sequence: load the in-system-programming library, bring the
// board's bootloader up (asking the board over COM2 while it does not answer),
// then erase, blank-check, program, verify and start the new firmware, one
// progress line per step.
#pragma once

#include <string>
#include <vector>

// The prototypes the library is called through; it is loaded at run time, never linked.
#include "atisp/atisp.h"

// Returned when the library cannot be loaded or lacks a function the sequence calls.
constexpr int kAtispNotFound = 54;
// Returned when a step failed but the library's error number was 0: a failure
// must never read as success.
constexpr int kFailedWithoutErrorNumber = -1;

// The serial request that makes the board restart into its bootloader.
constexpr unsigned char kBootModeRequest = 0x3D;
constexpr int kBootModeRequestPort = 2;
constexpr int kUsbOpenAttempts = 10;
constexpr unsigned kUsbRetryDelayMs = 1000;

struct AtispExports {
  decltype(&::ispInit) ispInit = nullptr;
  decltype(&::ispGetLastError) ispGetLastError = nullptr;
  decltype(&::ispSelectDevice) ispSelectDevice = nullptr;
  decltype(&::ispSelectCommHardware) ispSelectCommHardware = nullptr;
  decltype(&::ispOpenRs232Port) ispOpenRs232Port = nullptr;
  decltype(&::ispOpenUsbPort) ispOpenUsbPort = nullptr;
  decltype(&::ispOpenCanPort) ispOpenCanPort = nullptr;
  decltype(&::ispSyncTarget) ispSyncTarget = nullptr;
  decltype(&::ispSelectCanNode) ispSelectCanNode = nullptr;
  decltype(&::ispReadSpecialByte) ispReadSpecialByte = nullptr;
  decltype(&::ispWriteSpecialByte) ispWriteSpecialByte = nullptr;
  decltype(&::ispGetLastResult) ispGetLastResult = nullptr;
  decltype(&::ispEraseBlock) ispEraseBlock = nullptr;
  decltype(&::ispEraseDevice) ispEraseDevice = nullptr;
  decltype(&::ispBlankCheckDevice) ispBlankCheckDevice = nullptr;
  decltype(&::ispCancel) ispCancel = nullptr;
  decltype(&::ispFillBuffer) ispFillBuffer = nullptr;
  decltype(&::ispParseHexFile) ispParseHexFile = nullptr;
  decltype(&::ispReadSingleByteFromBuffer) ispReadSingleByteFromBuffer = nullptr;
  decltype(&::ispProgramDevice) ispProgramDevice = nullptr;
  decltype(&::ispVerifyDevice) ispVerifyDevice = nullptr;
  decltype(&::ispReadAddrRange) ispReadAddrRange = nullptr;
  decltype(&::ispSelectMemory) ispSelectMemory = nullptr;
  decltype(&::ispEnterAppliMode) ispEnterAppliMode = nullptr;
  decltype(&::ispEnterIspMode) ispEnterIspMode = nullptr;
};

// Looks up all 25 functions by name. Returns the names not found.
std::vector<std::string> BindAtispExports(void* library, AtispExports& exports);
// The names among them that the sequence calls.
std::vector<std::string> AtispNamesUsed();

// Runs the whole sequence. 0 on success, kAtispNotFound, or the library's error
// number of the failed step.
int RunIspProgramming();
// One progress line: the step text and "......PASS" or "......FAIL".
void ReportStepResult(bool failed, const std::string& text);
// Asks the board over COM2 to enter its bootloader; nothing when COM2 cannot be opened.
void SendBootModeRequest();
