// The location picker over the pairs of a dual program: the operator browses the
// program's pairs by their site, and OK moves both captures to the pair shown
// (their files are then written under its two steps).
#include <cstdio>
#include <cstring>
#include <string_view>

#include "kit/draw.h"
#include "kit/input.h"
#include "steps/doppler/location_picker.h"
#include "steps/dual/dual_step.h"

namespace {

constexpr std::size_t kSiteAt = 8;
constexpr std::size_t kSiteBytes = 24;  // shown up to 23 characters

ButtonDef* row(LocationPickerRow r) { return &location_picker_buttons[r]; }

int last_pair(const StepFrame& f) { return f.first + f.count - 2; }

// The site of the shown pair's RIGHT record from the study file; false on a short read.
bool read_pair_site(StepFrame& f, char (&text)[kSiteBytes]) {
  std::FILE* file = f.study.get();
  if (!file) return false;
  const long at = static_cast<long>(f.current) * static_cast<long>(kStudyRecordSize) + static_cast<long>(kSiteAt);
  if (std::fseek(file, 0, SEEK_END) != 0 || std::ftell(file) < at + static_cast<long>(kSiteBytes)) return false;
  if (std::fseek(file, at, SEEK_SET) != 0) return false;
  char read[kSiteBytes];
  if (std::fread(read, 1, kSiteBytes, file) != kSiteBytes) return false;
  std::memcpy(text, read, kSiteBytes);
  text[kSiteBytes - 1] = 0;
  return true;
}

void draw_site_line(const StepFrame& f, const char* text) {
  fill_rect_colour(100, 307, 500, 329, kColourBackground);
  draw_more_indicator(f.current, f.first, last_pair(f));
  draw_title_text(308, 325, std::string_view(text, std::strlen(text)));
}

}  // namespace

int pick_site_pair_name(DualStep& d) {
  StepFrame& f = *d.frame;
  ButtonDef* table = location_picker_buttons;
  const std::int16_t remembered = f.current;
  draw_bitmap_to_background("loc_bkgd", 0, 220, 640, 479);
  fill_rect_colour(0, 220, 640, 480, kColourBackground);
  row(kPickerUp)->state = f.current <= f.first ? kButtonOff : kButtonOn;
  row(kPickerDown)->state = f.current >= last_pair(f) ? kButtonOff : kButtonOn;
  draw_buttons(table);

  char text[kSiteBytes];
  std::memcpy(text, f.record.bytes + kSiteAt, kSiteBytes);
  text[kSiteBytes - 1] = 0;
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
        if (f.current - 2 >= f.first) {
          f.current = static_cast<std::int16_t>(f.current - 2);
          if (f.current == f.first) grey_pressed_button(row(kPickerUp));
          if (f.current < last_pair(f)) show_button(row(kPickerDown));
        }
        break;
      case ev::kDown:
        if (f.current + 2 <= last_pair(f)) {
          f.current = static_cast<std::int16_t>(f.current + 2);
          if (f.current == last_pair(f)) grey_pressed_button(row(kPickerDown));
          show_button(row(kPickerUp));
        }
        break;
      case -ev::kUp: clear_greyed_button(row(kPickerUp)); break;
      case -ev::kDown: clear_greyed_button(row(kPickerDown)); break;
      case ev::kKeyOut: set_normal_input(); break;
      case ev::kOk:
        // Both records of the pair carry the chosen site; the captures go with it.
        for (StudyRecord* r : {&f.record, &f.record_left}) {
          std::memcpy(r->bytes + kSiteAt, text, kSiteBytes);
          r->bytes[kSiteAt + kSiteBytes - 1] = 0;
        }
        wait_release(table);
        return 0;
      case ev::kCancel:
        f.current = remembered;
        wait_release(table);
        return 1;
      default: read = false; break;
    }
    if (read && !read_pair_site(f, text)) {
      f.current = remembered;
      wait_release(table);
      return 1;
    }
  }
}
