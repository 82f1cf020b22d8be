// Golden images: each page description of goldens/ rendered and cut as its
// manifest line says equals its stored PNG, pixel for pixel by palette index,
// both through the library and through the q7gen commands a user runs. A
// mismatch leaves the actual image and a diff in the build folder; this test
// never writes a golden. Text and pictures come from the synthetic fonts and test
// images in the instrument root's C:\GRAPHIC\, so that the goldens never move
// with the font packages or the program's own logo.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pages/raster/page_raster.h"
#include "platform/files.h"
#include "platform/indexed_png.h"
#include "platform/process.h"
#include "tests/pages/render/test_files.h"
#include "tests/support/temp_root.h"
#include "tools/q7gen/page_render.h"
#include "tools/q7gen/page_text.h"

namespace {

const std::string kGoldens = Q7_GOLDEN_DIR;
const std::string kFailures = Q7_GOLDEN_FAILURES;

struct Golden {
  std::string name;
  std::string page;  // its description
  bool colour = true;
  q7gen::PageCrop crop;
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.name; }

std::vector<Golden> manifest() {
  std::vector<Golden> out;
  std::ifstream in(kGoldens + "/goldens.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Golden g;
    std::string mode;
    if (fields >> g.name >> mode >> g.crop.left >> g.crop.top >> g.crop.right >> g.crop.bottom) {
      if (!(fields >> g.page)) g.page = g.name;
      g.colour = mode == "colour";
      out.push_back(g);
    }
  }
  return out;
}

// Where the two differ: grey where both are white, the golden's pixels dimmed
// elsewhere, red where they differ.
host::IndexedImage diff_image(const host::IndexedImage& want, const host::IndexedImage& got) {
  host::IndexedImage d;
  d.width = want.width;
  d.height = want.height;
  d.palette_rgb = {255, 255, 255, 190, 190, 190, 255, 0, 0};
  d.pixels.resize(want.pixels.size());
  for (std::size_t i = 0; i < d.pixels.size(); ++i)
    d.pixels[i] = want.pixels[i] != got.pixels[i] ? 2 : want.pixels[i] == kInkWhite ? 0 : 1;
  return d;
}

// Compares by index; on a mismatch writes <name><how>.actual.png and .diff.png.
void expect_same(const Golden& g, const host::IndexedImage& got, const std::string& how) {
  host::IndexedImage want;
  ASSERT_TRUE(host::load_indexed_png(kGoldens + "/" + g.name + ".png", want)) << g.name << ": no golden image";
  const bool same_size = want.width == got.width && want.height == got.height;
  std::size_t differ = 0, first = 0;
  if (same_size)
    for (std::size_t i = want.pixels.size(); i-- > 0;)
      if (want.pixels[i] != got.pixels[i]) ++differ, first = i;
  if (same_size && differ == 0) return;
  host::make_dirs(kFailures);
  const std::string base = kFailures + "/" + g.name + how;
  host::save_indexed_png(base + ".actual.png", got);
  if (same_size) host::save_indexed_png(base + ".diff.png", diff_image(want, got));
  if (!same_size) {
    ADD_FAILURE() << g.name << how << ": " << got.width << " x " << got.height << ", the golden is " << want.width
                  << " x " << want.height << "; actual image in " << base << ".actual.png";
  } else {
    const auto w = static_cast<std::size_t>(want.width);
    ADD_FAILURE() << g.name << how << ": " << differ << " pixels differ, the first at (" << first % w + g.crop.left << ", "
                  << first / w + g.crop.top << ") on the page: " << int(got.pixels[first]) << " for "
                  << int(want.pixels[first]) << "; see " << base << ".actual.png and .diff.png";
  }
}

class RasterGolden : public testing::TestWithParam<Golden> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rendertest::write_test_graphics(root.file("c/graphic")));
    root.mkdir("c/temp");
    // q7gen, run below, finds them through the same root.
    setenv("Q7_ROOT", root.path().c_str(), 1);
  }
  q7test::TempRoot root;
};

TEST_P(RasterGolden, RendersAsStored) {
  const Golden& g = GetParam();
  const auto text = host::read_file(kGoldens + "/" + g.page + ".page");
  ASSERT_TRUE(text) << g.name;
  std::vector<std::uint8_t> page;
  std::string error;
  ASSERT_TRUE(q7gen::page_from_text({reinterpret_cast<const char*>(text->data()), text->size()}, page, error)) << error;
  host::IndexedImage got;
  ASSERT_EQ(q7gen::render_page_indexed(page, g.colour, g.crop, got), kRenderDone);
  expect_same(g, got, "");
  // The palette stored with it is the page palette.
  host::IndexedImage want;
  ASSERT_TRUE(host::load_indexed_png(kGoldens + "/" + g.name + ".png", want));
  EXPECT_EQ(want.palette_rgb, got.palette_rgb);
}

TEST_P(RasterGolden, TheQ7genCommandsGiveTheSameImage) {
  const Golden& g = GetParam();
  const std::string pdf = root.file("page.pdf"), png = root.file("page.png");
  ASSERT_EQ(host::run_program({Q7GEN_PATH, "page", "write", kGoldens + "/" + g.page + ".page", pdf}), 0);
  std::vector<std::string> render = {Q7GEN_PATH, "page", "render", pdf, png};
  if (!g.colour) render.push_back("mono");
  for (int edge : {g.crop.left, g.crop.top, g.crop.right, g.crop.bottom}) render.push_back(std::to_string(edge));
  ASSERT_EQ(host::run_program(render), 0);
  host::IndexedImage got;
  ASSERT_TRUE(host::load_indexed_png(png, got));
  expect_same(g, got, ".q7gen");
}

std::string case_name(const testing::TestParamInfo<Golden>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Goldens, RasterGolden, testing::ValuesIn(manifest()), case_name);

TEST(RasterGoldens, TheManifestNamesThirteenImages) { EXPECT_EQ(manifest().size(), 13u); }

}  // namespace
