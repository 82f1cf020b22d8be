// libFuzzer target: the first three bytes are a link's port (little-endian) and
// IRQ, the rest a pci.hdw text. Every record read is the next twenty digits of the
// text, four to a field; the reader stops only where fewer are left; the lookup
// takes the record the IRQ's count names, or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "devices/pci_ports.h"

namespace {

// The text's digits, by the reader's own digit rule.
std::vector<std::uint32_t> digits_of(const std::uint8_t* text, std::size_t size) {
  std::vector<std::uint32_t> digits;
  for (std::size_t i = 0; i < size; ++i) {
    const int v = pci_digit_value(text[i]);
    if (v < -1 || v > 15) std::abort();
    if (v >= 0) digits.push_back(static_cast<std::uint32_t>(v));
  }
  return digits;
}

PciPortRecord record_from(const std::vector<std::uint32_t>& digits, std::size_t first) {
  std::uint32_t field[5] = {};
  for (int f = 0; f < 5; ++f)
    for (int d = 0; d < 4; ++d) field[f] = field[f] * 16 + digits[first + f * 4 + d];
  return {static_cast<std::uint16_t>(field[0]), static_cast<std::uint16_t>(field[1]),
          static_cast<std::uint16_t>(field[2]), static_cast<std::uint16_t>(field[3]), field[4]};
}

bool same(const PciPortRecord& a, const PciPortRecord& b) {
  return a.key == b.key && a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const auto port = static_cast<std::uint16_t>(data[0] | data[1] << 8);
  const auto irq = static_cast<std::int8_t>(data[2]);
  const std::uint8_t* text = data + 3;
  const std::size_t text_size = size - 3;
  const std::vector<std::uint32_t> digits = digits_of(text, text_size);
  const std::size_t records = digits.size() / 20;

  std::size_t at = 0;
  const auto next_byte = [&] { return at < text_size ? static_cast<int>(text[at++]) : -1; };
  for (std::size_t r = 0;; ++r) {
    PciPortRecord rec;
    const bool read = read_pci_port_record(next_byte, rec);
    if (read != (r < records)) std::abort();
    if (!read) break;
    if (!same(rec, record_from(digits, r * 20))) std::abort();
  }

  // The record the lookup should take: counting down from the IRQ per key match.
  const PciPortRecord* want = nullptr;
  std::vector<PciPortRecord> all;
  for (std::size_t r = 0; r < records; ++r) all.push_back(record_from(digits, r * 20));
  int n = irq;
  for (const PciPortRecord& rec : all)
    if (rec.key == port && --n <= 16) {
      want = &rec;
      break;
    }

  at = 0;
  PciPortRecord found {0xDEAD, 1, 2, 3, 4};
  const PciPortRecord untouched = found;
  const bool ok = find_pci_port_record_in(next_byte, port, irq, found);
  if (ok != (want != nullptr)) std::abort();
  if (!same(found, ok ? *want : untouched)) std::abort();
  return 0;
}
