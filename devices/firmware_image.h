// The vascular module's firmware image c:\studies\romv5.bin and its blocks as the
// module receives them in a download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

inline constexpr const char* kFirmwareFilePath = "c:\\studies\\romv5.bin";
inline constexpr int kFirmwareBlocks = 32;
inline constexpr int kFirmwareBlockSize = 256;
inline constexpr std::size_t kFirmwareImageSize = kFirmwareBlocks * kFirmwareBlockSize;

// The file: the version byte, then the 32 blocks.
#pragma pack(push, 1)
struct FirmwareImage {
  std::uint8_t version;
  std::uint8_t blocks[kFirmwareBlocks][kFirmwareBlockSize];
};
// One block as the module receives it; the CRC covers the block number and the
// data and travels high byte first.
struct FirmwareBlock {
  std::uint8_t block;
  std::uint8_t data[kFirmwareBlockSize];
  std::uint8_t crc_high;
  std::uint8_t crc_low;
};
#pragma pack(pop)
static_assert(sizeof(FirmwareImage) == 8193);
static_assert(offsetof(FirmwareImage, blocks) == 1);
static_assert(sizeof(FirmwareBlock) == 259);
static_assert(offsetof(FirmwareBlock, data) == 1);
static_assert(offsetof(FirmwareBlock, crc_high) == 257);
static_assert(offsetof(FirmwareBlock, crc_low) == 258);

inline constexpr std::size_t kFirmwareFileSize = sizeof(FirmwareImage);

// Bytes of the exchange.
inline constexpr std::uint8_t kFirmwareQueryVersion = 0x53;  // "S": the module answers its version
inline constexpr std::uint8_t kFirmwareStartDownload = 0x52; // "R": the module answers 0 (send block 0)
inline constexpr std::uint8_t kFirmwareAllReceived = 0xAA;   // both ways: the end of a download

extern std::int16_t image_version;   // byte 0 of romv5.bin
extern std::uint8_t firmware_image[kFirmwareImageSize];

// Reads romv5.bin into image_version and firmware_image. False when the file is
// missing, is not exactly 8193 bytes long or cannot be read; the reason goes to
// stderr and, for the operator, into `problem` (lines broken for the message box).
bool load_firmware_image(std::string* problem = nullptr);
// The file's bytes into image_version and firmware_image: false, leaving both as
// they were, unless there are exactly 8193; load_firmware_image reads through it.
bool firmware_image_from_bytes(std::span<const std::uint8_t> bytes);

// CRC-16/KERMIT (0x8408 shifting right, initial 0, no final XOR) over the block
// number followed by `length` data bytes.
std::uint16_t block_crc16(const std::uint8_t* data, int length, std::uint8_t block);
// Block b (0..31) of firmware_image with its CRC.
FirmwareBlock firmware_block(int b);
