/*
 * Draws modal panels and runs their input loops until a button gives an answer. The message box,
 * the yes/no panel and the keyboard each have a static button table, whose row states are switched
 * before drawing to choose what is offered. The keyboard edits a shared text field, g_field, and
 * copies it to the caller only on ACCEPT. Drawing goes through the kit's global colours, alignment
 * and character height, which are left changed on return.
 */
#include "shell/kit/message_box.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/debug.h"
#include "platform/window.h"
#include "shell/kit/buttons.h"
#include "shell/kit/display.h"
#include "shell/kit/dos_memory.h"
#include "shell/kit/draw.h"
#include "shell/kit/input.h"

namespace {

// message_box switches these rows by position: 0 and 1 are Retry/Cancel, 2 is the single OK, 3 and
// 4 are Cancel/OK. Moving a row means changing its switch too.
ButtonDef message_buttons[] = {
    {0, 427, 308, 639, 379, BUTTON_LABEL("Retry"), 0x20, kIdRetry, 13},
    {0, 0, 308, 157, 379, BUTTON_LABEL("Cancel"), kKeyEsc, kIdCancel, 17},
    {0, 0, 308, 639, 379, BUTTON_LABEL("OK"), kKeyEnter, kIdOk, 13},
    {0, 0, 308, 212, 379, BUTTON_LABEL("Cancel"), kKeyEsc, kIdCancel, 17},
    {0, 427, 308, 639, 379, BUTTON_LABEL("OK"), kKeyEnter, kIdOk, 13},
    BUTTON_TABLE_END,
};
REGISTER_BUTTON_TABLE(message_buttons);

// The third row gives Esc the same code as NO; its rectangle is a single point.
ButtonDef confirm_buttons[] = {
    {1, 215, 222, 315, 272, BUTTON_LABEL("YES"), 'y', 100, 13},
    {1, 325, 222, 425, 272, BUTTON_LABEL("NO"), 'n', 101, 17},
    {0, 200, 200, 200, 200, BUTTON_LABEL("NO"), kKeyEsc, 101, 255},
    BUTTON_TABLE_END,
};
REGISTER_BUTTON_TABLE(confirm_buttons);

constexpr int kKbTop1 = 86, kKbTop2 = 149, kKbTop3 = 212, kKbTop4 = 275, kKbTop5 = 338;
#define KEY(x0, x1, top, label, code) {1, x0, top, x1, top + 63, BUTTON_LABEL(label), 0, code, 0}

// Codes 32..126 are the characters themselves. The editing keys use codes above 1000 and EXIT and
// ACCEPT use 1 and 0, so none of them can be taken for a character.
ButtonDef keyboard_buttons[] = {
    {1, 0, 338, 68, 401, BUTTON_LABEL("-^pde_hyph"), 0, 45, 0},
    {1, 68, 338, 131, 401, BUTTON_LABEL(",^pde_comma"), 0, 44, 0},
    {1, 131, 338, 194, 401, BUTTON_LABEL("^pde_apos"), 0, 39, 0},
    {1, 194, 338, 348, 399, BUTTON_LABEL(" ^pde_space"), 0, 32, 0},
    {1, 320, 338, 474, 399, BUTTON_LABEL(" ^pde_bksp"), kKeyBackspace, 1050, 0},
    {1, 465, 338, 619, 399, BUTTON_LABEL("CLEAR^set_clear"), 0, 1070, 0},
    KEY(0, 68, kKbTop1, "1^set_1", 49), KEY(68, 131, kKbTop1, "2^set_2", 50), KEY(131, 194, kKbTop1, "3^set_3", 51),
    KEY(194, 257, kKbTop1, "4^set_4", 52), KEY(257, 320, kKbTop1, "5^set_5", 53), KEY(320, 383, kKbTop1, "6^set_6", 54),
    KEY(383, 446, kKbTop1, "7^set_7", 55), KEY(446, 509, kKbTop1, "8^set_8", 56), KEY(509, 572, kKbTop1, "9^set_9", 57),
    KEY(572, 635, kKbTop1, "0^set_0", 48),
    KEY(0, 68, kKbTop2, "Q^set_q", 81), KEY(68, 131, kKbTop2, "W^set_w", 87), KEY(131, 194, kKbTop2, "E^set_e", 69),
    KEY(194, 257, kKbTop2, "R^set_r", 82), KEY(257, 320, kKbTop2, "T^set_t", 84), KEY(320, 383, kKbTop2, "Y^set_y", 89),
    KEY(383, 446, kKbTop2, "U^set_u", 85), KEY(446, 509, kKbTop2, "I^set_i", 73), KEY(509, 572, kKbTop2, "O^set_o", 79),
    KEY(572, 635, kKbTop2, "P^set_p", 80),
    KEY(0, 68, kKbTop3, "+^set_plus", 43), KEY(68, 131, kKbTop3, "A^set_a", 65), KEY(131, 194, kKbTop3, "S^set_s", 83),
    KEY(194, 257, kKbTop3, "D^set_d", 68), KEY(257, 320, kKbTop3, "F^set_f", 70), KEY(320, 383, kKbTop3, "G^set_g", 71),
    KEY(383, 446, kKbTop3, "H^set_h", 72), KEY(446, 509, kKbTop3, "J^set_j", 74), KEY(509, 572, kKbTop3, "K^set_k", 75),
    KEY(572, 635, kKbTop3, "L^set_l", 76),
    KEY(0, 68, kKbTop4, ">^set_greater", 62), KEY(68, 131, kKbTop4, "Z^set_z", 90), KEY(131, 194, kKbTop4, "X^set_x", 88),
    KEY(194, 257, kKbTop4, "C^set_c", 67), KEY(257, 320, kKbTop4, "V^set_v", 86), KEY(320, 383, kKbTop4, "B^set_b", 66),
    KEY(383, 446, kKbTop4, "N^set_n", 78), KEY(446, 509, kKbTop4, "M^set_m", 77),
    KEY(509, 572, kKbTop4, "/^set_slash", 47), KEY(572, 635, kKbTop4, ".^set_period", 46),
    {1, 0, 408, 157, 479, BUTTON_LABEL("EXIT^glbl_cancel"), 0x200, 1, 17},
    {1, 427, 408, 639, 479, BUTTON_LABEL("ACCEPT^glbl_accept"), 0x400, 0, 13},
    BUTTON_TABLE_END,
};
REGISTER_BUTTON_TABLE(keyboard_buttons);
REGISTER_BACKGROUND(set_bkgd, "set_bkgd");
#undef KEY
// Rows are switched by index, so this guards the count: 6 on the bottom row, 10 digits, 30 in the
// letter rows, EXIT, ACCEPT and the end mark make 49. It does not notice a changed order.
static_assert(sizeof(keyboard_buttons) / sizeof(keyboard_buttons[0]) == 49);
static_assert(kKbTop5 == 338);

constexpr int kKeyRowsPunctuation = 0;  // rows 0..4: hyphen, comma, apostrophe, space, backspace
// Rows 16..45 also hold the plus, greater-than, slash and period keys, so a numeric keyboard loses
// those along with the letters.
constexpr int kKeyRowsLettersFirst = 16;
constexpr int kKeyRowsLettersLast = 45;

TextField g_field;

bool is_dropped(unsigned char c) { return c < 32 || c > 127; }

}  // namespace

// Breaks at a carriage return or after 40 kept characters, without regard to words: 45 letters
// give lines of 40 and 5. Text beyond the fifth line is left out. The initial zero fill terminates
// each line, as at most 40 of its 41 bytes are written.
int split_message_lines(std::string_view text, char (&lines)[5][41]) {
  std::memset(lines, 0, sizeof lines);
  std::size_t at = 0;
  int count = 0;
  while (count < 5 && at < text.size() && text[at] != '\0') {
    int n = 0;
    while (at < text.size() && text[at] != '\0' && text[at] != '\r' && n < 40) {
      const auto c = static_cast<unsigned char>(text[at++]);
      // A dropped character takes no room in the line, and a lone line feed does not break it:
      // "A\nB" becomes "AB".
      if (!is_dropped(c)) lines[count][n++] = static_cast<char>(c);
    }
    while (at < text.size() && text[at] != '\0' && is_dropped(static_cast<unsigned char>(text[at]))) ++at;
    ++count;
  }
  return count;
}

int message_box(std::string_view text, const char* title, unsigned flags) {
  host::debug_out("message_box - " + std::string(title ? title : "") + ": " + std::string(text));
  if (!host::main_window_exists()) {
    // Nobody could answer: take the way out the box offers, never wait forever.
    const unsigned kind = flags & 0x0F;
    return kind == kMbOkCancel || kind == kMbRetryCancel ? kIdCancel : kIdOk;
  }
  fill_colour = 8;
  fill_rect(0, 119, 639, 379);
  fill_colour = 4;
  fill_rect(0, 379, 639, 389);
  fill_rect(0, 109, 639, 119);
  // The table keeps its states between calls, so the last box's buttons must go off first.
  for (int i = 0; i < 5; ++i) message_buttons[i].state = kButtonOff;
  switch (flags & 0x0F) {
    case kMbOkCancel:
      message_buttons[3].state = kButtonOn;
      message_buttons[4].state = kButtonOn;
      break;
    case kMbRetryCancel:
      message_buttons[0].state = kButtonOn;
      message_buttons[1].state = kButtonOn;
      break;
    case kMbNoButtons: break;
    default: message_buttons[2].state = kButtonOn; break;
  }
  draw_buttons(message_buttons);
  char_height = 16;
  if (title) {
    text_align = kAlignCentre | kAlignTop;
    line_colour = 4;
    out_text_xy(319, 124, title);
  }
  line_colour = 0;
  text_align = kAlignLeft | kAlignTop;
  char lines[5][41];
  const int n = split_message_lines(text, lines);
  // Five lines start at 169..249, which keeps them above the buttons at 308.
  for (int i = 0; i < n; ++i) out_text_xy(0, 169 + 20 * i, lines[i]);
  // The panel stays on the screen after this return; nothing here erases it.
  if ((flags & 0x0F) == kMbNoButtons) {
    poll_input(0);
    return kIdOk;
  }
  std::int16_t r = kNoEvent;
  for (;;) {
    r = wait_button(message_buttons);
    if (r >= 1 && r <= 4) break;
  }
  // The release is waited for and the input drained so that the closing press does not also act on
  // the next screen.
  wait_release(message_buttons);
  drain_input(message_buttons);
  return r;
}

int confirm_yes_no() {
  fill_colour = 1;
  fill_rect(205, 197, 435, 282);
  line_colour = 8;
  draw_rectangle(205, 197, 435, 282);
  char_height = 16;
  text_align = kAlignCentre | kAlignTop;
  out_text_xy(320, 202, "Are you sure?");
  draw_buttons(confirm_buttons);
  for (;;) {
    const std::int16_t r = wait_button(confirm_buttons);
    if (r == 100 || r == 101) {
      wait_release(confirm_buttons);
      return r == 100 ? 1 : 0;
    }
  }
}

// Bad arguments leave the field untouched. The buffer needs maximum + 1 bytes for the terminator.
void init_text_field(TextField* f, host::Surface* surface, int x, int y, host::Font* font, host::Colour colour,
                     int maximum) {
  if (!f || !surface || !font || maximum > 100) return;
  std::memset(f->text, 0, static_cast<std::size_t>(maximum) + 1);
  f->length = 0;
  if (font == font_lucida()) y += 14;
  // An empty rectangle tells draw_text_field that there is nothing to erase yet.
  f->left = f->right = x;
  f->top = f->bottom = y;
  f->surface = surface;
  f->font = font;
  f->colour = colour;
  f->maximum = maximum;
}

void draw_text_field(TextField* f) {
  if (!f || !f->surface || !f->font) return;
  // Taken before the edges move: when text shrinks from 80 to 70 pixels, the union below still
  // covers the erased 10.
  const host::Rect old {f->left, f->top, f->right, f->bottom};
  if (f->right != f->left || f->bottom != f->top) fill_rect_colour(f->left, f->top, f->right, f->bottom, kColourBackground);
  if (f->length > 0) {
    const int w = f->font->text_width(std::string_view(f->text, static_cast<std::size_t>(f->length)));
    f->right = f->left + w;
    f->bottom = f->top + f->font->metrics().height;
    f->font->draw(*f->surface, f->left, f->top, std::string_view(f->text, static_cast<std::size_t>(f->length)),
                  f->colour);
  } else {
    f->right = f->left;
    f->bottom = f->top;
  }
  host::invalidate(host::unite(old, {f->left, f->top, f->right, f->bottom}));
}

void clear_text_field(TextField* f) {
  if (!f || f->length == 0) return;
  f->text[0] = '\0';
  f->length = 0;
  draw_text_field(f);
}

void set_text_field(TextField* f, std::string_view text) {
  if (!f) return;
  const std::size_t n = text.size();
  // Text that is too long is refused whole, not cut, and the field keeps what it had.
  if (static_cast<int>(n) > f->maximum) return;
  std::memcpy(f->text, text.data(), n);
  f->text[n] = '\0';
  f->length = static_cast<int>(n);
  draw_text_field(f);
}

void append_text_field_char(TextField* f, char c) {
  // At the maximum a further character is ignored, which leaves room for the terminator.
  if (!f || f->length >= f->maximum) return;
  f->text[f->length++] = c;
  f->text[f->length] = '\0';
  draw_text_field(f);
}

void backspace_text_field(TextField* f) {
  if (!f || f->length == 0) return;
  f->text[--f->length] = '\0';
  draw_text_field(f);
}

// `text` must hold max + 1 bytes and a terminated string on entry.
void keyboard_entry(const char* prompt, char* text, int max, unsigned char flags, host::Font* font) {
  if (!prompt || !*prompt || !text || max < 1 || max > 40 || !back_buffer_dc) return;
  // Caps lock is switched on unless bit 0x80 of `flags` forbids it; the state is tested first
  // because the call toggles.
  if (!(flags & 0x80) && !(peek_bios(0, 0x417) & kCapsLockFlag)) toggle_caps_lock();
  const std::uint8_t punctuation = font == font_lucida() ? kButtonOn : kButtonOff;
  for (int i = kKeyRowsPunctuation; i < kKeyRowsPunctuation + 5; ++i) keyboard_buttons[i].state = punctuation;

  // Must precede set_text_field, which checks the length against the maximum set here. Starting
  // text longer than `max` leaves the field empty.
  init_text_field(&g_field, back_buffer_dc, 0, 23, font, host::rgb(14, 0, 0), max);
  set_text_field(&g_field, text);
  load_background("set_bkgd");
  fill_colour = kColourBackground;
  clear_screen();
  clear_screen();
  char_height = 16;
  draw_status_text(prompt);
  // The field was already drawn when its text was set, but clearing the screen wiped that.
  draw_text_field(&g_field);
  draw_buttons(keyboard_buttons);

  std::int16_t r = kNoEvent;
  for (;;) {
    r = wait_button_norepeat(keyboard_buttons);
    if (r < 0) continue;
    if (r == 0 || r == 1) break;
    if (r == 1050 || r == 1060)
      backspace_text_field(&g_field);
    else if (r == 1070)
      clear_text_field(&g_field);
    else if (r >= 32 && r <= 126)
      append_text_field_char(&g_field, static_cast<char>(r));
  }
  if (r == 0) {
    // EXIT skips this, so the caller's text stays as it was. Bytes after the terminator may be
    // remnants of cleared text.
    std::memcpy(text, g_field.text, static_cast<std::size_t>(max) + 1);
  }
  wait_release_norepeat(keyboard_buttons);
}

void keyboard_entry_bold(const char* prompt, char* text, int max, unsigned char flags, int numeric) {
  if (!font_bold_large()) return;
  // Written for both cases, since the shared table remembers the previous call's choice.
  for (int i = kKeyRowsLettersFirst; i <= kKeyRowsLettersLast; ++i)
    keyboard_buttons[i].state = numeric ? kButtonOff : kButtonOn;
  keyboard_entry(prompt, text, max, flags, font_bold_large());
}

void keyboard_entry_plain(const char* prompt, char* text, int max, unsigned char flags) {
  if (font_lucida()) keyboard_entry(prompt, text, max, flags, font_lucida());
}
