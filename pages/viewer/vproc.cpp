#include "pages/viewer/vproc.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "pages/raster/page_raster.h"
#include "pages/viewer/view_bitmap.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "kit/buttons.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"

namespace {

constexpr int kZoomWidth = 0, kZoomPage = 2;
constexpr int kButtonRows = 74;  // logical rows under the viewing area
// The largest page file read: a header, a spectral block and the most items and
// lines a page can name.
constexpr std::size_t kMaxPageFile = 4u << 20;

}  // namespace

ButtonDef vew_buttons[] = {
    {1, 425, 408, 558, 480, BUTTON_LABEL("\x18^vew_scrup"), kKeyUp, kViewScrollUp, 19},
    {1, 558, 408, 640, 480, BUTTON_LABEL("\x19^vew_scrdown"), kKeyDown, kViewScrollDown, 20},
    {1, 0, 408, 132, 480, BUTTON_LABEL("EXIT^glbl_exit"), kKeyEsc, kViewExit, kHardExit},
    {1, 223, 408, 361, 480, BUTTON_LABEL("ZOOMIN^vew_zoomin"), 'z', kViewZoom, kHardAccept},
    {0, 0, 0, 0, 0, BUTTON_LABEL("HOME"), kKeyHome, kViewHome, kHardBack},
    {0, 0, 0, 0, 0, BUTTON_LABEL("END"), kKeyEnd, kViewEnd, kHardNext},
    {0, 223, 408, 361, 480, BUTTON_LABEL("ZOOMOUT|vew_zoomout"), 'z', kViewZoom, kHardAccept},
    BUTTON_TABLE_END,
};

namespace {

ButtonDef& row_up() { return vew_buttons[0]; }
ButtonDef& row_down() { return vew_buttons[1]; }
ButtonDef& row_zoom_in() { return vew_buttons[3]; }
ButtonDef& row_zoom_out() { return vew_buttons[6]; }

ViewerState g_state;

// One viewer run: the page raster and the two view bitmaps once made.
struct Viewer {
  std::vector<std::uint8_t> raster;
  ViewBitmap width_fit, page_fit;
  bool width_fit_made = false, page_fit_made = false;
  int zoom = kZoomWidth;
  int offset = 0;

  int viewing_height() const { return surface_height - static_cast<int>(kButtonRows * scale_y); }
  const ViewBitmap& current() {
    if (zoom == kZoomPage) {
      if (!page_fit_made) {
        const int w = view_width_for_height(viewing_height());
        page_fit = make_view_bitmap(raster.data(), w, view_height_for_width(w));
        page_fit_made = true;
      }
      return page_fit;
    }
    if (!width_fit_made) {
      width_fit = make_view_bitmap(raster.data(), surface_width, view_height_for_width(surface_width));
      width_fit_made = true;
    }
    return width_fit;
  }
  // The largest offset: the bitmap's rows below the viewing area, none when it fits.
  int max_offset() { return std::max(current().height - viewing_height(), 0); }
};

void show_generating_panel() {
  fill_colour = 4;
  line_colour = 8;
  fill_rect(134, 260, 506, 280);
  draw_rectangle(134, 260, 506, 280);
  set_text_style(3, 4, 2);
  set_text_justify(1, 1);
  out_text_xy(320, 270, "Generating View");
  poll_input(0);
}

// Both zoom rows share one place; the one of the current mode is shown.
void show_zoom_button(int zoom) {
  ButtonDef& shown = zoom == kZoomWidth ? row_zoom_out() : row_zoom_in();
  ButtonDef& hidden = zoom == kZoomWidth ? row_zoom_in() : row_zoom_out();
  disable_button(&hidden);
  enable_button(&shown);
}

// A scroll key that goes off leaves the background where it was drawn.
void set_scroll_button(ButtonDef& row, bool on) {
  if (on) {
    enable_button(&row);
  } else if (row.state != kButtonOff) {
    disable_button(&row);
    fill_rect_colour(row.left, row.top, row.right + 1, row.bottom + 1, kColourBackground);
  }
}

// The viewing area: the background, then the view bitmap from the offset,
// centred when narrower than the screen; only the bitmap's own rows.
void draw_view(Viewer& v) {
  const int vh = v.viewing_height();
  fill_rect_colour(0, 0, 640, static_cast<int>(std::ceil(vh / scale_y)), kColourBackground);
  const ViewBitmap& b = v.current();
  if (back_buffer_dc && !b.empty()) {
    const int x0 = b.width < surface_width ? (surface_width - b.width) / 2 : 0;
    const int w = std::min(b.width, surface_width);
    for (int k = 0; k < vh && v.offset + k < b.height && k < back_buffer_dc->height(); ++k) {
      std::uint32_t* out = back_buffer_dc->row(k) + x0;
      for (int x = 0; x < w; ++x) out[x] = b.pixel(x, v.offset + k);
    }
  }
  host::invalidate({0, 0, surface_width, vh});
}

// The keys, row by row: they are drawn again after every move, and a whole table
// drawn would count as a new screen, whose first wait drops a held key's repeats.
void draw_keys() {
  for (ButtonDef* row = vew_buttons; row->left >= 0; ++row) draw_button_normal(row);
}

// The screen as the state says: the scroll keys on only where there is
// something to scroll to, the view, the keys.
void refresh(Viewer& v) {
  const int vh = v.viewing_height();
  const ViewBitmap& b = v.current();
  set_scroll_button(row_up(), b.height > vh && v.offset != 0);
  set_scroll_button(row_down(), b.height > vh && v.offset + vh < b.height);
  draw_view(v);
  draw_keys();
  g_state = {v.zoom, v.offset, b.width, b.height, vh};
}

// Said once the screen shows a new state and reads input again.
void report(const Viewer& v) {
  host::debug_printf("vproc - %s %d x %d, offset %d of %d", v.zoom == kZoomPage ? "page-fit" : "width-fit",
                     g_state.width, g_state.height, v.offset, std::max(g_state.height - g_state.viewing_height, 0));
}

void run_viewer_screen(Viewer& v) {
  load_background("vew_bkgd");
  fill_colour = kColourBackground;
  clear_screen();
  v.zoom = (hardware_setup.view_printout & 2) ? kZoomPage : kZoomWidth;
  v.offset = 0;
  show_zoom_button(v.zoom);
  refresh(v);
  bool changed = true;
  for (;;) {
    if (changed) report(v);
    changed = true;
    const int vh = v.viewing_height();
    const int height = v.current().height;
    // One step: a fifth of what lies below the viewing area, and a row more.
    const int step = (height - vh) / 5 + 1;
    switch (wait_button(vew_buttons)) {
      case kViewScrollUp:
      case kViewScrollUp | kRepeatFlag:
        if (v.offset > 0) v.offset = std::max(v.offset - step, 0);
        break;
      case kViewScrollDown:
      case kViewScrollDown | kRepeatFlag:
        if (v.offset < height - vh) v.offset = std::min(v.offset + step, v.max_offset());
        break;
      case kViewHome:
        wait_release(vew_buttons);
        v.offset = 0;
        break;
      case kViewEnd:
        // A page-fit bitmap a row shorter than the area has no offset below 0.
        wait_release(vew_buttons);
        v.offset = v.max_offset();
        break;
      case kViewZoom:
        if (v.zoom == kZoomPage) {
          v.zoom = kZoomWidth;
        } else {
          v.zoom = kZoomPage;
          v.offset = 0;
        }
        v.offset = std::clamp(v.offset, 0, v.max_offset());
        show_zoom_button(v.zoom);
        wait_release(vew_buttons);
        refresh(v);
        drain_input(vew_buttons);
        continue;
      case kViewExit:
        restore_default_background();
        wait_release(vew_buttons);
        drain_input(vew_buttons);
        return;
      case -kViewZoom:
        draw_button_normal(v.zoom == kZoomWidth ? &row_zoom_out() : &row_zoom_in());
        changed = false;
        continue;
      case -kViewScrollUp:
        clear_greyed_button(&row_up());
        changed = false;
        continue;
      case -kViewScrollDown:
        clear_greyed_button(&row_down());
        changed = false;
        continue;
      default:
        changed = false;
        continue;
    }
    refresh(v);
  }
}

}  // namespace

const ViewerState& viewer_state() { return g_state; }

int run_vproc_program(int argc, char** argv, int colour) {
  if (argc != 2) return argc;
  if (!argv || !argv[1]) return 0;
  show_generating_panel();
  g_state = {};
  auto viewer = std::make_unique<Viewer>();
  const auto file = host::read_file(host::host_path(argv[1]), kMaxPageFile + 1);
  if (!file || file->size() > kMaxPageFile) {
    host::debug_printf("vproc - %s cannot be read", argv[1]);
    return 0;
  }
  try {
    viewer->raster.assign(kRasterBytes, kInkWhite);
  } catch (const std::bad_alloc&) {
    host::debug_printf("vproc - no memory for the page bitmap");
    return 0;
  }
  const int code = render_page(viewer->raster.data(), file->data(), static_cast<std::int32_t>(file->size()), colour);
  if (code != kRenderDone) {
    host::debug_printf("vproc - %s: the rasterizer refused the page (code %d)", argv[1], code);
    return 0;
  }
  host::debug_printf("vproc - %s rendered in %s", argv[1], colour ? "colour" : "monochrome");
  run_viewer_screen(*viewer);
  host::debug_printf("vproc - %s closed", argv[1]);
  return 0;
}
