/*
 * Wraps host::SerialPort slots in the plain calls and return codes the serial links use. A link
 * opens its slot first and then moves single bytes through it, while failures to open or to change
 * speed are logged here and returned as 1.
 */
#include "devices/com_ports.h"

#include <cstdio>
#include <string>

#include "platform/debug.h"
#include "kit/message_box.h"

host::SerialPort module_com;
host::SerialPort touch_com;
host::SerialPort ir_com;

int open_com_port(host::SerialPort& slot, int port_number) {
  char name[16];
  std::snprintf(name, sizeof name, "com%i:", port_number);
  const host::SerialStatus status = slot.open_com(port_number);
  if (status == host::SerialStatus::kOk) return 0;

  // The screen keeps its short text; whoever mends the line needs the device and
  // the reason, so they go to the debug output and to stderr.
  const std::string why =
      slot.device().empty()
          ? "has no device (host.ini [com] " + std::to_string(port_number) + " names none)"
          : slot.device() + ": " + slot.open_failure();
  host::debug_printf("open_com_port - %s %s", name, why.c_str());
  std::fprintf(stderr, "q7win: COM port %s %s\n", name, why.c_str());
  char text[128];
  // Any status other than these two failures falls to the last text.
  if (status == host::SerialStatus::kOpenFailed) {
    std::snprintf(text, sizeof text, "Error opening COM port: %s", name);
  } else if (status == host::SerialStatus::kConfigureFailed) {
    std::snprintf(text, sizeof text, "Error configuring COM port: %s", name);
  } else {
    std::snprintf(text, sizeof text, "Error setting COM port: %s", name);
  }
  message_box(text, "Error", kMbOk);
  return 1;
}

void close_com_port(host::SerialPort& slot) { slot.close(); }

// Bytes widen to 0x0000 to 0x00FF, so no received byte, not even 0xFF, can be mistaken for
// kNoByteWaiting.
std::uint16_t read_com_byte(host::SerialPort& slot) {
  const int b = slot.read_byte();
  return b < 0 ? kNoByteWaiting : static_cast<std::uint16_t>(b);
}

void write_com_byte(host::SerialPort& slot, std::uint8_t byte) {
  if (slot.is_open()) slot.write_byte(byte);
}

int set_com_port_baud(host::SerialPort& slot, std::uint32_t baud) {
  // A closed slot and a refused speed take the same failure path.
  if (slot.is_open() && slot.set_baud(baud)) return 0;
  host::debug_printf("set_com_port_baud - %s: %s", slot.device().c_str(), slot.last_error().c_str());
  return 1;
}
