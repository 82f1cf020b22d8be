/*
 * Switches the one window between a 640x480 windowed mode and a scaled full screen, and keeps the
 * surfaces, fonts and timers that drawing depends on. plan_full_screen only calculates, and
 * set_display_mode applies its result. scale_x and scale_y must be set before create_gdi_objects
 * runs, because fonts and surfaces take their size from them, and free_gdi_objects must run before
 * that, because creation skips whatever already exists. Drawing goes into the back buffer and
 * reaches the window through present_rect, or later through invalidation and on_paint.
 */
#include "kit/display.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/assets.h"
#include "platform/debug.h"
#include "kit/dos_memory.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/resources.h"

int full_screen = 0;
int full_screen_request = 0;
int scale_x = 1;
double scale_y = 1.0;
int surface_width = 640;
int surface_height = 480;

host::Surface* back_buffer_dc = nullptr;
host::Surface* background_dc = nullptr;
int tile_width = 0;
int tile_height = 0;
int default_tile_width = 0;
int default_tile_height = 0;
host::Surface* trace_dc_wide = nullptr;
host::Surface* trace_dc_half = nullptr;
host::MonoBitmap* strip_dib = nullptr;
Pens pens;
ButtonColours button_colours;
int dirty_flags = 0;
// Visible trace lengths in steps of 16 pixels, with 8 more added by flush_dirty_panels. Values
// from 0 to 18 keep the source column there, 288 - 16 * n, from going negative.
std::int16_t trace_panel1_units = 0;
std::int16_t trace_panel2_units = 0;
int alt_label_font = 0;
std::array<std::unique_ptr<host::Font>, kFontCount + 1> fonts;
std::array<int, kFontCount + 1> font_has_arrows {};

namespace {

// True only while a mode change made here is in force. Each restore tests and clears it, so the
// desktop mode is put back once per change.
bool g_mode_changed = false;
// Kept after the plan is gone, so that on_activate can ask for the same mode again.
host::DisplayMode g_requested_mode;
bool g_private_font_added = false;

// The objects themselves; the pointers above say whether they exist.
host::Surface g_back_buffer;
host::Surface g_background;
host::Surface g_trace_wide;
host::Surface g_trace_half;
host::MonoBitmap g_strip;

struct FontSpec {
  const char* face;
  int height;
  int width;
  int weight;
  int charset;
  bool fixed_pitch;
  bool antialias;
  bool wants_flag;
};

// Sizes are for scale 1. make_font picks its scaling rule by height, so changing a 36, 20, 14 or 8
// here also changes how that font grows at larger scales.
constexpr std::array<FontSpec, kFontCount + 1> kFontSpecs = {{
    {},
    {"Arial", 36, 16, 600, host::kSymbolCharset, false, true, false},
    {"Arial", 36, 12, 600, host::kOemCharset, false, true, true},
    {"Lucida Console", 36, 16, 600, host::kOemCharset, false, true, true},
    {"Lucida Console", 36, 16, 600, host::kSymbolCharset, false, true, false},
    {"Lucida Console", 14, 8, 400, host::kSymbolCharset, true, true, false},
    {"Lucida Console", 14, 8, 400, host::kOemCharset, true, true, true},
    {"Lucida Console", 28, 16, 400, host::kOemCharset, true, true, false},
    {"", 8, 8, 400, host::kOemCharset, true, false, false},
    {"Lucida Console", 16, 16, 600, host::kSymbolCharset, true, true, false},
    {"Lucida Console", 17, 16, 600, host::kOemCharset, true, true, true},
    {"Lucida Console", 20, 16, 700, host::kOemCharset, true, true, false},
    {"Arial Bold", 49, 18, 400, host::kDefaultCharset, false, true, false},
    {"Arial Bold", 49, 21, 400, host::kDefaultCharset, false, true, false},
    {kPrivateFontFace, 23, 9, 400, host::kDefaultCharset, false, true, false},
    {kPrivateFontFace, 64, 48, 400, host::kDefaultCharset, false, true, false},
}};

bool make_numbered_font(int n) {
  const FontSpec& s = kFontSpecs[static_cast<std::size_t>(n)];
  host::FontDesc d;
  d.face = s.face;
  d.height = s.height;
  d.width = s.width;
  d.weight = s.weight;
  d.charset = s.charset;
  d.fixed_pitch = s.fixed_pitch;
  d.antialias = s.antialias;
  int flag = 0;
  // Only fonts with wants_flag are asked about arrows. The others keep flag 0, which makes the
  // drawing code take codes 24 to 27 from a symbol font.
  fonts[static_cast<std::size_t>(n)] = make_font(d, s.wants_flag ? &flag : nullptr);
  font_has_arrows[static_cast<std::size_t>(n)] = flag;
  return fonts[static_cast<std::size_t>(n)] != nullptr;
}

void place_windowed() {
  const host::Rect work = host::desktop_work_area();
  host::place_window_windowed(work.left, work.top, 640, 480);
}

}  // namespace

host::Font* font(int number) {
  if (number < 1 || number > kFontCount) return nullptr;
  return fonts[static_cast<std::size_t>(number)].get();
}

bool display_mode_changed() { return g_mode_changed; }

std::unique_ptr<host::Font> make_font(host::FontDesc d, int* has_arrows) {
  if (has_arrows) *has_arrows = 0;
  // At scale_x 1 the description is used unchanged. At scale 2 with scale_y 2.0, height 36 becomes
  // 69 and width 16 becomes 32, while height 14 becomes 29 and width 8 becomes 15.
  if (scale_x > 1) {
    if (d.height == 36 || d.height == 20) {
      d.height = static_cast<int>(d.height * scale_y - 3);
      d.width *= scale_x;
    } else if (d.height == 8) {
      d.weight = 700;
      d.face = "Lucida Console";
      d.height = static_cast<int>(8 * scale_y + 1);
      d.width = 8 * scale_x;
    } else if (d.height == 14) {
      d.height = static_cast<int>(14 * scale_y + 1);
      d.width = static_cast<int>(8 * scale_x - 1);
    } else {
      d.height = static_cast<int>(d.height * scale_y);
      d.width *= scale_x;
    }
  }
  // The width-fit loop: narrow the font until its average width fits the request.
  const int requested = d.width;
  std::unique_ptr<host::Font> f;
  for (;;) {
    f = host::Font::create(d);
    if (!f) return nullptr;
    // The second test ends the search at half the requested width, even if the font is still too
    // wide. A request of 16 tries 16 down to 8 at most.
    if (f->metrics().avg_char_width <= requested || d.width <= requested / 2) break;
    --d.width;
  }
  if (has_arrows) *has_arrows = f->metrics().first_char <= 24 ? 1 : 0;
  return f;
}

FullScreenPlan plan_full_screen(host::DisplayMode current, int touch_type, int spectral_module_present,
                                const host::Rect& work_area) {
  FullScreenPlan p;
  const int w = current.width;
  const int h = current.height;
  const int t = touch_type & 0x0C;
  int sx = 1;
  if (t != 0) {
    // The largest whole scale that fits both ways. A 1920x1080 desktop starts at 3, but 3 * 480 is
    // 1440, so it drops to 2. A desktop under 640 wide gives 0, and the plan stays not ok.
    sx = w / 640;
    while (sx > 0 && sx * 480 > h) --sx;
  }
  int bottom = 0;
  // The current mode is kept only if the scaled width fills it exactly. With a touch type set,
  // 1280x1024 is kept at scale 2, whereas 1920x1080 leads to a request for 1280x960. Without one,
  // only 640x480 is kept.
  if (sx * 640 == w && (t != 0 || (w == 640 && h == 480))) {
    p.surface_width = w;
    bottom = h;
  } else {
    if (sx == 0) return p;
    if (sx > 2) sx = 2;
    p.change_mode = true;
    p.mode = {sx * 640, sx == 1 ? 480 : 960};
    p.surface_width = p.mode.width;
    bottom = p.mode.height;
  }
  if (sx == 0) return p;
  int top = 0;
  switch (t) {
    case 0: bottom = 480; break;
    case 4: bottom = sx * 480; break;
    case 8: break;
    default:
      top = work_area.top;
      bottom = work_area.bottom;
      break;
  }
  // This overrides the touch type's choice of top and bottom, so the height is an exact multiple
  // of 480 and scale_y equals the whole scale.
  if (spectral_module_present == 1 && t != 0) {
    top = 0;
    bottom = sx * 480;
  }
  p.surface_height = std::max(bottom - top, sx * 480);
  p.scale_y = p.surface_height / 480.0;
  // The surface is never shorter than sx * 480, so a lower window area has to grow, upwards first.
  // At scale 2, an area from 100 to 1024 is 924 high and becomes 64 to 1024. If that would pass
  // the top of the screen, top stays 0 and bottom moves down.
  if (p.surface_height > bottom - top) {
    top = std::max(bottom - p.surface_height, 0);
    bottom = top + p.surface_height;
  }
  p.scale_x = sx;
  p.top = top;
  p.bottom = bottom;
  p.ok = true;
  return p;
}

int set_display_mode(int mode) {
  if (!host::main_window_exists()) return 0;
  if (mode == 0) {
    if (g_mode_changed) {
      host::restore_display_mode();
      g_mode_changed = false;
    }
    surface_width = 640;
    surface_height = 480;
    scale_x = 1;
    scale_y = 1.0;
    // Objects made for the old scale must go first, or create_gdi_objects would find them present
    // and keep them.
    free_gdi_objects();
    if (!create_gdi_objects()) return 0;
    full_screen = 0;
    place_windowed();
    host::debug_out("set_display_mode - windowed: 640x480");
    return 1;
  }

  const int old_scale_x = scale_x;
  const double old_scale_y = scale_y;
  const int old_width = surface_width;
  const int old_height = surface_height;
  const FullScreenPlan p = plan_full_screen(host::current_display_mode(), setup->touch_type,
                                            setup->spectral_module_present, host::desktop_work_area());
  // The old scale and sizes are put back before the rebuild, since the new objects are measured
  // from them. full_screen is left as it was.
  auto fall_back = [&] {
    // A failed change must not leave a blank screen: go back to the mode we had.
    scale_x = old_scale_x;
    scale_y = old_scale_y;
    surface_width = old_width;
    surface_height = old_height;
    free_gdi_objects();
    create_gdi_objects();
    host::invalidate_all();
    return 0;
  };
  if (!p.ok) return fall_back();
  if (p.change_mode) {
    if (!host::change_display_mode(p.mode)) return fall_back();
    g_mode_changed = true;
    g_requested_mode = p.mode;
  }
  scale_x = p.scale_x;
  scale_y = p.scale_y;
  surface_width = p.surface_width;
  surface_height = p.surface_height;
  free_gdi_objects();
  if (!create_gdi_objects()) {
    // The desktop mode is restored before falling back, so the rebuilt objects do not end up on a
    // screen mode chosen for the failed plan.
    if (g_mode_changed) {
      host::restore_display_mode();
      g_mode_changed = false;
    }
    return fall_back();
  }
  full_screen = 1;
  std::string why;
  if (!host::place_window_full_screen({0, p.top, surface_width, p.bottom}, why)) {
    // A picture scaled for a screen the window does not cover would show only in
    // part: stay windowed.
    host::debug_printf("set_display_mode - full screen is not possible, staying windowed: %s", why.c_str());
    set_display_mode(0);
    return 0;
  }
  host::debug_printf("set_display_mode - full screen: %dx%d, scale %d", surface_width, surface_height, scale_x);
  return 1;
}

int toggle_full_screen() { return set_display_mode(full_screen ? 0 : 1); }

int create_gdi_objects() {
  // Safe to call again: existing objects are skipped. A failure returns 0 and leaves what was
  // already made in place, for a later call to complete or free_gdi_objects to drop.
  for (int n = 1; n <= 13; ++n)
    if (!fonts[static_cast<std::size_t>(n)] && !make_numbered_font(n)) return 0;
  // Fonts 14 and 15 name the private face, so its file has to be added before they are created.
  if (!g_private_font_added) {
    if (!host::add_private_font(kPrivateFontFace, host::program_file(kPrivateFontFile))) return 0;
    g_private_font_added = true;
  }
  for (int n = 14; n <= 15; ++n)
    if (!fonts[static_cast<std::size_t>(n)] && !make_numbered_font(n)) return 0;
  host::set_timer(kTimerTick, 40);
  host::set_timer(kTimerTouch, 10);
  host::set_timer(kTimerStopwatch, 250);
  if (!back_buffer_dc) {
    g_back_buffer = host::Surface(scale_x * 640, static_cast<int>(480 * scale_y));
    back_buffer_dc = &g_back_buffer;
  }
  if (!background_dc) {
    const host::Surface* tile = resource_bitmap(kResourceTile);
    if (!tile) return 0;
    g_background = *tile;
    background_dc = &g_background;
    tile_width = default_tile_width = tile->width();
    tile_height = default_tile_height = tile->height();
  }
  if (!trace_dc_wide) {
    g_trace_wide = host::Surface(scale_x * 592 + 1, static_cast<int>(156 * scale_y));
    trace_dc_wide = &g_trace_wide;
  }
  if (!trace_dc_half) {
    g_trace_half = host::Surface(scale_x * 296 + 1, static_cast<int>(156 * scale_y));
    trace_dc_half = &g_trace_half;
  }
  // Chosen before the strip bitmap below, which is built with these colours and keeps them until
  // it is freed.
  if (std::string_view(setup->button_color) == "1")
    button_colours = ButtonColours {255, 86, 110, 133};
  else
    button_colours = ButtonColours {77, 198, 221, 224};
  if (!strip_dib) {
    const host::Colour face = host::rgb(button_colours.face_r, button_colours.face_g, button_colours.face_b);
    const host::Colour grey = host::rgb(button_colours.text_grey, button_colours.text_grey, button_colours.text_grey);
    g_strip = host::MonoBitmap(224, 62 * scale_x + 1, face, grey);
    strip_dib = &g_strip;
  }
  pens.exist = true;
  return 1;
}

void free_gdi_objects() {
  // Fonts are released before the private face is removed, because two of them were made from it.
  for (auto& f : fonts) f.reset();
  font_has_arrows = {};
  if (g_private_font_added) {
    host::remove_private_font(kPrivateFontFace);
    g_private_font_added = false;
  }
  if (host::main_window_exists()) {
    host::kill_timer(kTimerStopwatch);
    host::kill_timer(kTimerTouch);
    host::kill_timer(kTimerTick);
  }
  // The pointers are what drawing code tests, so they are cleared before the surfaces behind them
  // are emptied.
  back_buffer_dc = nullptr;
  background_dc = nullptr;
  trace_dc_wide = nullptr;
  trace_dc_half = nullptr;
  strip_dib = nullptr;
  g_back_buffer = {};
  g_background = {};
  g_trace_wide = {};
  g_trace_half = {};
  g_strip = {};
  pens.exist = false;
}

void present_rect(int left, int top, int right, int bottom) {
  // The rectangle is in device pixels, so callers working in logical coordinates must scale it
  // first.
  if (!back_buffer_dc || !host::main_window_exists()) return;
  host::present(*back_buffer_dc, {left, top, right, bottom});
}

void mark_dirty(int flags) {
  dirty_flags |= flags;
  // Only a lone panel or strip flag is drawn at once. A combination such as 3, or kDirtyWindow,
  // waits for the next flush, and that flush handles everything collected so far.
  if (flags == kDirtyPanel1 || flags == kDirtyPanel2 || flags == kDirtyStrip) flush_dirty_panels();
}

void flush_dirty_panels() {
  // Returning here keeps the flags, so the repaint is still owed once the objects exist.
  if (!dirty_flags || !back_buffer_dc || !trace_dc_wide || !trace_dc_half || !host::main_window_exists()) return;
  const int top = 46;
  const int height = 156;
  if (dirty_flags & kDirtyPanel1) {
    // The newest part lies at the right end of the source. At scale 1 with 5 units, w is 88 and
    // columns 208 to 296 are copied.
    const int n = trace_panel1_units;
    const int w = 16 * n + 8;
    back_buffer_dc->blit(*trace_dc_wide, {(288 - 16 * n) * scale_x, 0, (288 - 16 * n) * scale_x + w, height}, 8, top);
    host::invalidate({8, top, 8 + w, top + height});
  }
  if (dirty_flags & kDirtyPanel2) {
    const int n = trace_panel2_units;
    const int w = 16 * n + 8;
    back_buffer_dc->blit(*trace_dc_half, {(288 - 16 * n) * scale_x, 0, (288 - 16 * n) * scale_x + w, height}, 336,
                         top);
    host::invalidate({336, top, 336 + w, top + height});
  }
  if (dirty_flags & kDirtyStrip) {
    const int x = 16 * scale_x;
    const int y = static_cast<int>(23 * scale_y);
    const int w = 592 * scale_x;
    const int h = static_cast<int>(156 * scale_y);
    back_buffer_dc->blit(*trace_dc_wide, {0, 0, w, h}, x, y);
    host::invalidate({x, y, x + w, y + h});
  }
  if (dirty_flags & kDirtyWindow) host::invalidate_all();
  dirty_flags = 0;
}

void on_paint() {
  if (!back_buffer_dc) {
    host::validate_all();
    return;
  }
  host::Rect r = host::invalid_rect();
  if (r.empty()) r = {0, 0, surface_width, surface_height};
  host::present(*back_buffer_dc, r);
  host::validate_all();
}

void on_activate(bool active, bool by_click) {
  if (!active) {
    input_on_deactivate();
    // full_screen stays set while the desktop has its own mode back; that is how the next
    // activation knows to change the mode again.
    if (g_mode_changed) {
      host::restore_display_mode();
      g_mode_changed = false;
    }
    if (full_screen) host::minimise_window();
    return;
  }
  input_on_activate(by_click);
  if (full_screen && !g_mode_changed) {
    const host::DisplayMode m = host::current_display_mode();
    const int t = setup->touch_type & 0x0C;
    if (scale_x * 640 != m.width || (t == 0 && !(m.width == 640 && m.height == 480))) {
      // If the change fails, g_mode_changed stays false and the next activation tries again.
      if (host::change_display_mode(g_requested_mode)) g_mode_changed = true;
    }
  }
  // Caps Lock may have been pressed while another program had the keyboard, so the stored flag is
  // read afresh.
  read_caps_lock();
}

void on_destroy() {
  stop_running();
  host::post_quit_message();
}
