/*
 * Draws the backup state and turns button codes into calls on the state machine. One loop waits
 * for a code: a button changes the drive, an option or the state, while any code without a case of
 * its own runs one backup_step. The drawing code reads the shared state through a const reference,
 * and sync_rows copies it into the button table before each full redraw. Steps call back through
 * backup_ask, to refresh the progress panel alone or to put the overwrite question, which runs its
 * own input loop inside the step.
 */
#include "archive/backup/backup_screen.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/backup/backup_run.h"
#include "archive/backup/progress_bar.h"
#include "platform/window.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/input.h"

// Labels the screen rewrites get room for the longest text they take.
ButtonDef backup_buttons[] = {
    {2, 30, 140, 125, 165, BUTTON_LABEL("720 KB"), '7', kDensity720, 0},
    {2, 135, 140, 230, 165, BUTTON_LABEL("1.44 MB"), '1', kDensity144, 0},
    {2, 50, 230, 220, 255, BUTTON_LABEL("Format"), 'f', kPrepFormat, 0},
    {2, 50, 280, 220, 305, BUTTON_LABEL("Erase"), 'e', kPrepErase, 0},
    {2, 50, 325, 220, 350, BUTTON_LABEL("None"), 'n', kPrepNone, 0},
    // Up and Down have no area of their own: only their keys reach them.
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyUp, 106, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyDown, 107, 0},
    {1, 50, 80, 90, 120, BUTTON_LABEL("\x1B"), kKeyLeft, 101, 0},
    {1, 190, 80, 230, 120, BUTTON_LABEL("\x1A"), kKeyRight, 102, 0},
    {1, 30, 410, 310, 460, BUTTON_LABEL("Start Backup\0\0\0\0"), kKeyEnter, 100, 13},
    {1, 330, 410, 610, 460, BUTTON_LABEL("Exit\0\0\0\0\0\0\0\0\0\0\0\0"), kKeyEsc, 1, 17},
    BUTTON_TABLE_END,
};

ButtonDef backup_overwrite_buttons[] = {
    {1, 205, 235, 305, 285, BUTTON_LABEL("YES"), 'y', 100, 13},
    {1, 335, 235, 435, 285, BUTTON_LABEL("NO"), 'n', 101, 17},
    {0, 200, 200, 200, 200, BUTTON_LABEL("NO"), kKeyEsc, 101, 255},
    BUTTON_TABLE_END,
};

namespace {

// Indexes into backup_buttons, so the order here must match the table's rows: kStart is 9, the
// Start Backup row. A row added to one needs its place in the other.
enum Row { k720, k144, kFormat, kErase, kNone, kUp, kDown, kLeft, kRight, kStart, kExit };

constexpr int kFrameColour = 15;  // the screen's lines
constexpr host::Colour kMessageGrey = host::rgb(200, 200, 200);
constexpr host::Colour kShadow = host::rgb(50, 50, 50);

const BackupState& st = backup_state;

// The right and bottom edges are inclusive, hence the + 1 before scaling: columns 31 to 124 at
// scale_x 2 fill pixels 62 up to, but not including, 250.
void fill_rgb(int l, int t, int r, int b, host::Colour c) {
  if (!back_buffer_dc) return;
  const host::Rect rect{l * scale_x, static_cast<int>(t * scale_y), (r + 1) * scale_x, static_cast<int>((b + 1) * scale_y)};
  back_buffer_dc->fill(rect, c);
  host::invalidate(rect);
}

// The kit's text settings are globals, so they are saved and put back; the lines and buttons drawn
// afterwards depend on them.
void text_at(int x, int y, const std::string& text, bool centred, int colour = 15) {
  const int saved_line = line_colour, saved_height = char_height, saved_align = text_align;
  line_colour = colour;
  char_height = 8;  // the small font: centring counts 8 pixels a character
  text_align = (centred ? kAlignCentre : kAlignLeft) | kAlignTop;
  out_text_xy(x, y, text);
  line_colour = saved_line;
  char_height = saved_height;
  text_align = saved_align;
}

// The limit of 13 is 12 characters and the closing zero, exactly what "Start Backup" takes; longer
// text is cut. The labels are rewritten in place, so the arrays in the table must stay writable
// and at least this long.
void set_label(Row row, const std::string& text) {
  // The label arrays were made long enough for "Start Backup" and "Cancel".
  std::snprintf(backup_buttons[row].label, 13, "%s", text.c_str());
}

void sync_rows() {
  const bool diskette = st.drive == 'A' || st.drive == 'B';
  // Density, Format and Erase exist for A: and B: only; for other drives just None stays
  // reachable. The option rows get kButtonGreyed rather than kButtonOn, and draw_option paints
  // their boxes and selection.
  for (Row r : {k720, k144, kFormat, kErase})
    backup_buttons[r].state = st.options_on && diskette ? kButtonGreyed : kButtonOff;
  backup_buttons[kNone].state = st.options_on ? kButtonGreyed : kButtonOff;
  backup_buttons[kLeft].state = backup_buttons[kRight].state = st.arrows_on ? kButtonOn : kButtonOff;
  backup_buttons[kStart].state = st.start_enabled ? kButtonOn : kButtonOff;
  set_label(kStart, st.start_text);
  set_label(kExit, st.exit_text);
}

// The status line across the whole screen between the panels and the buttons,
// where its 50 characters fit.
void draw_status() {
  // Clears y 392 to 408, so the frame line at 390 and the buttons from 410 down are left alone.
  fill_rect_colour(0, kBackupStatusRow - 4, 640, kBackupStatusRow + 12, kColourBackground);
  text_at(320, kBackupStatusRow, st.status, true);
}

void draw_progress_panel() {
  // The rows of the panel only: the message box between them keeps its text.
  fill_rect_colour(250, 52, 639, 215, kColourBackground);
  char text[64];
  std::snprintf(text, sizeof text, "Current Disk Number: %i     ", st.disk_number);
  text_at(270, 55, text, false);
  draw_status();
  // The disk number and the status line are refreshed even when no progress is shown; the bars
  // were already wiped by the fill above.
  if (!st.progress_on) return;
  switch (st.state) {
    case kBackupBuild: std::snprintf(text, sizeof text, "ZIP Build Progress: %i%%     ", st.step_percent); break;
    case kBackupCopy: std::snprintf(text, sizeof text, "ZIP Copy Progress: %i%%     ", st.step_percent); break;
    case kBackupPrepare: std::snprintf(text, sizeof text, "Disk Format Progress: %i%%     ", st.step_percent); break;
    default: std::snprintf(text, sizeof text, "Progress:                      "); break;
  }
  text_at(270, 100, text, false);
  draw_progress_bar(120, st.step_percent, kStepBarColour, kFrameColour);
  // Preparing a disk shows its own bar only; the total's area stays blank until the state changes.
  if (st.state != kBackupPrepare) {
    const int total = estimated_total(st.records_done, st.next_record, st.last, st.step_percent, st.state);
    std::snprintf(text, sizeof text, "Estimated Total Progress: %i%%     ", total);
    text_at(270, 160, text, false);
    draw_progress_bar(180, total, kTotalBarColour, kFrameColour);
  }
}

void draw_message() {
  if (st.message.empty()) return;
  if (back_buffer_dc) {
    const auto box = [](int l, int t, int r, int b) {
      return host::Rect{l * scale_x, static_cast<int>(t * scale_y), r * scale_x, static_cast<int>(b * scale_y)};
    };
    // The shadow lies 5 units right and down and is drawn first so that the box covers it. The
    // invalidated area spans both, 265 to 620 by 230 to 355.
    if (scale_x > 1) back_buffer_dc->round_rect(box(270, 235, 620, 355), 20, 20, kShadow, kShadow);
    back_buffer_dc->round_rect(box(265, 230, 615, 350), 20, 20, kMessageGrey, kMessageGrey);
    host::invalidate(box(265, 230, 620, 355));
  }
  std::string line1, line2;
  split_backup_message(st.message, line1, line2);
  // A single line sits at the middle of the box, two lines are spread around it. The 4 taken off
  // is half the small font's height.
  if (line2.empty()) {
    text_at(440, 285 - 4, line1, true, 0);
  } else {
    text_at(440, 275 - 4, line1, true, 0);
    text_at(440, 290 - 4, line2, true, 0);
  }
}

void draw_option(Row row, bool selected) {
  const ButtonDef& b = backup_buttons[row];
  draw_rectangle(b.left, b.top, b.right, b.bottom);
  // The fill stays one unit inside the frame and comes before the label, which would otherwise be
  // painted over. For "720 KB" it covers x 31 to 124, with the text centred at x 77.
  if (selected) fill_rgb(b.left + 1, b.top + 1, b.right - 1, b.bottom - 1, kStepBarColour);
  text_at((b.left + b.right) / 2, (b.top + b.bottom) / 2 - 4, b.label, true);
}

}  // namespace

void draw_backup_screen() {
  // Must come first: draw_option and draw_buttons read the labels and states it sets.
  sync_rows();
  fill_colour = kColourBackground;
  clear_screen();
  text_at(320, 25 - 4, "Backup Archive", true);
  line_colour = 15;
  draw_line(0, 49, 639, 49);
  draw_line(0, 390, 639, 390);
  draw_line(245, 50, 245, 390);
  text_at(20, 55, "Destination Drive:", false);
  draw_rectangle(70, 80, 210, 120);
  text_at(140, 100 - 4, std::string(1, st.drive) + ":", true);
  if (st.options_on) {
    text_at(20, 200, "Disk Preparation:", false);
    const bool diskette = st.drive == 'A' || st.drive == 'B';
    if (diskette) {
      draw_option(k720, st.density == kDensity720);
      draw_option(k144, st.density == kDensity144);
      draw_option(kFormat, st.preparation == kPrepFormat);
      draw_option(kErase, st.preparation == kPrepErase);
    }
    draw_option(kNone, st.preparation == kPrepNone);
  }
  draw_message();
  draw_progress_panel();
  draw_buttons(backup_buttons);
}

namespace {

bool ask_overwrite() {
  // The screen as the state stands (no box left from the preparation), then the prompt.
  draw_backup_screen();
  fill_rgb(165, 180, 475, 300, kMessageGrey);
  text_at(320, 190, "A backup already exists on this disk.", true, 0);
  text_at(320, 210, "Overwrite?", true, 0);
  draw_buttons(backup_overwrite_buttons);
  for (;;) {
    const std::int16_t code = wait_button(backup_overwrite_buttons);
    // When the program is closing the answer is no, so the existing backup is not overwritten.
    if (!is_running()) return false;
    if (code == 100 || code == 101) {
      // N and Esc also belong to the main screen's table, as None and Exit, so the key is let go
      // before that screen takes input again.
      wait_release(backup_overwrite_buttons);
      draw_backup_screen();
      return code == 100;
    }
  }
}

void redraw_progress() {
  draw_progress_panel();
}

}  // namespace

void backup_archive_screen() {
  // Both callbacks are set before the state machine is opened, so they are in place for its first
  // step.
  backup_ask.overwrite_existing = ask_overwrite;
  backup_ask.progress_changed = redraw_progress;
  backup_open();
  const ScreenIdleWork work(backup_buttons, backup_has_work);
  draw_backup_screen();
  for (;;) {
    std::int16_t code = wait_button(backup_buttons);
    if (!is_running()) {
      backup_close();
      return;
    }
    if (code < -1) continue;
    // Only the drive arrows repeat while held: their flag is stripped so that they match the cases
    // below.
    if ((code & kRepeatFlag) && ((code & 0xFFF) == 101 || (code & 0xFFF) == 102)) code = static_cast<std::int16_t>(code & 0xFFF);
    switch (code) {
      case 1:
        wait_release(backup_buttons);
        if (backup_exit_cancel()) return;
        break;
      case 100:
        wait_release(backup_buttons);
        if (!st.start_enabled) continue;
        if (st.state == kBackupWaitDisk) {
          draw_backup_screen();
          // Input left over from the disk change is dropped, so that an extra press does not carry
          // into the next disk's steps.
          drain_input(backup_buttons);
        }
        backup_start_continue();
        break;
      case 101:
      case 102:
        // Here and below, continue skips the full redraw at the end of the loop because nothing on
        // the screen has changed.
        if (!st.arrows_on) continue;
        backup_drive_arrow(code == 101 ? -1 : 1);
        break;
      case kPrepNone:
      case kPrepErase:
      case kPrepFormat:
      case 106:
      case 107:
      case kDensity720:
      case kDensity144:
        if (!backup_option(code)) continue;
        break;
      default: {
        // Steps draw their own progress; a new state redraws the screen.
        const int before = st.state;
        // This has to be a copy, since the step may rewrite the message. Comparing the state alone
        // would miss a new message given while the state stays the same.
        const std::string message = st.message;
        backup_step();
        if (st.state == before && st.message == message) continue;
        break;
      }
    }
    draw_backup_screen();
  }
}
