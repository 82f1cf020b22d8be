// The PostScript form of a page as written: its frame, the image rows in colour
// and monochrome, the text layer's placing, fonts, colours and strings, the
// 256-byte buffer, and what happens when a file cannot be created or written.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <sstream>

#include "pages/render/gph.h"
#include "pages/render/postscript.h"
#include "tests/pages/render/render_fixture.h"

namespace {

using namespace rendertest;

constexpr const char* kOut = "C:\\TEMP\\PAGE.PS";

// The file's lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// What follows the image: the text layer and the end of the page.
std::string text_layer_of(const std::string& ps) {
  const std::size_t at = ps.find("%%EOF\ngrestore\n");
  return at == std::string::npos ? std::string("<no end of image>") : ps.substr(at + 15);
}

class PostScript : public RenderTest {
 protected:
  std::string ps() const { return read_text("c/temp/PAGE.PS"); }
};

TEST_F(PostScript, ThePageIsAnImageThenTheTextLayer) {
  for (bool colour : {true, false}) {
    ASSERT_EQ(render_ps(PageFile {}, kOut, colour), kRenderDone);
    const auto lines = lines_of(ps());
    ASSERT_EQ(lines.size(), 5u + 3150u + 3u) << colour;
    EXPECT_EQ(lines[0], "%%!");
    EXPECT_EQ(lines[1], "gsave");
    EXPECT_EQ(lines[2], "18 16 translate");
    EXPECT_EQ(lines[3], "576 756 scale");
    EXPECT_EQ(lines[4], colour ? "2400 3150 1 [2400 0 0 -3150 0 3150] { currentfile 900 string readhexstring pop } "
                                 "false 3 colorimage"
                               : "2400 3150 1 [2400 0 0 -3150 0 3150] { currentfile 300 string readhexstring pop } "
                                 "image");
    // A white row, and the logo's rows (blue frame, black cross) in the header.
    EXPECT_EQ(lines[5 + 3149], std::string(colour ? 1800 : 600, 'F'));
    EXPECT_EQ(lines[5 + 0], std::string(colour ? 1800 : 600, 'F'));
    EXPECT_NE(lines[5 + 100], lines[5 + 0]);
    EXPECT_EQ(lines[5 + 3150], "%%EOF");
    EXPECT_EQ(lines[5 + 3151], "grestore");
    EXPECT_EQ(lines[5 + 3152], "showpage");
  }
}

TEST_F(PostScript, RowsComeFromThePaletteByTheThreshold) {
  // Each pixel's bits: red 4, green 2, blue 1 where the palette's component is
  // 128 or more; monochrome: the raster's grey at 128 or more.
  struct Case {
    std::uint8_t index;
    int colour_bits;
    bool mono_white;
  } cases[] = {
      {0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false}, {4, 4, false}, {5, 5, false}, {6, 6, false},
      {7, 7, true},  {8, 7, true},  {14, 7, true},  {15, 7, true}, {16, 0, false}, {23, 0, false}, {24, 7, true},
      {26, 3, true}, {30, 2, true}, {31, 6, true},  {33, 6, false}, {38, 4, false}, {39, 4, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ps_colour_bits(c.index), c.colour_bits) << int(c.index);
    EXPECT_EQ(ps_mono_white(c.index), c.mono_white) << int(c.index);
  }
}

TEST_F(PostScript, ABlackRowAndAColourRow) {
  // A black box of 4 x 1 pixels at x 0..3 in row 400, and a blue one at 8..11:
  // a four-pixel group of one colour is one digit per bit group.
  GphImage image;
  image.width = 12;
  image.height = 1;
  image.values = {7, 7, 7, 7, 0, 0, 0, 0, 3, 3, 3, 3};
  root.write("c/graphic/row.gph", encode_gph(image));
  PageFile p;
  p.graphics.push_back(graphic_item("row.gph", 0, 400, 0, 0, 12, 1));
  ASSERT_EQ(render_ps(p, kOut, true), kRenderDone);
  auto lines = lines_of(ps());
  EXPECT_EQ(lines[5 + 400].substr(0, 12), "000FFF249FFF");
  ASSERT_EQ(render_ps(p, kOut, false), kRenderDone);
  lines = lines_of(ps());
  EXPECT_EQ(lines[5 + 400].substr(0, 4), "0F0F");
}

TEST_F(PostScript, TextIsPlacedInPoints) {
  PageFile p = text_page(0, 0, 28, "A");
  add_page_text(p, 100, 100, 28, "B");
  ASSERT_EQ(render_ps(p, kOut), kRenderDone);
  EXPECT_EQ(text_layer_of(ps()),
            "18.00 762.00 moveto\n/LINEDRAW.TTF findfont\n12 scalefont\nsetfont\n0 0 0 setrgbcolor\n(A) show\n"
            "42.00 738.00 moveto\n/LINEDRAW.TTF findfont\n12 scalefont\nsetfont\n0 0 0 setrgbcolor\n(B) show\n"
            "showpage\n");
}

TEST_F(PostScript, AColourCodeEndsTheStringAndSetsItsColour) {
  ASSERT_EQ(render_ps(text_page(0, 0, 28, "A\x02" "B"), kOut), kRenderDone);
  EXPECT_EQ(text_layer_of(ps()),
            "18.00 762.00 moveto\n/LINEDRAW.TTF findfont\n12 scalefont\nsetfont\n0 0 0 setrgbcolor\n"
            "(A) show\n255 0 255 setrgbcolor\n(B) show\nshowpage\n");
}

TEST_F(PostScript, FontsSizesColoursAndUnderline) {
  struct Case {
    std::uint8_t style;
    bool colour;
    const char* font;
    const char* size;
    const char* rgb;
    bool underline;
  } cases[] = {
      {0x1C, true, "/LINEDRAW.TTF", "12 scalefont", "0 0 0", false},
      {0x3D, true, "/LINEDRWB.TTF", "[10 0 0 12 0 0] makefont", "0 0 0", false},
      {0x06, true, "/LINEDRAW.TTF", "[7.2 0 0 12 0 0] makefont", "0 255 255", false},  // cyan
      {0x1B, true, "/LINEDRAW.TTF", "[7.2 0 0 12 0 0] makefont", "255 0 0", false},    // red
      {0x5C, true, "/LINEDRAW.TTF", "12 scalefont", "0 0 0", true},
      {0x18, false, "/LINEDRAW.TTF", "12 scalefont", "0 0 0", false},  // red prints black in monochrome
      {0x00, false, "/LINEDRAW.TTF", "12 scalefont", "255 255 255", false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(render_ps(text_page(0, 0, c.style, "x"), kOut, c.colour), kRenderDone);
    std::string want = std::string("18.00 762.00 moveto\n") + c.font + " findfont\n" + c.size + "\nsetfont\n" + c.rgb +
                       " setrgbcolor\n" + (c.underline ? "/startpoint [currentpoint] def\n" : "") + "(x) show\n";
    const std::string layer = text_layer_of(ps());
    EXPECT_EQ(layer.substr(0, want.size()), want) << int(c.style);
    EXPECT_EQ(layer.find("/UnderlinePosition") != std::string::npos, c.underline) << int(c.style);
    EXPECT_TRUE(layer.ends_with(c.underline ? "stroke\npop\nshowpage\n" : ") show\nshowpage\n")) << int(c.style);
  }
}

TEST_F(PostScript, StringsCannotEndEarly) {
  // Parentheses and backslashes escaped, bytes outside printable ASCII in octal.
  ASSERT_EQ(render_ps(text_page(0, 0, 28, "O'Brien (Jr.) \\ x)\x81\xB3~"), kOut), kRenderDone);
  const std::string layer = text_layer_of(ps());
  EXPECT_NE(layer.find("(O'Brien \\(Jr.\\) \\\\ x\\)\\201\\263~) show\n"), std::string::npos) << layer;
}

TEST_F(PostScript, TheHeaderBlockGoesToTheTextLayerAtItsRows) {
  PageFile p;
  std::strcpy(p.header.name, "SMITH");
  std::strcpy(p.header.right_line2, "LAB");
  ASSERT_EQ(render_ps(p, kOut), kRenderDone);
  const std::string layer = text_layer_of(ps());
  // Row 0 at x 0 and 330, row 50 at x 1230 (18 + 0.24 x 1230 = 313.20, 762 - 12).
  EXPECT_NE(layer.find("18.00 762.00 moveto\n/LINEDRAW.TTF findfont\n12 scalefont\nsetfont\n0 0 0 setrgbcolor\n"
                       "(     Name: ) show\n"),
            std::string::npos);
  EXPECT_NE(layer.find("97.20 762.00 moveto\n"), std::string::npos);
  EXPECT_NE(layer.find("313.20 750.00 moveto\n"), std::string::npos);
  EXPECT_NE(layer.find("(LAB) show\n"), std::string::npos);
}

TEST_F(PostScript, LongTextsPassThroughTheBuffer) {
  // A string of 600 bytes, more than two buffers, among others.
  std::string text;
  for (int i = 0; i < 600; ++i) text += static_cast<char>('A' + i % 26);
  PageFile p = text_page(10, 300, 28, text);
  add_page_text(p, 10, 400, 28, "end");
  ASSERT_EQ(render_ps(p, kOut), kRenderDone);
  const std::string layer = text_layer_of(ps());
  EXPECT_NE(layer.find("(" + text + ") show\n"), std::string::npos);
  EXPECT_NE(layer.find("(end) show\nshowpage\n"), std::string::npos);
}

TEST_F(PostScript, OutputThatCannotBeCreatedIs105) {
  // No path, a folder that does not exist, no C:\TEMP for the text layer.
  EXPECT_EQ(render_ps(PageFile {}, ""), kRenderNoOutput);
  EXPECT_EQ(render_ps(PageFile {}, "C:\\NOWHERE\\PAGE.PS"), kRenderNoOutput);
  std::filesystem::remove_all(root.file("c/temp"));
  root.mkdir("c/out");
  EXPECT_EQ(render_ps(PageFile {}, "C:\\OUT\\PAGE.PS"), kRenderNoOutput);
  // A path that fills the buffer has no end.
  page_row_buffer.fill('A');
  const Bytes image = rastertest::image_of(PageFile {});
  EXPECT_EQ(render_page(nullptr, image.data(), static_cast<std::int32_t>(image.size()), 1), kRenderNoOutput);
}

TEST_F(PostScript, TheFilesAreTheOwnersOnly) {
  ASSERT_EQ(render_ps(PageFile {}, kOut), kRenderDone);
  for (const char* f : {"c/temp/PAGE.PS", "c/temp/text.ps"}) {
    const auto perms = std::filesystem::status(root.file(f)).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none)
        << f;
  }
}

TEST_F(PostScript, AWriteThatFailsRemovesTheOutputAnd105) {
  // A full disk, as a file size limit: the page is far larger than 1 MB.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int code = render_ps(text_page(0, 300, 28, "text"), kOut);
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(code, kRenderNoOutput);
  EXPECT_FALSE(root.exists("c/temp/PAGE.PS"));
}

}  // namespace
