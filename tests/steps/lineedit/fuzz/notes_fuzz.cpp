// libFuzzer target: the notes editor's line model on any records, saved states
// and keystrokes. Each group of 210 input bytes is one line's record (its label
// width, length, paragraph role and texts) and the state word a test file could
// hold; what follows is typed: printable characters, Enter, Backspace and Del,
// in insert or overwrite mode, and touches on the keyboard mode's text line.
// Every line stays within its 82 characters and its length, the cursor within its
// line, the states among those a break leaves, and every screen row within the
// line's 82 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "steps/lineedit/lineedit.h"

namespace {

constexpr std::size_t kRecordBytes = 206;
constexpr std::size_t kLineBytes = kRecordBytes + 4;

bool allowed(std::uint16_t s) { return s == 0 || s == 2 || s == 3 || s == 4 || s == 5 || s == 8 || s == 9; }

void check(const std::vector<NoteLine>& lines, const NoteCursor& c) {
  for (const NoteLine& l : lines) {
    if (static_cast<int>(note_text(l).size()) > kNoteLineMax) std::abort();
    if (static_cast<int>(l.value.size()) > l.max_length) std::abort();
    if (l.first_column < 1 || l.max_length < 0) std::abort();
    if (!allowed(l.state)) std::abort();
  }
  if (c.line < 0 || c.line >= static_cast<int>(lines.size())) std::abort();
  if (c.column < 0 || c.column > lines[static_cast<std::size_t>(c.line)].max_length + 1) std::abort();
  for (NotesMode mode : {NotesMode::kSmall, NotesMode::kKeyboard, NotesMode::kLarge})
    for (int row = 0; row < notes_mode_rows(mode); ++row)
      if (static_cast<int>(notes_row_text(lines, c.line, mode, row).size()) > kNoteLineMax) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  const std::size_t groups = size == 0 ? 0 : 1 + data[0] % 6;
  at = 1;
  std::vector<NoteLine> lines;
  for (std::size_t g = 0; g < groups && at + kLineBytes <= size; ++g, at += kLineBytes) {
    LineEditStepRecord r {};
    std::memcpy(&r, data + at, kRecordBytes);
    lines.push_back(note_line_from_record(r, static_cast<std::int16_t>(g + 1)));
  }
  if (lines.empty()) return 0;
  set_initial_states(lines);
  // Saved states as a test file could hold them.
  for (std::size_t g = 0; g < lines.size(); ++g) {
    const std::uint8_t s = data[1 + g * kLineBytes + kRecordBytes];
    const std::uint16_t states[] = {0, 2, 3, 4, 5, 8, 9};
    if (s & 0x80) lines[g].state = states[s % 7];
  }
  check_paragraphs(lines);
  NoteCursor cursor {0, 0};
  bool insert = true;
  for (; at < size; ++at) {
    const std::uint8_t b = data[at];
    NoteLine& l = lines[static_cast<std::size_t>(cursor.line)];
    switch (b % 8) {
      case 0: cursor.line = (cursor.line + 1) % static_cast<int>(lines.size()); cursor.column = 0; break;
      case 1: delete_before_cursor(lines, cursor); break;
      case 2: delete_at_cursor(lines, cursor); break;
      case 3: insert = !insert; break;
      case 4:
        if (b & 0x80)
          cursor.column = notes_touch_column(l, (b * 5) % 640, 27 + b % 64);
        else
          cursor.column = std::min<int>(b / 8, note_text_end(l) - l.first_column);
        break;
      case 5: reflow_paragraph(lines, cursor, 13, insert); break;
      default: reflow_paragraph(lines, cursor, static_cast<char>(32 + b % 95), insert); break;
    }
    if (cursor.column < 0) cursor.column = 0;
    check(lines, cursor);
  }
  return 0;
}
