/*
 * Draws the Restore Archive panel and its dialogs, and turns button events into calls on the
 * restore state machine. restore_archive_screen() lends its dialogs to restore_ask, opens the run
 * and loops on wait_button(); what is drawn comes from restore_state, which the code here reads
 * but does not write. When the poll finds nothing, the loop lets the run take one step. The run
 * answers through the callbacks, which block until the user has replied and then repaint the panel
 * with draw_screen().
 */
#include "archive/restore/restore_screen.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/backup/backup_run.h"
#include "archive/backup/progress_bar.h"
#include "archive/restore/restore_run.h"
#include "platform/debug.h"
#include "platform/window.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/message_box.h"

namespace {

// Each label holds the longer of its two texts.
char start_label[16] = "Start Restore";
char exit_label[16] = "Exit";

}  // namespace

// apply_buttons() sets rows 0 to 2 by index, so their order matters. The last two rows point at
// the label buffers, so rewriting a buffer changes the button's text without touching the table.
ButtonDef restore_buttons[] = {
    {1, 50, 80, 90, 120, BUTTON_LABEL("\x1B"), kKeyLeft, kRestoreLeft, 0},
    {1, 190, 80, 230, 120, BUTTON_LABEL("\x1A"), kKeyRight, kRestoreRight, 0},
    {1, 30, 410, 310, 460, start_label, kKeyEnter, kRestoreStart, kHardAccept},
    {1, 330, 410, 610, 460, exit_label, kKeyEsc, kRestoreExit, kHardExit},
    BUTTON_TABLE_END,
};

ButtonDef restore_notice_buttons[] = {
    {1, 290, 230, 350, 280, BUTTON_LABEL("Ok"), kKeyEnter, 100, kHardAccept},
    BUTTON_TABLE_END,
};

ButtonDef restore_wrong_disk_buttons[] = {
    {1, 205, 230, 305, 280, BUTTON_LABEL("YES"), 'y', 100, kHardAccept},
    {1, 335, 230, 435, 280, BUTTON_LABEL("NO"), 'n', 101, kHardExit},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyEsc, 101, 0},  // Esc answers NO
    BUTTON_TABLE_END,
};

// Codes 100 to 103 equal kPolicyAsk, kPolicyOverwrite, kPolicyAppend and kPolicySkip, so
// conflict() can return the event itself as the policy. Code 104 is handled inside the dialog and
// does not leave it.
ButtonDef restore_conflict_buttons[] = {
    {1, 39, 230, 208, 280, BUTTON_LABEL("Overwrite"), 'o', 101, 0},
    {1, 236, 230, 404, 280, BUTTON_LABEL("Append"), 'a', 102, 0},
    {1, 433, 230, 601, 280, BUTTON_LABEL("Skip"), 's', 103, 0},
    {2, 200, 295, 450, 320, BUTTON_LABEL(""), ' ', 104, 0},  // the check box, drawn by the screen
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyEsc, 100, 0},  // Esc cancels the disk
    BUTTON_TABLE_END,
};

namespace {

constexpr host::Colour kMessageGrey = host::rgb(200, 200, 200);
constexpr host::Colour kShadow = host::rgb(50, 50, 50);

// Right and bottom move one unit on before scaling, so the last column and row are covered at full
// size: with scale_x 2, 265 to 620 becomes 530 to 1242. Both edges are cut to integers the same
// way, so a rectangle starting at bottom + 1 joins without a gap.
host::Rect device_rect(int left, int top, int right, int bottom) {
  return {left * scale_x, static_cast<int>(top * scale_y), (right + 1) * scale_x, static_cast<int>((bottom + 1) * scale_y)};
}

void fill_rgb(int left, int top, int right, int bottom, host::Colour colour) {
  if (!back_buffer_dc) return;
  const host::Rect r = device_rect(left, top, right, bottom);
  back_buffer_dc->fill(r, colour);
  host::invalidate(r);
}

// The panel's texts in the small font: a line of the message (40 characters)
// fits the box, and the progress lines fit the panel.
void text_at(int x, int y, const std::string& text, bool centred = false, int height = 8) {
  // These are settings shared with the other drawing calls. Only the alignment is put back
  // afterwards; height and line colour stay as set here, so later code sets its own.
  char_height = height;
  line_colour = 0;
  text_align = (centred ? kAlignCentre : kAlignLeft) | kAlignTop;
  out_text_xy(x, y, text);
  text_align = kAlignLeft | kAlignTop;
}

void draw_message() {
  const RestoreState& s = restore_state;
  // The cleared area is the box plus its shadow, which lies 5 units right and down (615 + 5, 350 +
  // 5). Clearing before the empty test is what removes an earlier message.
  fill_rect_colour(265, 230, 620, 355, kColourBackground);
  if (s.message.empty()) return;
  if (scale_x > 1) back_buffer_dc->round_rect(device_rect(270, 235, 620, 355), 10 * scale_x, 10 * scale_x, kShadow, kShadow);
  if (back_buffer_dc) back_buffer_dc->round_rect(device_rect(265, 230, 615, 350), 10 * scale_x, 10 * scale_x, 0, kMessageGrey);
  host::invalidate(device_rect(265, 230, 620, 355));
  std::string first, second;
  split_backup_message(s.message, first, second);
  // 440 is the middle of the box, (265 + 615) / 2. A single line goes at 277, two lines at 267 and
  // 282.
  if (second.empty()) {
    text_at(440, 285 - 8, first, true);
  } else {
    text_at(440, 275 - 8, first, true);
    text_at(440, 290 - 8, second, true);
  }
}

// Also called alone by the run, as progress_changed, so it clears each strip of text before
// writing: a shorter number would otherwise leave parts of a longer one.
void draw_progress() {
  const RestoreState& s = restore_state;
  char text[64];
  fill_rect_colour(250, 52, 639, 118, kColourBackground);
  std::snprintf(text, sizeof text, "Current Disk Number: %i     ", s.expected_disk);
  text_at(270, 55, text);
  if (s.state == 3)
    std::snprintf(text, sizeof text, "ZIP Extract Progress: %i%%     ", s.step_percent);
  else if (s.state == 4)
    std::snprintf(text, sizeof text, "File Copy Progress: %i%%     ", s.step_percent);
  else
    std::snprintf(text, sizeof text, "Progress:                    ");
  text_at(270, 100, text);
  // Outside states 3 and 4 the bar is drawn at 0, whatever step_percent still holds.
  draw_progress_bar(120, s.state == 3 || s.state == 4 ? s.step_percent : 0, kStepBarColour, 0);
  fill_rect_colour(250, 158, 639, 176, kColourBackground);
  const int total = restore_disk_percent(s.state, s.step_percent);
  std::snprintf(text, sizeof text, "Estimated Disk Progress: %i%%     ", total);
  text_at(270, 160, text);
  draw_progress_bar(180, total, kTotalBarColour, 0);
  // The status line as on the backup screen, where its 50 characters fit.
  fill_rect_colour(0, kBackupStatusRow - 4, 640, kBackupStatusRow + 12, kColourBackground);
  text_at(320, kBackupStatusRow, s.status, true);
}

// Must run before draw_buttons(), which gets only the table. The Exit row's state is not touched,
// so it stays on in each state of the run.
void apply_buttons() {
  const RestoreState& s = restore_state;
  std::snprintf(start_label, sizeof start_label, "%s", s.continuing ? "Continue" : "Start Restore");
  std::snprintf(exit_label, sizeof exit_label, "%s", s.continuing ? "Cancel" : "Exit");
  restore_buttons[0].state = s.arrows_on ? kButtonOn : kButtonOff;
  restore_buttons[1].state = s.arrows_on ? kButtonOn : kButtonOff;
  restore_buttons[2].state = s.start_on ? kButtonOn : kButtonGreyed;
}

void draw_screen() {
  apply_buttons();
  fill_colour = kColourBackground;
  clear_screen();
  text_at(320, 25, "Restore Archive", true, 16);
  draw_line(0, 49, 639, 49);
  draw_line(0, 390, 639, 390);
  draw_line(245, 50, 245, 390);
  text_at(20, 55, "Source Drive:", false, 16);
  draw_rectangle(70, 80, 210, 120);
  const char drive[3] = {restore_state.drive, ':', 0};
  text_at(140, 92, drive, true, 16);
  draw_message();
  draw_progress();
  draw_buttons(restore_buttons);
}

// A dialog stands on the screen as the state now is, with nothing of the
// message box left beside or under it; draw_screen() brings the box back.
void dialog_box(int left, int top, int right, int bottom) {
  draw_screen();
  fill_rect_colour(265, 230, 621, 356, kColourBackground);
  fill_rgb(left, top, right, bottom, kMessageGrey);
  line_colour = 0;
  draw_rectangle(left, top, right, bottom);
}

void index_notice() {
  dialog_box(10, 170, 630, 300);
  text_at(320, 180, "Your archive database has been deleted automatically by the restore process.", true);
  text_at(320, 200, "Please reindex via the diagnostics menu when the restore is complete.", true);
  draw_buttons(restore_notice_buttons);
  host::debug_printf("restore archive - index notice");
  // Waits for Ok, but also gives up once the program stops running, so that shutting down does not
  // hang on this notice.
  while (wait_button(restore_notice_buttons) != 100 && is_running()) {
  }
  wait_release(restore_notice_buttons);
  draw_screen();
}

bool wrong_disk() {
  dialog_box(100, 170, 540, 300);
  text_at(320, 180, "Incorrect disk number.", true);
  text_at(320, 200, "Continue anyway?", true);
  draw_buttons(restore_wrong_disk_buttons);
  int r;
  // Any other return, such as an idle poll, just waits on; the run stands still meanwhile, as it
  // is inside this call.
  do {
    r = wait_button(restore_wrong_disk_buttons);
  } while (r != 100 && r != 101);
  wait_release(restore_wrong_disk_buttons);
  draw_screen();
  return r == 100;
}

// The fill stays one unit inside the frame, so toggling leaves the outline whole. The button row
// reaches from 200 to 450, so touching the text beside the box toggles it too.
void draw_check_box(bool ticked) {
  line_colour = 0;
  draw_rectangle(200, 295, 225, 320);
  fill_rect_colour(201, 296, 224, 319, ticked ? 8 : 1);
}

int conflict(const std::string& target, bool& always) {
  dialog_box(5, 165, 635, 330);
  // Its top edge runs through the disk's progress line: none of that line is
  // left showing above it, cut in half.
  fill_rect_colour(250, 158, 640, 165, kColourBackground);
  text_at(320, 175, "Archive file already exists:", true);
  text_at(320, 195, target, true);
  draw_buttons(restore_conflict_buttons);
  text_at(235, 299, "Always perform this action");
  // Each conflict starts unticked, whatever the caller passed in.
  always = false;
  draw_check_box(always);
  host::debug_printf("restore archive - conflict %s", target.c_str());
  for (;;) {
    const int r = wait_button(restore_conflict_buttons);
    if (r == 104) {
      // The release is awaited before the toggle, so one long press flips the box once.
      wait_release(restore_conflict_buttons);
      always = !always;
      draw_check_box(always);
      continue;
    }
    if (r >= 100 && r <= 103) {
      wait_release(restore_conflict_buttons);
      draw_screen();
      return r;
    }
  }
}

}  // namespace

void restore_archive_screen() {
  restore_ask.index_notice = index_notice;
  restore_ask.wrong_disk = wrong_disk;
  restore_ask.conflict = conflict;
  restore_ask.progress_changed = draw_progress;
  // The message box covers part of the panel, so the panel is repainted once it closes.
  restore_ask.message = [](const std::string& text, const char* title) {
    message_box(text, title, kMbOk);
    draw_screen();
  };
  restore_open();
  const ScreenIdleWork work(restore_buttons, restore_has_work);
  draw_screen();
  for (;;) {
    const int r = wait_button(restore_buttons);
    // Values below -1 are dropped; -1, the idle poll, goes on to the last branch.
    if (r < -1) continue;
    // Only the arrows are compared without the repeat flag, so holding one keeps changing the
    // drive, while Start and Exit do not act on repeats.
    const int code = r & ~kRepeatFlag;
    if (r == kRestoreExit) {
      wait_release(restore_buttons);
      // False means the screen stays, and it is redrawn below with the new state.
      if (restore_cancel()) break;
    } else if (r == kRestoreStart) {
      wait_release(restore_buttons);
      restore_step();
    } else if (code == kRestoreLeft || code == kRestoreRight) {
      restore_drive(code == kRestoreLeft ? -1 : 1);
    } else {
      // Idle: one step; the whole screen only when the step changed the state.
      const int state = restore_state.state;
      restore_copy_step();
      if (restore_state.state == state) continue;
    }
    draw_screen();
  }
  // Drops the callbacks, so the run cannot draw on a screen that has been left.
  restore_ask = {};
}
