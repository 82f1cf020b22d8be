// A headless instrument for screen tests: a fresh root with the program's bitmaps
// and private font, the headless window with its back buffer at scale 1, and the
// virtual clock. A failing test leaves a PNG of the back buffer in the test's
// output folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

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

  TempRoot root;
};

// The folder where tests write their pictures (Q7_TEST_OUTPUT, else the working
// folder's "screens").
std::string screen_output_folder();
// Installs the generated bitmaps and the private font into a root's c/programs/_bmp.
void install_program_files(const TempRoot& root);

}  // namespace q7test
