// Builds Intel HEX text for tests from blocks of bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testhex {

struct Block {
  std::uint16_t address = 0;
  std::vector<std::uint8_t> bytes;
};

inline std::string Record(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> r{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                              static_cast<std::uint8_t>(address & 0xFF), type};
  r.insert(r.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (auto b : r) sum += b;
  r.push_back(static_cast<std::uint8_t>(-sum & 0xFF));
  std::string line = ":";
  char hex[3];
  for (auto b : r) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    line += hex;
  }
  return line;
}

// Data records of at most 16 bytes, then the end record.
inline std::string Hex(const std::vector<Block>& blocks) {
  std::string text;
  for (const Block& b : blocks) {
    for (std::size_t off = 0; off < b.bytes.size(); off += 16) {
      const std::size_t n = std::min<std::size_t>(16, b.bytes.size() - off);
      std::vector<std::uint8_t> chunk(b.bytes.begin() + static_cast<std::ptrdiff_t>(off),
                                      b.bytes.begin() + static_cast<std::ptrdiff_t>(off + n));
      text += Record(0x00, static_cast<std::uint16_t>(b.address + off), chunk) + "\n";
    }
  }
  return text + ":00000001FF\n";
}

// A recognisable pattern that is neither blank (FF) nor the fill (00).
inline std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed = 1) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(0x11 + (i * 7 + seed * 13) % 0xDD);
  return v;
}

// The whole of a file, or nothing when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

}  // namespace testhex
