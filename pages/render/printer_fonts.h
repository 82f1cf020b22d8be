// The six bitmap printer fonts and text painted with them. A font holds one
// 256-byte slot per character code from 32 on: 50 glyph rows of 32 pixels (4
// bytes, the high bit of the first byte leftmost), of which a style's cell width
// is used. A text style byte: bits 0..1 the size, 2..4 the colour number, 5 bold,
// 6 underline.
#pragma once

#include <array>
#include <cstdint>

#include "pages/raster/draw_records.h"

inline constexpr std::array<const char*, kPrinterFonts> kPrinterFontNames = {
    "cournor.fnt", "courbld.fnt", "gothnor.fnt", "gothbld.fnt", "compnor.fnt", "compbld.fnt"};
inline constexpr int kGlyphFirstCode = 32;
inline constexpr int kGlyphSlotBytes = 256;
inline constexpr int kGlyphRows = 50;
inline constexpr int kGlyphRowBytes = 4;
inline constexpr int kUnderlineRow = 45;
inline constexpr std::size_t kPrinterFontBytes = static_cast<std::size_t>(256 - kGlyphFirstCode) * kGlyphSlotBytes;

inline constexpr std::uint8_t kStyleSize = 0x03;
inline constexpr std::uint8_t kStyleBold = 0x20;
inline constexpr std::uint8_t kStyleUnderline = 0x40;
inline constexpr int style_colour_number(std::uint8_t style) { return style >> 2 & 7; }

// The cell width of a style: 30, 25, 18 or 18 pixels.
int text_cell_width(std::uint8_t style);
// The font a style selects: its place in kPrinterFontNames.
int printer_font_of(std::uint8_t style);
