// libFuzzer target: any bytes read as romv5.bin are taken only when they are
// exactly the file's 8193 bytes, and then whole: the version is the first byte,
// the blocks the rest, and each block goes out with its own number, its bytes and
// the CRC-16 of both. Anything else leaves the image the program holds alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "devices/firmware_image.h"

namespace {

// CRC-16/KERMIT bit by bit: reflected polynomial 0x8408, initial value 0.
std::uint16_t reference_crc(std::uint8_t block, const std::uint8_t* data, std::size_t n) {
  std::uint16_t crc = 0;
  const auto add = [&crc](std::uint8_t byte) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
  };
  add(block);
  for (std::size_t i = 0; i < n; ++i) add(data[i]);
  return crc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  image_version = -1;
  std::memset(firmware_image, 0x5A, sizeof firmware_image);
  const bool taken = firmware_image_from_bytes(std::span(data, size));
  if (taken != (size == kFirmwareFileSize)) std::abort();
  if (!taken) {
    if (image_version != -1) std::abort();
    for (std::uint8_t b : firmware_image)
      if (b != 0x5A) std::abort();
    return 0;
  }
  if (image_version != data[0] || std::memcmp(firmware_image, data + 1, kFirmwareImageSize) != 0) std::abort();
  for (int b = 0; b < kFirmwareBlocks; ++b) {
    const FirmwareBlock block = firmware_block(b);
    const std::uint8_t* expected = data + 1 + static_cast<std::size_t>(b) * kFirmwareBlockSize;
    if (block.block != b || std::memcmp(block.data, expected, kFirmwareBlockSize) != 0) std::abort();
    const std::uint16_t crc = reference_crc(static_cast<std::uint8_t>(b), expected, kFirmwareBlockSize);
    if (block.crc_high != crc >> 8 || block.crc_low != (crc & 0xFF)) std::abort();
  }
  return 0;
}
