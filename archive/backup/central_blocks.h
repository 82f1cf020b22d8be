// The central directory of the zip being written, kept in memory as a chain of
// 4,096-byte blocks until the zip is closed, so that the last entry's header can
// be taken out again and the finished size is known at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

inline constexpr std::size_t kCentralBlockData = 4075;

struct CentralBlock {
  std::uint32_t free = kCentralBlockData;
  std::uint32_t filled = 0;
  std::uint32_t pieces = 0;      // pieces that landed (wholly or partly) in this block
  std::uint32_t last_piece = 0;  // bytes of the last of them in this block
  bool spill = false;            // the last piece filled the block and went on in the next
  std::uint8_t data[kCentralBlockData] = {};
};

class CentralBlocks {
 public:
  void clear();
  // Appends one piece (one central header).
  void append(std::span<const std::uint8_t> piece);
  // Takes the last appended piece out again. Only the last one can be taken out,
  // once: false (nothing changed) when there is none or it was taken already.
  bool remove_last();
  bool can_remove() const { return removable_ && !blocks_.empty(); }
  // Sum of the blocks' filled bytes, kept in step with every change.
  std::uint64_t total() const { return total_; }
  std::size_t size() const { return blocks_.size(); }
  const CentralBlock& block(std::size_t i) const { return *blocks_[i]; }
  // The filled bytes in chain order.
  std::vector<std::uint8_t> bytes() const;

 private:
  std::vector<std::unique_ptr<CentralBlock>> blocks_;
  std::uint64_t total_ = 0;
  bool removable_ = false;
};
