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

constexpr std::size_t kSiteText = 29;  // side and site, from record byte 2

ButtonDef* row(LocationPickerRow r) { return &location_picker_buttons[r]; }

int last_step(const StepFrame& f) { return f.first + f.count - 1; }

// The shown step's side and site from the study file; false on a short read.
bool read_site_text(StepFrame& f, char (&text)[kSiteText + 1]) {
  std::FILE* file = f.study.get();
  if (!file) return false;
  const long at = static_cast<long>(f.current) * static_cast<long>(kStudyRecordSize) + 2;
  // The file's length as it is now, not as the read buffer last saw it.
  if (std::fseek(file, 0, SEEK_END) != 0 || std::ftell(file) < at + static_cast<long>(kSiteText)) return false;
  if (std::fseek(file, at, SEEK_SET) != 0) return false;
  char read[kSiteText];
  if (std::fread(read, 1, kSiteText, file) != kSiteText) return false;
  std::memcpy(text, read, kSiteText);
  text[kSiteText] = 0;
  return true;
}

void draw_site_line(const StepFrame& f, const char* text) {
  fill_rect_colour(100, 307, 500, 329, kColourBackground);
  draw_more_indicator(f);
  draw_title_text(320, 325, std::string_view(text, std::strlen(text)));
}

}  // namespace

void set_picker_buttons(const StepFrame& f) {
  row(kPickerUp)->state = f.current <= f.first ? kButtonOff : kButtonOn;
  row(kPickerDown)->state = f.current >= last_step(f) ? kButtonOff : kButtonOn;
}

void draw_more_indicator(const StepFrame& f) { draw_more_indicator(f.current, f.first, last_step(f)); }

void draw_more_indicator(int current, int first, int last) {
  const int more = (current > first ? 1 : 0) | (current < last ? 2 : 0);
  switch (more) {
    case 1: DrawBitmap("loc_ind_more_2", 0, 241, 100, 395); break;
    case 2: DrawBitmap("loc_ind_more_3", 0, 241, 100, 395); break;
    case 3: DrawBitmap("loc_ind_more_1", 0, 241, 100, 395); break;
    default: fill_rect_colour(0, 241, 101, 396, kColourBackground); break;
  }
}

int pick_site_name(StepFrame& f) {
  ButtonDef* table = location_picker_buttons;
  const std::int16_t remembered = f.current;
  draw_bitmap_to_background("loc_bkgd", 0, 220, 640, 479);
  fill_rect_colour(0, 220, 640, 480, kColourBackground);
  set_picker_buttons(f);
  draw_buttons(table);

  char text[kSiteText + 1];
  std::memcpy(text, f.record.bytes + 2, kSiteText);
  text[kSiteText] = 0;
  set_text_style(3, 4, 2);
  set_text_justify(7, 7);

  namespace ev = picker_event;
  for (;;) {
    draw_site_line(f, text);
    int e;
    do {
      e = wait_button(table);
    } while (e == kNoEvent);
    bool read = true;
    switch (e) {
      case ev::kUp:
        if (f.current - 1 >= f.first) {
          --f.current;
          if (f.current == f.first) grey_pressed_button(row(kPickerUp));
          // From the step past the last, Up lands on the last: still nothing after.
          if (f.current < last_step(f)) show_button(row(kPickerDown));
          draw_more_indicator(f);
        }
        break;
      case ev::kDown:
        if (f.current + 1 <= last_step(f)) {
          ++f.current;
          if (f.current == last_step(f)) grey_pressed_button(row(kPickerDown));
          show_button(row(kPickerUp));
          draw_more_indicator(f);
        }
        break;
      case -ev::kUp: clear_greyed_button(row(kPickerUp)); break;
      case -ev::kDown: clear_greyed_button(row(kPickerDown)); break;
      case ev::kKeyOut: set_normal_input(); break;
      case ev::kOk:
        std::memcpy(f.record.bytes + 2, text, sizeof text);
        f.record.bytes[31] = 0;
        wait_release(table);
        return 0;
      case ev::kCancel:
        f.current = remembered;
        wait_release(table);
        return 1;
      default: read = false; break;
    }
    if (read && !read_site_text(f, text)) {
      f.current = remembered;
      // The arrow may still be held: its release belongs to this table, not the
      // review's row at the same place.
      wait_release(table);
      return 1;
    }
  }
}
