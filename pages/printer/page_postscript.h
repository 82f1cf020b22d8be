// A rendered page as a one-page PostScript document for the printer: the 8-bit
// raster as an indexed image in the page palette, run-length compressed, placed
// on the sheet where the page rectangle lands.
#pragma once

#include <cstdint>
#include <vector>

#include "pages/printer/printer.h"

// `raster` is the rasterizer's bottom-up 2400 x 3150 bitmap; null gives an empty
// page. `title` goes into the document's comments.
std::vector<std::uint8_t> page_postscript(const std::uint8_t* raster, const PageRect& rect,
                                          const host::PrinterGeometry& g, const char* title);

// The PostScript RunLengthDecode encoding of one run of bytes, appended to `out`.
void run_length_encode(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);
// ASCII base-85 of `data` with its "~>" end, in lines of at most 75 characters.
void ascii85_encode(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& out);
