// The PostScript form of a page: the page as one 2400 x 3150 image of everything
// but the text, in colour (1 bit a component) or monochrome (1 bit a pixel), then
// the text layer, written with the LINEDRAW.TTF and LINEDRWB.TTF fonts.
//
// The output file's DOS path is handed over in page_row_buffer; the text layer
// is c:\temp\text.ps. A write that fails removes the output.
#pragma once

#include <cstdint>
#include <string_view>

#include "pages/raster/draw_records.h"

inline constexpr const char* kTextLayerPath = "c:\\temp\\text.ps";

// Buffered output through the render's 256-byte buffer.
void write_ps_byte(PageRender& render, char c);
void write_ps_string(PageRender& render, std::string_view text);
// "r g b setrgbcolor" of a palette index into the text layer: each component 255
// where the palette's is 128 or more (in monochrome, the raster's grey for it).
void set_ps_colour(PageRender& render, std::uint8_t index);
// A text record to the text layer, placed at row `row` of the page.
void write_ps_text(PageRender& render, const TextDraw& text, int row);

// One pixel's three colour bits (red 4, green 2, blue 1) and its monochrome bit,
// each set where the palette component (or the grey) is 128 or more.
std::uint8_t ps_colour_bits(std::uint8_t index);
bool ps_mono_white(std::uint8_t index);
