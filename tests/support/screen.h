// A headless instrument for screen tests: a fresh root with the program's bitmaps
// and private font, the headless window with its back buffer at scale 1, and the
// virtual clock. A failing test leaves a PNG of the back buffer in the test's
// output folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "tests/support/temp_root.h"

namespace q7test {

class ScreenTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the back buffer (or the window's pixels) to a PNG; returns its path.
  std::string save_screen(const std::string& name) const;
  // The colour of a back-buffer pixel.
  std::uint32_t pixel(int x, int y) const;
  // Whether the kit's font `font_number` shows `text` whole with its first cell
  // at (x, y) of the logical screen (scale 1): every pixel the font inks fully is
  // `ink` on the back buffer, no other pixel of its cells is, and none of it lies
  // off the screen. Says what differs when it does not.
  testing::AssertionResult shows_text(int font_number, int x, int y, std::string_view text,
                                      std::uint32_t ink) const;
  // The first and last column with an `ink` pixel in rows top..bottom; {-1, -1}
  // when there is none.
  std::pair<int, int> ink_columns(int top, int bottom, std::uint32_t ink) const;

  TempRoot root;
};

// The folder where tests write their pictures (Q7_TEST_OUTPUT, else the working
// folder's "screens").
std::string screen_output_folder();
// Installs the generated bitmaps and the private font into a root's c/programs/_bmp.
void install_program_files(const TempRoot& root);

}  // namespace q7test
