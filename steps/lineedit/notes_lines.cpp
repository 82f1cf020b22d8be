// The notes editor's line model: lines built from their records, paragraphs and
// their states, and the editing that joins a paragraph into one text, changes it
// and breaks it into the lines again. No drawing.
#include <algorithm>
#include <cstring>

#include "steps/lineedit/lineedit.h"

namespace {

// Note text lives here in two forms: the stored one, where each NoteLine has its own value and
// state bits telling how it ended, and a temporary single string in which dropped blanks and hard
// breaks are real characters. Typing and nearly all deleting go through edit_paragraph, which
// joins the cursor's paragraph, lets a small lambda change the string and the cursor position, and
// breaks the result back into the lines. States have to be set, by set_initial_states or
// check_paragraphs, before the first edit, since the join reads them to know what stood between
// two lines. The functions at the end only derive modes, screen text and columns.
constexpr char kCr = 13;

// Record text may fill its whole array without a terminating zero, so strnlen stops at the array's
// size.
std::string field(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// The paragraph as one text, and where each line's value starts in it.
struct Joined {
  std::string text;
  std::vector<std::size_t> start;
};

// Inverse of break_into: puts back what a break took out of the values. "hello" with state soft
// break and blank dropped, then "world", gives "hello world" with starts 0 and 6. A soft break
// adds nothing by itself, and all lines of the paragraph are taken, whatever their state.
Joined join(const std::vector<NoteLine>& lines, Paragraph p) {
  Joined j;
  for (int i = p.first; i <= p.last; ++i) {
    const NoteLine& l = lines[static_cast<std::size_t>(i)];
    j.start.push_back(j.text.size());
    j.text += l.value;
    if (l.state & kNoteBlankDropped) j.text += ' ';
    if (l.state & kNoteHardBreak) j.text += kCr;
  }
  return j;
}

// Breaks `text` into the paragraph's lines; the absolute position `cursor` in
// the text comes back as a line and column. False when text is left over.
bool break_into(std::vector<NoteLine>& lines, Paragraph p, std::string text, std::size_t cursor, NoteCursor& out) {
  std::size_t consumed_before = 0;
  int last_with_text = -1;
  std::vector<std::size_t> begins;
  for (int i = p.first; i <= p.last; ++i) {
    NoteLine& l = lines[static_cast<std::size_t>(i)];
    l.value.clear();
    l.state = 0;
    if (text.empty() && i != p.first) continue;
    // Start of this line in the whole text, for placing the cursor. The first line is recorded
    // even for an empty text, so `begins` has at least one entry.
    begins.push_back(consumed_before);
    if (text.empty()) continue;
    const auto m = static_cast<std::size_t>(l.max_length);
    const std::size_t cr = text.find(kCr);
    std::size_t take = 0, consume = 0;
    std::uint16_t state = 0;
    // A full line, then a blank, then a hard break: both are consumed here. With m = 5, "hello
    // \rworld" gives "hello" and consumes 7. The plain blank case below would leave the CR to open
    // the next line and so produce an extra empty line.
    if (text.size() > m + 1 && text[m + 1] == kCr && text[m] == ' ' && (cr == std::string::npos || cr >= m + 1)) {
      take = m;
      consume = m + 2;
      state = kNoteHardBreak | kNoteBlankDropped;
    } else if (cr != std::string::npos && cr <= m) {
      take = cr;
      consume = cr + 1;
      state = kNoteHardBreak;
    } else if (text.size() > m) {
      // The blank right after a full line would have no column, so it is dropped and remembered in
      // the state.
      if (text[m] == ' ') {
        take = m;
        consume = m + 1;
        state = kNoteSoftBreak | kNoteBlankDropped;
      } else {
        // Breaks after the last blank that fits, which stays at the end of the line: with m = 8,
        // "hello worlds" gives "hello " and leaves "worlds". A word with no blank before it is cut
        // at m. The test for m == 0 keeps m - 1 from wrapping around.
        const std::size_t blank = m == 0 ? std::string::npos : text.rfind(' ', m - 1);
        take = blank == std::string::npos ? m : blank + 1;
        consume = take;
        state = kNoteSoftBreak;
      }
    } else {
      take = consume = text.size();
    }
    if (consume == 0) return false;  // a line that takes nothing cannot hold the rest
    l.value = text.substr(0, take);
    l.state = state;
    text.erase(0, consume);
    consumed_before += consume;
    last_with_text = i;
    // A hard break at the very end leaves the next line to take the cursor.
    if (text.empty() && (state & kNoteHardBreak)) {
      if (i == p.last) return false;
      last_with_text = i + 1;
      begins.push_back(consumed_before);
      break;
    }
  }
  if (!text.empty()) return false;
  if (last_with_text < 0) last_with_text = p.first;
  NoteLine& tail = lines[static_cast<std::size_t>(last_with_text)];
  // The last line trades its break bits for state 8 but keeps the dropped-blank bit; otherwise a
  // blank typed just past a full last line would be lost at the next join.
  tail.state = static_cast<std::uint16_t>(kNoteLast | (tail.state & kNoteBlankDropped));
  // The cursor: the last line that starts at or before it.
  int k = 0;
  for (std::size_t b = 0; b < begins.size(); ++b)
    if (begins[b] <= cursor) k = static_cast<int>(b);
  out.line = p.first + k;
  out.column = static_cast<int>(cursor - begins[static_cast<std::size_t>(k)]);
  const NoteLine& cl = lines[static_cast<std::size_t>(out.line)];
  out.column = std::min(out.column, note_text_end(cl) - (cl.first_column - 1) - 1 + 1);
  return true;
}

// The joined text changed by `edit`, then broken again; every line restored when
// it no longer fits.
template <class Edit>
bool edit_paragraph(std::vector<NoteLine>& lines, NoteCursor& cursor, Edit edit) {
  const Paragraph p = find_paragraph(lines, cursor.line);
  const std::vector<NoteLine> saved(lines.begin() + p.first, lines.begin() + p.last + 1);
  Joined j = join(lines, p);
  const std::size_t start = j.start[static_cast<std::size_t>(cursor.line - p.first)];
  const NoteLine& cl = lines[static_cast<std::size_t>(cursor.line)];
  std::size_t at = start + static_cast<std::size_t>(std::max(cursor.column, 0));
  if (cursor.column > static_cast<int>(cl.value.size())) {
    // Blanks fill the gap up to a cursor that stands beyond the text.
    const std::size_t end = start + cl.value.size();
    const std::size_t blanks = static_cast<std::size_t>(cursor.column) - cl.value.size();
    const bool dropped = (cl.state & kNoteBlankDropped) != 0;
    // A dropped blank is already in the joined text and counts as one of the gap. For the value
    // "abc" and column 5, two blanks are inserted, or one when a blank was dropped.
    j.text.insert(end, std::string(dropped && blanks > 0 ? blanks - 1 : blanks, ' '));
  }
  std::size_t new_cursor = at;
  if (!edit(j.text, at, new_cursor)) return false;
  NoteCursor out;
  if (!break_into(lines, p, j.text, new_cursor, out)) {
    std::copy(saved.begin(), saved.end(), lines.begin() + p.first);
    return false;
  }
  cursor = out;
  mark_paragraph_modified(lines, cursor.line);
  return true;
}

}  // namespace

// The state is left 0 here, which says nothing about how the line ends; set_initial_states gives
// it a meaning once all lines are there.
NoteLine note_line_from_record(const LineEditStepRecord& r, std::int16_t step) {
  NoteLine l;
  l.step = step;
  // x is turned into a 1-based column at 30 units each: x = 300 gives column 11.
  l.first_column = std::clamp(r.x / 30 + 1, 1, kNoteLineMax);
  const std::string label = field(r.label, sizeof r.label);
  const auto room = static_cast<std::size_t>(l.first_column - 1);
  const std::string shown = label.substr(0, std::min(label.size(), room));
  // The label is right-aligned against the value: with first column 11 there is room for 10, so a
  // 5-character label gets 5 blanks before it. A longer label loses its end.
  l.label = std::string(room - shown.size(), ' ') + shown;
  l.max_length = std::clamp<int>(r.max_length, 0, kNoteLineMax - (l.first_column - 1));
  l.attribute = static_cast<std::uint8_t>(r.flags & 0x03);
  l.role = r.paragraph;
  l.import = r.import;
  l.default_value = field(r.default_value, sizeof r.default_value);
  l.default_value.resize(std::min<std::size_t>(l.default_value.size(), static_cast<std::size_t>(l.max_length)));
  l.value = l.default_value;
  return l;
}

// A paragraph of one line has equal bounds, just like a line outside any paragraph; role 1 tells
// them apart.
bool in_paragraph(const std::vector<NoteLine>& lines, int i) {
  const Paragraph p = find_paragraph(lines, i);
  return p.first != p.last || lines[static_cast<std::size_t>(i)].role == 1;
}

// The index must be a valid one. The result always contains i, and the loops over all paragraphs
// rely on this to move forward.
Paragraph find_paragraph(const std::vector<NoteLine>& lines, int i) {
  const int n = static_cast<int>(lines.size());
  // The nearest role-1 line at or above i with no role-3 line between.
  int first = -1;
  for (int k = i; k >= 0; --k) {
    const int role = lines[static_cast<std::size_t>(k)].role;
    if (role == 1) {
      first = k;
      break;
    }
    // A role-3 line above i closes an earlier paragraph. Line i itself may have role 3, being the
    // last line of its own.
    if (role == 3 && k != i) break;
  }
  if (first < 0) return {i, i};
  // Without a role-3 line the paragraph runs to the line before the next role 1, or to the end of
  // the notes.
  int last = n - 1;
  for (int k = first + 1; k < n; ++k) {
    const int role = lines[static_cast<std::size_t>(k)].role;
    if (role == 3) {
      last = k;
      break;
    }
    if (role == 1) {
      last = k - 1;
      break;
    }
  }
  if (i > last) return {i, i};
  return {first, last};
}

void set_initial_states(std::vector<NoteLine>& lines) {
  const int n = static_cast<int>(lines.size());
  for (int i = 0; i < n;) {
    const Paragraph p = find_paragraph(lines, i);
    int last_text = -1;
    for (int k = p.first; k <= p.last; ++k)
      if (!lines[static_cast<std::size_t>(k)].value.empty()) last_text = k;
    for (int k = p.first; k <= p.last; ++k) {
      std::uint16_t& s = lines[static_cast<std::size_t>(k)].state;
      // Empty lines above the last text get a hard break too, so they survive the join as empty
      // lines: values "a", "", "b", "" get states 4, 4, 8, 0.
      s = last_text < 0 ? (k == p.first ? kNoteLast : 0) : k < last_text ? kNoteHardBreak : k == last_text ? kNoteLast : 0;
    }
    i = p.last + 1;
  }
}

void check_paragraphs(std::vector<NoteLine>& lines) {
  const int n = static_cast<int>(lines.size());
  for (int i = 0; i < n;) {
    const Paragraph p = find_paragraph(lines, i);
    int found = -1;
    for (int k = p.first; k <= p.last; ++k) {
      NoteLine& l = lines[static_cast<std::size_t>(k)];
      // Text after the state-8 line has to go, because join takes in every line of the paragraph
      // and would bring it back at the next edit.
      if (found >= 0) {
        l.value.clear();
        l.state = 0;
      } else if (l.state & kNoteLast) {
        found = k;
      }
    }
    if (found < 0) {
      NoteLine& l = lines[static_cast<std::size_t>(p.last)];
      l.state = static_cast<std::uint16_t>(kNoteLast | (l.state & kNoteBlankDropped));
      l.modified = true;
    }
    i = p.last + 1;
  }
}

// The position counts in the joined text, so overwriting at the end of a line can replace its
// dropped blank or, after a soft break that dropped none, the first character of the next line.
bool reflow_paragraph(std::vector<NoteLine>& lines, NoteCursor& cursor, char c, bool insert) {
  return edit_paragraph(lines, cursor, [&](std::string& text, std::size_t at, std::size_t& out) {
    if (insert || c == kCr || at >= text.size() || text[at] == kCr)
      text.insert(at, 1, c);
    else
      text[at] = c;
    out = at + 1;
    return true;
  });
}

bool delete_before_cursor(std::vector<NoteLine>& lines, NoteCursor& cursor) {
  const Paragraph p = find_paragraph(lines, cursor.line);
  if (cursor.column == 0 && cursor.line > p.first) {
    // Onto the end of the previous line, taking away what separated the two.
    const NoteLine& prev = lines[static_cast<std::size_t>(cursor.line - 1)];
    if ((prev.state & ~kNoteLast) == (kNoteSoftBreak | kNoteBlankDropped)) {
      // A dropped blank comes back as a soft break: the words stay apart. The
      // line holds its blank only until the paragraph is broken again; when it
      // cannot be (lines saved under other lengths), the keystroke is lost and
      // every line is as it was before it.
      const std::vector<NoteLine> before(lines.begin() + p.first, lines.begin() + p.last + 1);
      // The joined text stays the same, as the blank only moves from the state into the value.
      // What the key does is put the cursor before that blank: from the start of "world" to column
      // 5 of "hello".
      lines[static_cast<std::size_t>(cursor.line - 1)].state = kNoteSoftBreak;
      lines[static_cast<std::size_t>(cursor.line - 1)].value += ' ';
      NoteCursor c {cursor.line - 1, static_cast<int>(prev.value.size()) - 1};
      if (!edit_paragraph(lines, c, [](std::string&, std::size_t at, std::size_t& out) {
            out = at;
            return true;
          })) {
        // edit_paragraph takes its own copy after the line was widened, so its restore would leave
        // the added blank in the value; `before` is from ahead of that.
        std::copy(before.begin(), before.end(), lines.begin() + p.first);
        return false;
      }
      cursor = c;
      return true;
    }
  }
  if (cursor.column == 0 && cursor.line == p.first) return false;
  if (cursor.column > static_cast<int>(lines[static_cast<std::size_t>(cursor.line)].value.size())) {
    // Beyond the text only the dropped blank goes.
    NoteLine& l = lines[static_cast<std::size_t>(cursor.line)];
    if (!(l.state & kNoteBlankDropped)) {
      // The cursor is pulled back to the end of the text although the result is false.
      cursor.column = static_cast<int>(l.value.size());
      return false;
    }
    l.state &= static_cast<std::uint16_t>(~kNoteBlankDropped);
    cursor.column = static_cast<int>(l.value.size());
    l.modified = true;
    return true;
  }
  // This also handles column 0 of a later line when no lone blank was dropped there: the character
  // before it in the joined text is then the CR of a hard break, or the previous line's last
  // character.
  return edit_paragraph(lines, cursor, [](std::string& text, std::size_t at, std::size_t& out) {
    // Position 0 is possible below the first line as well, when the lines above are empty and have
    // no break bits.
    if (at == 0) return false;
    text.erase(at - 1, 1);
    out = at - 1;
    return true;
  });
}

bool delete_at_cursor(std::vector<NoteLine>& lines, NoteCursor& cursor) {
  const NoteLine& l = lines[static_cast<std::size_t>(cursor.line)];
  const bool beyond = cursor.column >= static_cast<int>(l.value.size());
  // Right after the value, the next character in the joined text is the dropped blank. Del steps
  // over it and takes what follows: the w of "hello world" broken after "hello", or the CR of a
  // hard break.
  const bool skip_blank = beyond && (l.state & kNoteBlankDropped);
  return edit_paragraph(lines, cursor, [skip_blank](std::string& text, std::size_t at, std::size_t& out) {
    const std::size_t k = at + (skip_blank ? 1 : 0);
    if (k >= text.size()) return false;
    text.erase(k, 1);
    out = at;
    return true;
  });
}

// The modified flags are left alone; a caller that wants the change recorded has to call
// mark_paragraph_modified.
void clear_paragraph(std::vector<NoteLine>& lines, int i) {
  const Paragraph p = find_paragraph(lines, i);
  for (int k = p.first; k <= p.last; ++k) {
    NoteLine& l = lines[static_cast<std::size_t>(k)];
    l.value.clear();
    l.state = k == p.first ? kNoteLast : 0;
  }
}

// Goes on after the text already there, so the paragraph must be empty for the text to begin at
// its start. When a character no longer fits, the ones before it stay in the lines.
bool fill_paragraph(std::vector<NoteLine>& lines, int i, std::string_view text) {
  const Paragraph p = find_paragraph(lines, i);
  NoteCursor c {p.first, 0};
  // Find the end of what is there, then type each character after it.
  for (int k = p.first; k <= p.last; ++k)
    if (lines[static_cast<std::size_t>(k)].state & kNoteLast) c = {k, static_cast<int>(lines[static_cast<std::size_t>(k)].value.size())};
  for (char ch : text) {
    // The cast keeps characters from 128 up from counting as negative and becoming blanks. A line
    // feed does become one, so CR LF gives a hard break followed by a blank.
    const char typed = ch == kCr ? kCr : (static_cast<unsigned char>(ch) < 32 ? ' ' : ch);
    if (!reflow_paragraph(lines, c, typed, true)) return false;
  }
  return true;
}

void mark_paragraph_modified(std::vector<NoteLine>& lines, int i) {
  const Paragraph p = find_paragraph(lines, i);
  for (int k = p.first; k <= p.last; ++k) lines[static_cast<std::size_t>(k)].modified = true;
}

// Counted in screen columns from 1, label included: first column 11 and a value of 5 characters
// give 16, or 17 with a dropped blank.
int note_text_end(const NoteLine& l) {
  return l.first_column + static_cast<int>(l.value.size()) + ((l.state & kNoteBlankDropped) ? 1 : 0);
}

std::string note_text(const NoteLine& l) { return l.label + l.value; }

int notes_mode_rows(NotesMode mode) {
  switch (mode) {
    case NotesMode::kKeyboard: return 1;
    case NotesMode::kLarge: return 5;
    default: return 19;
  }
}

NotesMode next_notes_mode(NotesMode mode) {
  switch (mode) {
    case NotesMode::kSmall: return NotesMode::kKeyboard;
    case NotesMode::kKeyboard: return NotesMode::kLarge;
    default: return NotesMode::kSmall;
  }
}

NotesMode notes_mode_of_data_entry(char data_entry) {
  if (data_entry == '2') return NotesMode::kLarge;
  if (data_entry == '3') return NotesMode::kKeyboard;
  return NotesMode::kSmall;
}

std::string notes_row_text(const std::vector<NoteLine>& lines, int top, NotesMode mode, int row) {
  const int count = static_cast<int>(lines.size());
  const int i = top + row;
  std::string text = i >= 0 && i < count ? note_text(lines[static_cast<std::size_t>(i)]) : std::string();
  // The keyboard mode's one line is the line being typed: nothing covers it.
  if (mode == NotesMode::kKeyboard) return text;
  const int rows = notes_mode_rows(mode);
  const bool above = row == 0 && top > 0;
  const bool below = row == rows - 1 && top + rows < count;
  if (!above && !below) return text;
  const bool large = mode == NotesMode::kLarge;
  // The marks cover nine columns, five arrows with blanks between, and replace whatever text is
  // there. In the large mode the up and down marks stand at different places, 15 and 55.
  const int from = above ? (large ? 15 : 35) : (large ? 55 : 35);
  // Short lines are padded so that the marks can be written by index; longer ones keep their
  // length.
  text.resize(std::max(text.size(), static_cast<std::size_t>(from + 9)), ' ');
  for (int k = 0; k < 9; ++k) text[static_cast<std::size_t>(from + k)] = k % 2 ? ' ' : (above ? 24 : 25);
  return text;
}

std::vector<std::string> notes_help_lines(bool insert) {
  return {"Active keys: Up/Down/Left/Right/Home/End - Cursor movement",
          std::string("INS - Toggle Insert (") + (insert ? "*" : " ") + ") / Overwrite (" + (insert ? " " : "*") +
              ") mode",
          "Backspace/DEL - Character deletion", "F2 - Toggle screen mode", "ESC - Exit"};
}

int notes_touch_column(const NoteLine& line, int x, int y) {
  // The touch is first a screen column, label included, and becomes a column of the value only
  // after clamping. With first column 11 and a 5-character value, x = 200 on the upper half gives
  // 13 and so 2; x = 600 gives 38, held at 16, and so 5, just after the text.
  const int column = x / 16 + 1 + (y > 58 ? 40 : 0);
  return std::clamp(column, line.first_column, std::max(line.first_column, note_text_end(line))) - line.first_column;
}
