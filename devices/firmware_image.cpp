/*
 * Reads the module's firmware file whole, insists on its exact length, and splits it into a
 * version and a flat array of blocks held in globals. load_firmware_image has to succeed before
 * firmware_block is of use, as the array holds only zeros until then. firmware_block cuts one
 * block out of the array and adds the checksum the module expects.
 */
#include "devices/firmware_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"

std::int16_t image_version = 0;
std::uint8_t firmware_image[kFirmwareImageSize] = {};

bool load_firmware_image(std::string* problem) {
  const std::string path = host::host_path(kFirmwareFilePath);
  const auto fail = [&](const std::string& why, const std::string& operator_text) {
    std::fprintf(stderr, "q7win: the module firmware image %s (%s) %s; the program ends.\n", kFirmwareFilePath,
                 path.c_str(), why.c_str());
    if (problem) *problem = std::string("The module firmware\r") + kFirmwareFilePath + "\r" + operator_text +
                            "\rThe program ends.";
    return false;
  };
  if (host::is_dir(path)) return fail("is a folder", "is a folder, not a file.");
  // Asking for one byte more than the right size lets an overlong file be told from an exact one
  // without reading all of it.
  const auto bytes = host::read_file(path, kFirmwareFileSize + 1);
  if (!bytes) {
    // Taken before is_missing runs, since its own file access may change errno and spoil the
    // reason printed below.
    const int err = errno;
    if (host::is_missing(path)) return fail("is missing", "is missing.");
    return fail(std::string("cannot be read (") + std::strerror(err) + ")", "cannot be read.");
  }
  if (bytes->size() > kFirmwareFileSize)
    return fail("is longer than " + std::to_string(kFirmwareFileSize) + " bytes",
                "is longer than " + std::to_string(kFirmwareFileSize) + " bytes.");
  if (bytes->size() != kFirmwareFileSize)
    return fail("is " + std::to_string(bytes->size()) + " bytes long, not " + std::to_string(kFirmwareFileSize),
                "is " + std::to_string(bytes->size()) + " bytes, not " + std::to_string(kFirmwareFileSize) + ".");
  return firmware_image_from_bytes(*bytes);
}

bool firmware_image_from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kFirmwareFileSize) return false;
  FirmwareImage file;
  std::memcpy(&file, bytes.data(), sizeof file);
  image_version = file.version;
  std::memcpy(firmware_image, file.blocks, sizeof firmware_image);
  return true;
}

// Works without a table. Block number 1 with length 0 gives x = 0x01, then 0x11, and crc = 0x1100
// ^ 0x88 ^ 0x01 = 0x1189.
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

// b must lie in 0 to 31: block 31 starts at 31 * 256 = 7936 and ends at the array's last byte,
// 8191.
FirmwareBlock firmware_block(int b) {
  FirmwareBlock out {};
  out.block = static_cast<std::uint8_t>(b);
  std::memcpy(out.data, firmware_image + static_cast<std::size_t>(b) * kFirmwareBlockSize, kFirmwareBlockSize);
  const std::uint16_t crc = block_crc16(out.data, kFirmwareBlockSize, out.block);
  out.crc_high = static_cast<std::uint8_t>(crc >> 8);
  out.crc_low = static_cast<std::uint8_t>(crc & 0xFF);
  return out;
}
