/*
 * Runs the chosen pass to its end inside the menu loop, with the pass's callback keeping the
 * screen current. A run sets the limits in its counters, lets start() raise the running flag, arm
 * the timer and draw once, then hands on_progress and its Progress to the pass. finished() puts
 * back the flag and the timer and holds the final counters until Exit. A compression goes on into
 * a full pass with the same counters after a short countdown.
 */
#include "archive/reindex/reindex_screen.h"

#include <cstdio>
#include <string>

#include "archive/index/archive_index.h"
#include "archive/reindex/reindex_passes.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "kit/dos_services.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/tick_timers.h"

// The ids must stay a gapless run from kReindexExit to kReindexCompress: the menu loop accepts a
// press by that range and ignores other values.
ButtonDef reindex_menu_buttons[] = {
    {1, 10, 56, 630, 125, BUTTON_LABEL("Quick Reindex"), 'q', kReindexQuick, 0},
    {1, 10, 132, 630, 201, BUTTON_LABEL("Full Reindex"), 'f', kReindexFull, 0},
    {1, 10, 208, 630, 277, BUTTON_LABEL("Full & Compress"), 'c', kReindexCompress, 0},
    {1, 10, 400, 630, 469, BUTTON_LABEL("Exit"), kKeyEsc, kReindexExit, kHardExit},
    BUTTON_TABLE_END,
};

ButtonDef reindex_exit_buttons[] = {
    {1, 10, 400, 630, 469, BUTTON_LABEL("Exit"), kKeyEsc, kReindexExit, kHardExit},
    BUTTON_TABLE_END,
};

namespace {

constexpr int kTimerSlot = 3;
constexpr int kFirstLineY = 58;
constexpr int kLineStep = 15;
constexpr int kTextColumn = 17;  // 8-pixel cells: x 136
// Four frames without a terminating null: read by index, and their count must match the modulo in
// draw_running.
constexpr char kSpinner[] = {'\xC4', '\\', '\xB3', '/'};

enum class Pass { Quick, Full, Compress };

// A pass runs: its polls of the window do not pause.
bool pass_running = false;
bool reindex_has_work() { return pass_running; }

// Reaches on_progress as the void pointer, so it must outlive the pass. `line` is the next free
// text row, counted from 0.
struct Progress {
  Pass pass = Pass::Quick;
  int spinner = 0;
  int expiries = 0;
  int line = 0;
  bool logged = false;  // the finished counters are also written to the debug output
};

// Clears the whole screen, so callers draw their rows again after it. Colour and alignment are put
// back for those rows; the row counter is not touched.
void title(const char* text) {
  fill_colour = kColourBackground;
  clear_screen();
  char_height = 16;
  text_colour = 11;
  text_align = kAlignCentre | kAlignTop;
  out_text_xy(320, 30, text);
  text_align = kAlignLeft | kAlignTop;
  text_colour = 0;
}

// Takes the next row: with p.line at 2 the text goes to y 58 + 15 * 2 = 88 and p.line becomes 3.
void line(Progress& p, const char* text, int colour = 0, int column = kTextColumn) {
  put_text(text, kFirstLineY + kLineStep * p.line++, column, kColourBackground, colour);
  if (p.logged) host::debug_printf("reindex - shown: %s", text);
}

// A label of 35 cells, a space and 10 digits make 46 cells; at 8 pixels from x 136 they end at
// 504, about where the rules drawn to 502 stop.
void counter(Progress& p, const char* label, long value) {
  char text[96];
  std::snprintf(text, sizeof text, "%-35s %10li", label, value);
  line(p, text);
}

// A count that should be 0, shown only when it is not.
void fault(Progress& p, const char* label, long value) {
  if (value <= 0) return;
  char text[96];
  std::snprintf(text, sizeof text, "%-35s %10li (Should be 0)", label, value);
  line(p, text, 1);
}

void rule(Progress& p, int right) {
  line_colour = 0;
  const int y = kFirstLineY + kLineStep * p.line++ + 7;
  draw_line(137, y, right, y);
}

void draw_counters(Progress& p, const ReindexCounters& c) {
  p.line = 0;
  char text[96];
  switch (p.pass) {
    case Pass::Quick:
      title("Quick Reindex Progress");
      counter(p, "Entries verified OK:", c.verified_ok);
      counter(p, "Entries failed verification:", c.failed_verification);
      counter(p, "Entries removed (filesize):", c.removed_filesize);
      counter(p, "Entries removed (no file):", c.removed_no_file);
      rule(p, 502);
      std::snprintf(text, sizeof text, "%-41s %10li", "Total Enabled entries verified:", c.enabled);
      line(p, text);
      counter(p, "Disabled entries skipped:", c.disabled);
      counter(p, "Checksum faults repaired:", c.checksum_repaired);
      rule(p, 542);
      std::snprintf(text, sizeof text, "%-41s %10li/%li", "Total Entries Checked:", c.checked, c.last);
      line(p, text);
      break;
    case Pass::Full:
      title("Full Reindex Progress");
      counter(p, "Entries processed OK:", c.processed_ok);
      counter(p, "Entries removed (filesize):", c.removed_filesize);
      counter(p, "Old Archive files renamed:", c.renamed);
      fault(p, "Rename Failed:", c.rename_failed);
      fault(p, "Skipped (See log):", c.skipped);
      rule(p, 502);
      std::snprintf(text, sizeof text, "%-35s %10li/About %li", "Total Entries Created:", c.created, c.about);
      line(p, text);
      break;
    case Pass::Compress:
      title("Compression Progress");
      std::snprintf(text, sizeof text, "%-35s %10li/At Most %li", "Total Files Compressed:", c.compressed, c.at_most);
      line(p, text);
      break;
  }
}

void draw_running(Progress& p, const ReindexCounters& c) {
  draw_counters(p, c);
  char text[64];
  std::snprintf(text, sizeof text, "Processing, please wait... %c", kSpinner[p.spinner]);
  p.spinner = (p.spinner + 1) % 4;
  line(p, text);
}

// Called by the passes after each file: the screen follows once a second.
void on_progress(const ReindexCounters& c, void* context) {
  auto& p = *static_cast<Progress*>(context);
  // The timer is asked first, so expiries counts half seconds and not files; redraws fall on 2, 4,
  // 6 and so on.
  if (tick_timer_expired(kTimerSlot) && ++p.expiries % 2 == 0) draw_running(p, c);
}

void start(Progress& p, Pass pass, const ReindexCounters& c) {
  pass_running = true;
  // Must come before the pass is set, or it would put the pass back to Quick.
  p = {};
  p.pass = pass;
  start_tick_timer(kTimerSlot, 500, kTimerPeriodic);
  draw_running(p, c);
}

void finished(Progress& p, const ReindexCounters& c, const char* pass_name) {
  pass_running = false;
  start_tick_timer(kTimerSlot, 0, kTimerOff);
  // On for this one draw, so that the log gets the final figures once, without the running redraws
  // or the closing prompt.
  p.logged = true;
  draw_counters(p, c);
  p.logged = false;
  beep_once();
  // The whole width: the line is as long as the screen.
  line(p, "Finished.  Press 'Exit' below to return to the main Archive Reindexing screen.", 0, 0);
  draw_buttons(reindex_exit_buttons);
  host::debug_printf("reindex - %s finished", pass_name);
  while (wait_button(reindex_exit_buttons) <= 0) {
  }
  wait_release(reindex_exit_buttons);
}

void run_quick() {
  ReindexCounters c;
  Progress p;
  c.last = last_archive_number(1);
  start(p, Pass::Quick, c);
  const int failed = quick_reindex(c, on_progress, &p);
  // A failed pass does not go through finished(), so the flag and the timer are put back here
  // before the message.
  if (failed) {
    pass_running = false;
    start_tick_timer(kTimerSlot, 0, kTimerOff);
    host::debug_printf("reindex - quick failed");
    std::snprintf(message_text, sizeof message_text, "Failed, Please Full Reindex.");
    show_message_text();
    return;
  }
  finished(p, c, "quick");
}

// Takes the counters by reference: after a compression they carry on from it, while the drawing
// state begins anew.
void run_full(ReindexCounters& c, long about, bool delete_counter) {
  Progress p;
  c.about = about;
  start(p, Pass::Full, c);
  full_reindex(c, on_progress, &p, about, delete_counter);
  finished(p, c, "full");
}

void run_compress() {
  ReindexCounters c;
  Progress p;
  c.at_most = last_archive_number(1);
  start(p, Pass::Compress, c);
  const long n = compress_archive(c, on_progress, &p);
  pass_running = false;  // the countdown is the operator's time
  beep_once();
  start_tick_timer(kTimerSlot, 500, kTimerPeriodic);
  // Ten half-second expiries, five seconds in all. The integer division shows each number twice:
  // expiries 1 and 2 give 9 / 2 = 4 and 8 / 2 = 4, down to 0 at 9 and 10.
  for (int expiries = 1; expiries <= 10; ++expiries) {
    while (!tick_timer_expired(kTimerSlot)) host::sleep_ms(1);
    // title() does not reset the row, so without this the text would move down at each expiry.
    p.line = 0;
    title("Compression Complete");
    char text[96];
    std::snprintf(text, sizeof text, "%-35s %10li/At Most %li", "Total Files Compressed:", c.compressed, c.at_most);
    line(p, text);
    std::snprintf(text, sizeof text, "Full Reindex will begin automatically in %i seconds.", (10 - expiries) / 2);
    line(p, text);
    host::debug_printf("reindex - %s", text);
  }
  run_full(c, n, false);
}

void draw_menu() {
  title("Select Archive Reindexing Option");
  draw_buttons(reindex_menu_buttons);
  host::debug_printf("reindex - menu");
}

}  // namespace

void reindex_archive_screen() {
  // The passes poll the window while the menu's table is the current one.
  const ScreenIdleWork work(reindex_menu_buttons, reindex_has_work);
  draw_menu();
  for (;;) {
    const std::int16_t event = wait_button(reindex_menu_buttons);
    if (event < kReindexExit || event > kReindexCompress) continue;
    wait_release(reindex_menu_buttons);
    switch (event) {
      case kReindexExit: return;
      case kReindexQuick: run_quick(); break;
      // The braces are needed: a later case label may not jump past the initialised counters.
      case kReindexFull: {
        ReindexCounters c;
        run_full(c, last_archive_number(1), true);
        break;
      }
      case kReindexCompress: run_compress(); break;
      default: break;
    }
    draw_menu();
  }
}
