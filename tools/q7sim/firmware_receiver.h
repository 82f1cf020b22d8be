// The module's side of a firmware download: it asks for blocks of 256 bytes
// (block number, data, CRC-16 high byte first), asks again for a block that came
// damaged, says 0xAA when it has them all and waits for the program's 0xAA.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace q7sim {

inline constexpr int kFirmwareBlocks = 32;
inline constexpr int kFirmwareBlockSize = 256;
inline constexpr int kFirmwareFrameSize = 1 + kFirmwareBlockSize + 2;
inline constexpr std::uint8_t kAllBlocksReceived = 0xAA;

// CRC-16/KERMIT (0x8408 shifting right, initial 0, no final XOR) over the block
// number and the data.
std::uint16_t firmware_crc(std::uint8_t block, std::span<const std::uint8_t> data);

class FirmwareReceiver {
 public:
  // How long the module waits for the rest of a block, and for any reaction to a
  // request, before asking again; and when it gives a download up.
  static constexpr std::uint64_t kBlockGapUs = 500'000;
  static constexpr std::uint64_t kRequestRepeatUs = 1'000'000;
  static constexpr std::uint64_t kAbandonUs = 10'000'000;

  bool active() const { return active_; }
  // All blocks are in and 0xAA was sent: waiting for the program's 0xAA.
  bool ending() const { return ending_; }
  // No block under way and no end awaited: where a new download request may come.
  bool between_blocks() const { return active_ && !ending_ && frame_.empty(); }
  int frame_bytes() const { return static_cast<int>(frame_.size()); }
  // Starts (or restarts) a download; returns the first request (block 0).
  std::uint8_t start(std::uint64_t now_us);
  // One byte from the program. Returns the byte the module answers with, if any.
  // `completed` becomes true when the program acknowledged the end.
  std::optional<std::uint8_t> take(std::uint8_t byte, std::uint64_t now_us, bool& completed);
  // Time-outs: the request to repeat, if one is due; ends a download nobody feeds.
  std::optional<std::uint8_t> poll(std::uint64_t now_us);
  // The earliest time poll has something to do.
  std::uint64_t next_deadline_us() const;

  // Gives the download up unfinished; the blocks received stay in image().
  void abandon();

  // Damages the next copy of this block (once), as a noisy line would.
  void corrupt_next(int block) { corrupt_block_ = block; }

  // The image as received so far; blocks not yet received are zero.
  const std::array<std::uint8_t, kFirmwareBlocks * kFirmwareBlockSize>& image() const { return image_; }
  bool complete() const;
  int bad_blocks() const { return bad_blocks_; }
  int requests_for(int block) const { return requests_[static_cast<std::size_t>(block)]; }

 private:
  std::uint8_t request(int block, std::uint64_t now_us);
  std::uint8_t next_request(std::uint64_t now_us);

  bool active_ = false;
  bool ending_ = false;  // 0xAA sent, waiting for the program's 0xAA
  int asked_ = 0;
  std::vector<std::uint8_t> frame_;
  std::uint64_t last_byte_us_ = 0;
  std::uint64_t last_request_us_ = 0;
  std::array<bool, kFirmwareBlocks> have_ {};
  std::array<int, kFirmwareBlocks> requests_ {};
  std::array<std::uint8_t, kFirmwareBlocks * kFirmwareBlockSize> image_ {};
  int bad_blocks_ = 0;
  int corrupt_block_ = -1;
};

}  // namespace q7sim
