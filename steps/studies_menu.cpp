#include "steps/studies_menu.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "platform/debug.h"
#include "kit/buttons.h"
#include "kit/display.h"
#include "kit/dos_services.h"
#include "kit/draw.h"
#include "kit/input.h"

namespace {

constexpr std::int16_t kCodeRow1 = 215;  // row r reports 216 - r
constexpr std::int16_t kCodeEnter = 206;
constexpr std::int16_t kCodeExit = 208;
constexpr std::int16_t kCodeF10 = 210;

}  // namespace

ButtonDef study_menu_buttons[] = {
    {1, 0, 68, 639, 127, BUTTON_LABEL("Study One^stud_01"), '1', 215, 0},
    {1, 0, 128, 639, 187, BUTTON_LABEL("Study Two^stud_02"), '2', 214, 0},
    {1, 0, 188, 639, 247, BUTTON_LABEL("Study Three^stud_03"), '3', 213, 0},
    {1, 0, 248, 639, 307, BUTTON_LABEL("Study Four^stud_04"), '4', 212, 0},
    {1, 0, 308, 639, 367, BUTTON_LABEL("Study Five^stud_05"), '5', 211, 0},
    {1, 0, 408, 131, 479, BUTTON_LABEL("EXIT^glbl_exit"), kKeyEsc, kCodeExit, kHardBack},
    {1, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyEnter, kCodeEnter, kHardAccept},
    {1, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyF10, kCodeF10, kHardExit},
    BUTTON_TABLE_END,
};

namespace {

constexpr int kExitRow = kMenuRows;  // the EXIT row follows the five list rows

// Where the labels of the entries go on their row pictures (which carry only the
// row's number) and the level's path above the list.
constexpr int kLabelLeft = 84;
constexpr int kPathTop = 38;
constexpr int kPathInk = 0;  // black
constexpr host::Colour kLabelInk = host::rgb(24, 44, 58);
constexpr host::Colour kLabelPressed = host::rgb(255, 255, 255);

bool row_code(std::int16_t code, int& row) {
  if (code > kCodeRow1 || code < kCodeRow1 - kMenuRows + 1) return false;
  row = kCodeRow1 + 1 - code;
  return true;
}

const StudyMenuRecord* level_entry(const StudyMenu& m, int position) {
  if (position < 1 || position > menu_level_entries(m)) return nullptr;
  return &m.records[m.records[m.parent].first_child + position - 1];
}

// The label of the entry a row shows, over the row's picture; bitmaps are placed
// at their logical coordinates, so the label is too.
void draw_row_label(const StudyMenu& m, int row, bool pressed) {
  const StudyMenuRecord* e = level_entry(m, m.top + row - 1);
  host::Font* f = font(alt_label_font ? kFontAltLabel : kFontLabel);
  if (!e || !back_buffer_dc || !f) return;
  const ButtonDef& b = study_menu_buttons[row - 1];
  const host::Colour ink = pressed ? kLabelPressed : kLabelInk;
  const int middle = (b.top + b.bottom + 1) / 2;
  draw_font_text(*back_buffer_dc, *f, kLabelLeft, middle - f->metrics().height / 2, menu_label(*e), ink);
  if (e->kind == kMenuEntrySubMenu)
    draw_font_text(*back_buffer_dc, *f, b.right - 40, middle - f->metrics().height / 2, ">", ink);
  present_rect(b.left, b.top, b.right + 1, b.bottom + 1);
}

// "Studies > Arterial > Lower Extremity": where the operator is in the tree.
void draw_level_path(const StudyMenu& m) {
  std::string text(menu_label(m.records[0]));
  int parent = 0;
  for (int i = 1; i < m.depth; ++i) {
    const StudyMenuRecord& p = m.records[parent];
    parent = p.first_child + m.path[i] - 1;
    text += " > ";
    text += menu_label(m.records[parent]);
  }
  fill_rect_colour(0, 31, 640, 67, kColourBackground);
  draw_text(text, kPathTop, 12, 16, kPathInk);
}

void open_sub_menu(StudyMenu& m) {
  ++m.depth;
  m.path[m.depth] = 1;
  m.saved_top[m.depth] = 1;
  m.top = 0;
  draw_menu_page(m);
}

enum class Choice { kNothing, kStudy, kOpened };

// The entry at a position of the level: a study ends the menu with its number, a
// sub-menu opens.
Choice choose(StudyMenu& m, int position, int& study) {
  const StudyMenuRecord* e = level_entry(m, position);
  if (!e) return Choice::kNothing;
  m.path[m.depth] = static_cast<std::uint8_t>(position);
  if (e->kind == kMenuEntryStudy) {
    // An entry whose number names no study file is left alone, not taken as EXIT.
    study = menu_study_number(*e);
    return study < 0 ? Choice::kNothing : Choice::kStudy;
  }
  if (e->kind != kMenuEntrySubMenu) return Choice::kNothing;
  open_sub_menu(m);
  const std::string_view label = menu_label(*e);
  host::debug_printf("studies menu - %.*s opened", static_cast<int>(label.size()), label.data());
  return Choice::kOpened;
}

void show_corrupt_file(StudyMenu& m) {
  m.count = 0;
  draw_menu_page(m);
  draw_text("Configuration file was corrupted.  Press any key to continue.", 400, 0, 8, 0);
  draw_text("Then select setup=>configure studies to attempt repair.", 410, 0, 8, 0);
  while (wait_button(study_menu_buttons) < 0) {
  }
  wait_release(study_menu_buttons);
}

int run_menu(StudyMenu& m) {
  fill_colour = kColourBackground;
  clear_screen();
  m.path[1] = 1;
  m.depth = 1;
  m.saved_top[1] = 1;
  m.top = 0;
  if (load_study_menu(m) != 0) {
    host::debug_printf("studies menu - %s is missing or corrupt", kStudyMenuPath);
    show_corrupt_file(m);
    return -1;
  }
  host::debug_printf("studies menu - %d records", m.count);
  draw_menu_page(m);
  int study = -1;
  for (;;) {
    const std::int16_t r = wait_button(study_menu_buttons);
    if (r == kNoEvent) continue;
    find_menu_level(m);
    set_menu_window(m);
    int row = 0;
    if (row_code(static_cast<std::int16_t>(-r), row)) {
      // The release of a touched row chooses its entry; the dispatcher has drawn
      // the row's picture again, so an entry that does nothing gets its label back.
      if (row > menu_level_entries(m)) continue;
      const Choice c = choose(m, m.top + row - 1, study);
      if (c == Choice::kStudy) break;
      if (c == Choice::kNothing) draw_row_label(m, row, false);
    } else if (row_code(r, row)) {
      const int state = current_input_state();
      if (state == kInputIdle) {
        // A number key gives a press without a release: it chooses at once.
        if (row <= menu_level_entries(m) && choose(m, m.top + row - 1, study) == Choice::kStudy) break;
      } else {
        draw_row_label(m, row, state == kInputMouse || state == kInputTouch);
      }
    } else if (r == kCodeEnter) {
      if (menu_level_entries(m) > 0 && choose(m, m.selected, study) == Choice::kStudy) break;
    } else if (r == kCodeExit) {
      if (m.depth == 1) {
        wait_release(study_menu_buttons);
        return -1;
      }
      m.path[m.depth] = 0;
      m.saved_top[m.depth] = 0;
      --m.depth;
      m.top = 0;
      draw_menu_page(m);
    } else if (r == kCodeF10) {
      wait_release(study_menu_buttons);
      return -1;
    }
  }
  wait_release(study_menu_buttons);
  host::debug_printf("studies menu - study %d chosen", study);
  return study;
}

}  // namespace

void draw_menu_page(StudyMenu& m) {
  set_menu_window(m);
  const int entries = menu_level_entries(m);
  for (int row = 1; row <= kMenuRows; ++row) {
    const int position = m.top + row - 1;
    const bool shown = position >= 1 && position <= entries && position <= m.bottom;
    study_menu_buttons[row - 1].state = shown ? kButtonOn : kButtonOff;
  }
  fill_colour = kColourBackground;
  draw_status_text("Studies");
  if (m.count > 0) draw_level_path(m);
  for (int row = 1; row <= kMenuRows; ++row) draw_button_normal(&study_menu_buttons[row - 1]);
  draw_button_normal(&study_menu_buttons[kExitRow]);
  for (int row = 1; row <= kMenuRows; ++row)
    if (study_menu_buttons[row - 1].state == kButtonOn) draw_row_label(m, row, false);
}

int run_studies_menu() {
  std::unique_ptr<StudyMenu> menu(new (std::nothrow) StudyMenu);
  if (!menu) {
    std::snprintf(message_text, sizeof message_text, "Error allocating memory.");
    show_message_text();
    return -1;
  }
  load_background("stud_bkgd");
  alt_label_font = 1;
  const int study = run_menu(*menu);
  alt_label_font = 0;
  restore_default_background();
  return study;
}
