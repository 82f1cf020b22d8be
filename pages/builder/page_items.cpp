/*
 * Reads fields of the current record and capture by byte offset, turns text positions into page
 * items, and passes formulas to the evaluator. Everything works on the shared build state, so
 * take_study_record must have filled the record buffer, and read_exam_time the exam time, before
 * the results mean anything. Aligned text gets its left edge from aligned_x, then goes through
 * append_text_item into the page.
 */
#include "pages/builder/page_items.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "pages/builder/page_build.h"
#include "pages/formula.h"
#include "platform/debug.h"

TextAlign text_align(std::uint8_t byte) {
  return byte == 1 ? TextAlign::kRight : byte == 2 ? TextAlign::kCentre : TextAlign::kLeft;
}

int text_advance(std::uint8_t style) {
  switch (style & 0x03) {
    case 1: return 25;
    case 2: return 18;
    default: return 30;
  }
}

int aligned_x(int x, std::size_t length, int advance, TextAlign align) {
  // The cap keeps the product small for overlong texts. Five characters at advance 18 are 90 wide:
  // centred on 320 they begin at 275, right-aligned at 230.
  const int width = static_cast<int>(std::min<std::size_t>(length, 1000)) * advance;
  switch (align) {
    case TextAlign::kRight: return x - width;
    case TextAlign::kCentre: return x - width / 2;
    case TextAlign::kLeft: break;
  }
  return x;
}

bool append_text_item(int x, int y, std::uint8_t style, std::string_view text) {
  // Clamping first stops a far-off coordinate from wrapping to the opposite side in the 16-bit
  // cast.
  if (add_page_text(page_build.page, static_cast<std::int16_t>(std::clamp(x, -32768, 32767)),
                    static_cast<std::int16_t>(std::clamp(y, -32768, 32767)), style, text))
    return true;
  // Readers take only so much of the items and their strings: what would lie
  // beyond is left out rather than cut off by every reader differently.
  host::debug_printf("iproc - record %d: a text left out, the page holds all readers take",
                     page_build.record_number);
  return false;
}

bool append_aligned_text(int x, int y, std::uint8_t style, std::string_view text, TextAlign align) {
  return append_text_item(std::max(aligned_x(x, text.size(), text_advance(style), align), 0), y, style, text);
}

int formula_colour(std::string_view formula) {
  return std::clamp<int>(formula_integer(formula_value(formula)), 0, 7);
}

std::uint8_t record_u8(std::size_t at) { return at < kStudyRecordSize ? page_build.record.bytes[at] : 0; }

std::int16_t record_s16(std::size_t at) {
  if (at + 2 > kStudyRecordSize) return 0;
  std::int16_t v;
  // Copied bytewise because fields may sit at odd offsets, such as 33.
  std::memcpy(&v, page_build.record.bytes + at, sizeof v);
  return v;
}

// The view points into the record buffer, so its text changes when the next record is taken.
std::string_view record_text(std::size_t at, std::size_t size) {
  if (at >= kStudyRecordSize) return {};
  const char* text = reinterpret_cast<const char*>(page_build.record.bytes + at);
  return {text, strnlen(text, std::min(size, kStudyRecordSize - at))};
}

std::string_view capture_text(std::size_t at, std::size_t size) {
  if (at >= kTestCaptureSize) return {};
  const char* text = reinterpret_cast<const char*>(&page_capture) + at;
  return {text, strnlen(text, std::min(size, kTestCaptureSize - at))};
}

long long seconds_since_exam(std::int32_t time) {
  if (time <= 0 || page_build.exam_time <= 0) return 0;
  // Widened before subtracting; a time before the exam gives a negative count.
  return static_cast<long long>(time) - page_build.exam_time;
}

void assign_seconds(std::string_view name, long long seconds) {
  formula_value(std::string(name) + "=" + std::to_string(seconds));
}
