// Modal panels drawn with the screen kit in place of the system's dialogs: the
// message box, the "Are you sure?" panel and the on-screen keyboard with its text
// field.
#pragma once

#include <string>
#include <string_view>

#include "platform/fonts.h"
#include "platform/surface.h"
#include "kit/buttons.h"

// Flags of message_box (low four bits).
inline constexpr unsigned kMbOk = 0;           // one wide OK
inline constexpr unsigned kMbOkCancel = 1;     // Cancel and OK
inline constexpr unsigned kMbRetryCancel = 5;  // Retry and Cancel
inline constexpr unsigned kMbNoButtons = 6;    // draw only, return at once

// Results.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdRetry = 4;

// Shows `text` (up to five lines of 40 characters; carriage returns break lines)
// under `title` (none when null) and waits for a button: 1 OK, 2 Cancel, 4 Retry.
// Every message is also written to the debug output as "message_box - <title>: <text>".
int message_box(std::string_view text, const char* title, unsigned flags);
// The lines message_box shows for a text.
int split_message_lines(std::string_view text, char (&lines)[5][41]);
// A text made up at run time (a path, a system's reason) with its lines ended
// at words, as the program's own messages are written: where a line would run
// past the box's 40 characters, the last blank on it becomes a carriage return.
// A word longer than a line is left for the box to cut.
std::string message_at_words(std::string_view text);

// 1 YES, 0 NO.
int confirm_yes_no();

// The on-screen keyboard edits `text` (max + 1 bytes) and replaces it only when
// the entry ends with ACCEPT. Flags bit 7 leaves Caps Lock as it is.
void keyboard_entry(const char* prompt, char* text, int max, unsigned char flags, host::Font* font);
void keyboard_entry_bold(const char* prompt, char* text, int max, unsigned char flags, int numeric);
void keyboard_entry_plain(const char* prompt, char* text, int max, unsigned char flags);

struct TextField {
  char text[101] = {};
  int length = 0;
  int maximum = 0;
  int left = 0, top = 0, right = 0, bottom = 0;  // where the text was last drawn
  host::Surface* surface = nullptr;
  host::Font* font = nullptr;
  host::Colour colour = 0;
};

void init_text_field(TextField* field, host::Surface* surface, int x, int y, host::Font* font, host::Colour colour,
                     int maximum);
void draw_text_field(TextField* field);
void clear_text_field(TextField* field);
void set_text_field(TextField* field, std::string_view text);
void append_text_field_char(TextField* field, char c);
void backspace_text_field(TextField* field);

extern ButtonDef message_buttons[];
extern ButtonDef confirm_buttons[];
extern ButtonDef keyboard_buttons[];
