/*
 * Collects central headers in fixed-size blocks, splitting a piece where a block fills up. Each
 * block records its last piece's size and whether that piece went on into the next, which is what
 * remove_last needs to undo one append.
 */
#include "archive/backup/central_blocks.h"

#include <algorithm>
#include <cstring>

void CentralBlocks::clear() {
  blocks_.clear();
  total_ = 0;
  removable_ = false;
}

void CentralBlocks::append(std::span<const std::uint8_t> piece) {
  total_ += piece.size();
  if (blocks_.empty()) blocks_.push_back(std::make_unique<CentralBlock>());
  std::size_t done = 0;
  do {
    CentralBlock* b = blocks_.back().get();
    if (b->free == 0) {
      blocks_.push_back(std::make_unique<CentralBlock>());
      b = blocks_.back().get();
    }
    const std::size_t n = std::min<std::size_t>(b->free, piece.size() - done);
    if (n > 0) std::memcpy(b->data + b->filled, piece.data() + done, n);
    b->filled += static_cast<std::uint32_t>(n);
    b->free -= static_cast<std::uint32_t>(n);
    b->pieces += 1;
    b->last_piece = static_cast<std::uint32_t>(n);
    done += n;
    // A piece that exactly fills the block is no spill; the next append then starts a new block.
    if (b->free == 0 && done < piece.size()) b->spill = true;
  } while (done < piece.size());
  removable_ = true;
}

bool CentralBlocks::remove_last() {
  if (!removable_ || blocks_.empty()) return false;
  removable_ = false;
  CentralBlock& last = *blocks_.back();
  CentralBlock* before = blocks_.size() >= 2 ? blocks_[blocks_.size() - 2].get() : nullptr;
  // With 60 bytes free, a 100-byte header leaves 60 here and 40 in the next block, and both parts
  // must go. The emptied block stays in the chain and takes the next append, leaving those 60
  // bytes unused; bytes() copes because it copies filled bytes only.
  if (last.pieces < 2 && before && before->spill) {
    // The header began in the block before and spilled into this one.
    total_ -= last.filled + before->last_piece;
    last.free = kCentralBlockData;
    last.filled = 0;
    last.pieces = 0;
    last.last_piece = 0;
    before->filled -= before->last_piece;
    before->free += before->last_piece;
    before->pieces -= 1;
    before->last_piece = 0;
    before->spill = false;
  } else {
    total_ -= last.last_piece;
    last.filled -= last.last_piece;
    last.free += last.last_piece;
    last.pieces -= 1;
    last.last_piece = 0;
  }
  return true;
}

std::vector<std::uint8_t> CentralBlocks::bytes() const {
  std::vector<std::uint8_t> out;
  out.reserve(total_);
  for (const auto& b : blocks_) out.insert(out.end(), b->data, b->data + b->filled);
  return out;
}
