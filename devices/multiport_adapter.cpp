/*
 * Reaches the serial adapter through a library loaded at run time and moves bytes one at a time
 * for the module, touch and IR links. init_wcsc comes first: it loads and starts the library if
 * some link is set to use it. open_wcsc_port then gives the handle that the byte and close calls
 * take. The thin wrappers pass on the library's result, or a missing code when a function is not
 * found, and the calls built on them turn failures into messages.
 */
#include "devices/multiport_adapter.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "devices/pci_ports.h"
#include "devices/wcsc/cdrvxd32.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/wake_sources.h"
#include "kit/hardware_setup.h"
#include "kit/message_box.h"

std::int32_t module_wcsc_port = -1;
std::int32_t touch_wcsc_port = -1;
std::int32_t ir_wcsc_port = -1;

namespace {

host::DynamicLibrary g_library;
// The adapter's library reads its ports behind its own back: the program's
// waits cannot watch them and must stay short while it is in use.
std::unique_ptr<host::PolledSource> g_polled;

// The adapter's messages share one text buffer, as the links show them one at a time.
char g_message[128];

__attribute__((format(printf, 2, 3))) void show_error(const char* title, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_message, sizeof g_message, format, args);
  va_end(args);
  message_box(g_message, title, kMbOk);
}

// Looked up for each call and never stored, so no pointer outlives free_wcsc_library. The callers
// take the type from the declaration with decltype, which needs no link to the library.
template <class Function>
Function lookup(const char* name) {
  return g_library.function<Function>(name);
}

bool load_library() {
  if (g_library.is_open()) return true;
  if (g_library.open(wcsc_library_path())) {
    g_polled = std::make_unique<host::PolledSource>();
    return true;
  }
  host::debug_printf("init_wcsc - %s", g_library.last_error().c_str());
  return false;
}

bool link_needs_adapter() {
  const bool module = setup->vascular_module_present != 0 && setup->vascular_irq != 0;
  // Only the low two bits of the touch type count here: 5 gives 1 and qualifies, 6 gives 2 and
  // does not.
  const bool touch = (setup->touch_type & 3) < 2 && setup->touch_irq != 0;
  const bool ir = setup->ir_remote_enabled != 0 && setup->ir_remote_irq != 0;
  return module || touch || ir;
}

}  // namespace

// A configured path is returned without a check that the file exists, a relative one under the
// root. The last result has no folder, which leaves the search to the system's loader.
std::string wcsc_library_path() {
  if (auto configured = host::setting("paths", "cdrvxd32"); configured && !configured->empty()) {
    return configured->front() == '/' ? *configured : host::root() + "/" + *configured;
  }
  // Beside the program in the build, in lib/q7win of an installation.
  const std::string folder = host::program_folder();
  if (!folder.empty())
    for (const std::string& beside : {folder + "/libcdrvxd32.so", folder + "/../lib/q7win/libcdrvxd32.so"})
      if (host::is_file(beside)) return beside;
  return "libcdrvxd32.so";
}

bool wcsc_library_loaded() { return g_library.is_open(); }

void free_wcsc_library() {
  g_library.close();
  g_polled.reset();
}

int wcsc_init() {
  auto f = lookup<decltype(&WCSCVxDInit)>("WCSCVxDInit");
  return f ? f() : kWcscMissing;
}

std::int32_t wcsc_open_port(std::uint32_t d, std::uint16_t port, std::uint16_t a, std::uint16_t b, std::uint16_t c,
                            std::uint16_t kind, std::uint32_t reserved) {
  auto f = lookup<decltype(&WCSCVxDOpenPort)>("WCSCVxDOpenPort");
  // Negative, so that a missing function can never pass for a port handle.
  return f ? f(d, port, a, b, c, kind, reserved) : -kWcscMissing;
}

int wcsc_put_byte(std::int32_t handle, std::uint8_t byte) {
  auto f = lookup<decltype(&WCSCVxDPutPacket)>("WCSCVxDPutPacket");
  return f ? f(handle, 1, &byte) : kWcscMissing;
}

int wcsc_get_byte(std::int32_t handle, std::uint8_t& byte) {
  auto f = lookup<decltype(&WCSCVxDGetPacket)>("WCSCVxDGetPacket");
  return f ? f(handle, 1, &byte) : kWcscMissing;
}

int wcsc_set_port_characteristics(std::int32_t handle, std::uint16_t v1, std::uint16_t v2, std::uint16_t v3,
                                  std::uint16_t v4, std::uint16_t v5) {
  auto f = lookup<decltype(&WCSCVxDSetPortCharacteristics)>("WCSCVxDSetPortCharacteristics");
  return f ? f(handle, v1, v2, v3, v4, v5) : kWcscMissing;
}

int wcsc_cleanup(std::int32_t handle) {
  auto f = lookup<decltype(&WCSCVxDCleanup)>("WCSCVxDCleanup");
  return f ? f(handle) : kWcscMissing;
}

// Returns 1 when the library is ready or no link needs it, and 0 on failure.
int init_wcsc() {
  if (!link_needs_adapter()) return 1;
  int result = kWcscMissing;
  for (int attempt = 1; attempt <= kWcscInitAttempts; ++attempt) {
    if (!load_library()) {
      message_box("Failed to load cdrvxd32.dll", "DLL Error", kMbOk);
      result = kWcscMissing;
    } else {
      result = wcsc_init();
    }
    // A missing library or function will not appear by waiting, so only other errors are tried
    // again, with no pause after the last attempt.
    if (result == 0 || result == kWcscMissing) break;
    if (attempt < kWcscInitAttempts) host::sleep_ms(kWcscInitRetryMs);
  }
  if (result == 0) return 1;
  if (result != kWcscMissing) show_error("RS232 Error", "pci serial port initialize got %d\n", result);
  return 0;
}

// IRQs up to 14 are taken as ISA and go to the library as given. Higher ones are looked up as PCI,
// and the code of a failed lookup is returned with no message from here.
std::int32_t open_wcsc_port(std::uint16_t port, std::int8_t irq) {
  if (irq <= 14) {
    const std::int32_t r = wcsc_open_port(0, port, static_cast<std::uint16_t>(irq), 0, 0, 0, 0);
    if (r < 0) show_error("Error", "ISA serial port open got %d from 0, %x, %x, 0,0,0,0\n", r, port, irq);
    return r;
  }
  PciPortRecord rec;
  if (const int found = find_pci_port_record(port, irq, rec); found != 0) return found;
  const std::int32_t r = wcsc_open_port(rec.d, rec.key, rec.a, rec.b, rec.c, 0x1000, 0);
  if (r < 0) {
    show_error("Error", "PCI serial port open got %d from %x, %x, %x, %x, %x\n", r, rec.d, rec.key, rec.a, rec.b,
               rec.c);
  }
  return r;
}

// 0xFFFF cannot be mistaken for data, since a received 0xFF comes back as 0x00FF. A result of 0 is
// taken as nothing waiting; a negative one is shown for the module link only.
std::uint16_t wcsc_receive_byte(WcscLink link, std::int32_t handle) {
  std::uint8_t byte = 0;
  const int r = wcsc_get_byte(handle, byte);
  if (r == 1) return byte;
  if (r < 0 && link == WcscLink::kModule) show_error("Error", "module port rec got %d from %x, 1, char", r, handle);
  return 0xFFFF;
}

// Any result but 1 counts as a failure. The byte is not sent again, and only the module link gets
// a message.
void wcsc_send_byte(WcscLink link, std::int32_t handle, std::uint8_t byte) {
  const int r = wcsc_put_byte(handle, byte);
  if (r != 1 && link == WcscLink::kModule) {
    show_error("Error", "module port send got %d from %x, 1, %x", r, handle, byte);
  }
}

// The handle comes by value, so the caller has to forget it afterwards, as close_module_port does
// by storing -1.
void wcsc_close_port(WcscLink link, std::int32_t handle) {
  const int r = wcsc_cleanup(handle);
  if (r == 0) return;
  switch (link) {
    case WcscLink::kModule: show_error("Error", "MODULE port close got %d from %x", r, handle); break;
    case WcscLink::kTouch: show_error("Error", "touch port close got %d from %x", r, handle); break;
    case WcscLink::kIrRemote: show_error("Error", "IRRC port close got %d from %x", r, handle); break;
  }
}
