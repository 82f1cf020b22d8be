// A stand-in for the programming library whose answers a test scripts through
// the environment, to check exactly what the programmer calls and how it reads
// the results:
//   FW_SCRIPT_CALLS   file that gets one line per call, with its arguments
//   FW_SCRIPT_FAIL    name of the function that returns FW_SCRIPT_RESULT (default 0)
//   FW_SCRIPT_OK      what every other function returns (default 1)
//   FW_SCRIPT_ERROR   what ispGetLastError returns (default 0)
//   FW_SCRIPT_RESULT_TEXT  what ispGetLastResult returns (default "34")
// Built whole, and without one function the sequence calls (FW_SCRIPT_OMIT_USED)
// or one it does not (FW_SCRIPT_OMIT_UNUSED).
#include "atisp/atisp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define API extern "C" __attribute__((visibility("default")))

namespace {

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<int>(std::strtol(v, nullptr, 0)) : fallback;
}

int call(const char* name, const std::string& args = {}) {
  if (const char* path = std::getenv("FW_SCRIPT_CALLS")) {
    if (FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%s(%s)\n", name, args.c_str());
      std::fclose(f);
    }
  }
  const char* fail = std::getenv("FW_SCRIPT_FAIL");
  if (fail && std::strcmp(fail, name) == 0) return env_int("FW_SCRIPT_RESULT", 0);
  return env_int("FW_SCRIPT_OK", 1);
}

}  // namespace

API int ispInit() { return call("ispInit"); }
API int ispGetLastError() {
  call("ispGetLastError");
  return env_int("FW_SCRIPT_ERROR", 0);
}
API const char* ispGetLastResult() {
  call("ispGetLastResult");
  const char* t = std::getenv("FW_SCRIPT_RESULT_TEXT");
  return t ? t : "34";
}
API int ispSelectDevice(int d) { return call("ispSelectDevice", std::to_string(d)); }
API int ispSelectCommHardware(int h) { return call("ispSelectCommHardware", std::to_string(h)); }
API int ispOpenRs232Port(const char*, long) { return call("ispOpenRs232Port"); }
API int ispOpenUsbPort() { return call("ispOpenUsbPort"); }
API int ispOpenCanPort(const char*, long) { return call("ispOpenCanPort"); }
API int ispSyncTarget() { return call("ispSyncTarget"); }
API int ispSelectCanNode(int) { return call("ispSelectCanNode"); }
API int ispReadSpecialByte(int w) { return call("ispReadSpecialByte", std::to_string(w)); }
API int ispWriteSpecialByte(int w, int v) {
  return call("ispWriteSpecialByte", std::to_string(w) + "," + std::to_string(v));
}
API int ispEraseBlock(int) { return call("ispEraseBlock"); }
API int ispEraseDevice() { return call("ispEraseDevice"); }
API int ispBlankCheckDevice() { return call("ispBlankCheckDevice"); }
API int ispCancel() { return call("ispCancel"); }
API int ispFillBuffer(const char* v) { return call("ispFillBuffer", v ? v : "null"); }
API int ispParseHexFile(const char* f) { return call("ispParseHexFile", f ? f : "null"); }
API int ispReadSingleByteFromBuffer(long) { return call("ispReadSingleByteFromBuffer"); }
API int ispProgramDevice() { return call("ispProgramDevice"); }
#ifndef FW_SCRIPT_OMIT_USED
API int ispVerifyDevice() { return call("ispVerifyDevice"); }
#endif
API int ispReadAddrRange(long, long) { return call("ispReadAddrRange"); }
API int ispSelectMemory(int) { return call("ispSelectMemory"); }
API int ispEnterAppliMode(int m, long a) {
  return call("ispEnterAppliMode", std::to_string(m) + "," + std::to_string(a));
}
#ifndef FW_SCRIPT_OMIT_UNUSED
API int ispEnterIspMode() { return call("ispEnterIspMode"); }
#endif
