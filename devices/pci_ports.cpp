/*
 * Searches the adapter's PCI port list for the record that a link's port and IRQ select. The
 * digit, record and search layers draw bytes from a callback, and the last function supplies one
 * that reads the real file. An end of input in a lower layer travels up as false and ends there as
 * a message box and -1.
 */
#include "devices/pci_ports.h"

#include <cstdio>

#include "platform/paths.h"
#include "kit/message_box.h"

int pci_digit_value(int ch) {
  if (ch < 0x30 || ch > 0x46) return -1;
  // '7' (0x37) gives 7 and 'A' (65) gives 10; the signs 0x3A to 0x3F count as 10 to 15.
  return ch <= 0x40 ? (ch & 0x0F) : ch - 55;
}

namespace {

bool read_field(const std::function<int()>& next_byte, std::uint32_t& out) {
  out = 0;
  for (int digits = 0; digits < 4;) {
    const int ch = next_byte();
    if (ch < 0) return false;
    const int v = pci_digit_value(ch);
    if (v < 0) continue;
    out = out * 16 + static_cast<std::uint32_t>(v);
    ++digits;
  }
  return true;
}

}  // namespace

bool read_pci_port_record(const std::function<int()>& next_byte, PciPortRecord& out) {
  std::uint32_t key = 0, a = 0, b = 0, c = 0, d = 0;
  if (!read_field(next_byte, key) || !read_field(next_byte, a) || !read_field(next_byte, b) ||
      !read_field(next_byte, c) || !read_field(next_byte, d)) {
    return false;
  }
  out.key = static_cast<std::uint16_t>(key);
  out.a = static_cast<std::uint16_t>(a);
  out.b = static_cast<std::uint16_t>(b);
  out.c = static_cast<std::uint16_t>(c);
  out.d = d;
  return true;
}

bool find_pci_port_record_in(const std::function<int()>& next_byte, std::uint16_t port, std::int8_t irq,
                             PciPortRecord& out) {
  int n = irq;
  for (;;) {
    PciPortRecord rec;
    if (!read_pci_port_record(next_byte, rec)) return false;
    // The count drops only on a key match. With IRQ 18 the first match leaves 17 and is passed
    // over; the second leaves 16 and is taken.
    if (rec.key == port && --n <= 16) {
      out = rec;
      return true;
    }
  }
}

int find_pci_port_record(std::uint16_t port, std::int8_t irq, PciPortRecord& out) {
  std::FILE* f = std::fopen(host::host_path(kPciHardwareFile).c_str(), "rb");
  if (!f) {
    message_box("Error opening PCI hardware info file", "Error", kMbOk);
    return -1;
  }
  const bool found = find_pci_port_record_in([f] { return std::fgetc(f); }, port, irq, out);
  if (!found) message_box("Error reading PCI hardware info file", "Error", kMbOk);
  std::fclose(f);
  return found ? 0 : -1;
}
