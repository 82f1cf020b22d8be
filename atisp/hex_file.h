// Intel HEX files for the 32 KB flash. Every record is checked (syntax, length,
// checksum, type) and every data byte must land inside the flash; a file is used
// only when all of it is good.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "atisp/atisp.h"

namespace atisp {

struct HexImage {
  std::array<std::uint8_t, ISP_FLASH_SIZE> bytes{};
  std::bitset<ISP_FLASH_SIZE> present;  // bytes some data record sets
  std::uint16_t low = 0;                // lowest and highest address set; valid when has_data
  std::uint16_t high = 0;
  bool has_data = false;
};

struct HexError {
  int code = ISP_OK;  // an ISP_ERR_HEX_ number
  unsigned line = 0;  // 1-based; 0 when the error is not about a line
  std::string detail;
};

// Largest file accepted: a full image is under 100 KB of text.
inline constexpr std::size_t kMaxHexFileBytes = 1 << 20;

// Parses the text of a HEX file. Returns 0 or the error number (also in `error`).
int ParseHexText(std::string_view text, HexImage& image, HexError& error);
int ParseHexFile(const char* path, HexImage& image, HexError& error);

}  // namespace atisp
