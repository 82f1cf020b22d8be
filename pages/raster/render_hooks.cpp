// Until the printer fonts and graphic files are in place, text and graphic
// records paint nothing (a missing font or file is the same case: the render goes
// on) and PostScript output cannot be created.
#include "pages/raster/render_hooks.h"

#include "pages/raster/page_raster.h"

namespace {

constexpr int kGlyphRowBytes = 4;
constexpr int kGlyphRowsEnd = 200;  // 50 glyph rows

void text_row(DrawRecord& record, PageRender& render, int) {
  auto& t = std::get<TextDraw>(record.payload);
  // In a PostScript render a text goes to the text layer as it starts.
  t.row_offset += kGlyphRowBytes;
  if (!render.raster || t.row_offset >= kGlyphRowsEnd) record.state = kDrawFinished;
}

}  // namespace

void load_printer_fonts(PageRender&) {}
void close_printer_fonts(PageRender&) {}
void release_graphic_files(PageRender&) {}

int count_header_texts(const PageHeader&) { return 0; }

void add_header_records(PageRender& render) {
  // The logo's record is always there; without its file it is not drawn.
  if (DrawRecord* logo = add_draw_record(render.lists[kGraphicList])) {
    logo->start_row = 0;
    logo->state = kDrawFinished;
    logo->payload = GraphicDraw {};
  }
}

void add_text_record(DrawRecord& record, int x, int y, std::uint8_t style, std::string_view text) {
  TextDraw t;
  t.x = x;
  t.style = style;
  t.text = text;
  record.start_row = static_cast<std::int16_t>(y);
  record.state = kDrawWaiting;
  record.painter = text_row;
  record.payload = t;
}

void add_graphic_record(DrawRecord& record, const PageGraphicItem& item) {
  record.start_row = item.y;
  record.state = kDrawFinished;  // its file cannot be opened
  record.payload = GraphicDraw {};
}

int begin_postscript_output(PageRender&) { return kRenderNoOutput; }
void emit_postscript_row(PageRender&) {}
void end_postscript_output(PageRender&) {}
