// The one window, its two display modes, and the drawing objects every screen uses:
// the back buffer, the background and trace surfaces, the fonts, pens and button
// colours, the three window timers, and the deferred repaint flags.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/fonts.h"
#include "platform/surface.h"
#include "platform/window.h"

// Display state.
extern int full_screen;
extern int full_screen_request;  // set at start-up with a serial touch screen
extern int scale_x;               // device pixels per logical x: 1 or 2
extern double scale_y;            // surface height / 480
extern int surface_width;
extern int surface_height;

// Drawing objects; null while they do not exist.
extern host::Surface* back_buffer_dc;
extern host::Surface* background_dc;  // what fill colour 16 tiles
extern int tile_width;
extern int tile_height;
extern int default_tile_width;
extern int default_tile_height;
extern host::Surface* trace_dc_wide;
extern host::Surface* trace_dc_half;
extern host::MonoBitmap* strip_dib;

struct Pens {
  bool exist = false;
  host::Colour black = host::rgb(0, 0, 0);
  host::Colour black_brush = host::rgb(0, 0, 0);
  host::Colour yellow = host::rgb(255, 255, 0);
  host::Colour red = host::rgb(255, 0, 0);
  host::Colour green = host::rgb(0, 255, 0);
};
extern Pens pens;

struct ButtonColours {
  std::uint8_t text_grey = 77;
  std::uint8_t face_r = 198;
  std::uint8_t face_g = 221;
  std::uint8_t face_b = 224;
};
extern ButtonColours button_colours;

// Repaint flags.
inline constexpr int kDirtyPanel1 = 1;
inline constexpr int kDirtyPanel2 = 2;
inline constexpr int kDirtyStrip = 4;
inline constexpr int kDirtyWindow = 8;
extern int dirty_flags;
extern std::int16_t trace_panel1_units;
extern std::int16_t trace_panel2_units;
extern int alt_label_font;

// Fonts 1 to 15 (index 0 unused) and whether each holds glyphs for codes 24-27.
inline constexpr int kFontCount = 15;
extern std::array<std::unique_ptr<host::Font>, kFontCount + 1> fonts;
extern std::array<int, kFontCount + 1> font_has_arrows;
inline constexpr int kFontArrows = 1;        // arrow glyphs of text buttons
inline constexpr int kFontLabel = 2;         // text button labels
inline constexpr int kFontAltLabel = 3;      // labels while alt_label_font is set
inline constexpr int kFontAltArrows = 4;
inline constexpr int kFontCellArrows = 5;
inline constexpr int kFontCell = 6;          // 8-pixel cell text, list rows
inline constexpr int kFontBigText = 7;
inline constexpr int kFontSmall = 8;
inline constexpr int kFontLucidaArrows = 9;
inline constexpr int kFontLucida = 10;       // font_lucida
inline constexpr int kFontLucidaBold = 11;   // font_lucida_bold
inline constexpr int kFontBoldMedium = 12;   // font_bold_medium
inline constexpr int kFontBoldLarge = 13;    // font_bold_large
inline constexpr int kFontTitle = 14;        // title and status text
inline constexpr int kFontBigNumber = 15;
host::Font* font(int number);  // null when it does not exist
inline host::Font* font_lucida() { return font(kFontLucida); }
inline host::Font* font_lucida_bold() { return font(kFontLucidaBold); }
inline host::Font* font_bold_medium() { return font(kFontBoldMedium); }
inline host::Font* font_bold_large() { return font(kFontBoldLarge); }

// The private font file and its face name.
inline constexpr const char* kPrivateFontFile = "_bmp\\kartika-DAXO.ttf";
inline constexpr const char* kPrivateFontFace = "Kartika-DAXO";

// Window timers.
inline constexpr int kTimerTick = 101;       // 40 ms: the dispatcher's auto-repeat clock
inline constexpr int kTimerTouch = 106;      // 10 ms: polls the serial touch screen
inline constexpr int kTimerStopwatch = 107;  // 250 ms: the stopwatch

int set_display_mode(int mode);
int toggle_full_screen();
int create_gdi_objects();
void free_gdi_objects();
void present_rect(int left, int top, int right, int bottom);
void mark_dirty(int flags);
void flush_dirty_panels();

// Steps 3 to 9 of entering full screen, as a function of the desktop: the scale,
// whether the screen mode must change (and to what), the surface and the window.
struct FullScreenPlan {
  bool ok = false;
  int scale_x = 0;
  bool change_mode = false;
  host::DisplayMode mode;  // the mode requested when change_mode
  int surface_width = 0;
  int surface_height = 0;
  double scale_y = 1.0;
  int top = 0;     // window top Y0
  int bottom = 0;  // window bottom H
};
FullScreenPlan plan_full_screen(host::DisplayMode current, int touch_type, int spectral_module_present,
                                const host::Rect& work_area);

// The font maker: a font for a description at the current scale, and whether it
// holds the arrow glyphs.
std::unique_ptr<host::Font> make_font(host::FontDesc desc, int* has_arrows);

// Window procedure parts of this module.
void on_paint();
void on_activate(bool active, bool by_click);
void on_destroy();

// Whether the display mode was changed by the program and must be restored.
bool display_mode_changed();
