// c:\studies\pci.hdw: the PCI ports of the multiport adapter, as records of twenty
// hexadecimal digits (key, A, B, C, D; four digits each, most significant first).
// Any character that is not a digit is skipped, so records may be spread over
// blanks and lines.
#pragma once

#include <cstdint>
#include <functional>

inline constexpr const char* kPciHardwareFile = "c:\\studies\\pci.hdw";

struct PciPortRecord {
  std::uint16_t key = 0;  // compared with a link's port field
  std::uint16_t a = 0;
  std::uint16_t b = 0;
  std::uint16_t c = 0;
  std::uint32_t d = 0;
};

// Value of a digit of the file (codes 0x30..0x46: '0'..'9' and 'A'..'F', and the
// few signs between them), or -1 for a character that is skipped.
int pci_digit_value(int ch);

// Reads one record from a byte source that returns -1 at the end or on an error.
// False when the source ends before the record is complete.
bool read_pci_port_record(const std::function<int()>& next_byte, PciPortRecord& out);

// Finds the record a link's port and IRQ name: counting from the IRQ down, each
// record with the port's key counts one, and the record that brings the count to
// 16 or below is taken (IRQ 15 to 17: the first such record, 18 the second...).
// False, leaving `out` alone, when the source ends first.
bool find_pci_port_record_in(const std::function<int()>& next_byte, std::uint16_t port, std::int8_t irq,
                             PciPortRecord& out);
// The same search in c:\studies\pci.hdw. Returns 0 with the record; after a
// message box, -1 when the file cannot be read to that record, or the (negative)
// result of the failed open.
int find_pci_port_record(std::uint16_t port, std::int8_t irq, PciPortRecord& out);
