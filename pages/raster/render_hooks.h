// What a render hands to the code for stored pictures and letters: printer
// fonts, graphic files, the header block, text and graphic records, and the
// PostScript form of a page. The rasterizer calls them in its order; the records
// they make are sorted and walked with the others.
#pragma once

#include <cstdint>
#include <string_view>

#include "pages/raster/draw_records.h"

// Raster renders only: the six printer fonts, opened once per render.
void load_printer_fonts(PageRender& render);
void close_printer_fonts(PageRender& render);
// Empties the cache of graphic files read during the render.
void release_graphic_files(PageRender& render);

// The text records the header block adds for this header (counted before the
// lists are allocated), and the records themselves: the logo into the graphic
// list, the patient lines into the text list.
int count_header_texts(const PageHeader& header);
void add_header_records(PageRender& render);

void add_text_record(PageRender& render, DrawRecord& record, int x, int y, std::uint8_t style, std::string_view text);
void add_graphic_record(PageRender& render, DrawRecord& record, const PageGraphicItem& item);

// PostScript output: 0, or kRenderNoOutput when the output cannot be created;
// one row of the page; the text layer and the end of the page, 0 or
// kRenderNoOutput when a write failed (the partial output is then removed).
int begin_postscript_output(PageRender& render);
void emit_postscript_row(PageRender& render);
int end_postscript_output(PageRender& render);
