#include "devices/firmware_image.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"

std::int16_t image_version = 0;
std::uint8_t firmware_image[kFirmwareImageSize] = {};

bool load_firmware_image() {
  const std::string path = host::host_path(kFirmwareFilePath);
  const auto bytes = host::read_file(path, kFirmwareFileSize + 1);
  if (!bytes) {
    std::fprintf(stderr, "q7win: cannot read the module firmware image %s (%s); the program ends.\n",
                 kFirmwareFilePath, path.c_str());
    return false;
  }
  if (bytes->size() != kFirmwareFileSize) {
    if (bytes->size() > kFirmwareFileSize)
      std::fprintf(stderr, "q7win: the module firmware image %s (%s) is longer than %zu bytes; the program ends.\n",
                   kFirmwareFilePath, path.c_str(), kFirmwareFileSize);
    else
      std::fprintf(stderr, "q7win: the module firmware image %s (%s) is %zu bytes long, not %zu; the program ends.\n",
                   kFirmwareFilePath, path.c_str(), bytes->size(), kFirmwareFileSize);
    return false;
  }
  FirmwareImage file;
  std::memcpy(&file, bytes->data(), sizeof file);
  image_version = file.version;
  std::memcpy(firmware_image, file.blocks, sizeof firmware_image);
  return true;
}

std::uint16_t block_crc16(const std::uint8_t* data, int length, std::uint8_t block) {
  std::uint16_t crc = 0;
  const auto add = [&crc](std::uint8_t byte) {
    std::uint16_t x = static_cast<std::uint16_t>(byte ^ (crc & 0xFF));
    x = static_cast<std::uint16_t>((x ^ (x << 4)) & 0xFF);
    crc = static_cast<std::uint16_t>((crc >> 8) ^ (x << 8) ^ (x << 3) ^ (x >> 4));
  };
  add(block);
  for (int i = 0; i < length; ++i) add(data[i]);
  return crc;
}

FirmwareBlock firmware_block(int b) {
  FirmwareBlock out {};
  out.block = static_cast<std::uint8_t>(b);
  std::memcpy(out.data, firmware_image + static_cast<std::size_t>(b) * kFirmwareBlockSize, kFirmwareBlockSize);
  const std::uint16_t crc = block_crc16(out.data, kFirmwareBlockSize, out.block);
  out.crc_high = static_cast<std::uint8_t>(crc >> 8);
  out.crc_low = static_cast<std::uint8_t>(crc & 0xFF);
  return out;
}
