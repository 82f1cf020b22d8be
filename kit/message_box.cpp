/*
 * Draws modal panels straight onto the screen through the kit's shared drawing state (fill_colour,
 * line_colour, char_height, text_align), then loops on the input dispatcher until one of the
 * panel's own codes arrives. The button tables are static and keep their row states between calls,
 * so a panel switches its optional rows before drawing. The keyboard edits a private copy in
 * g_field and writes to the caller's buffer only on ACCEPT. What lay beneath a panel is not
 * restored; the caller redraws it.
 */
#include "kit/message_box.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/debug.h"
#include "platform/window.h"
#include "kit/buttons.h"
#include "kit/display.h"
#include "kit/dos_memory.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/keyboard_rows.h"
#include "kit/word_wrap.h"

// message_box switches these rows by index, so their order matters: 0 and 1 are Retry/Cancel, 2
// the wide OK, 3 and 4 Cancel/OK.
ButtonDef message_buttons[] = {
    {0, 427, 308, 639, 379, BUTTON_LABEL("Retry"), 0x20, kIdRetry, 13},
    {0, 0, 308, 157, 379, BUTTON_LABEL("Cancel"), kKeyEsc, kIdCancel, 17},
    {0, 0, 308, 639, 379, BUTTON_LABEL("OK"), kKeyEnter, kIdOk, 13},
    {0, 0, 308, 212, 379, BUTTON_LABEL("Cancel"), kKeyEsc, kIdCancel, 17},
    {0, 427, 308, 639, 379, BUTTON_LABEL("OK"), kKeyEnter, kIdOk, 13},
    BUTTON_TABLE_END,
};

// The third row has no area; it gives Esc the same code as NO.
ButtonDef confirm_buttons[] = {
    {1, 215, 222, 315, 272, BUTTON_LABEL("YES"), 'y', 100, 13},
    {1, 325, 222, 425, 272, BUTTON_LABEL("NO"), 'n', 101, 17},
    {0, 200, 200, 200, 200, BUTTON_LABEL("NO"), kKeyEsc, 101, 255},
    BUTTON_TABLE_END,
};

ButtonDef keyboard_buttons[] = {
    SET_BKGD_KEYBOARD_ROWS,
    BUTTON_TABLE_END,
};

namespace {

// 48 keys and the end row. The index constants below rely on this row order.
static_assert(sizeof(keyboard_buttons) / sizeof(keyboard_buttons[0]) == 49);

constexpr int kKeyRowsPunctuation = 0;  // rows 0..4: hyphen, comma, apostrophe, space, backspace
// Rows 16 to 45 are the letters with +, >, / and the period; the digits before them are rows 6 to
// 15.
constexpr int kKeyRowsLettersFirst = 16;
constexpr int kKeyRowsLettersLast = 45;

TextField g_field;

// Takes an unsigned char so that bytes above 127 compare as large values, not negative ones, and
// are dropped too.
bool is_dropped(unsigned char c) { return c < 32 || c > 127; }

}  // namespace

// Cuts the text into at most five lines and returns their count; text beyond the fifth is ignored.
// Only a carriage return or 40 kept characters end a line. A bare line feed is dropped without
// breaking it.
int split_message_lines(std::string_view text, char (&lines)[5][41]) {
  // The zero fill also ends each line: at most 40 of the 41 characters are written.
  std::memset(lines, 0, sizeof lines);
  std::size_t at = 0;
  int count = 0;
  while (count < 5 && at < text.size() && text[at] != '\0') {
    int n = 0;
    while (at < text.size() && text[at] != '\0' && text[at] != '\r' && n < 40) {
      const auto c = static_cast<unsigned char>(text[at++]);
      if (!is_dropped(c)) lines[count][n++] = static_cast<char>(c);
    }
    while (at < text.size() && text[at] != '\0' && is_dropped(static_cast<unsigned char>(text[at]))) ++at;
    // The skip above swallows a whole run of control characters, so "A\r\n\rB" gives two lines,
    // with no blank one between them.
    ++count;
  }
  return count;
}

std::string message_at_words(std::string_view text) {
  // Breaks only ever replace a blank in place, so the length and the index i stay valid throughout
  // the loop.
  std::string out(text.substr(0, text.find('\0')));
  int shown = 0;          // characters on the line so far
  std::size_t start = 0;  // where the line begins in `out`
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == '\r') {
      shown = 0;
      start = i + 1;
      continue;
    }
    if (is_dropped(c)) continue;
    if (shown == 40) {
      // This character would begin the next line: the line ends at a blank,
      // which becomes the line's end; what follows it counts on the next.
      const std::size_t at = word_break_at(std::string_view(out).substr(start, i - start), out[i]);
      shown = 0;
      if (at == std::string_view::npos) {
        start = i;  // no blank: the box cuts the word
      } else {
        out[start + at] = '\r';
        // Recounts what moved to the new line. With a 38-letter word, a blank and "abcd", the 41st
        // character is 'b': the blank becomes the break, 'a' is counted here and 'b' below, giving
        // 2.
        for (std::size_t k = start + at + 1; k < i; ++k) shown += !is_dropped(static_cast<unsigned char>(out[k]));
        start += at + 1;
        // c was read before the overwrite, so a blank that caused the break is still recognised
        // and does not count on the new line.
        if (c == ' ') continue;
      }
    }
    ++shown;
  }
  return out;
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
  // The table still holds the previous box's choice, so all five rows go off before the kind's own
  // are switched on.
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
    // Kind 0 and any kind not listed above get the single wide OK.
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
  for (int i = 0; i < n; ++i) out_text_xy(0, 169 + 20 * i, lines[i]);
  // Draw-only box: the panel stays up while the caller carries on, until something draws over it.
  if ((flags & 0x0F) == kMbNoButtons) {
    poll_input(0);
    return kIdOk;
  }
  std::int16_t r = kNoEvent;
  for (;;) {
    r = wait_button(message_buttons);
    // The button ids double as results. Releases and "nothing" are negative and auto-repeats carry
    // 0x1000, so the range lets only real presses through.
    if (r >= 1 && r <= 4) break;
  }
  // The release and any queued input are used up here, so that the press that closed the box does
  // not act on the next screen.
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

void init_text_field(TextField* f, host::Surface* surface, int x, int y, host::Font* font, host::Colour colour,
                     int maximum) {
  // TextField holds 101 bytes, so 100 characters and the terminator are the limit. A refused call
  // leaves the field as it was.
  if (!f || !surface || !font || maximum > 100) return;
  std::memset(f->text, 0, static_cast<std::size_t>(maximum) + 1);
  f->length = 0;
  if (font == font_lucida()) y += 14;
  // An empty rectangle tells the first draw that there is nothing to erase.
  f->left = f->right = x;
  f->top = f->bottom = y;
  f->surface = surface;
  f->font = font;
  f->colour = colour;
  f->maximum = maximum;
}

// Erases the text at its last drawn place, draws the current text and remembers the new extent for
// the next erase.
void draw_text_field(TextField* f) {
  if (!f || !f->surface || !f->font) return;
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
  // Covers both extents: after a backspace the old, wider one holds the erased character, after an
  // append the new one holds the added character.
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
  // A text that is too long is refused whole, not cut; the field keeps its content.
  if (static_cast<int>(n) > f->maximum) return;
  std::memcpy(f->text, text.data(), n);
  f->text[n] = '\0';
  f->length = static_cast<int>(n);
  draw_text_field(f);
}

void append_text_field_char(TextField* f, char c) {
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

// Returns without touching `text` if an argument is out of range or there is no back buffer.
// Otherwise it runs until ACCEPT (0) or EXIT (1).
void keyboard_entry(const char* prompt, char* text, int max, unsigned char flags, host::Font* font) {
  if (!prompt || !*prompt || !text || max < 1 || max > 40 || !back_buffer_dc) return;
  if (!(flags & 0x80) && !(peek_bios(0, 0x417) & kCapsLockFlag)) toggle_caps_lock();
  // Set both ways on each call, because the table remembers the last entry's choice. Only the
  // Lucida font gets these five keys.
  const std::uint8_t punctuation = font == font_lucida() ? kButtonOn : kButtonOff;
  for (int i = kKeyRowsPunctuation; i < kKeyRowsPunctuation + 5; ++i) keyboard_buttons[i].state = punctuation;

  init_text_field(&g_field, back_buffer_dc, 0, 23, font, host::rgb(14, 0, 0), max);
  set_text_field(&g_field, text);
  load_background("set_bkgd");
  fill_colour = kColourBackground;
  clear_screen();
  clear_screen();
  char_height = 16;
  draw_status_text(prompt);
  draw_text_field(&g_field);
  draw_buttons(keyboard_buttons);

  std::int16_t r = kNoEvent;
  for (;;) {
    r = wait_button_norepeat(keyboard_buttons);
    // Releases and "nothing happened" are negative.
    if (r < 0) continue;
    if (r == 0 || r == 1) break;
    if (r == 1050 || r == 1060)
      backspace_text_field(&g_field);
    else if (r == 1070)
      clear_text_field(&g_field);
    else if (r >= 32 && r <= 126)
      append_text_field_char(&g_field, static_cast<char>(r));
    else
      continue;
    host::debug_printf("keyboard - \"%s\"", g_field.text);
  }
  if (r == 0) {
    // Copies max + 1 bytes whatever the length, so the caller's buffer must have room for all of
    // them.
    std::memcpy(text, g_field.text, static_cast<std::size_t>(max) + 1);
  }
  wait_release_norepeat(keyboard_buttons);
}

void keyboard_entry_bold(const char* prompt, char* text, int max, unsigned char flags, int numeric) {
  if (!font_bold_large()) return;
  // A numeric entry keeps the digits, CLEAR, EXIT and ACCEPT; the other case must switch the
  // letters back on.
  for (int i = kKeyRowsLettersFirst; i <= kKeyRowsLettersLast; ++i)
    keyboard_buttons[i].state = numeric ? kButtonOff : kButtonOn;
  keyboard_entry(prompt, text, max, flags, font_bold_large());
}

void keyboard_entry_plain(const char* prompt, char* text, int max, unsigned char flags) {
  if (font_lucida()) keyboard_entry(prompt, text, max, flags, font_lucida());
}
