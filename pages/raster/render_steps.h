// The steps of render_page in its calling order, for the painters' tests and the
// output side.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pages/raster/draw_records.h"

// Reads the page into the render (the reader's copy, the vectors normalised) and
// counts the records of each list; false when the page is refused.
bool parse_page_image(PageRender& render, std::span<const std::uint8_t> image,
                      std::array<std::size_t, kDrawLists>& counts);
void alloc_draw_list(DrawList& list, std::size_t count);
int begin_page_output(PageRender& render);
void build_draw_lists(PageRender& render);
void sort_draw_list(DrawList& list);
void rewind_draw_lists(PageRender& render);
// Paints page row `row` into page_row_buffer, and puts it out.
void render_page_row(PageRender& render, int row);
void emit_page_row(PageRender& render);
// 0, or kRenderNoOutput when the PostScript output could not be written whole.
int end_page_output(PageRender& render);
void free_draw_list(DrawList& list);
