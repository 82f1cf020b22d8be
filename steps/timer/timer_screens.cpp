// TIMER's screens: the live screen where symptoms are marked against the
// stopwatch, the review where their choices can still change, and the panel that
// asks before the marks are cleared.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/debug.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "records/symptom_names.h"
#include "records/test_capture.h"
#include "steps/timer/timer.h"
#include "trace/stopwatch.h"

// Eight blanks hold the place until draw_symptom_line puts in a side or site name, which put_label
// cuts to eight characters.
#define TIMER_CHOICE_LABEL BUTTON_LABEL("        ")

// Side and site keys are placed by each line's layout when it is drawn.
ButtonDef timer_live_buttons[] = {
    {1, 591, 30, 639, 79, BUTTON_LABEL("1 "), '1', 100, 0},
    {1, 591, 90, 639, 139, BUTTON_LABEL("2 "), '2', 101, 0},
    {1, 591, 150, 639, 199, BUTTON_LABEL("3 "), '3', 102, 0},
    {1, 591, 210, 639, 259, BUTTON_LABEL("4 "), '4', 103, 0},
    {0, 0, 30, 95, 79, TIMER_CHOICE_LABEL, 'a', 104, 0},
    {0, 0, 90, 95, 139, TIMER_CHOICE_LABEL, 'c', 105, 0},
    {0, 0, 150, 95, 199, TIMER_CHOICE_LABEL, 'e', 106, 0},
    {0, 0, 210, 95, 259, TIMER_CHOICE_LABEL, 'g', 107, 0},
    {0, 0, 30, 127, 79, TIMER_CHOICE_LABEL, 'b', 108, 0},
    {0, 0, 90, 127, 139, TIMER_CHOICE_LABEL, 'd', 109, 0},
    {0, 0, 150, 127, 199, TIMER_CHOICE_LABEL, 'f', 110, 0},
    {0, 0, 210, 127, 259, TIMER_CHOICE_LABEL, 'h', 111, 0},
    {1, 0, 310, 239, 359, BUTTON_LABEL("Start Time"), 's', 114, 1},
    {1, 0, 370, 239, 419, BUTTON_LABEL("Pause Time"), 'p', 113, 5},
    {1, 0, 430, 239, 479, BUTTON_LABEL("Reset Time"), 'r', 112, 6},
    {1, 400, 430, 639, 479, BUTTON_LABEL("CAPTURE"), ' ', 0, 13},
    {1, 250, 370, 389, 419, BUTTON_LABEL("Back"), kKeyPageUp, 3, 9},
    {1, 250, 430, 389, 479, BUTTON_LABEL("Next"), kKeyPageDown, 2, 10},
    {1, 400, 370, 639, 419, BUTTON_LABEL("EXIT"), kKeyEsc, 1, 17},
    {2, 1, 2, 1, 2, BUTTON_LABEL(""), kKeyF9, 16, 12},
    BUTTON_TABLE_END};

// The rows must stay in the order of TimerReviewRow, because side_row and site_row index into
// them. Both Next rows return 0 here, while on the live screen Next returns 2 and only CAPTURE
// returns 0.
ButtonDef timer_review_buttons[] = {
    {1, 400, 370, 639, 419, BUTTON_LABEL("Do Over"), kKeyDelete, 7, 18},
    {1, 0, 430, 239, 479, BUTTON_LABEL("Reset Time"), 'r', 112, 6},
    {1, 250, 370, 389, 419, BUTTON_LABEL("Back"), kKeyPageUp, 3, 9},
    {1, 250, 430, 389, 479, BUTTON_LABEL("Next"), kKeyPageDown, 0, 10},
    {0, 0, 30, 95, 79, TIMER_CHOICE_LABEL, 'a', 104, 0},
    {0, 0, 90, 95, 139, TIMER_CHOICE_LABEL, 'c', 105, 0},
    {0, 0, 150, 95, 199, TIMER_CHOICE_LABEL, 'e', 106, 0},
    {0, 0, 210, 95, 259, TIMER_CHOICE_LABEL, 'g', 107, 0},
    {0, 0, 30, 127, 79, TIMER_CHOICE_LABEL, 'b', 108, 0},
    {0, 0, 90, 127, 139, TIMER_CHOICE_LABEL, 'd', 109, 0},
    {0, 0, 150, 127, 199, TIMER_CHOICE_LABEL, 'f', 110, 0},
    {0, 0, 210, 127, 259, TIMER_CHOICE_LABEL, 'h', 111, 0},
    {1, 400, 430, 639, 479, BUTTON_LABEL("Next"), ' ', 0, 13},
    {1, 0, 310, 239, 359, BUTTON_LABEL("View"), 0x170, 12, 15},
    {1, 0, 370, 239, 419, BUTTON_LABEL("EXIT"), kKeyEsc, 1, 17},
    BUTTON_TABLE_END};

// Yes returns event 0, No and Esc return 1; confirm_clear_symptoms turns that round into 1 for
// Yes.
ButtonDef timer_confirm_buttons[] = {
    {1, 215, 231, 314, 280, BUTTON_LABEL("Yes"), 'y', 0, 13},
    {1, 325, 231, 424, 280, BUTTON_LABEL("No"), 'n', 1, 0},
    {2, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyEsc, 1, 17},
    BUTTON_TABLE_END};

namespace {

namespace ev = timer_event;

// Control bytes inside a symptom's text: each marks the spot where the side or site key goes and
// is not drawn as a character.
constexpr char kSideByte = 15;
constexpr char kSiteByte = 16;
constexpr std::size_t kTextBytes = sizeof(TimerSymptom::text);
// TIMER reuses the capture's fields for its own data. The result field holds the stopwatch
// reading, with the symptom readings following from byte 10, ten bytes apart. The clock times lie
// in channel1, twenty bytes apart, and the choices in channel2, one word per symptom.
constexpr std::size_t kReadingAt = offsetof(TestCapture, result);
constexpr std::size_t kSymptomReadingAt = kReadingAt + 10;
constexpr std::size_t kSymptomTimeAt = offsetof(TestCapture, channel1);
constexpr int kScreenRight = 639;
constexpr int kSymptomKeyLeft = 591;  // the symptom keys' left edge
// An alarm word holds its second in the low 13 bits and the set flag in the next bit; the top two
// bits are passed on to set_alarm.
constexpr int kSecondsMask = 0x1FFF;
constexpr std::uint16_t kAlarmSet = 0x2000;

// The table on screen: its side and site rows.
ButtonDef* shown_table = timer_live_buttons;

// Follows shown_table, so draw_timer_screen must have run for the current screen before a line is
// drawn or changed.
ButtonDef* side_row(int i) {
  return shown_table == timer_review_buttons ? &timer_review_buttons[kTimerReviewSide1 + i]
                                             : &timer_live_buttons[kTimerSide1 + i];
}
ButtonDef* site_row(int i) {
  return shown_table == timer_review_buttons ? &timer_review_buttons[kTimerReviewSite1 + i]
                                             : &timer_live_buttons[kTimerSite1 + i];
}

std::uint8_t* capture_bytes() { return reinterpret_cast<std::uint8_t*>(&capture_record); }
// Does not check i; callers keep it in 0..3. Symptom 2 is at byte 30 of the result field.
char* reading_of(int i) { return reinterpret_cast<char*>(capture_bytes() + kSymptomReadingAt + 10 * i); }

// Bits 4 to 7 of the record's button byte switch the four symptom lines on; set_live_buttons uses
// bits 0 to 3.
bool line_in_use(int i) { return (timer.record.buttons >> (4 + i)) & 1; }
// Gives 30, 90, 150 and 210, the tops of the symptom keys in the live table.
int row_top(int i) { return 30 + 60 * i; }

void set_choice(int i, int side, int site) {
  // Side in bits 8 and 9, site in bits 0 to 2: side 2 with site 5 is stored as 0x0205. The whole
  // word is replaced, so a caller changing one choice must pass the other one along.
  capture_record.channel2[i] = static_cast<std::int16_t>(((side & 0x03) << 8) | (site & 0x07));
}

void put_label(ButtonDef* row, std::string_view text) {
  const std::size_t n = std::min<std::size_t>(text.size(), 8);
  std::memcpy(row->label, text.data(), n);
  row->label[n] = 0;
}

// A key over `columns` grid columns from `column`, kept on the screen.
void place_key(ButtonDef* row, int i, int column, int columns) {
  // Column 10 with 6 columns gives 160 to 255. Both edges are held to 639, so a key from an
  // overlong line may be cut short.
  row->left = static_cast<std::int16_t>(std::min(column * kGridColumn, kScreenRight));
  row->right = static_cast<std::int16_t>(std::min((column + columns) * kGridColumn - 1, kScreenRight));
  row->top = static_cast<std::int16_t>(row_top(i));
  row->bottom = static_cast<std::int16_t>(row_top(i) + 49);
}

void text_at(int x, int y, std::string_view text) {
  // Style, alignment and colour are set on every call, because other drawing on these screens
  // changes them.
  set_text_style(3, 4, 2);
  set_text_justify(5, 6);
  line_colour = 12;
  out_text_xy(x, y, text);
}

std::string reading_now() {
  const int s = get_stopwatch().seconds;
  char text[8];
  // Minutes wrap at 100 so that the reading keeps its five characters: 125 seconds give "02:05"
  // and 6000 give "00:00".
  std::snprintf(text, sizeof text, "%02d:%02d", (s / 60) % 100, s % 60);
  return text;
}

void set_up_alarms() {
  Stopwatch& sw = get_stopwatch();
  for (int i = 0; i < 10; ++i) {
    const std::uint16_t w = timer.record.alarms[i];
    const int second = w & kSecondsMask;
    // A second beyond the stopwatch's limit leaves that alarm as it was, neither set nor cleared.
    // Within the limit, 0x603C sets an alarm at second 60 and passes 1 as its last argument.
    if (second > kStopwatchLimit) continue;
    if (w & kAlarmSet)
      sw.ops.set_alarm(i, second, w >> 14);
    else
      sw.ops.clear_alarm(i);
  }
}

// Applies the setup bits in a fixed order: direction, stop, value, start. The start bit also stops
// the watch first, so a new value is set while it stands still. Setup 0x0D counts up, stops, loads
// start_value and starts again.
void set_up_stopwatch() {
  Stopwatch& sw = get_stopwatch();
  const std::uint8_t s = timer.record.stopwatch_setup;
  if (s & 0x08) (s & 0x10) ? sw.ops.count_down() : sw.ops.count_up();
  if (s & 0x06) sw.ops.stop();
  if (s & 0x01) {
    sw.ops.set_value(timer.record.start_value);
    capture_record.mark1 = timer.record.start_value;
  } else {
    // With no start value in the record, the current seconds are kept instead, so Reset Time has a
    // value to return to in either case.
    capture_record.mark1 = get_stopwatch().seconds;
  }
  if (s & 0x04) sw.ops.start();
}

// Marks the first line in use that has no mark yet. Lines already marked are passed over, since
// toggling one would clear it; when all are marked, nothing happens.
void mark_next_symptom() {
  for (int i = 0; i < kTimerSymptoms; ++i)
    if (line_in_use(i) && !symptom_marked(i)) return toggle_symptom(i);
}

// Must run before the live screen is drawn, since the table is drawn from these states. Back, Next
// and EXIT are not governed by the record and keep their table state.
void set_live_buttons() {
  const std::uint8_t b = timer.record.buttons;
  timer_live_buttons[kTimerStart].state = (b & 0x01) ? kButtonOn : kButtonOff;
  timer_live_buttons[kTimerReset].state = (b & 0x02) ? kButtonOn : kButtonOff;
  timer_live_buttons[kTimerPause].state = (b & 0x04) ? kButtonOn : kButtonOff;
  timer_live_buttons[kTimerCapture].state = (b & 0x08) ? kButtonOn : kButtonOff;
  for (int i = 0; i < kTimerSymptoms; ++i)
    timer_live_buttons[kTimerSymptom1 + i].state = line_in_use(i) ? kButtonOn : kButtonOff;
}

void stamp_capture_time() { capture_record.capture_time = static_cast<std::int32_t>(host::wall_time()); }

}  // namespace

std::string_view symptom_text(const TimerStepRecord& record, int i) {
  if (i < 0 || i >= kTimerSymptoms) return {};
  const char* t = record.symptoms[i].text;
  return std::string_view(t, strnlen(t, kTextBytes));
}

SymptomLayout layout_symptom_line(std::string_view text) {
  int width = 0;
  // The first pass only adds up the width, so that the line can end at column 32. Four letters, a
  // blank, a side, a blank and a site take 4 + 1 + 6 + 1 + 8 = 20 columns, so the line starts at
  // 12, its side at 17 and its site at 24.
  for (char c : text) width += c == kSideByte ? kSymptomSideColumns : c == kSiteByte ? kSymptomSiteColumns : 1;
  SymptomLayout l;
  // A line too long for its 32 columns starts at the left edge.
  l.start = std::max(0, kSymptomEndColumn - width);
  int column = l.start;
  for (char c : text) {
    // Only the first marker of each kind gets a key, but a repeated one still takes up its
    // columns.
    if (c == kSideByte && l.side < 0) l.side = column;
    if (c == kSiteByte && l.site < 0) l.site = column;
    column += c == kSideByte ? kSymptomSideColumns : c == kSiteByte ? kSymptomSiteColumns : 1;
  }
  return l;
}

// The first byte of the reading serves as the mark. A symptom marked at "00:00" still counts,
// because the digit '0' is not a zero byte.
bool symptom_marked(int i) { return i >= 0 && i < kTimerSymptoms && reading_of(i)[0] != 0; }

std::string_view symptom_reading_text(int i) {
  if (i < 0 || i >= kTimerSymptoms) return {};
  return std::string_view(reading_of(i), strnlen(reading_of(i), 6));
}

namespace {

void report_symptom(int i) {
  const std::string_view reading = symptom_reading_text(i);
  host::debug_printf("TIMER - symptom %d: reading \"%.*s\", side %d, site %d", i + 1, static_cast<int>(reading.size()),
                     reading.data(), symptom_side(capture_record, i), symptom_site(capture_record, i));
}

}  // namespace

// Clearing wipes only the reading, since that alone decides whether the line is marked. Marking
// stores the clock time and the stopwatch reading together. Lines the record does not use are
// ignored.
void toggle_symptom(int i) {
  if (i < 0 || i >= kTimerSymptoms || !line_in_use(i)) return;
  char* reading = reading_of(i);
  if (symptom_marked(i)) {
    std::memset(reading, 0, 6);
  } else {
    const auto now = static_cast<std::int32_t>(host::wall_time());
    std::memcpy(capture_bytes() + kSymptomTimeAt + 20 * i, &now, sizeof now);
    const std::string r = reading_now();
    // All six bytes are cleared and at most five written, so the reading keeps its NUL.
    std::memset(reading, 0, 6);
    std::memcpy(reading, r.data(), std::min<std::size_t>(r.size(), 5));
  }
  draw_symptom_line(i, true);
  report_symptom(i);
}

void cycle_symptom_side(int i) {
  if (i < 0 || i >= kTimerSymptoms) return;
  const int side = symptom_side(capture_record, i);
  // Runs 0, 1, 2 and back to 0; a stored 3, which the two bits allow, also goes back to 0.
  set_choice(i, side >= 2 ? 0 : side + 1, symptom_site(capture_record, i));
  draw_symptom_line(i, true);
  report_symptom(i);
}

void cycle_symptom_site(int i) {
  if (i < 0 || i >= kTimerSymptoms) return;
  const int site = symptom_site(capture_record, i);
  // Sites run from 0 to 6 and wrap to 0; the side is passed through unchanged.
  set_choice(i, symptom_side(capture_record, i), site >= 6 ? 0 : site + 1);
  draw_symptom_line(i, true);
  report_symptom(i);
}

// Redraws one line from the record and the capture, so callers change the capture first and then
// call this. Both choice keys are hidden at the start, which leaves them hidden when the line is
// unused or its text has no marker for them.
void draw_symptom_line(int i, bool with_buttons) {
  if (i < 0 || i >= kTimerSymptoms) return;
  ButtonDef* side = side_row(i);
  ButtonDef* site = site_row(i);
  hide_button(side);
  hide_button(site);
  if (!line_in_use(i)) return;
  const int top = row_top(i);
  // Everything left of the symptom key: the reading's last cell reaches it, and
  // the blanks written over a cleared reading draw nothing of their own.
  fill_rect_colour(0, top, kSymptomKeyLeft, top + 50, kColourBackground);
  // Only the live table has symptom keys. A marked line shows 'C' on its key, an unmarked one its
  // number from 1 to 4.
  if (shown_table == timer_live_buttons) {
    ButtonDef* key = &timer_live_buttons[kTimerSymptom1 + i];
    key->label[0] = symptom_marked(i) ? 'C' : static_cast<char>('1' + i);
    key->label[1] = 0;
    draw_button_normal(key);
  }
  const std::string_view text = symptom_text(timer.record, i);
  const SymptomLayout l = layout_symptom_line(text);
  int column = l.start;
  for (char c : text) {
    if (c == kSideByte) {
      column += kSymptomSideColumns;
    } else if (c == kSiteByte) {
      column += kSymptomSiteColumns;
    } else {
      // A character is drawn only if its whole 16-pixel cell fits: column 38 starts at 608 and is
      // drawn, column 39 at 624 is not. The column advances in both cases.
      if (column * kGridColumn <= kScreenRight - kGridColumn) text_at(column * kGridColumn, top + 16, std::string(1, c));
      ++column;
    }
  }
  const std::string_view reading = symptom_reading_text(i);
  text_at(kSymptomEndColumn * kGridColumn, top + 16, reading.empty() ? std::string_view("     ") : reading);
  // Read once for both keys, because the site's name depends on the side as well; changing the
  // side can therefore change the site key's label.
  const int s = symptom_side(capture_record, i);
  if (l.side >= 0) {
    put_label(side, symptom_side_name(s));
    place_key(side, i, l.side, kSymptomSideColumns);
    // Without buttons the key still gets its label and place, but stays hidden.
    if (with_buttons) show_button(side);
  }
  if (l.site >= 0) {
    put_label(site, symptom_site_name(s, symptom_site(capture_record, i)));
    place_key(site, i, l.site, kSymptomSiteColumns);
    if (with_buttons) show_button(site);
  }
}

void draw_timer_screen(ButtonDef* table) {
  // Set before anything is drawn, because draw_symptom_line chooses its side and site rows by it.
  shown_table = table;
  set_colors(0x0C10);
  clear_screen();
  get_stopwatch().ops.set_offset(0);
  set_text_style(3, 4, 2);
  set_text_justify(1, 6);
  line_colour = 12;
  const std::string_view title(timer.record.title, strnlen(timer.record.title, sizeof timer.record.title));
  out_text_xy(320, 0, title);
  // The same flag bit governs draw_timer_reading. With it clear no time is shown, though the live
  // screen still keeps the reading in the capture.
  if (timer.record.flags & 0x01) text_at(283, 296, "Time:");
  line_colour = 12;
  draw_line(0, 21, 639, 21);
  draw_line(0, 269, 639, 269);
  draw_line(260, 269, 260, 349);
  draw_line(260, 349, 639, 349);
  draw_buttons(table);
  // Comes after draw_buttons, since each line clears its own strip and then places and shows its
  // choice keys there.
  for (int i = 0; i < kTimerSymptoms; ++i) draw_symptom_line(i, true);
}

// Compares the stopwatch with the reading held in the capture and stores it only when the text
// differs, so the live loop redraws only when the shown second changes.
bool update_timer_reading() {
  char* at = reinterpret_cast<char*>(capture_bytes() + kReadingAt);
  const std::string r = reading_now();
  if (std::strncmp(at, r.c_str(), 6) == 0) return false;
  std::memset(at, 0, 6);
  std::memcpy(at, r.data(), std::min<std::size_t>(r.size(), 5));
  return true;
}

void draw_timer_reading() {
  if (!(timer.record.flags & 0x01)) return;
  // Drawn from the capture, not from the stopwatch, so the review shows the saved reading even if
  // the watch has moved on.
  const char* at = reinterpret_cast<const char*>(capture_bytes() + kReadingAt);
  fill_rect_colour(379, 290, 470, 320, kColourBackground);
  text_at(379, 296, std::string_view(at, strnlen(at, 5)));
}

// The panel is drawn over part of the symptom lines and does not restore them; a caller that stays
// on its screen must redraw it.
int confirm_clear_symptoms() {
  fill_colour = 1;
  line_colour = 8;
  fill_rect(0, 195, 639, 285);
  draw_rectangle(0, 195, 639, 285);
  set_text_style(3, 4, 2);
  set_text_justify(1, 6);
  line_colour = 15;
  out_text_xy(320, 200, "Are you sure?");
  set_text_style(3, 4, 1);
  out_text_xy(320, 218, "(Pressing 'Yes' will clear all captured symptoms and times.)");
  draw_buttons(timer_confirm_buttons);
  for (;;) {
    const int e = wait_button(timer_confirm_buttons);
    if (e == 0 || e == 1) {
      // Waits for the release so that the same press is not taken up by the screen behind the
      // panel.
      wait_release(timer_confirm_buttons);
      return e == 0 ? 1 : 0;
    }
  }
}

// The stopwatch is set up before the first reading is taken, so that the capture starts from the
// prepared value. The loop then runs until a navigation event; the other events act on the
// symptoms or the stopwatch and stay here.
int run_timer_live_screen() {
  ButtonDef* table = timer_live_buttons;
  set_live_buttons();
  draw_timer_screen(table);
  set_up_alarms();
  set_up_stopwatch();
  // With this bit the step captures at once and takes no operator input. Returning kNavNext makes
  // run_timer_step write the file even though no symptom is marked.
  if (timer.record.stopwatch_setup & 0x20) {
    update_timer_reading();
    stamp_capture_time();
    return kNavNext;
  }
  update_timer_reading();
  draw_timer_reading();
  for (;;) {
    get_stopwatch().ops.update();
    if (update_timer_reading()) draw_timer_reading();
    const int e = wait_button(table);
    if (e >= ev::kSymptom1 && e < ev::kSymptom1 + kTimerSymptoms) {
      toggle_symptom(e - ev::kSymptom1);
    } else if (e >= ev::kSide1 && e < ev::kSide1 + kTimerSymptoms) {
      cycle_symptom_side(e - ev::kSide1);
    } else if (e >= ev::kSite1 && e < ev::kSite1 + kTimerSymptoms) {
      cycle_symptom_site(e - ev::kSite1);
    } else {
      switch (e) {
        case ev::kNextSymptom: mark_next_symptom(); break;
        // Goes back to the value noted at setup; the symptoms already marked are kept, unlike in
        // the review.
        case ev::kReset: get_stopwatch().ops.set_value(capture_record.mark1); break;
        case ev::kPause: get_stopwatch().ops.stop(); break;
        case ev::kStart: get_stopwatch().ops.start(); break;
        case kNavNext:
        case kNavExit:
        case kNavPastLast:
        case kNavBack:
          // Reading and clock time are brought up to date once more, because the caller may write
          // the capture right after this returns.
          update_timer_reading();
          stamp_capture_time();
          wait_release(table);
          return e;
        default: break;
      }
    }
  }
}

// Works on the capture read from the test file. Changed choices stay in capture_record, and
// run_timer_step writes them back on leaving, except after Do Over. The stored reading and capture
// time are not touched here.
int run_timer_review_screen() {
  ButtonDef* table = timer_review_buttons;
  draw_timer_screen(table);
  draw_timer_reading();
  for (;;) {
    get_stopwatch().ops.update();
    const int e = wait_button(table);
    if (e >= ev::kSide1 && e < ev::kSide1 + kTimerSymptoms) {
      cycle_symptom_side(e - ev::kSide1);
      continue;
    }
    if (e >= ev::kSite1 && e < ev::kSite1 + kTimerSymptoms) {
      cycle_symptom_site(e - ev::kSite1);
      continue;
    }
    switch (e) {
      // Do Over and Reset Time share the question and, on Yes, the return code. Reset Time also
      // puts the stopwatch back to its noted start value first.
      case kNavDoOver:
      case ev::kReset: {
        wait_release(table);
        const int yes = confirm_clear_symptoms();
        if (yes) {
          if (e == ev::kReset) get_stopwatch().ops.set_value(capture_record.mark1);
          return kNavDoOver;
        }
        // After No the panel still covers the lines, so the whole screen is drawn again.
        draw_timer_screen(table);
        draw_timer_reading();
        break;
      }
      case kNavNext:
      case kNavExit:
      case kNavBack:
      case kNavView:
        wait_release(table);
        return e;
      default: break;
    }
  }
}
