// A page file as readable text, every byte accounted for: the header's texts,
// panels, labels, column area and overflow bits, pressure entries and the item
// offsets; each text item with its string, each graphic item, and the block
// chain as it lies in the file (lines, spectral envelopes and levels, the end).
// The file is taken as it is, not as a reader cleans it: a dump shows what was
// written, and says where a count or offset leads outside the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace q7gen {

std::string page_to_text(std::span<const std::uint8_t> bytes);

}  // namespace q7gen
