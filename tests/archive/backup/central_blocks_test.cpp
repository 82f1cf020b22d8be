#include "archive/backup/central_blocks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint8_t> piece(std::size_t size, std::uint8_t fill) { return std::vector<std::uint8_t>(size, fill); }

// Pieces appended in order; the expected bytes kept beside them.
struct Chain {
  CentralBlocks blocks;
  std::vector<std::vector<std::uint8_t>> pieces;
  void add(std::size_t size) {
    pieces.push_back(piece(size, static_cast<std::uint8_t>(pieces.size() + 1)));
    blocks.append(pieces.back());
  }
  std::vector<std::uint8_t> expected(std::size_t count) const {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), pieces[i].begin(), pieces[i].end());
    return out;
  }
};

TEST(CentralBlocks, PiecesCountsAndSpillFlag) {
  Chain c;
  c.add(4000);
  c.add(75);  // fills the first block exactly, nothing left: no spill
  ASSERT_EQ(c.blocks.size(), 1u);
  EXPECT_EQ(c.blocks.block(0).pieces, 2u);
  EXPECT_EQ(c.blocks.block(0).free, 0u);
  EXPECT_FALSE(c.blocks.block(0).spill);
  c.add(300);  // goes wholly into a new block
  ASSERT_EQ(c.blocks.size(), 2u);
  EXPECT_EQ(c.blocks.block(1).pieces, 1u);
  EXPECT_EQ(c.blocks.block(1).last_piece, 300u);
  c.add(4000);  // 3775 here, 225 in a third block
  ASSERT_EQ(c.blocks.size(), 3u);
  EXPECT_TRUE(c.blocks.block(1).spill);
  EXPECT_EQ(c.blocks.block(1).pieces, 2u);
  EXPECT_EQ(c.blocks.block(1).last_piece, 3775u);
  EXPECT_EQ(c.blocks.block(2).pieces, 1u);
  EXPECT_EQ(c.blocks.block(2).last_piece, 225u);
  EXPECT_EQ(c.blocks.total(), 4000u + 75 + 300 + 4000);
  EXPECT_EQ(c.blocks.bytes(), c.expected(4));
}

// Removal in every position the last piece can take: inside one block, alone
// in a new block, spilled from the block before, and spanning many pieces.
TEST(CentralBlocks, RemovalGivesBackTheChainBeforeTheAppend) {
  const std::vector<std::vector<std::size_t>> cases = {
      {301},                     // only piece
      {100, 301},                // inside the first block
      {4075, 301},               // alone in a new block
      {4000, 301},               // spilled: 75 + 226
      {246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246, 246},
      {3000, 3000, 3000, 1150},  // spill of a piece into the third block's end
  };
  for (const auto& sizes : cases) {
    Chain c;
    for (std::size_t s : sizes) c.add(s);
    ASSERT_TRUE(c.blocks.remove_last());
    EXPECT_EQ(c.blocks.total(), c.expected(sizes.size() - 1).size()) << sizes.size();
    EXPECT_EQ(c.blocks.bytes(), c.expected(sizes.size() - 1)) << sizes.size();
    // A second removal would eat the header before it: refused, nothing changed.
    EXPECT_FALSE(c.blocks.remove_last());
    EXPECT_EQ(c.blocks.bytes(), c.expected(sizes.size() - 1));
    // Appending again continues a consistent chain.
    c.pieces.pop_back();
    c.add(sizes.back());
    c.add(500);
    EXPECT_EQ(c.blocks.bytes(), c.expected(c.pieces.size()));
    EXPECT_EQ(c.blocks.total(), c.expected(c.pieces.size()).size());
  }
}

TEST(CentralBlocks, SpilledRemovalEmptiesTheLastBlockAndRestoresTheOneBefore) {
  Chain c;
  c.add(4000);
  c.add(301);
  ASSERT_EQ(c.blocks.size(), 2u);
  ASSERT_TRUE(c.blocks.remove_last());
  EXPECT_EQ(c.blocks.block(1).filled, 0u);
  EXPECT_EQ(c.blocks.block(1).free, kCentralBlockData);
  EXPECT_EQ(c.blocks.block(0).filled, 4000u);
  EXPECT_EQ(c.blocks.block(0).free, 75u);
  EXPECT_FALSE(c.blocks.block(0).spill);
}

TEST(CentralBlocks, NothingToRemove) {
  CentralBlocks b;
  EXPECT_FALSE(b.remove_last());
  b.append(piece(10, 1));
  b.clear();
  EXPECT_FALSE(b.remove_last());
  EXPECT_EQ(b.total(), 0u);
}

}  // namespace
