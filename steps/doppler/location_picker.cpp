/*
 * Lets the operator step through study records in the lower half of the screen and pick one by its
 * text. run_site_picker moves f.current as the arrows are pressed, rereads the text from the study
 * file and redraws the line, while the record buffers stay untouched until OK copies the text into
 * them. Cancel or a failed read puts f.current back, so the caller sees either a complete choice
 * or none. pick_site_name sets this up for one record and a stride of one.
 */
#include "steps/doppler/location_picker.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "kit/draw.h"
#include "kit/input.h"

ButtonDef location_picker_buttons[] = {
    {1, 553, 241, 640, 318, BUTTON_LABEL("\x18^loc_up"), 0x0001, picker_event::kUp, 19},
    {1, 553, 318, 640, 395, BUTTON_LABEL("\x19^loc_down"), 0x0002, picker_event::kDown, 20},
    {1, 427, 408, 640, 480, BUTTON_LABEL("OK^glbl_accept"), 0x0400, picker_event::kOk, 13},
    {1, 0, 408, 158, 480, BUTTON_LABEL("Cancel^glbl_cancel"), 0x0200, picker_event::kCancel, 17},
    {0, 0, 0, 0, 0, BUTTON_LABEL("keyout"), 0x2000, picker_event::kKeyOut, 0},
    BUTTON_TABLE_END};

namespace {

// The text fills record bytes 2 to 30, and the field's thirtieth byte, record byte 31, holds the
// NUL.
constexpr std::size_t kSiteText = 29;  // side and site, from record byte 2

ButtonDef* row(LocationPickerRow r) { return &location_picker_buttons[r]; }

// The last step is inclusive: first 10 and count 3 give 12.
int last_step(const StepFrame& f) { return f.first + f.count - 1; }

// The shown step's text from the study file; false on a short read.
bool read_site_text(StepFrame& f, const SitePicker& p, char (&text)[kSitePickerField]) {
  std::FILE* file = f.study.get();
  if (!file) return false;
  // Records lie back to back from the start of the file, so f.current is a zero-based record
  // number: step 3 with site_at 2 starts at 3 * kStudyRecordSize + 2.
  const long at = static_cast<long>(f.current) * static_cast<long>(kStudyRecordSize) + static_cast<long>(p.site_at);
  // The file's length as it is now, not as the read buffer last saw it.
  if (std::fseek(file, 0, SEEK_END) != 0 || std::ftell(file) < at + static_cast<long>(p.read_bytes)) return false;
  if (std::fseek(file, at, SEEK_SET) != 0) return false;
  // Reading into a local buffer first leaves the caller's text unchanged on a short read.
  char read[kSitePickerField];
  if (std::fread(read, 1, p.read_bytes, file) != p.read_bytes) return false;
  std::memcpy(text, read, p.read_bytes);
  // With 29 bytes read into a field of 30, the NUL follows the text; with equal sizes it replaces
  // the last byte read.
  text[p.field_bytes - 1] = 0;
  return true;
}

void draw_site_line(const StepFrame& f, const SitePicker& p, const char* text) {
  // Wipes the previous text first, so a shorter name leaves no tail of a longer one.
  fill_rect_colour(100, 307, 500, 329, kColourBackground);
  draw_more_indicator(f.current, f.first, p.last);
  draw_title_text(p.title_x, 325, std::string_view(text, std::strlen(text)));
}

}  // namespace

void set_picker_buttons(const StepFrame& f) {
  row(kPickerUp)->state = f.current <= f.first ? kButtonOff : kButtonOn;
  row(kPickerDown)->state = f.current >= last_step(f) ? kButtonOff : kButtonOn;
}

void draw_more_indicator(int current, int first, int last) {
  // Bit 1 means steps before, bit 2 steps after. With first 5 and last 9, step 5 gives 2, step 7
  // gives 3 and step 9 gives 1; a single step gives 0 and erases the indicator.
  const int more = (current > first ? 1 : 0) | (current < last ? 2 : 0);
  switch (more) {
    case 1: DrawBitmap("loc_ind_more_2", 0, 241, 100, 395); break;
    case 2: DrawBitmap("loc_ind_more_3", 0, 241, 100, 395); break;
    case 3: DrawBitmap("loc_ind_more_1", 0, 241, 100, 395); break;
    default: fill_rect_colour(0, 241, 101, 396, kColourBackground); break;
  }
}

int run_site_picker(StepFrame& f, const SitePicker& p) {
  ButtonDef* table = location_picker_buttons;
  const std::int16_t remembered = f.current;
  draw_bitmap_to_background("loc_bkgd", 0, 220, 640, 479);
  fill_rect_colour(0, 220, 640, 480, kColourBackground);
  // Tests p.last rather than calling set_picker_buttons, because a caller's last step need not be
  // the frame's.
  row(kPickerUp)->state = f.current <= f.first ? kButtonOff : kButtonOn;
  row(kPickerDown)->state = f.current >= p.last ? kButtonOff : kButtonOn;
  draw_buttons(table);

  char text[kSitePickerField];
  // The first text comes from the record buffer, so opening the picker needs no file read, and an
  // immediate OK writes the same text back.
  std::memcpy(text, f.record.bytes + p.site_at, p.read_bytes);
  text[p.field_bytes - 1] = 0;
  set_text_style(3, 4, 2);
  set_text_justify(7, 7);

  namespace ev = picker_event;
  for (;;) {
    draw_site_line(f, p, text);
    int e;
    // Idle returns are skipped here, so the line is redrawn only after a real event.
    do {
      e = wait_button(table);
    } while (e == kNoEvent);
    bool read = true;
    switch (e) {
      case ev::kUp:
        // A move that would leave the range is dropped whole: with stride 2, first 4 and current
        // 5, Up would give 3, so the step stays 5.
        if (f.current - p.stride >= f.first) {
          f.current = static_cast<std::int16_t>(f.current - p.stride);
          if (f.current == f.first) grey_pressed_button(row(kPickerUp));
          // From the step past the last, Up lands on the last: still nothing after.
          if (f.current < p.last) show_button(row(kPickerDown));
        }
        break;
      case ev::kDown:
        // From the step just past the last this fails too, so Down cannot move further out.
        if (f.current + p.stride <= p.last) {
          f.current = static_cast<std::int16_t>(f.current + p.stride);
          if (f.current == p.last) grey_pressed_button(row(kPickerDown));
          show_button(row(kPickerUp));
        }
        break;
      case -ev::kUp: clear_greyed_button(row(kPickerUp)); break;
      case -ev::kDown: clear_greyed_button(row(kPickerDown)); break;
      case ev::kKeyOut: set_normal_input(); break;
      case ev::kOk:
        // Only the text field is copied; the other bytes of each record stay as they were.
        // f.current keeps the browsed step, under which the capture is later written.
        for (StudyRecord* r : p.chosen) {
          std::memcpy(r->bytes + p.site_at, text, p.field_bytes);
          r->bytes[p.site_at + p.field_bytes - 1] = 0;
        }
        wait_release(table);
        return 0;
      case ev::kCancel:
        // Records are written only on OK, so restoring the step number undoes everything.
        f.current = remembered;
        wait_release(table);
        return 1;
      default: read = false; break;
    }
    // Handled events that did not move the step reread its text as well. A failure ends like
    // Cancel, since the text would no longer belong to f.current.
    if (read && !read_site_text(f, p, text)) {
      f.current = remembered;
      // The arrow may still be held: its release belongs to this table, not the
      // review's row at the same place.
      wait_release(table);
      return 1;
    }
  }
}

int pick_site_name(StepFrame& f) {
  // The picker holds only a span over this array, which stays alive because run_site_picker
  // returns before it goes out of scope.
  StudyRecord* const chosen[] = {&f.record};
  return run_site_picker(f, {.stride = 1,
                             .last = last_step(f),
                             .site_at = 2,
                             .read_bytes = kSiteText,
                             .field_bytes = kSiteText + 1,
                             .title_x = 320,
                             .chosen = chosen});
}
