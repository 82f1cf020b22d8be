/*
 * Turns one page image into 3150 rows of palette indices and puts them out as a bottom-up bitmap
 * or through the PostScript hooks. render_page counts the records the page needs, allocates the
 * lists at that size, fills them, sorts them by start row and then paints and emits row by row.
 * The painters share one row buffer, so a row has to be emitted before the next is painted. The
 * order of the steps matters: building cannot go beyond the counts, sorting relies on the end
 * record set at allocation, and painting needs rising rows because the records keep their own
 * progress.
 */
#include "pages/raster/page_raster.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <string_view>

#include "pages/raster/box_painter.h"
#include "pages/raster/draw_records.h"
#include "pages/raster/line_painter.h"
#include "pages/raster/render_hooks.h"
#include "pages/raster/panel_painter.h"
#include "pages/raster/render_steps.h"

const std::array<PaletteEntry, kPaletteSize> page_palette = {{
    {0, 0, 0},       {0, 0, 255},     {0, 255, 0},     {0, 255, 255},   {255, 0, 0},     {255, 0, 255},
    {255, 255, 0},   {255, 255, 255},
    // grey spectral levels
    {255, 255, 255}, {224, 224, 224}, {208, 208, 208}, {192, 192, 192}, {176, 176, 176}, {160, 160, 160},
    {144, 144, 144}, {128, 128, 128}, {112, 112, 112}, {96, 96, 96},    {80, 80, 80},    {64, 64, 64},
    {48, 48, 48},    {32, 32, 32},    {16, 16, 16},    {0, 0, 0},
    // colour spectral levels
    {255, 255, 255}, {0, 0, 255},     {0, 142, 255},   {0, 198, 255},   {0, 255, 255},   {0, 255, 170},
    {0, 255, 0},     {198, 255, 0},   {255, 255, 0},   {255, 215, 0},   {255, 176, 0},   {255, 149, 0},
    {255, 121, 0},   {255, 60, 0},    {255, 0, 0},     {255, 0, 0},
}};

std::array<std::uint8_t, kRasterWidth> page_row_buffer;

// Indices 0..6 turn black, and 24..39 drop by 16 onto the grey of the same level, so 30 becomes
// 14. White and the greys pass through.
std::uint8_t monochrome_index(std::uint8_t value) {
  if (value < kInkWhite) return kInkBlack;
  if (value >= kColourLevels && value < kColourLevels + 16) return static_cast<std::uint8_t>(value - 16);
  return value;
}

// Null means the counted records are used up, and callers then skip the item. The end record is
// not handed out. The pointer goes into the list's vector, so it holds only until the list is
// sorted or freed.
DrawRecord* add_draw_record(DrawList& list) {
  if (list.filled >= list.count) return nullptr;
  return &list.records[list.filled++];
}

namespace {

bool pressure_drawn(const PagePressureEntry& e) { return !(e.x == 0 && e.y == 0) && !(e.flags & kPressureHidden); }
bool panel_in_use(const PagePanel& p) { return !(p.x == 0 && p.y == 0); }
// A page without spectral data falls back to a waveform panel, since setup_spectral_panel reads
// that data unconditionally.
bool spectral_panel(const PageRender& r, const PagePanel& p) {
  return r.spectral && (p.flags & (kPanelSpectralLevels | kPanelEnvelopes));
}

}  // namespace

// The reader's copy of the page and the number of records of each list; false
// when the page is refused.
bool parse_page_image(PageRender& r, std::span<const std::uint8_t> image, std::array<std::size_t, kDrawLists>& counts) {
  if (read_page_file(image, r.page) != kPageRead) return false;
  r.spectral = !r.page.spectral.empty();
  counts = {};
  PageHeader& h = r.page.header;
  // The tests from here on have to match those in the build functions: an item built but not
  // counted finds its list full and is lost.
  counts[kTextList] = static_cast<std::size_t>(count_header_texts(h));
  for (const PagePressureEntry& e : h.pressures) {
    if (!pressure_drawn(e)) continue;
    ++counts[kTextList];
    if (e.flags & kPressureBox) ++counts[kBoxList];
  }
  for (const PagePanel& p : h.panels) {
    if (!panel_in_use(p)) continue;
    ++counts[kPanelList];
    counts[kTextList] += 2;
  }
  counts[kTextList] += r.page.texts.size();
  counts[kGraphicList] = r.page.graphics.size() + 1;  // and the header logo
  for (PageVector& v : r.page.vectors) {
    // Normalised in place before counting, so that add_page_vector later works from the same
    // vector the count was made for.
    normalize_page_vector(v);
    counts[kLineList] += static_cast<std::size_t>(vector_line_count(v));
  }
  return true;
}

// count + 1 records each, the last one ending the list. A list that cannot be
// allocated stays empty and paints nothing.
void alloc_draw_list(DrawList& list, std::size_t count) {
  try {
    list.records.resize(count + 1);
    list.count = count;
  } catch (const std::bad_alloc&) {
    list.records.assign(1, DrawRecord {});
    list.count = 0;
  }
  list.records.back().state = kDrawEnd;
}

void free_draw_list(DrawList& list) {
  list.records.clear();
  list.records.shrink_to_fit();
  list.count = list.filled = list.cursor = list.end = 0;
}

namespace {

void add_pressure_records(PageRender& r) {
  for (const PagePressureEntry& e : r.page.header.pressures) {
    if (!pressure_drawn(e)) continue;
    // The value may fill its whole field with no terminating null, hence strnlen.
    const std::string_view value(e.value, strnlen(e.value, sizeof e.value));
    const int n = static_cast<int>(value.size());
    // Up to three digits end at x + 100 in 30-pixel cells; four start at x in the 25-pixel font.
    const bool at_x = n > 3 || (e.flags & kPressureLeftAligned);
    // Two digits start at x + 40 and three at x + 10, so both end at x + 100.
    if (DrawRecord* t = add_draw_record(r.lists[kTextList]))
      add_text_record(r, *t, at_x ? e.x : e.x - 30 * n + 100, e.y, n > 3 ? 29 : 28, value);
    if (e.flags & kPressureBox)
      if (DrawRecord* b = add_draw_record(r.lists[kBoxList])) setup_box_record(*b, std::max(e.x - 19, 0), std::max(e.y - 11, 0));
  }
}

void add_panel_records(PageRender& r) {
  for (int i = 0; i < kPagePanels; ++i) {
    const PagePanel& p = r.page.header.panels[i];
    if (!panel_in_use(p)) continue;
    if (DrawRecord* d = add_draw_record(r.lists[kPanelList])) {
      if (spectral_panel(r, p)) setup_spectral_panel(*d, r, p);
      else setup_waveform_panel(*d, r, p);
    }
    // The labels start 478 and 528 rows below the panel's top, clear of the 473 rows of a waveform
    // panel.
    for (int which : {1, 2})
      if (DrawRecord* t = add_draw_record(r.lists[kTextList]))
        add_text_record(r, *t, p.x, p.y + (which == 1 ? 478 : 528), 29, page_panel_label(r.page, i, which));
  }
}

}  // namespace

void build_draw_lists(PageRender& r) {
  add_header_records(r);
  add_pressure_records(r);
  add_panel_records(r);
  for (const PageTextItem& item : r.page.texts)
    if (DrawRecord* t = add_draw_record(r.lists[kTextList]))
      add_text_record(r, *t, item.x, item.y, item.style, page_item_string(r.page, item));
  for (const PageGraphicItem& item : r.page.graphics)
    if (DrawRecord* g = add_draw_record(r.lists[kGraphicList])) add_graphic_record(r, *g, item);
  for (const PageVector& v : r.page.vectors) add_page_vector(r, v);
}

// Records that were counted and not built (lines wholly outside their clip box)
// are dropped; the rest are ordered by start row, equal rows in page order so
// that a render is the same every time.
void sort_draw_list(DrawList& list) {
  // Unused records lie between filled and the end record. With 5 counted and 3 built, records 3
  // and 4 go and the end record moves to index 3.
  list.records.erase(list.records.begin() + static_cast<std::ptrdiff_t>(list.filled), list.records.end() - 1);
  list.count = list.filled;
  std::stable_sort(list.records.begin(), list.records.begin() + static_cast<std::ptrdiff_t>(list.count),
                   [](const DrawRecord& a, const DrawRecord& b) { return a.start_row < b.start_row; });
}

// Has to run after the sort, which lowers count to the records really built.
void rewind_draw_lists(PageRender& r) {
  for (DrawList& list : r.lists) {
    list.cursor = 0;
    list.end = list.count;
  }
}

void render_page_row(PageRender& r, int row) {
  page_row_buffer.fill(kInkWhite);
  r.row_has_lines = false;
  // The cursor moves by at most one record per row; finished records further on are passed over by
  // their state below.
  for (DrawList& list : r.lists)
    if (list.cursor < list.end && list.records[list.cursor].state == kDrawFinished) ++list.cursor;
  for (DrawList& list : r.lists) {
    for (std::size_t i = list.cursor; i < list.end; ++i) {
      DrawRecord& d = list.records[i];
      if (d.state != kDrawActive) {
        if (d.start_row > row) break;
        // A record starts only on its exact start row; one that has finished, or whose row went
        // by, is skipped.
        if (d.start_row < row || d.state != kDrawWaiting) continue;
        d.state = kDrawActive;
      }
      // A record just started falls through to here, so its first row is painted at start_row
      // itself.
      if (d.painter) d.painter(d, r, row);
      else d.state = kDrawFinished;
    }
  }
  // The line mark matters only while the row is painted; clearing it leaves plain palette indices
  // for the output, 0x44 becoming 4.
  if (r.row_has_lines)
    for (std::uint8_t& p : page_row_buffer) p &= static_cast<std::uint8_t>(~kLineMark);
}

int begin_page_output(PageRender& r) {
  if (!r.raster) return begin_postscript_output(r);
  // Byte 7,557,600, the start of the bitmap's last row; each emitted raster row then steps back
  // 2400 bytes.
  r.output_row = r.raster + (kRasterBytes - kRasterWidth);
  return kRenderDone;
}

void emit_page_row(PageRender& r) {
  if (!r.raster) {
    emit_postscript_row(r);
  } else {
    if (r.colour) {
      std::memcpy(r.output_row, page_row_buffer.data(), kRasterWidth);
    } else {
      static const std::array<std::uint8_t, 256> mono = [] {
        std::array<std::uint8_t, 256> t {};
        for (int v = 0; v < 256; ++v) t[static_cast<std::size_t>(v)] = monochrome_index(static_cast<std::uint8_t>(v));
        return t;
      }();
      for (int x = 0; x < kRasterWidth; ++x) r.output_row[x] = mono[page_row_buffer[static_cast<std::size_t>(x)]];
    }
    r.output_row -= kRasterWidth;
  }
  ++r.rows_out;
}

int end_page_output(PageRender& r) { return r.raster ? kRenderDone : end_postscript_output(r); }

std::uint16_t render_page(std::uint8_t* raster, const std::uint8_t* image, std::int32_t length, int colour) {
  // The comparison is signed, so a negative length is refused before the cast to size_t below.
  if (!image || length < static_cast<std::int32_t>(kPageHeaderSize)) return kRenderShort;
  PageRender r;
  r.raster = raster;
  r.colour = colour != 0;
  std::array<std::size_t, kDrawLists> counts {};
  if (!parse_page_image(r, {image, static_cast<std::size_t>(length)}, counts)) return kRenderRefused;
  if (raster) load_printer_fonts(r);
  for (int i = 0; i < kDrawLists; ++i) alloc_draw_list(r.lists[static_cast<std::size_t>(i)], counts[static_cast<std::size_t>(i)]);
  // When the output cannot be started, nothing is built or painted, but the cleanup after the loop
  // still runs.
  int result = begin_page_output(r);
  if (result == kRenderDone) {
    build_draw_lists(r);
    for (DrawList& list : r.lists) sort_draw_list(list);
    rewind_draw_lists(r);
    for (int row = 0; row < kRasterHeight; ++row) {
      render_page_row(r, row);
      emit_page_row(r);
    }
    result = end_page_output(r);
  }
  for (DrawList& list : r.lists) free_draw_list(list);
  if (raster) close_printer_fonts(r);
  release_graphic_files(r);
  return static_cast<std::uint16_t>(result);
}
