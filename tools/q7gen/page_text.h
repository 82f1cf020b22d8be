// Page files as readable text, and a page rendered to a PNG.
//
//   name = "SMITH JOHN"                  header texts and page_length by field name
//   panel_A.x = 150                      panel fields (x y first_column columns baseline
//   panel_A.flags = 0x04                 flags mark1 mark2 label1 label2), A..L
//   pressure_C.value = "120"             pressure fields (x y flags value), A..Z
//   label = 0 "RIGHT CCA"                a string in the panel label pool at its offset
//   columns = 0 12 40 ...                a first column, then sample bytes
//   trace = 0 100 30 250 60 300          column/value points joined by straight lines;
//                                        256 and more set the column's overflow bit
//   overflow = 12 13 14                  columns whose overflow bit is set
//   text = 100 300 0x1C "Right"          a text item: x y style string
//   text_item = 100 300 0x1C 0           a text item whose string is at a pool offset
//   pool = 0 <hex>                       string pool bytes at an offset
//   graphic = 1000 700 "legs.gph" 1 20 300 600 0 0 300 600
//                                        x y name mirror gap w h sx sy sw sh [reserved]
//   line = 100 900 2300 900 11 216 2388 3138 0x27 0x00
//                                        x1 y1 x2 y2, the clip box, style, markers
//   spectral = yes                       a spectral block, all levels 0
//   envelope_a = 0 20 21 ...             (and envelope_b) a first column, then bytes
//   envelope_a_trace = 0 20 100 150      column/value points, as for trace
//   spectral_column = 5 <78 bytes hex>   one column's level bytes
//   levels = 0 99 0 155 1 15             columns c0..c1, bins b0..b1 get levels from
//                                        l0 at b0 to l1 at b1 (straight line)
//   file_size = 20000                    the written file cut or padded to a size
//   patch = 4869 <hex>                   bytes of the written file, set after its layout
//
// The page is laid out as the page writer lays it out (texts, pool, graphics, then
// the spectral, lines and end blocks). A dump writes back to the same bytes: what
// the layout would not give comes out as file_size and patch lines.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace q7gen {

bool page_from_text(std::string_view text, std::vector<std::uint8_t>& out, std::string& error);
std::string page_to_text(std::span<const std::uint8_t> bytes);

}  // namespace q7gen
