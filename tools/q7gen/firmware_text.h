// The module firmware image c:\studies\romv5.bin as readable text: one version
// byte and 32 blocks of 256 bytes.
//
//   version = 5
//   data = 0 56415343...       offset into the 8192 image bytes and hex digits
//
// The dump writes one "data" line per 32-byte row that is not all zero.
// "file_size = N" cuts or pads the file (the program refuses any size but 8193).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace q7gen {

inline constexpr std::size_t kFirmwareFileSize = 8193;
inline constexpr std::size_t kFirmwareBlockSize = 256;
inline constexpr std::size_t kFirmwareBlocks = 32;

bool firmware_from_text(std::string_view text, std::vector<std::uint8_t>& out, std::string& error);
std::string firmware_to_text(std::span<const std::uint8_t> bytes);

}  // namespace q7gen
