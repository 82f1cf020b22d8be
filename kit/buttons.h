// Button tables: every screen is a table of ButtonDef rows that says where each
// button is drawn, how it looks, which keys select it and which event it reports.
#pragma once

#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <vector>

struct ButtonDef {
  std::uint8_t state;     // 0 off, 1 on, 2 greyed (or an invisible touch pane)
  std::int16_t left;      // logical 640x480 pixels, edges inclusive
  std::int16_t top;
  std::int16_t right;
  std::int16_t bottom;
  char* label;            // "text^bitmap", "text|bitmap" (switched off) or plain text
  std::uint16_t key;      // key binding: ASCII, 0x100 + virtual key, live bit code, or 0
  std::int16_t code;      // event code reported on press
  std::uint8_t hard_key;  // front-panel or remote key id; 255 ends the hard-key scan
};

// Labels are rewritten in place ("^" <-> "|", list lines cut into columns), so each
// row needs its own writable text: BUTTON_LABEL("EXIT^glbl_cancel") gives every use
// its own static copy of the literal.
#define BUTTON_LABEL(text) ([]() -> char* { static char label_storage[] = text; return label_storage; }())

// The row that ends every table.
#define BUTTON_TABLE_END {0, -1, -1, -1, -1, BUTTON_LABEL(""), 0, -1, 255}

inline constexpr std::uint8_t kButtonOff = 0;
inline constexpr std::uint8_t kButtonOn = 1;
inline constexpr std::uint8_t kButtonGreyed = 2;

// Key bindings of special keys: 0x100 + the virtual-key code.
inline constexpr std::uint16_t kKeyBackspace = 0x108;
inline constexpr std::uint16_t kKeyEnter = 0x10D;
inline constexpr std::uint16_t kKeyCtrlEnter = 0x10E;
inline constexpr std::uint16_t kKeyCapsLock = 0x114;
inline constexpr std::uint16_t kKeyEsc = 0x11B;
inline constexpr std::uint16_t kKeyPageUp = 0x121;
inline constexpr std::uint16_t kKeyPageDown = 0x122;
inline constexpr std::uint16_t kKeyEnd = 0x123;
inline constexpr std::uint16_t kKeyHome = 0x124;
inline constexpr std::uint16_t kKeyLeft = 0x125;
inline constexpr std::uint16_t kKeyUp = 0x126;
inline constexpr std::uint16_t kKeyRight = 0x127;
inline constexpr std::uint16_t kKeyDown = 0x128;
inline constexpr std::uint16_t kKeyInsert = 0x12D;
inline constexpr std::uint16_t kKeyDelete = 0x12E;
inline constexpr std::uint16_t kKeyF2 = 0x171;
inline constexpr std::uint16_t kKeyF9 = 0x178;
inline constexpr std::uint16_t kKeyF10 = 0x179;
inline constexpr std::uint16_t kKeyAltK = 0x14B;
inline constexpr std::uint16_t kKeyAltL = 0x14C;
inline constexpr std::uint16_t kKeyAltS = 0x153;

// Hard keys shared by every screen.
inline constexpr std::uint8_t kHardAccept = 13;
inline constexpr std::uint8_t kHardExit = 17;
inline constexpr std::uint8_t kHardBack = 9;
inline constexpr std::uint8_t kHardNext = 10;

// Drawing and switching rows.
void winButton(ButtonDef* row, int text_r, int text_g, int text_b, int face_r, int face_g, int face_b);
void draw_button_normal(ButtonDef* row);   // the screen kit's normal colours
void draw_button_pressed(ButtonDef* row);  // black on white
void draw_buttons(ButtonDef* table);
void show_button(ButtonDef* row);
void hide_button(ButtonDef* row);
void grey_pressed_button(ButtonDef* row);
void clear_greyed_button(ButtonDef* row);
void enable_button(ButtonDef* row);
void disable_button(ButtonDef* row);

// Bitmaps of the "_bmp" folder. DrawBitmap prefers the picture made for its
// rectangle's size (sized_bitmap_name) where there is one.
void DrawBitmap(const std::string& name, int left, int top, int right, int bottom);
void load_background(const std::string& name);
int draw_bitmap_to_background(const std::string& name, int left, int top, int right, int bottom);
void restore_default_background();
// The name of the loaded background ("" while the default tile is in use).
const std::string& current_background_name();
// The file of a bitmap name, "_bmp\" + name + ".bmp", relative to the working
// folder, and as a host path: the instrument's copy, else the program's own.
std::string bitmap_file(std::string_view name);
std::string bitmap_path(std::string_view name);
// A picture that tables show at several sizes has a file for each size other than
// its smallest: "name@WxH" ("glbl_exit_n@172x72"). DrawBitmap takes the one made
// for the rectangle it draws, so that a key is drawn as large as it reacts.
std::string sized_bitmap_name(std::string_view name, int width, int height);

// List rows.
int draw_eos_row(const char* line, int index, int selected);
int draw_temp_row(char* line, int index, int selected);

// The four scans over a table, each stopping at its own marker: drawing and the
// searches of wait_button stop at a negative left, hit tests at left -1, key
// searches at key binding 0, hard-key searches at hard-key id 255.
int table_rows_to_draw(const ButtonDef* table);
ButtonDef* find_row_at(ButtonDef* table, int x, int y);
ButtonDef* find_row_by_key(ButtonDef* table, std::uint16_t key);
ButtonDef* find_row_by_hard_key(ButtonDef* table, int hard_key);

// The bitmap part of a label ("" when the label has no "^").
std::string_view label_bitmap(const char* label);

// Every button table of the program, for checks that walk them all (every
// bitmap a table names must exist at the size of its rectangle), and every other
// bitmap the program draws by name (backgrounds, indicators, list row markers),
// with the size it is drawn at. The top of the program lists both
// (app/screen_table.cpp) and hands them down at start-up; until then both are
// empty.
struct ButtonTableEntry {
  const char* name;
  ButtonDef* table;
};
struct NamedBitmap {
  const char* name;
  int width;
  int height;
};
void set_screen_table(std::span<const ButtonTableEntry> tables, std::span<const NamedBitmap> bitmaps);
std::span<const ButtonTableEntry> button_tables();
std::span<const NamedBitmap> named_bitmaps();
