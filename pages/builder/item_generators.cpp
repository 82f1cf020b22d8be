// Pressure entries, texts, graphics and lines.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "dispatch/import_control.h"
#include "pages/builder/generators.h"
#include "pages/builder/page_build.h"
#include "pages/builder/page_items.h"
#include "pages/builder/panel_generators.h"
#include "pages/builder/print_format.h"
#include "pages/builder/text_generators.h"
#include "pages/formula.h"
#include "platform/debug.h"
#include "kit/fixed_text.h"

// text_with_import fetches its text through this pointer, so another source can be put in its
// place. It must fill the buffer and return a negative number when it has nothing to give.
ImportRecordSource page_import_record = import_control;

namespace {

// Byte offsets within a pressure entry record; x and y take two bytes each.
constexpr std::size_t kEntryLetterAt = 32;
constexpr std::size_t kEntryXAt = 33;
constexpr std::size_t kEntryYAt = 35;
constexpr std::size_t kEntryFlagsAt = 37;
constexpr std::uint8_t kPressureFromResult = 0x20;  // DUALPRES: the value comes from the result text
constexpr std::size_t kImportLength = 79;
// Graphics and lines are each limited to 32767, the largest signed 16-bit number.
constexpr std::size_t kMaxItems = std::numeric_limits<std::int16_t>::max();

void set_variable(const std::string& name, double value) { set_named_variable(name, value); }

std::string entry_value() { return pressure_entry_value(page_capture); }

// Fills the header slot of the entry's letter, A to Z for index 0 to 25, and sets the formula
// variables named after that letter. Another letter is logged and skipped with 0, so the rest of
// the page is still built.
int emit_entry(bool dual) {
  const char letter = static_cast<char>(record_u8(kEntryLetterAt));
  if (letter < 'A' || letter > 'Z') {
    host::debug_printf("iproc - record %d: pressure entry %d is not on the page, left out",
                       page_build.record_number, letter);
    return 0;
  }
  PagePressureEntry& e = page_build.page.header.pressures[letter - 'A'];
  // Clearing the slot first means that a later record with the same letter replaces the earlier
  // one completely.
  e = PagePressureEntry {};
  e.x = record_s16(kEntryXAt);
  e.y = record_s16(kEntryYAt);
  const std::uint8_t flags = record_u8(kEntryFlagsAt);
  e.flags = flags;
  // This call can also write page_capture.output_label, see pressure_entry_value.
  const std::string value = entry_value();
  set_text(e.value, value);

  const std::string l(1, letter);
  const bool from_result = dual && (flags & kPressureFromResult);
  // Entry A sets "pA". For a dual entry with flag 0x20 the variable comes from the result text,
  // while the page still shows `value`, so the two can differ.
  set_variable("p" + l,
               formula_value(from_result ? capture_text(offsetof(TestCapture, result), sizeof page_capture.result)
                                         : std::string_view(value)));
  // Mark variables exist for entries A..L only.
  if (dual && letter <= 'L') {
    // For entry A, "pmA" and "pnA" hold the sample positions of the two marks, and "pmAv" and
    // "pnAv" the channel1 readings there. A mark that is negative, past the recorded samples or
    // past the array sets no reading, which also keeps the index in bounds.
    const int marks[2] = {page_capture.mark1, page_capture.mark2};
    const char* names[2] = {"pm", "pn"};
    for (int m = 0; m < 2; ++m) set_variable(names[m] + l, marks[m]);
    for (int m = 0; m < 2; ++m)
      if (marks[m] >= 0 && marks[m] < page_capture.sample_count && marks[m] < kCaptureSamples)
        set_variable(names[m] + l + "v", page_capture.channel1[marks[m]]);
  }
  std::int32_t end = 0;
  if (trace_end_time(page_capture, end)) {
    // "tp" is the trace's end relative to the exam time, or 0 when either time is not set. The
    // conversion to double comes before the subtraction, so the difference cannot overflow 32
    // bits.
    const bool timed = page_build.exam_time > 0 && page_capture.capture_time > 0;
    set_variable("tp" + l, timed ? static_cast<double>(end) - page_build.exam_time : 0.0);
  }
  return 0;
}

std::string_view cut(std::string_view s, std::size_t n) { return s.substr(0, std::min(s.size(), n)); }

}  // namespace

// An existing label wins and is cut to four characters. Otherwise the channel2 reading at the
// window's end is used: 999 gives "999", while 1000 gives "***".
std::string pressure_entry_value(TestCapture& capture) {
  const std::string_view label = text_of(capture.output_label);
  if (!label.empty()) return std::string(label.substr(0, 4));
  const int v = capture.channel2[bounded_sample_index(capture.window_end)];
  std::string value = v < 1000 ? std::to_string(v) : "***";
  value.resize(std::min<std::size_t>(value.size(), 3));
  // The text is stored as the label, so a later call on this capture finds it there instead of
  // reading the sample again.
  set_text(capture.output_label, value);
  return value;
}

std::string text_with_import(std::string_view literal, std::uint8_t import) {
  // The low six bits select the record and the top two the mode: 0x45 is record 5 in mode 1.
  // Record 0 means no import.
  const int record = import & 0x3F;
  const int mode = import >> 6;
  if (record == 0) return std::string(literal);
  char buffer[96] = {};
  if (page_import_record(record, buffer) < 0) return std::string(literal);
  // The length search stops at 80 bytes, so text without a terminator is not read past the buffer.
  const std::string imported(cut(std::string_view(buffer, strnlen(buffer, 80)), kImportLength));
  // Mode 0 puts the import before the literal and mode 1 after it, the joined text cut to 79
  // characters. Mode 2 takes the import even when it is empty, and mode 3 falls back to the
  // literal in that case.
  switch (mode) {
    case 0:
      return imported.size() < kImportLength ? std::string(cut(imported + std::string(literal), kImportLength))
                                             : imported;
    case 1:
      return literal.size() < kImportLength ? std::string(cut(std::string(literal) + imported, kImportLength))
                                            : std::string(literal);
    case 2: return imported;
    default: return imported.empty() ? std::string(literal) : imported;
  }
}

int emit_pressure_entry() { return emit_entry(false); }
int emit_dual_pressure_entry() { return emit_entry(true); }

int emit_text_field() {
  const auto r = record_as<TextPageRecord>(page_build.record);
  // A condition that evaluates to zero hides the item without ending the build.
  if (is_zero(formula_value(text_of(r.condition)))) return 0;
  // Style and colour share one byte: style 2 with colour 3 gives 14.
  const auto style = static_cast<std::uint8_t>(r.style + 4 * formula_colour(text_of(r.colour)));
  std::string text;
  // Mode 0 prints the text itself, with any import; every other mode evaluates the same field as a
  // formula and prints the number.
  const bool printed = r.mode == 0 ? print_text(text_of(r.format), text_with_import(text_of(r.text), r.import), text)
                                   : print_value(text_of(r.format), formula_value(text_of(r.text)), text);
  if (!printed) {
    // The format would make printf read or write what it must not.
    host::debug_printf("iproc - record %d: the print format is refused, the text left out", page_build.record_number);
    return 0;
  }
  append_aligned_text(r.x, r.y, style, text, text_align(r.align));
  return 0;
}

int emit_graphic_item() {
  const auto r = record_as<GraphicPageRecord>(page_build.record);
  if (is_zero(formula_value(text_of(r.condition)))) return 0;
  // The condition is tested first, so an unsupported kind ends the build only when the graphic
  // would have been shown.
  if (r.kind != 0) {
    host::debug_printf("iproc - record %d: graphic kind %d is refused", page_build.record_number, r.kind);
    return 1;
  }
  // A full list drops the graphic and lets the build go on.
  if (page_build.page.graphics.size() >= kMaxItems) return 0;
  PageGraphicItem g {};
  g.x = r.x;
  g.y = r.y;
  g.reserved = 0;
  set_text(g.name, text_of(r.file));
  g.mirror = r.mirror;
  g.mirror_gap = r.mirror_gap;
  g.w = r.w;
  g.h = r.h;
  g.source_x = r.source_x;
  g.source_y = r.source_y;
  g.source_w = r.source_w;
  g.source_h = r.source_h;
  page_build.page.graphics.push_back(g);
  return 0;
}

int emit_vector_lines() {
  const auto r = record_as<LinesPageRecord>(page_build.record);
  if (is_zero(formula_value(text_of(r.condition)))) return 0;
  for (const PageLine& line : r.lines) {
    // An empty x1 marks an unused line; the ones after it are still looked at.
    if (text_of(line.x1).empty()) continue;
    if (page_build.page.vectors.size() >= kMaxItems) return 0;
    // The result is narrowed to a signed byte before the clamps below: a thickness of 200 becomes
    // -56 and then 1.
    const auto byte_of = [](std::string_view formula) {
      return static_cast<std::int8_t>(formula_integer(formula_value(formula)));
    };
    const int thickness = std::clamp<int>(byte_of(text_of(line.thickness)), 1, 5);
    const int colour = std::clamp<int>(byte_of(text_of(line.colour)), 0, 7);
    PageVector v {};
    v.x1 = formula_integer(formula_value(text_of(line.x1)));
    v.y1 = formula_integer(formula_value(text_of(line.y1)));
    v.x2 = formula_integer(formula_value(text_of(line.x2)));
    v.y2 = formula_integer(formula_value(text_of(line.y2)));
    v.clip_left = line.clip_left;
    v.clip_top = line.clip_top;
    v.clip_right = line.clip_right;
    v.clip_bottom = line.clip_bottom;
    // Thickness goes in the upper four bits and colour in the lower: 3 and 5 give 53. The clamps
    // keep the largest value at 87, so neither part spills into the other.
    v.style = static_cast<std::uint8_t>(thickness * 16 + colour);
    v.markers = line.markers;
    page_build.page.vectors.push_back(v);
  }
  return 0;
}
