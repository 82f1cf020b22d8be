/*
 * Draws the rows of button tables, switches them between states and finds the row that a touch or
 * key belongs to. Button drawing passes through winButton: a label with a caret becomes a bitmap
 * chosen by state, any other label a rounded text button. Buttons and list rows are drawn into
 * back_buffer_dc and then handed to present_rect. Bitmaps for buttons, list rows and backgrounds
 * come from one cache of decoded files. Switching a row edits the table itself, and for some calls
 * its label text, so a table carries the current state of its screen.
 */
#include "kit/buttons.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/assets.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/resources.h"

namespace {

// Bitmap files, kept decoded while their file is unchanged.
struct CachedBitmap {
  host::FileStamp stamp;
  host::Surface surface;
};

// Returns null when the file has no stamp or cannot be decoded; a failed decode drops the entry,
// so the next call tries again. The pointer leads into the cache and may change or dangle once the
// same path is loaded again, so use it at once or copy the surface. Adding other paths does not
// move it, as map entries stay in place.
const host::Surface* load_bitmap_file(const std::string& path) {
  static std::map<std::string, CachedBitmap> cache;
  const auto stamp = host::file_stamp(path);
  if (!stamp) return nullptr;
  CachedBitmap& c = cache[path];
  if (c.surface.empty() || !(c.stamp == *stamp)) {
    if (!host::load_bmp(path, c.surface)) {
      cache.erase(path);
      return nullptr;
    }
    c.stamp = *stamp;
  }
  return &c.surface;
}

host::Surface g_loaded_background;
bool g_background_loaded = false;
std::string g_background_name;

// The device rectangle of a text button and its geometry.
struct TextButtonGeometry {
  int l, t, r, b, m;
};

// Table edges are inclusive, so right and bottom get one added before scaling: left 0 and right 99
// at scale 2 give 0 and 200, a width of 200. The shorter side, m, sets the corner size and bevel
// depth.
TextButtonGeometry geometry_of(const ButtonDef* row) {
  TextButtonGeometry g {};
  g.l = row->left * scale_x;
  g.t = static_cast<int>(row->top * scale_y);
  g.r = (row->right + 1) * scale_x;
  g.b = static_cast<int>((row->bottom + 1) * scale_y);
  g.m = std::min(g.r - g.l, g.b - g.t);
  return g;
}

// Draws nested rectangles, each one pixel further in and filled with its own colour, so that a
// ring of the one before stays visible. A positive depth lightens inwards: face 200 and depth 5
// give 190, 192, up to 198. A negative depth darkens inwards: face 255 and depth -5 give 245, 243,
// down to 237. The last colour also fills the middle, replacing the face.
void draw_bevel(host::Surface& s, int l, int t, int r, int b, int corner, int depth, int face_r, int face_g, int face_b) {
  const int n = std::abs(depth);
  const int step = depth <= 0 ? 2 : -2;
  int cr = face_r - 2 * n, cg = face_g - 2 * n, cb = face_b - 2 * n;
  const int ring_corner = std::max(corner - n, 0);
  for (int i = 0; i < n; ++i) {
    cr = std::clamp(cr, 0, 255);
    cg = std::clamp(cg, 0, 255);
    cb = std::clamp(cb, 0, 255);
    const host::Colour c = host::rgb(cr, cg, cb);
    s.round_rect({l, t, r, b}, ring_corner, ring_corner, c, c);
    ++l;
    ++t;
    --r;
    --b;
    cr -= step;
    cg -= step;
    cb -= step;
  }
}

void draw_text_button(ButtonDef* row, int text_r, int text_g, int text_b, int face_r, int face_g, int face_b) {
  const int label_font = alt_label_font ? kFontAltLabel : kFontLabel;
  const int arrow_font = alt_label_font ? kFontAltArrows : kFontArrows;
  // A text button that is not on draws nothing and leaves its rectangle as it was, whereas an off
  // bitmap button is painted over with fill_colour.
  if (row->state != kButtonOn) return;
  host::Font* lf = font(label_font);
  host::Font* af = font(arrow_font);
  if (!back_buffer_dc || !lf || !af || !pens.exist) return;

  const TextButtonGeometry g = geometry_of(row);
  const int depth = std::min(15, static_cast<int>(0.15 * g.m));
  const bool label_has_arrows = font_has_arrows[static_cast<std::size_t>(label_font)] != 0;
  const std::string_view label(row->label ? row->label : "");

  // Each character with the font and code it is drawn with.
  auto char_width = [&](unsigned char c, const host::Font*& f, char& code) {
    f = lf;
    code = static_cast<char>(c);
    // A label font without arrow glyphs borrows codes 24 to 27 from the arrow font, under the code
    // that map_arrow_glyphs returns.
    if (c >= 24 && c <= 27 && !label_has_arrows) {
      std::string mapped;
      map_arrow_glyphs(std::string_view(reinterpret_cast<const char*>(&c), 1), mapped);
      f = af;
      code = mapped[0];
    }
    // The alternative font advances by a fixed cell of 16 logical pixels, whatever the width of
    // the glyph.
    if (alt_label_font) return static_cast<int>(16 * scale_x);
    return f->char_width(static_cast<std::uint8_t>(code));
  };
  // The whole label is measured first because centring needs its width; the drawing loop below
  // uses the same function, so both passes agree.
  int width = 0;
  for (char ch : label) {
    const host::Font* f;
    char code;
    width += char_width(static_cast<unsigned char>(ch), f, code);
  }

  // A shorter side of 72 gives a corner of 20 and, above, a depth of 10; a side of 200 would reach
  // the depth cap of 15.
  const int corner = (g.m / 8) * 2 + 2;
  back_buffer_dc->round_rect({g.l, g.t, g.r, g.b}, corner, corner, pens.black, host::rgb(face_r, face_g, face_b));
  if (scale_x > 1) draw_bevel(*back_buffer_dc, g.l, g.t, g.r, g.b, corner, face_r == 255 ? -depth : depth, face_r,
                              face_g, face_b);
  int x = g.l + (g.r - g.l) / 2 - width / 2;
  const int y = static_cast<int>(g.t + (g.b - g.t) / 2 - 18 * scale_y);
  const host::Colour text = host::rgb(text_r, text_g, text_b);
  for (char ch : label) {
    const host::Font* f;
    char code;
    const int w = char_width(static_cast<unsigned char>(ch), f, code);
    f->draw(*back_buffer_dc, x, y, std::string_view(&code, 1), text);
    x += w;
  }
  present_rect(g.l, g.t, g.r, g.b);
  // These settings are shared, so drawing a button also changes the alignment and height that
  // later text code finds.
  text_align = kAlignCentre | kAlignMiddle;
  char_height = 16;
}

void draw_bitmap_button(ButtonDef* row, bool pressed) {
  if (!back_buffer_dc) return;
  if (row->state == kButtonOff) {
    fill_rect_colour(row->left, row->top, row->right + 1, row->bottom + 1, fill_colour);
  } else {
    // The suffix selects the picture: "EXIT^glbl_cancel" becomes glbl_cancel_n when on,
    // glbl_cancel_p when pressed and glbl_cancel_g when greyed. An unknown state is logged and the
    // bare name is used.
    std::string name(label_bitmap(row->label));
    if (row->state == kButtonOn) {
      name += pressed ? "_p" : "_n";
    } else if (row->state == kButtonGreyed) {
      name += "_g";
    } else {
      host::debug_out(pressed ? "winButton - ERROR: unknown pressed button state"
                              : "winButton - ERROR: unknown un-pressed button state\n");
    }
    DrawBitmap(name, row->left, row->top, row->right + 1, row->bottom + 1);
  }
  present_rect(row->left, row->top, row->right + 1, row->bottom + 1);
  text_align = kAlignCentre | kAlignMiddle;
  char_height = 16;
}

// Both spans only refer to the caller's arrays, which must outlive their use here.
std::span<const ButtonTableEntry> g_button_tables;
std::span<const NamedBitmap> g_named_bitmaps;

}  // namespace

// The result points into the label's own storage, so it is valid only as long as that text is.
std::string_view label_bitmap(const char* label) {
  if (!label) return {};
  const char* caret = std::strchr(label, '^');
  return caret ? std::string_view(caret + 1) : std::string_view {};
}

std::string bitmap_file(std::string_view name) { return "_bmp\\" + std::string(name) + ".bmp"; }

std::string bitmap_path(std::string_view name) { return host::program_file(bitmap_file(name)); }

std::string sized_bitmap_name(std::string_view name, int width, int height) {
  return std::string(name) + "@" + std::to_string(width) + "x" + std::to_string(height);
}

// A red face value of 255 doubles as the pressed flag: it selects the "_p" bitmap or reverses the
// bevel. A normal face colour with red at 255 would therefore look pressed.
void winButton(ButtonDef* row, int text_r, int text_g, int text_b, int face_r, int face_g, int face_b) {
  if (!row || !back_buffer_dc) return;
  if (row->label && std::strchr(row->label, '^'))
    draw_bitmap_button(row, face_r == 255);
  else
    draw_text_button(row, text_r, text_g, text_b, face_r, face_g, face_b);
}

void draw_button_normal(ButtonDef* row) {
  const int g = button_colours.text_grey;
  winButton(row, g, g, g, button_colours.face_r, button_colours.face_g, button_colours.face_b);
}

void draw_button_pressed(ButtonDef* row) { winButton(row, 0, 0, 0, 255, 255, 255); }

void draw_buttons(ButtonDef* table) {
  if (!table) return;
  note_new_screen();  // a whole table is drawn only when a screen or panel is
  for (ButtonDef* row = table; row->left >= 0; ++row) draw_button_normal(row);
}

void show_button(ButtonDef* row) {
  if (row->state == kButtonOn) return;
  // The state is set before drawing because the drawing code picks the picture from it.
  row->state = kButtonOn;
  draw_button_normal(row);
}

void hide_button(ButtonDef* row) {
  if (row->state == kButtonOff) return;
  row->state = kButtonOff;
  draw_button_normal(row);
}

// After a touch or mouse press the row shows its greyed picture and still answers find_row_at;
// after other input it goes off and no longer does. clear_greyed_button later turns a greyed row
// off.
void grey_pressed_button(ButtonDef* row) {
  const int s = current_input_state();
  row->state = (s == kInputTouch || s == kInputMouse) ? kButtonGreyed : kButtonOff;
  draw_button_normal(row);
}

void clear_greyed_button(ButtonDef* row) {
  if (row->state != kButtonGreyed) return;
  row->state = kButtonOff;
  draw_button_normal(row);
}

// Turns "EXIT|glbl_cancel" back into "EXIT^glbl_cancel" and sets the state without redrawing, so
// the caller must draw the row. Without a "|" neither label nor state changes.
void enable_button(ButtonDef* row) {
  if (row->state == kButtonOn) return;
  char* bar = row->label ? std::strchr(row->label, '|') : nullptr;
  if (!bar) {
    host::debug_out(std::string("Failed to enable a disabled button. Delimiter '|' not found in '") +
                    (row->label ? row->label : "") + "'\n");
    return;
  }
  *bar = '^';
  row->state = kButtonOn;
}

// The reverse of enable_button, also without redrawing. Once the caret is gone winButton treats
// the row as a text button, which draws nothing while off, so the old picture stays until
// something else covers it.
void disable_button(ButtonDef* row) {
  if (row->state == kButtonOff) return;
  char* caret = row->label ? std::strchr(row->label, '^') : nullptr;
  if (!caret) {
    host::debug_out(std::string("Failed to disable an enabled button. Delimiter '^' not found in '") +
                    (row->label ? row->label : "") + "'\n");
    return;
  }
  *caret = '|';
  row->state = kButtonOff;
}

void DrawBitmap(const std::string& name, int left, int top, int right, int bottom) {
  if (!back_buffer_dc) return;
  // The area reaches one pixel past right and bottom, while the size in the file name does not
  // count that pixel. For x 0 to 427 the name says 427, but up to 428 columns are copied.
  const host::Rect area {left, top, right + 1, bottom + 1};
  // The picture made for this size sits beside the picture's own file.
  const std::string file = bitmap_path(name);
  const std::size_t dot = file.rfind('.');
  const std::string sized = sized_bitmap_name(file.substr(0, dot), right - left, bottom - top) +
                            (dot == std::string::npos ? "" : file.substr(dot));
  const host::Surface* bmp = load_bitmap_file(sized);
  if (!bmp) bmp = load_bitmap_file(file);
  if (!bmp) {
    host::debug_out("winButton - LoadImage of bitmap button failed\n");
    // A picture that cannot be loaded shows as a red block in its place.
    back_buffer_dc->fill(area, host::rgb(255, 0, 0));
  } else {
    // The copy is clipped to the bitmap itself and to the screen.
    const int w = std::min(area.width(), bmp->width());
    const int h = std::min(area.height(), bmp->height());
    back_buffer_dc->blit(*bmp, {0, 0, w, h}, left, top);
  }
  present_rect(area.left, area.top, area.right, area.bottom);
}

void load_background(const std::string& name) {
  note_new_screen();  // a screen starts with its background
  if (!background_dc) return;
  const host::Surface* bmp = load_bitmap_file(bitmap_path(name));
  if (!bmp) {
    host::debug_printf("load_background - cannot load the bitmap %s", name.c_str());
    restore_default_background();
    return;
  }
  // Copied out of the cache, so a later reload of the file leaves this background alone.
  // draw_bitmap_to_background paints on background_dc, not on this copy.
  g_loaded_background = *bmp;
  g_background_loaded = true;
  g_background_name = name;
  *background_dc = g_loaded_background;
  // The picture counts as a single tile as large as the logical screen; restore_default_background
  // puts the default tile size back.
  tile_width = 640;
  tile_height = 480;
}

// Works only on a background set by load_background and returns 0 while the default tile is in
// use. Right and bottom are exclusive here, unlike in DrawBitmap, and nothing is presented, only
// background_dc changes.
int draw_bitmap_to_background(const std::string& name, int left, int top, int right, int bottom) {
  if (!background_dc || !g_background_loaded) return 0;
  const host::Surface* bmp = load_bitmap_file(bitmap_path(name));
  if (!bmp) {
    host::debug_out("DrawBitmap() - BitBlt failed with error (2)\n");
    return 0;
  }
  background_dc->blit(*bmp, {0, 0, std::min(right - left, bmp->width()), std::min(bottom - top, bmp->height())}, left,
                      top);
  return 1;
}

void restore_default_background() {
  if (!background_dc) return;
  // Without the tile resource the old picture stays in background_dc, but the name and the loaded
  // flag are cleared all the same.
  if (const host::Surface* tile = resource_bitmap(kResourceTile)) *background_dc = *tile;
  tile_width = default_tile_width;
  tile_height = default_tile_height;
  g_loaded_background = {};
  g_background_loaded = false;
  g_background_name.clear();
}

const std::string& current_background_name() { return g_background_name; }

int draw_eos_row(const char* line, int index, int selected) {
  // The 22 rows are 16 pixels apart, from y 37 for index 0 to y 373 for index 21.
  if (index < 0 || index >= 22 || !line) return 0;
  const int y = 16 * index + 37;
  // A row is incomplete when its line starts with a blank, or with "D" and three blanks. The
  // comparison stops at the terminator, so a short line is not read past its end.
  const bool incomplete = line[0] == ' ' || (line[0] == 'D' && std::strncmp(line + 1, "   ", 3) == 0);
  if (selected) {
    DrawBitmap(incomplete ? "eos_sel_incomplete" : "eos_sel_complete", 0, y, 427, y + 15);
  } else {
    // The selection bar covers x 427 too; a fill that stops short of it leaves a
    // line behind each row the selection moves off.
    fill_rect_colour(0, y, 428, y + 16, fill_colour);
    DrawBitmap(incomplete ? "eos_ind_incomplete" : "eos_ind_complete", 14, y + 2, 25, y + 13);
  }
  host::Font* f = font(kFontCell);
  // The first six characters serve only as markers and are not shown; a line of six or fewer gets
  // no text.
  if (f && back_buffer_dc && std::strlen(line) > 6)
    f->draw(*back_buffer_dc, 36, y + 1, line + 6, selected ? host::rgb(255, 255, 255) : host::rgb(36, 67, 74));
  present_rect(0, y, 428, y + 17);
  return 1;
}

int draw_temp_row(char* line, int index, int selected) {
  if (index < 0 || index > 5 || !line) return 0;
  const int y = 42 * index + 66;
  if (selected)
    DrawBitmap("temp_sel", 0, y, 640, 42 * index + 108);
  else
    fill_rect_colour(0, y, 640, 42 * index + 108, fill_colour);
  // The display line holds three columns of 30 characters; cut it into them.
  const std::size_t len = std::strlen(line);
  // The cuts overwrite characters 29 and 59 in the caller's buffer, so the first two columns show
  // at most 29 characters each. The length is taken before cutting; a line already cut measures 29
  // at most and would show only its first column, so refill it before each draw.
  if (len > 29) line[29] = '\0';
  if (len > 59) line[59] = '\0';
  host::Font* f = font(kFontCell);
  if (f && back_buffer_dc) {
    const host::Colour c = selected ? host::rgb(255, 255, 255) : host::rgb(36, 67, 74);
    const int bottom = 42 * index + 92;
    draw_font_text(*back_buffer_dc, *f, 5, bottom, line, c, HAlign::Left, VAlign::Bottom);
    if (len > 30) draw_font_text(*back_buffer_dc, *f, 244, bottom, line + 30, c, HAlign::Left, VAlign::Bottom);
    if (len > 60) draw_font_text(*back_buffer_dc, *f, 484, bottom, line + 60, c, HAlign::Left, VAlign::Bottom);
  }
  present_rect(0, y, 640, 42 * index + 109);
  return 1;
}

// The end row is not counted, and a null table gives 0.
int table_rows_to_draw(const ButtonDef* table) {
  int n = 0;
  while (table && table[n].left >= 0) ++n;
  return n;
}

// Greyed rows still match and off rows do not. Where rectangles overlap, the row that comes first
// in the table wins.
ButtonDef* find_row_at(ButtonDef* table, int x, int y) {
  for (ButtonDef* row = table; row && row->left != -1; ++row)
    if (row->state != kButtonOff && x >= row->left && x <= row->right && y >= row->top && y <= row->bottom) return row;
  return nullptr;
}

// The state is not checked, so an off row can be returned and the caller must test it. A row with
// key 0 hides the rows after it from this search, so rows without a key belong behind those with
// one.
ButtonDef* find_row_by_key(ButtonDef* table, std::uint16_t key) {
  for (ButtonDef* row = table; row && row->key != 0; ++row)
    if (row->key == key) return row;
  return nullptr;
}

// Also ignores the state. Searching for 255 finds nothing, as that value ends the scan.
ButtonDef* find_row_by_hard_key(ButtonDef* table, int hard_key) {
  for (ButtonDef* row = table; row && row->hard_key != 255; ++row)
    if (row->hard_key == hard_key) return row;
  return nullptr;
}

void set_screen_table(std::span<const ButtonTableEntry> tables, std::span<const NamedBitmap> bitmaps) {
  g_button_tables = tables;
  g_named_bitmaps = bitmaps;
}

std::span<const ButtonTableEntry> button_tables() { return g_button_tables; }

std::span<const NamedBitmap> named_bitmaps() { return g_named_bitmaps; }
