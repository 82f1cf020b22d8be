// The library's exported functions: one process-wide session behind a lock, since
// a caller may use the library from a worker thread.
#include <mutex>

#include "atisp/atisp.h"
#include "atisp/backend.h"
#include "atisp/isp_session.h"

namespace {

// Each exported call holds this from start to finish, so a call that waits on the bootloader, such
// as a chip erase, keeps the others waiting. That includes ispCancel, which runs once the call in
// progress has returned.
std::mutex g_lock;

// The session and its transport are built on the first exported call and then live until the
// process ends. Both users of this function hold g_lock when they call it.
atisp::IspSession& session() {
  static atisp::IspSession s(atisp::MakeDfuTransport());
  return s;
}

// The result of f is computed before the guard is destroyed, so f runs wholly under the lock. An
// exported function must not call another from inside f, since g_lock is not recursive.
template <typename F>
int locked(F&& f) {
  std::lock_guard guard(g_lock);
  return f(session());
}

}  // namespace

extern "C" {

int ispInit(void) { return locked([](auto& s) { return s.Init(); }); }
// Gives the error number itself, not 1 or 0, and leaves it in place for the next reader.
int ispGetLastError(void) { return locked([](auto& s) { return s.LastError(); }); }
// The pointer leads into the session's own string, which the next Succeed or Fail replaces. A
// caller must copy the text before making another call, from this thread or a different one.
const char* ispGetLastResult(void) {
  std::lock_guard guard(g_lock);
  return session().LastResult();
}
int ispSelectDevice(int device) { return locked([=](auto& s) { return s.SelectDevice(device); }); }
int ispSelectCommHardware(int hardware) { return locked([=](auto& s) { return s.SelectCommHardware(hardware); }); }
int ispSelectMemory(int memory) { return locked([=](auto& s) { return s.SelectMemory(memory); }); }
// The arguments are ignored, but the refusal is still recorded, so ispGetLastError reports it like
// other failures.
int ispOpenRs232Port(const char*, long) { return locked([](auto& s) { return s.NotSupported(); }); }
int ispOpenCanPort(const char*, long) { return locked([](auto& s) { return s.NotSupported(); }); }
int ispSelectCanNode(int) { return locked([](auto& s) { return s.NotSupported(); }); }
int ispOpenUsbPort(void) { return locked([](auto& s) { return s.OpenUsbPort(); }); }
int ispSyncTarget(void) { return locked([](auto& s) { return s.SyncTarget(); }); }
int ispCancel(void) { return locked([](auto& s) { return s.Cancel(); }); }
int ispReadSpecialByte(int which) { return locked([=](auto& s) { return s.ReadSpecialByte(which); }); }
int ispWriteSpecialByte(int which, int value) {
  return locked([=](auto& s) { return s.WriteSpecialByte(which, value); });
}
int ispEraseDevice(void) { return locked([](auto& s) { return s.EraseDevice(); }); }
int ispEraseBlock(int) { return locked([](auto& s) { return s.NotSupported(); }); }
int ispBlankCheckDevice(void) { return locked([](auto& s) { return s.BlankCheckDevice(); }); }
int ispFillBuffer(const char* value) { return locked([=](auto& s) { return s.FillBuffer(value); }); }
int ispParseHexFile(const char* file_name) { return locked([=](auto& s) { return s.ParseHexFile(file_name); }); }
int ispReadSingleByteFromBuffer(long address) {
  return locked([=](auto& s) { return s.ReadSingleByteFromBuffer(address); });
}
int ispReadAddrRange(long start, long end) { return locked([=](auto& s) { return s.ReadAddrRange(start, end); }); }
int ispProgramDevice(void) { return locked([](auto& s) { return s.ProgramDevice(); }); }
int ispVerifyDevice(void) { return locked([](auto& s) { return s.VerifyDevice(); }); }
int ispEnterAppliMode(int mode, long address) {
  return locked([=](auto& s) { return s.EnterAppliMode(mode, address); });
}
int ispEnterIspMode(void) { return locked([](auto& s) { return s.NotSupported(); }); }

}  // extern "C"
