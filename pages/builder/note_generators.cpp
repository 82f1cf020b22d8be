// Notes, THERMO texts and the TIMER's reading and symptom lines: texts taken from
// a step's result area, placed line under line from last_note_y.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "pages/builder/generators.h"
#include "pages/builder/page_build.h"
#include "pages/builder/page_items.h"
#include "pages/builder/print_format.h"
#include "pages/builder/text_generators.h"
#include "pages/formula.h"
#include "platform/debug.h"
#include "kit/fixed_text.h"

namespace {

constexpr int kLineStep = 50;          // from one note or symptom line to the next
constexpr int kCaptionAdvance = 30;    // a note's caption is placed in the widest font
constexpr std::size_t kNoteLength = 129;
constexpr std::size_t kReadingLength = 5;
constexpr std::size_t kThermoTime = 6;  // characters of the result text taken as tm
constexpr std::uint8_t kRightAlignReading = 0x80;
// Within a label template these two byte values are placeholders that symptom_label replaces with
// names.
constexpr char kSideByte = 15;
constexpr char kSiteByte = 16;

// TIMER's symptoms in its capture: the clock time of each mark in the first
// channel's bytes, the reading at the mark after the stopwatch's own reading.
constexpr std::size_t kSymptomTimeAt = offsetof(TestCapture, channel1);
// Symptom 2 has its time 40 bytes into channel1 and its reading 30 bytes into the result text.
constexpr std::size_t kSymptomTimeStep = 20;
constexpr std::size_t kSymptomReadingAt = offsetof(TestCapture, result) + 10;
constexpr std::size_t kSymptomReadingStep = 10;

std::string_view result_text() { return capture_text(offsetof(TestCapture, result), sizeof page_capture.result); }

std::int32_t symptom_time(int i) {
  // The time is copied bytewise because it lies inside an array of another type, where a direct
  // 32-bit read would break aliasing and perhaps alignment rules.
  std::int32_t t;
  std::memcpy(&t, reinterpret_cast<const std::uint8_t*>(&page_capture) + kSymptomTimeAt + kSymptomTimeStep * i,
              sizeof t);
  return t;
}

std::string_view symptom_reading(int i) {
  return capture_text(kSymptomReadingAt + kSymptomReadingStep * static_cast<std::size_t>(i), kReadingLength);
}

// A symptom's label: its template with the side and site names in their places.
std::string symptom_label(std::string_view label_template, int i) {
  const int side = symptom_side(page_capture, i);
  std::string out;
  for (const char c : label_template) {
    if (c == kSideByte) out += symptom_side_name(side);
    else if (c == kSiteByte) out += symptom_site_name(side, symptom_site(page_capture, i));
    else out += c;
  }
  return out;
}

// A text that ends where `end` is, or nothing when it would begin left of the page.
void append_ending_at(int end, int y, std::uint8_t style, std::string_view text) {
  const int x = aligned_x(end, text.size(), text_advance(style), TextAlign::kRight);
  if (x >= 0) append_text_item(x, y, style, text);
}

}  // namespace

// The low two flag bits choose what appears: 0 gives the caption even without a note, 1 gives both
// but only when there is a note, 3 gives the note alone. Mode 2 ends the build.
int emit_note_text(int loaded) {
  const auto r = record_as<LineEditStepRecord>(page_build.record);
  int& last_y = page_build.last_note_y;
  // A negative last_y means that no line has been placed yet. A first note that is chained
  // therefore lands one step below its own y: 100 gives 150.
  if (last_y < 0) last_y = r.y;
  const int mode = r.flags & 0x03;
  if (mode == 2) {
    host::debug_printf("iproc - record %d: notes mode 2 is refused", page_build.record_number);
    return 1;
  }
  // Without loaded data the note counts as empty and the capture is not read.
  const std::string_view note = loaded ? result_text() : std::string_view();
  if ((mode == 1 || mode == 3) && note.empty()) return 0;
  const int y = (r.flags & 0x04) ? last_y + kLineStep : r.y;
  bool produced = false;
  const std::string_view caption = text_of(r.label);
  if ((mode == 0 || mode == 1) && !caption.empty()) {
    // The caption ends at r.x, where the note begins; one too long for that space starts at the
    // page's left edge.
    append_text_item(std::max(aligned_x(r.x, caption.size(), kCaptionAdvance, TextAlign::kRight), 0), y,
                     r.caption_style, caption);
    produced = true;
  }
  if (!note.empty()) {
    append_text_item(std::max<int>(r.x, 0), y, r.note_style, note.substr(0, std::min(note.size(), kNoteLength)));
    produced = true;
  }
  // Only a record that placed something moves the chain on, so empty notes leave no gap.
  if (produced) last_y = y;
  return 0;
}

// The formulas run before the test that may leave the text out, so their variables are set even
// when nothing is printed.
int emit_thermo_text(int loaded) {
  const auto r = record_as<ThermoPageRecord>(page_build.record);
  const std::string_view result = result_text();
  // The first characters of the result are assigned to TM through the formula evaluator, before
  // formula1 so that it can use them.
  formula_value("TM=" + std::string(result.substr(0, std::min(result.size(), kThermoTime))));
  formula_value(text_of(r.formula1));
  // TI is set between the two formulas: formula1 still sees its earlier value, formula2 the new
  // one.
  assign_seconds("TI", seconds_since_exam(page_capture.capture_time));
  formula_value(text_of(r.formula2));
  if ((r.flags & 0x02) || !loaded || result.empty()) return 0;
  const auto style = static_cast<std::uint8_t>(r.style + 4 * formula_colour(text_of(r.colour)));
  std::string text;
  if (!print_text(text_of(r.format), result, text)) {
    host::debug_printf("iproc - record %d: the print format is refused, the text left out", page_build.record_number);
    return 0;
  }
  // Flag 0x01 makes r.x the left end of the text, otherwise it is the right end.
  append_aligned_text(std::max<int>(r.x, 0), r.y, style, text, (r.flags & 0x01) ? TextAlign::kLeft : TextAlign::kRight);
  return 0;
}

// Places the stopwatch reading and its caption at r.y, then up to four symptom lines, which can
// chain downwards from there through last_note_y.
int emit_timer_symptoms(int loaded) {
  const auto r = record_as<TimerStepRecord>(page_build.record);
  int& last_y = page_build.last_note_y;
  if (last_y < 0) last_y = r.y;
  if (loaded) {
    assign_seconds("TM", seconds_since_exam(page_capture.capture_time));
    formula_value(text_of(r.formula));
  }
  // The top bit is the right-align flag, not part of the style, and is removed before the style is
  // used.
  const auto style = static_cast<std::uint8_t>(r.style & 0x7F);
  std::optional<int> reading_x;  // where a right-aligned reading begins
  if (loaded && (r.flags & 0x02)) {
    const std::string_view reading = capture_text(offsetof(TestCapture, result), kReadingLength);
    if (r.style & kRightAlignReading) {
      reading_x = std::max(aligned_x(r.x, reading.size(), text_advance(style), TextAlign::kRight), 0);
      append_text_item(*reading_x, r.y, style, reading);
    } else {
      append_text_item(std::max<int>(r.x, 0), r.y, style, reading);
    }
    last_y = r.y;
  }
  const std::string_view caption = text_of(r.caption);
  // Mode 1 shows the caption in any case, mode 2 only with loaded data, and 0 and 3 not at all.
  // Flags 0x0A thus ask for the reading and for a caption that depends on data.
  const int caption_mode = (r.flags >> 2) & 0x03;
  if (!caption.empty() && (caption_mode == 1 || (caption_mode == 2 && loaded))) {
    last_y = r.y;
    const int x = r.x;  // the record is packed: no reference to its fields
    // The caption ends where a right-aligned reading begins; with a left-aligned reading or none,
    // it ends at r.x.
    append_ending_at(reading_x.value_or(x), r.y, style, caption);
  }
  for (int i = 0; i < 4; ++i)
    if (emit_symptom_line(loaded, i) != 0) return 1;
  return 0;
}

int emit_symptom_line(int loaded, int i) {
  // The index selects an element of the record's symptoms and an offset in the capture, so it is
  // checked before either is used.
  if (i < 0 || i > 3) return 0;
  const auto r = record_as<TimerStepRecord>(page_build.record);
  const TimerSymptom s = r.symptoms[i];
  int& last_y = page_build.last_note_y;
  if (loaded) {
    // TM is overwritten for each symptom, so the symptom's own formula must run straight after it.
    assign_seconds("TM", seconds_since_exam(symptom_time(i)));
    formula_value(text_of(s.formula));
  }
  const auto style = static_cast<std::uint8_t>(r.symptom_style & 0x7F);
  const std::string_view reading = symptom_reading(i);
  std::optional<int> line_y, reading_x;
  if ((s.flags & 0x02) && !reading.empty()) {
    // Flag 0x01 chains the line one step below the last one; otherwise it stands at its own y.
    // Either way the next chained line counts from here.
    line_y = (s.flags & 0x01) ? last_y + kLineStep : s.y;
    last_y = *line_y;
    if (r.symptom_style & kRightAlignReading) {
      reading_x = std::max(aligned_x(s.x, reading.size(), text_advance(style), TextAlign::kRight), 0);
      append_text_item(*reading_x, *line_y, style, reading);
    } else {
      append_text_item(std::max<int>(s.x, 0), *line_y, style, reading);
    }
  }
  const int label_mode = (s.flags >> 2) & 0x03;
  // Mode 1 shows the label in any case, mode 2 only beside a reading; the other two modes show
  // none.
  if (label_mode == 1 || (label_mode == 2 && !reading.empty())) {
    int y = s.y;
    if (s.flags & 0x01) {
      // A chained label shares the line its reading already took, and moves last_y itself only
      // when there was no reading. From 300, both stand at 350 and the next chained symptom at
      // 400, not further down.
      if (line_y) {
        y = *line_y;
      } else {
        last_y += kLineStep;
        y = last_y;
      }
    }
    const int x = s.x;
    append_ending_at(reading_x.value_or(x), y, style, symptom_label(text_of(s.text), i));
  }
  return 0;
}
