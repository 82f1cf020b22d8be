/*
 * Sets up a complete headless program for each test and compares what it draws pixel by pixel.
 * SetUp fills the test's root, installs the virtual clock and the headless backend, and then
 * creates the window and sets the display mode. The checks read the shared back buffer, and report
 * a failure or an empty result while there is none. TearDown saves the picture of a failed test
 * before it releases the drawing objects, the window and the clock.
 */
#include "tests/support/screen.h"

#include <filesystem>

#include "platform/clock.h"
#include "platform/fonts.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "kit/display.h"
#include "app/program_table.h"
#include "app/window_proc.h"

namespace fs = std::filesystem;

namespace q7test {

std::string screen_output_folder() {
  const char* env = std::getenv("Q7_TEST_OUTPUT");
  // An empty Q7_TEST_OUTPUT counts as unset, so the pictures then go to "screens" as well.
  std::string dir = env && *env ? env : (fs::current_path() / "screens").string();
  fs::create_directories(dir);
  return dir;
}

void install_program_files(const TempRoot& root) {
  root.mkdir("c/programs/_bmp");
  const fs::path bmp = root.file("c/programs/_bmp");
#ifdef Q7_ASSETS_DIR
  std::error_code ec;
  if (fs::is_directory(Q7_ASSETS_DIR))
    for (const auto& e : fs::directory_iterator(Q7_ASSETS_DIR))
      fs::create_symlink(e.path(), bmp / e.path().filename(), ec);
#endif
  // The system font is copied under the private font's name only when the assets brought none.
  // This copy takes no error code, so it throws when the system font is not installed.
  if (!fs::exists(bmp / "kartika-DAXO.ttf"))
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf", bmp / "kartika-DAXO.ttf");
  root.mkdir("c/temp");
  root.mkdir("c/data");
  root.mkdir("c/studies");
}

void ScreenTest::SetUp() {
  install_program_files(root);
  install_builtin_programs();
  host::install_virtual_clock();
  host::select_window_backend(host::WindowBackend::Headless);
  ASSERT_TRUE(host::create_main_window("Corvanta Q7", 640, 480, main_window_proc));
  // The limit is ten minutes (600000 ms) from the present tick, so the virtual clock has to be
  // installed before this line reads it.
  host::headless::set_deadline_ms(host::tick_ms() + 10 * 60 * 1000);
  ASSERT_EQ(set_display_mode(0), 1);
}

void ScreenTest::TearDown() {
  // Googletest calls TearDown even after a fatal failure in SetUp, so there may be no back buffer
  // here; save_screen then takes the window's pixels.
  if (HasFailure()) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string path = save_screen(std::string(info->test_suite_name()) + "." + info->name());
    std::fprintf(stderr, "screen written to %s\n", path.c_str());
  }
  free_gdi_objects();
  host::headless::set_display_waits(false);
  host::destroy_main_window();
  host::remove_virtual_clock();
}

std::string ScreenTest::save_screen(const std::string& name) const {
  std::string safe = name;
  // Parameterised tests have names such as "Suite.Case/0"; the slash would be taken for a folder,
  // so the file becomes "Suite.Case_0.png".
  for (char& c : safe)
    if (c == '/' || c == ' ') c = '_';
  const std::string path = screen_output_folder() + "/" + safe + ".png";
  if (back_buffer_dc)
    host::save_png(path, *back_buffer_dc);
  else
    host::save_png(path, host::window_pixels());
  return path;
}

std::uint32_t ScreenTest::pixel(int x, int y) const { return back_buffer_dc ? back_buffer_dc->pixel(x, y) : 0; }

testing::AssertionResult ScreenTest::shows_text(int font_number, int x, int y, std::string_view text,
                                                std::uint32_t ink) const {
  const host::Font* f = font(font_number);
  if (!back_buffer_dc || !f) return testing::AssertionFailure() << "no back buffer or no font " << font_number;
  const int width = f->text_width(text), height = f->metrics().height;
  if (x < 0 || y < 0 || x + width > back_buffer_dc->width() || y + height > back_buffer_dc->height())
    return testing::AssertionFailure() << "\"" << text << "\" at (" << x << "," << y << ") runs to (" << x + width
                                       << "," << y + height << "), off the screen";
  // The paper is the ink with its 24 colour bits inverted, so 0x00FF0000 gets 0x0000FFFF. The two
  // can never be equal, which lets the loop tell full ink from bare paper.
  const host::Colour paper = ink ^ 0x00FFFFFFu;
  host::Surface expected(width, height, paper);
  f->draw(expected, 0, 0, text, ink);
  int inked = 0;
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      const host::Colour want = expected.pixel(i, j);
      if (want != ink && want != paper) continue;  // an edge blended with the paper
      const bool is_ink = back_buffer_dc->pixel(x + i, y + j) == ink;
      inked += want == ink;
      if (is_ink != (want == ink))
        return testing::AssertionFailure() << "\"" << text << "\" at (" << x << "," << y << "): pixel (" << x + i
                                           << "," << y + j << ") is " << (is_ink ? "" : "not ") << "ink";
    }
  }
  // A text of blanks, or one with blended pixels only, would otherwise pass without a single pixel
  // of ink having been compared.
  if (inked == 0) return testing::AssertionFailure() << "\"" << text << "\" has no ink";
  return testing::AssertionSuccess();
}

std::pair<int, int> ScreenTest::ink_columns(int top, int bottom, std::uint32_t ink) const {
  std::pair<int, int> out{-1, -1};
  if (!back_buffer_dc) return out;
  for (int x = 0; x < back_buffer_dc->width(); ++x) {
    for (int y = top; y <= bottom; ++y) {
      if (back_buffer_dc->pixel(x, y) != ink) continue;
      if (out.first < 0) out.first = x;
      // Columns are visited from left to right, so the last one to get here is the rightmost with
      // ink; one hit settles a column.
      out.second = x;
      break;
    }
  }
  return out;
}

}  // namespace q7test
