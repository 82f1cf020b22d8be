/*
 * Collects a firmware image block by block, with the receiver choosing which block comes next.
 * start() returns the first request, take() gathers bytes into frame_ and answers each full frame,
 * and poll() handles silence. The caller must send each returned byte to the program. Once have_
 * is all true the exchange moves to ending_, where 0xAA is awaited instead of frames.
 */
#include "tools/q7sim/firmware_receiver.h"

#include <algorithm>
#include <cstring>

namespace q7sim {

// Handles a whole byte per step instead of eight single-bit shifts. From a crc of 0, byte 1 gives
// x = 0x11 and a crc of 0x1189.
std::uint16_t firmware_crc(std::uint8_t block, std::span<const std::uint8_t> data) {
  std::uint16_t crc = 0;
  const auto add = [&crc](std::uint8_t byte) {
    std::uint16_t x = static_cast<std::uint16_t>(byte ^ (crc & 0xFF));
    x = static_cast<std::uint16_t>((x ^ (x << 4)) & 0xFF);
    crc = static_cast<std::uint16_t>((crc >> 8) ^ (x << 8) ^ (x << 3) ^ (x >> 4));
  };
  add(block);
  for (std::uint8_t b : data) add(b);
  return crc;
}

std::uint8_t FirmwareReceiver::start(std::uint64_t now_us) {
  active_ = true;
  ending_ = false;
  frame_.clear();
  have_.fill(false);
  requests_.fill(0);
  bad_blocks_ = 0;
  last_byte_us_ = now_us;
  return request(0, now_us);
}

// Remembers the block in asked_ so that retries can repeat it. Repeats count in requests_ too, and
// block must be a valid index into it.
std::uint8_t FirmwareReceiver::request(int block, std::uint64_t now_us) {
  asked_ = block;
  last_request_us_ = now_us;
  ++requests_[static_cast<std::size_t>(block)];
  return static_cast<std::uint8_t>(block);
}

std::uint8_t FirmwareReceiver::next_request(std::uint64_t now_us) {
  // Picks the lowest missing block: with 0, 1 and 3 in, it asks for 2.
  const auto missing = std::find(have_.begin(), have_.end(), false);
  if (missing == have_.end()) {
    ending_ = true;
    last_request_us_ = now_us;
    return kAllBlocksReceived;
  }
  return request(static_cast<int>(missing - have_.begin()), now_us);
}

std::optional<std::uint8_t> FirmwareReceiver::take(std::uint8_t byte, std::uint64_t now_us, bool& completed) {
  completed = false;
  last_byte_us_ = now_us;
  if (ending_) {
    if (byte != kAllBlocksReceived) return std::nullopt;
    active_ = ending_ = false;
    completed = true;
    return kAllBlocksReceived;
  }
  frame_.push_back(byte);
  if (frame_.size() < static_cast<std::size_t>(kFirmwareFrameSize)) return std::nullopt;

  std::span<std::uint8_t> data(frame_.data() + 1, kFirmwareBlockSize);
  const int block = frame_[0];
  // The bit is flipped before the CRC check, so the block is refused; clearing corrupt_block_ lets
  // the resent copy through.
  if (block == corrupt_block_) {
    data[17] ^= 0x20;
    corrupt_block_ = -1;
  }
  const std::uint16_t sent = static_cast<std::uint16_t>(frame_[257] << 8 | frame_[258]);
  // The range check keeps the copy below inside image_. The block need not be the one asked for,
  // since next_request() searches have_ afresh.
  const bool good = block < kFirmwareBlocks && firmware_crc(frame_[0], data) == sent;
  std::optional<std::uint8_t> answer;
  if (good) {
    std::memcpy(image_.data() + block * kFirmwareBlockSize, data.data(), kFirmwareBlockSize);
    have_[static_cast<std::size_t>(block)] = true;
    answer = next_request(now_us);
  } else {
    ++bad_blocks_;
    // Asks by asked_ and not by the number in the frame, which may itself be the damaged byte.
    answer = request(asked_, now_us);
  }
  frame_.clear();
  return answer;
}

void FirmwareReceiver::abandon() {
  active_ = ending_ = false;
  frame_.clear();
}

std::optional<std::uint8_t> FirmwareReceiver::poll(std::uint64_t now_us) {
  if (!active_) return std::nullopt;
  if (now_us - last_byte_us_ >= kAbandonUs && now_us - last_request_us_ >= kAbandonUs) {
    abandon();
    return std::nullopt;
  }
  if (!frame_.empty() && now_us - last_byte_us_ >= kBlockGapUs) {
    // The partial frame must go, or the resent block would be appended to it and its number read
    // from the wrong place.
    frame_.clear();
    return request(asked_, now_us);
  }
  if (frame_.empty() && now_us - last_request_us_ >= kRequestRepeatUs && now_us - last_byte_us_ >= kRequestRepeatUs) {
    if (ending_) {
      last_request_us_ = now_us;
      return kAllBlocksReceived;
    }
    return request(asked_, now_us);
  }
  return std::nullopt;
}

// Mirrors the waits in poll(): a started frame is timed from its last byte, otherwise the later of
// request and byte counts. A request at 2.0 s after a byte at 1.9 s gives 3.0 s.
std::uint64_t FirmwareReceiver::next_deadline_us() const {
  if (!active_) return UINT64_MAX;
  if (!frame_.empty()) return last_byte_us_ + kBlockGapUs;
  return std::max(last_request_us_, last_byte_us_) + kRequestRepeatUs;
}

bool FirmwareReceiver::complete() const {
  return std::all_of(have_.begin(), have_.end(), [](bool b) { return b; });
}

}  // namespace q7sim

