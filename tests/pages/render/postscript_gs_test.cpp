// The PostScript a page gives, as outside programs read it: Ghostscript runs it
// without an error and draws the raster's pixels where the rasterizer puts them,
// ps2pdf makes one letter page of it with one 2400 x 3150 image, and poppler
// finds the header and the values in its text, names with parentheses and
// backslashes as they were typed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "pages/render/postscript.h"
#include "tests/pages/render/render_fixture.h"
#include "tests/support/outside_tools.h"

namespace {

using namespace rendertest;

// Renders pages to a PostScript file under the fixture's root, hands that file to command line
// tools and checks what they report. One page full of text is tested for errors, page size, image
// size and extracted words; another without text is drawn by Ghostscript and compared pixel by
// pixel with the raster made from the same page. Each test must render before it runs a tool,
// since the tools read the file the last render left. This folder holds the fonts that the text
// layer names.
const std::string kGsFonts = Q7_GS_FONTS;

using q7test::pdfinfo_field;
using q7test::run_tool;

class Ghostscript : public RenderTest {
 protected:
  // The host's path of C:\TEMP\PAGE.PS, the name the tests give to render_ps; the two must change
  // together.
  std::string ps_file() const { return root.file("c/temp/PAGE.PS"); }
  std::string gs_include() const { return "-I" + kGsFonts; }
};

// A page with the header, values, panel labels and text items of a study page.
PageFile study_page() {
  PageFile p;
  // The last parenthesis has no partner and the backslash is an escape character in PostScript, so
  // this name would break its string if either were written as it stands.
  std::strcpy(p.header.name, "O'Brien (Jr.) \\ x)");
  std::strcpy(p.header.id, "0042-1234");
  std::strcpy(p.header.exam_date, "05/19/2008 09:00 AM");
  std::strcpy(p.header.right_line1, "Vascular Laboratory");
  std::strcpy(p.header.left_line4, "Ankle-Brachial Index");
  p.header.pressures[0] = {700, 500, kPressureBox, {'1', '2', '4', 0, 0}};
  p.header.pressures[1] = {1500, 500, kPressureBox, {'1', '2', '0', 0, 0}};
  add_page_text(p, 300, 800, 0x1C, "Right ABI 1.02");
  add_page_text(p, 1300, 800, 0x3C, "Left ABI 0.87");
  add_page_text(p, 300, 900, 0x5D, "Underlined gothic");
  // The bytes 2 and 7 switch the colour inside the text. A hex escape takes in every hex digit
  // after it, so a word starting with a to f could not follow one directly.
  add_page_text(p, 300, 1000, 0x1E, "Compressed \x02magenta\x07 black \xB3 bar");
  p.header.panels[0] = rastertest::panel(300, 1200, 0, 200, kPanelBaseline, 128);
  rastertest::fill_columns(p.header, 0, 200, 160);
  std::size_t used = 0;
  p.header.panels[0].label1 = static_cast<std::int16_t>(add_panel_label(p.header, used, "RIGHT CCA"));
  p.header.panels[0].label2 = static_cast<std::int16_t>(add_panel_label(p.header, used, "PSV 85 cm/s"));
  return p;
}

TEST_F(Ghostscript, RunsThePageWithoutAnErrorOrASubstitutedFont) {
  for (bool colour : {true, false}) {
    ASSERT_EQ(render_ps(study_page(), "C:\\TEMP\\PAGE.PS", colour), kRenderDone);
    std::string out;
    EXPECT_EQ(run_tool({"gs", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage", gs_include(), ps_file()}, out), 0)
        << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    // The first letter is left off so that the word matches with a capital or without.
    EXPECT_EQ(out.find("ubstitut"), std::string::npos) << out;
    EXPECT_EQ(out.find("Can't find"), std::string::npos) << out;
  }
}

TEST_F(Ghostscript, Ps2pdfMakesOneLetterPageWithTheImageAndTheText) {
  ASSERT_EQ(render_ps(study_page(), "C:\\TEMP\\PAGE.PS"), kRenderDone);
  const std::string pdf = root.file("c/temp/page.pdf");
  std::string out;
  ASSERT_EQ(run_tool({"ps2pdf", "-sPAPERSIZE=letter", gs_include(), ps_file(), pdf}, out), 0) << out;
  ASSERT_EQ(run_tool({"pdfinfo", pdf}, out), 0) << out;
  EXPECT_EQ(pdfinfo_field(out, "Pages"), "1") << out;
  EXPECT_EQ(pdfinfo_field(out, "Page size"), "612 x 792 pts (letter)") << out;
  ASSERT_EQ(run_tool({"pdfimages", "-list", pdf}, out), 0) << out;
  // Splits the listing at its newlines; anything after the last newline is dropped, so a final
  // line break adds no empty entry.
  const auto lines = [](const std::string& s) {
    std::vector<std::string> v;
    std::size_t at = 0;
    for (std::size_t nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1) v.push_back(s.substr(at, nl - at));
    return v;
  }(out);
  ASSERT_EQ(lines.size(), 3u) << out;  // two heading lines and one image
  EXPECT_NE(lines[2].find(" 2400  3150 "), std::string::npos) << out;
  ASSERT_EQ(run_tool({"pdftotext", "-layout", pdf, "-"}, out), 0) << out;
  for (const char* want : {"Name:", "O'Brien (Jr.) \\ x)", "ID #:", "0042-1234", "Exam Date:", "05/19/2008 09:00 AM",
                           "Vascular Laboratory", "Right ABI 1.02", "Left ABI 0.87", "124", "120", "RIGHT CCA",
                           "PSV 85 cm/s", "Underlined gothic", "magenta", "\u2502 bar"})
    EXPECT_NE(out.find(want), std::string::npos) << want << " in:\n" << out;
}

// The rendering Ghostscript makes at 300 dpi of a page without text: each page
// pixel lands on one device pixel, 18 points (75 pixels) from the left and 20
// points (83 1/3 pixels) from the top.
struct Ppm {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};
// Reads a binary PPM with 255 as its highest value; returns false for another format or when the
// pixels end early.
bool read_ppm(const std::string& path, Ppm& out) {
  std::ifstream in(path, std::ios::binary);
  // The head's fields, passing comment lines.
  const auto field = [&in](std::string& f) {
    while (in >> f && f[0] == '#') std::getline(in, f);
    return static_cast<bool>(in);
  };
  std::string magic, w, h, max;
  if (!field(magic) || !field(w) || !field(h) || !field(max) || magic != "P6" || max != "255") return false;
  out.width = std::stoi(w);
  out.height = std::stoi(h);
  // Reading the last field stops before the one whitespace byte that ends the head. Left in place,
  // it would shift every colour value by one.
  in.get();
  out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
  in.read(reinterpret_cast<char*>(out.rgb.data()), static_cast<std::streamsize>(out.rgb.size()));
  return static_cast<bool>(in);
}

// Two spectral panels, colour and grey, showing every level; a waveform panel,
// a box and lines of every colour.
PageFile spectral_page() {
  PageFile p;
  p.header.panels[0] = rastertest::panel(200, 400, 0, 160, kPanelSpectralLevels | kPanelEnvelopes | kPanelBaseline, 100);
  p.header.panels[1] = rastertest::panel(900, 400, 160, 160, kPanelSpectralLevels | kPanelGreyLevels);
  p.spectral.assign(kSpectralRasterSize, 0);
  for (int c = 0; c < 320; ++c) {
    for (int b = 0; b < static_cast<int>(kSpectralColumnBytes); ++b) {
      const int lo = (c / 10 + 2 * b) % 16, hi = (c / 10 + 2 * b + 1) % 16;
      // Each byte holds two neighbouring levels, the lower in the low four bits. Column 25, byte 3
      // gives 2 + 6 = 8 and 9, stored as 0x98; the pattern moves up one level every 10 columns.
      p.spectral[kSpectralLevels + kSpectralColumnBytes * static_cast<std::size_t>(c) + static_cast<std::size_t>(b)] =
          static_cast<std::uint8_t>(hi << 4 | lo);
    }
    p.spectral[kSpectralEnvelopeA + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(60 + c % 40);
    p.spectral[kSpectralEnvelopeB + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(20 + c % 30);
  }
  // Starts at column 320, behind the two spectral panels' 160 columns each, and fill_columns below
  // has to cover the same 320 and 100.
  p.header.panels[2] = rastertest::panel(1500, 400, 320, 100, kPanelBaseline, 128, 10, 50);
  rastertest::fill_columns(p.header, 320, 100, 140);
  return p;
}

TEST_F(Ghostscript, AtThePrintersResolutionItDrawsTheRastersPixels) {
  PageFile p = spectral_page();
  // The box gets no digits, which keeps text off this page.
  p.header.pressures[0] = {500, 1500, kPressureBox, {}};
  for (int i = 0; i < 20; ++i)
    p.vectors.push_back(rastertest::vec(100 + 40 * i, 1800, 1500 - 40 * i, 2600, (1 + i % 5) << 4 | i % 8, i % 10 << 4));
  for (bool colour : {true, false}) {
    Raster r;
    ASSERT_EQ(rastertest::render(p, r, colour), kRenderDone);
    ASSERT_EQ(render_ps(p, "C:\\TEMP\\PAGE.PS", colour), kRenderDone);
    const std::string ppm = root.file("c/temp/page.ppm");
    std::string out;
    ASSERT_EQ(run_tool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-r300", "-sPAPERSIZE=letter", "-sDEVICE=ppmraw",
                   "-sOutputFile=" + ppm, gs_include(), ps_file()},
                  out),
              0)
        << out;
    Ppm image;
    ASSERT_TRUE(read_ppm(ppm, image));
    // Letter paper at 300 dpi: 8.5 x 300 by 11 x 300.
    ASSERT_EQ(image.width, 2550);
    ASSERT_EQ(image.height, 3300);
    std::size_t differ = 0, coloured = 0;
    std::string first;
    for (int y = 0; y < kRasterHeight; ++y)
      for (int x = 0; x < kRasterWidth; ++x) {
        const std::uint8_t v = r.at(x, y);
        // Red is 4, green 2 and blue 1; in monochrome a pixel has all three or none.
        const int bits = colour ? ps_colour_bits(v) : ps_mono_white(v) ? 7 : 0;
        // The top margin of 83 1/3 pixels is taken as 83 whole rows. Page pixel 0,0 is therefore
        // device pixel 75,83, at byte (83 x 2550 + 75) x 3 = 635175.
        const std::uint8_t* px = image.rgb.data() + (static_cast<std::size_t>(y + 83) * 2550 + 75 + x) * 3;
        const bool same = (px[0] == (bits & 4 ? 255 : 0)) && (px[1] == (bits & 2 ? 255 : 0)) &&
                          (px[2] == (bits & 1 ? 255 : 0));
        coloured += bits != 7;
        // Every mismatch is counted, but only the first is described, which keeps the failure
        // message short.
        if (!same && differ++ == 0)
          first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(px[0]) + " " +
                  std::to_string(px[1]) + " " + std::to_string(px[2]) + " for index " + std::to_string(v);
      }
    EXPECT_EQ(differ, 0u) << (colour ? "colour" : "mono") << ", first at " << first;
    // Two blank pages would also agree, so the page must hold plenty of pixels that are not white.
    EXPECT_GT(coloured, 100000u);
  }
}

}  // namespace
