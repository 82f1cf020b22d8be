// The multiport adapter's library over the host's serial ports: each adapter port
// is a serial device found through host.ini (see cdrvxd32.h).
#include "devices/wcsc/cdrvxd32.h"

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/serial.h"
#include "platform/settings.h"

namespace {

// Errors are negative so that they cannot be mistaken for a handle or a byte count, both of which
// start at 0.
constexpr int kBadHandle = -1;
constexpr int kNoDevice = -2;
constexpr int kOpenFailed = -3;
constexpr int kBadArgument = -4;
constexpr int kSendFailed = -5;
constexpr std::uint16_t kPciPort = 0x1000;

// Guards g_ports and the transfers on its ports. port_of does not lock, so its callers must
// already hold this.
std::mutex g_lock;
// A handle is an index into this table and an empty slot is free, which limits the adapter to 16
// open ports.
std::array<std::unique_ptr<host::SerialPort>, 16> g_ports;

// No value means the key is absent; an empty string means it is there but blank. The callers stop
// at a blank entry, so a blank isa_03f8 switches off the default device and the open returns
// kNoDevice.
std::optional<std::string> configured(const char* key) {
  auto v = host::setting("adapter", key);
  if (!v) return std::nullopt;
  const auto first = v->find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : v->substr(first);
}

std::string isa_device(std::uint16_t io_address) {
  // The address is written as four lower-case hex digits, so 0x3F8 looks up isa_03f8.
  char key[16];
  std::snprintf(key, sizeof key, "isa_%04x", io_address);
  if (auto v = configured(key)) return *v;
  switch (io_address) {
    case 0x3F8: return "/dev/ttyS0";
    case 0x2F8: return "/dev/ttyS1";
    case 0x3E8: return "/dev/ttyS2";
    case 0x2E8: return "/dev/ttyS3";
    default: return {};
  }
}

std::string pci_device(std::uint16_t key_value, std::uint16_t a) {
  char key[24];
  // The narrower key goes first, so one port can be given its own device while others with the
  // same key value share the general entry.
  std::snprintf(key, sizeof key, "pci_%04x_%04x", key_value, a);
  if (auto v = configured(key)) return *v;
  std::snprintf(key, sizeof key, "pci_%04x", key_value);
  if (auto v = configured(key)) return *v;
  return {};
}

host::SerialPort* port_of(std::int32_t handle) {
  if (handle < 0 || handle >= static_cast<std::int32_t>(g_ports.size())) return nullptr;
  return g_ports[static_cast<std::size_t>(handle)].get();
}

}  // namespace

int WCSCVxDInit(void) { return 0; }

std::int32_t WCSCVxDOpenPort(std::uint32_t /*d*/, std::uint16_t port, std::uint16_t a, std::uint16_t /*b*/,
                             std::uint16_t /*c*/, std::uint16_t kind, std::uint32_t /*reserved*/) {
  const std::string device = kind == kPciPort ? pci_device(port, a) : isa_device(port);
  if (device.empty()) return kNoDevice;
  std::lock_guard guard(g_lock);
  for (std::size_t i = 0; i < g_ports.size(); ++i) {
    // The lowest free slot is taken, so a handle given up by a cleanup is soon handed out again.
    if (g_ports[i]) continue;
    auto p = std::make_unique<host::SerialPort>();
    // The port enters the table only once it is open; on failure the local pointer destroys it and
    // the slot stays free.
    if (p->open_device(device) != host::SerialStatus::kOk) return kOpenFailed;
    g_ports[i] = std::move(p);
    return static_cast<std::int32_t>(i);
  }
  return kOpenFailed;
}

int WCSCVxDPutPacket(std::int32_t handle, int count, const std::uint8_t* bytes) {
  if (count < 0 || (count > 0 && !bytes)) return kBadArgument;
  std::lock_guard guard(g_lock);
  host::SerialPort* p = port_of(handle);
  if (!p) return kBadHandle;
  // Sending stops at the first refused byte. If the third of three is refused the result is 2; an
  // error is returned only when none of a non-empty packet went out.
  int sent = 0;
  while (sent < count && p->write_byte(bytes[sent])) ++sent;
  return sent == 0 && count > 0 ? kSendFailed : sent;
}

int WCSCVxDGetPacket(std::int32_t handle, int count, std::uint8_t* bytes) {
  if (count < 0 || (count > 0 && !bytes)) return kBadArgument;
  std::lock_guard guard(g_lock);
  host::SerialPort* p = port_of(handle);
  if (!p) return kBadHandle;
  int got = 0;
  while (got < count) {
    const int b = p->read_byte();
    // An empty line and a read error both end the loop here, and the bytes read so far are still
    // delivered.
    if (b < 0) break;
    bytes[got++] = static_cast<std::uint8_t>(b);
  }
  return got;
}

int WCSCVxDSetPortCharacteristics(std::int32_t handle, std::uint16_t baud_code, std::uint16_t parity,
                                  std::uint16_t data_bits, std::uint16_t stop_bits, std::uint16_t flags) {
  static constexpr std::uint32_t kBauds[] = {50, 110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
  static constexpr char kParities[] = {'N', 'O', 'E'};
  // Checked before the codes index the tables below; a bad code leaves the port's settings
  // untouched.
  if (baud_code >= std::size(kBauds) || parity >= std::size(kParities) || data_bits > 3 || stop_bits > 1) {
    return kBadArgument;
  }
  std::lock_guard guard(g_lock);
  host::SerialPort* p = port_of(handle);
  if (!p) return kBadHandle;
  host::LineSettings line;
  line.baud = kBauds[baud_code];
  line.parity = kParities[parity];
  // Codes are offsets from the smallest setting: data code 3 gives 8 bits, stop code 1 gives 2.
  line.data_bits = 5 + data_bits;
  line.stop_bits = 1 + stop_bits;
  if (!p->set_line(line)) return kBadArgument;
  // Reached only when the line settings were accepted. A clear bit 2 passes false instead of
  // skipping the call.
  p->set_modem_lines((flags & 4) != 0);
  return 0;
}

int WCSCVxDCleanup(std::int32_t handle) {
  std::lock_guard guard(g_lock);
  if (!port_of(handle)) return kBadHandle;
  // Destroys the port object and frees the slot. The caller must forget the handle, since a later
  // open can give the same number to another device.
  g_ports[static_cast<std::size_t>(handle)].reset();
  return 0;
}
