// Printer fonts and graphic files for tests, made here so that what the tests
// and the golden pages see never moves with the font packages: a blocky 5 x 7
// alphabet scaled into each cell, and small .gph images in every mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rendertest {

// A font of the given cell width: each glyph's 5 x 7 pattern in blocks of
// (cell / 6) x 5 pixels, rows 7..41 (the baseline under row 41); bold blocks are
// one pixel wider. Letters have their capital's shape; a character without a
// pattern is a hollow box.
std::vector<std::uint8_t> synthetic_font(int cell, bool bold);

// The test logo: 200 x 100, four-colour, a frame in colour A (blue) around a
// black diagonal cross.
std::vector<std::uint8_t> test_logo();

// Writes the six synthetic fonts, the test logo as hdrlogo.gph and the test
// images (plain.gph, two.gph, four.gph, bands.gph) into a folder.
bool write_test_graphics(const std::string& folder);

}  // namespace rendertest
