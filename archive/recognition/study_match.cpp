/*
 * Decides whether one study could have produced a page by pairing the page's elements with the
 * study's records. A load fills a StudyBuffer and clears its use flags; the matchers then run from
 * the header through panels, pressures, lines and graphics to texts, and the first mismatch ends
 * the attempt. The use flags are shared by all of them, so a record spent on one element is not
 * offered again. Text matching also depends on page order, because MatchState carries the last row
 * and an anchor from one item to the next. In history mode the header and text matchers copy data
 * out as they go.
 */
#include "archive/recognition/study_match.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/paths.h"

namespace {

constexpr std::uint8_t kUsed = 0x01;
constexpr std::size_t kTextMax = 134;  // a text item is compared on at most this many bytes

std::string_view header_text(const char* field, std::size_t size) { return {field, strnlen(field, size)}; }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Page units per character of a text item's font.
int char_width(std::uint8_t style) {
  // Only the low two bits choose the width, and values 0 and 3 both give 30. The right-aligned and
  // centred positions are computed from this, so a wrong width makes those items miss their
  // record.
  switch (style & 0x03) {
    case 1: return 25;
    case 2: return 18;
    default: return 30;
  }
}

// A right-aligned item's x as the builder had it: the end of its text, or the
// record's own x when the item was pushed to the page's left edge.
int right_aligned_x(int x, int span, int record_x) {
  // With 10 characters of width 30 the span is 300. An item at x 500 gives 800, which must equal
  // the record's x; a record x of 200 would have put the start at -100, so an item found at 0 is
  // taken as ending at 200.
  if (x == 0 && record_x < span) return record_x;
  return x + span;
}

// The study's patient-information labels and the page lines they head.
struct HeaderLine {
  std::size_t page_at;
  std::size_t page_size;
  std::size_t label_at;
  std::size_t label_size;
};
// Each row pairs a line of the page header with its label in the study's end record, as offset and
// size on both sides. The label offsets are not used on any other record.
constexpr HeaderLine kHeaderLines[] = {
    {offsetof(PageHeader, left_line4), 41, 32, 41},
    {offsetof(PageHeader, right_line2), 30, 114, 30},
    {offsetof(PageHeader, right_line3), 30, 174, 30},
    {offsetof(PageHeader, right_line4), 30, 234, 30},
};

const char* header_field(const PageHeader& h, std::size_t at) { return reinterpret_cast<const char*>(&h) + at; }
char* header_field(PageHeader& h, std::size_t at) { return reinterpret_cast<char*>(&h) + at; }

// Byte offsets of the panel fields, which differ by record type. The two templates are adjacent
// 72-byte fields, so template2_at is template1_at plus kTemplateSize.
struct PanelKind {
  std::uint8_t type;
  std::size_t flags_at;
  std::size_t template1_at;
  std::size_t template2_at;
  TemplateRule rule;
  int gain_at;  // -1: none
};
constexpr PanelKind kPanelKinds[] = {
    {1, 55, 63, 135, TemplateRule::A, 51}, {8, 55, 63, 135, TemplateRule::A, 51},
    {5, 41, 49, 121, TemplateRule::B, -1}, {9, 41, 49, 121, TemplateRule::B, -1},
    {12, 41, 49, 121, TemplateRule::B, -1}, {6, 43, 53, 125, TemplateRule::C, 39},
};
constexpr std::size_t kTemplateSize = 72;

// Byte 32 ties the record to one panel slot by letter: panel 0 needs 'A', panel 2 needs 'C'.
// Position, the two flag bits in 0x0C and both labels must then agree. A record type that is not
// in kPanelKinds fits no panel.
bool panel_fits(const PageFile& page, int p, const StudyRecord& rec) {
  const PagePanel& panel = page.header.panels[p];
  if (rec_u8(rec, 32) != 'A' + p) return false;
  for (const PanelKind& k : kPanelKinds) {
    if (rec.bytes[0] != k.type) continue;
    if (rec_s16(rec, 33) != panel.x || rec_s16(rec, 35) != panel.y) return false;
    if ((panel.flags & 0x0C) != (rec_u8(rec, k.flags_at) & 0x0C)) return false;
    const bool gain = k.gain_at >= 0 && rec_u8(rec, static_cast<std::size_t>(k.gain_at)) != 0;
    return match_label_template(k.rule, page_panel_label(page, p, 1), rec_text(rec, k.template1_at, kTemplateSize),
                                gain) &&
           match_label_template(k.rule, page_panel_label(page, p, 2), rec_text(rec, k.template2_at, kTemplateSize),
                                gain);
  }
  return false;
}

bool vector_is(const PageVector& v, const StudyRecord& rec, std::size_t at, std::size_t markers_at) {
  return v.clip_left == rec_s16(rec, at) && v.clip_top == rec_s16(rec, at + 2) && v.clip_right == rec_s16(rec, at + 4) &&
         v.clip_bottom == rec_s16(rec, at + 6) && v.markers == rec_u8(rec, markers_at);
}

bool graphic_is(const PageGraphicItem& g, const StudyRecord& rec) {
  // The name is compared over all 13 bytes, so whatever follows its terminator has to agree as
  // well.
  if (std::memcmp(rec.bytes + 36, g.name, 13) != 0) return false;
  if (rec_u8(rec, 49) != g.mirror) return false;
  const std::int16_t item[] = {g.mirror_gap, g.w, g.h, g.source_x, g.source_y, g.source_w, g.source_h};
  const std::size_t at[] = {50, 53, 55, 57, 59, 61, 63};
  for (std::size_t i = 0; i < 7; ++i)
    if (rec_s16(rec, at[i]) != item[i]) return false;
  return true;
}

// One text item as the text matcher sees it.
struct Item {
  int x, y;
  std::uint8_t style;
  std::size_t pool_at;    // where its string starts
  std::size_t pool_next;  // just after its string's terminator
  std::string_view text;  // at most kTextMax bytes
  int len() const { return static_cast<int>(text.size()); }
};

struct TextMatcher {
  StudyBuffer& study;
  MatchState& state;
  HistoryNote note;
  void* context;

  bool history() const { return state.history_patient != 0; }
  const StudyRecord& rec(int r) const { return study.records[static_cast<std::size_t>(r)]; }

  // A record with bit 0x04 may sit one row, 50 units, below the last matched item: with last_y at
  // 400, an item at 450 fits whatever y the record holds. History mode accepts any row.
  bool row_fits(int r, const Item& it) const {
    const StudyRecord& q = rec(r);
    return ((rec_u8(q, 36) & 0x04) && it.y == state.last_y + 50) || rec_s16(q, 34) == it.y || history();
  }
  // True only for the item whose string comes directly after the anchor's in the pool, on the same
  // row and for the same record. An anchor string of 12 characters at 100 sets anchor_pool to 113,
  // so the next item must start there.
  bool follows_anchor(int r, const Item& it) const {
    return state.anchor_record == r && it.pool_at == state.anchor_pool && it.y == state.anchor_y;
  }
  void anchor(int r, const Item& it) {
    state.anchor_pool = it.pool_next;
    state.anchor_y = it.y;
    state.anchor_record = r;
  }

  bool type3(int r, const Item& it) {
    const StudyRecord& q = rec(r);
    if (rec_s16(q, 34) != it.y || (it.style & 0x63) != (rec_u8(q, 36) & 0x63)) return false;
    int x = it.x;
    const int w = char_width(it.style);
    // Byte 288 says what the record's x refers to: 1 is the right end of the text, 2 its middle,
    // anything else its start. Eight characters of width 25 span 200, so a centred item at x 300
    // needs a record x of 400.
    if (rec_u8(q, 288) == 1) x = right_aligned_x(it.x, it.len() * w, rec_s16(q, 32));
    if (rec_u8(q, 288) == 2) x = right_aligned_x(it.x, it.len() * w / 2, rec_s16(q, 32));
    if (rec_s16(q, 32) != x) return false;
    // The text is compared only when byte 197 is 0; otherwise any text at this place and style is
    // accepted.
    if (rec_u8(q, 197) == 0 && !rec_text_equals(q, 198, it.text)) return false;
    study.use[r] |= kUsed;
    state.last_y = it.y;
    return true;
  }

  void carry_note(int r, const Item& it) {
    if (history() && note) note(r, it.text, context);
    state.last_y = it.y;
    study.use[r] |= kUsed;
  }

  // One record can explain two items: a label that ends at value_x, then a value that starts
  // there. The label only sets the anchor and leaves the record unused, because marking it here
  // would leave the value without a record. The value closes the record through carry_note.
  bool type10(int r, const Item& it) {
    const StudyRecord& q = rec(r);
    const int value_x = rec_s16(q, 32);
    if (value_x == it.x + it.len() * 30 && row_fits(r, it) && rec_u8(q, 37) == it.style &&
        rec_text_equals(q, 38, it.text)) {
      anchor(r, it);
      // When byte 119 is not 0, last_y stays where it was, so a value on the label's row can still
      // pass the last_y + 50 test in row_fits.
      if (rec_u8(q, 119) == 0) state.last_y = it.y;
      return true;
    }
    if (follows_anchor(r, it) && value_x == it.x && row_fits(r, it) && rec_u8(q, 120) == it.style) {
      carry_note(r, it);
      return true;
    }
    // A value without an anchored label is accepted only if the record has no label text or has
    // both low bits of byte 36 set.
    if (value_x == it.x && row_fits(r, it) && ((rec_u8(q, 36) & 0x03) == 0x03 || rec_text(q, 38, 81).empty()) &&
        rec_u8(q, 120) == it.style) {
      carry_note(r, it);
      return true;
    }
    return false;
  }

  // Placement and style alone decide here; the text is not compared and last_y is not moved. With
  // bit 0x01 of byte 36 clear, the record's x is the right end of the text.
  bool type14(int r, const Item& it) {
    const StudyRecord& q = rec(r);
    if (rec_s16(q, 34) != it.y || (it.style & 0x63) != (rec_u8(q, 37) & 0x63)) return false;
    int x = it.x;
    if (!(rec_u8(q, 36) & 0x01)) x = right_aligned_x(it.x, it.len() * char_width(it.style), rec_s16(q, 32));
    if (rec_s16(q, 32) != x) return false;
    study.use[r] |= kUsed;
    return true;
  }

  // Explains several items with one record, so it tracks them in separate use bits: 0x02 and 0x04
  // for the two title items, 0x08 to 0x40 for the four entries. Bit 0x01 is not set here, since
  // account would then skip the record for its remaining items.
  bool type16(int r, const Item& it) {
    const StudyRecord& q = rec(r);
    std::uint8_t& use = study.use[r];
    const int w = char_width(it.style);
    const std::uint8_t title_style = rec_u8(q, 36);
    const std::uint8_t shows = rec_u8(q, 68);
    if (!(use & 0x02) && (shows & 0x02) && it.style == (title_style & 0x7F) && it.y == rec_s16(q, 34)) {
      int x = it.x;
      if (title_style & 0x80) x = right_aligned_x(it.x, it.len() * w, rec_s16(q, 32));
      if (rec_s16(q, 32) == x) {
        anchor(r, it);
        state.last_y = it.y;
        use |= 0x02;
        return true;
      }
    }
    if ((shows & 0x0C) && !(use & 0x04) && follows_anchor(r, it) && rec_text_equals(q, 37, it.text)) {
      use |= 0x04;
      return true;
    }
    if ((shows & 0x0C) && !(use & 0x04) && it.y == rec_s16(q, 34) && it.style == (title_style & 0x7F) &&
        rec_text_equals(q, 37, it.text)) {
      use |= 0x04;
      state.last_y = it.y;
      return true;
    }
    const std::uint8_t symptom_style = rec_u8(q, 103);
    for (int k = 0; k < 4; ++k) {
      // Entries are 46 bytes apart, at 104, 150, 196 and 242, each starting with its flags and
      // then its x. Flag 0x01 puts the entry one row below last_y instead of on the record's own
      // row.
      const std::size_t base = 104 + 46 * static_cast<std::size_t>(k);
      const std::uint8_t flags = rec_u8(q, base);
      const int entry_x = rec_s16(q, base + 1);
      const std::uint8_t bit = static_cast<std::uint8_t>(0x08 << k);
      const bool row = (!(flags & 0x01) && it.y == rec_s16(q, 34)) || ((flags & 0x01) && it.y == state.last_y + 50);
      if (!(use & bit) && (flags & 0x02) && it.style == (symptom_style & 0x7F) && row) {
        int x = it.x;
        if (symptom_style & 0x80) x = right_aligned_x(it.x, it.len() * w, entry_x);
        if (entry_x == x) {
          anchor(r, it);
          state.last_y = it.y;
          use |= bit;
          return true;
        }
      }
      // Takes the one item directly after the anchor without setting a use bit. The anchor may
      // come from the title or from an entry of this record.
      if ((flags & 0x0C) && follows_anchor(r, it)) return true;
      const std::uint8_t shown = flags & 0x0C;
      if ((shown == 0x04 || (shown == 0x08 && !(flags & 0x02))) && it.style == (symptom_style & 0x7F)) {
        if ((it.x < entry_x && !(flags & 0x01) && it.y == rec_s16(q, 34)) ||
            ((flags & 0x01) && it.y == state.last_y + 50)) {
          state.last_y = it.y;
          return true;
        }
      }
    }
    return false;
  }

  // Records are tried in study order and the first that accepts the item keeps it, so the order of
  // records decides between equal candidates. Record 0 is the study's header and is left out.
  bool account(const Item& it) {
    for (int r = 1; r < study.loaded; ++r) {
      if (study.use[r] & kUsed) continue;
      bool done = false;
      switch (rec(r).bytes[0]) {
        case 3: done = type3(r, it); break;
        case 10: done = type10(r, it); break;
        case 14: done = type14(r, it); break;
        case 16: done = type16(r, it); break;
        default: break;
      }
      if (done) return true;
    }
    return false;
  }
};

}  // namespace

std::int16_t rec_s16(const StudyRecord& rec, std::size_t at) {
  if (at + 2 > kStudyRecordSize) return 0;
  return static_cast<std::int16_t>(host::get_le16(rec.bytes + at));
}

std::uint8_t rec_u8(const StudyRecord& rec, std::size_t at) { return at < kStudyRecordSize ? rec.bytes[at] : 0; }

std::string_view rec_text(const StudyRecord& rec, std::size_t at, std::size_t max) {
  if (at >= kStudyRecordSize) return {};
  const auto* text = reinterpret_cast<const char*>(rec.bytes + at);
  return {text, strnlen(text, std::min(max, kStudyRecordSize - at))};
}

// Only text.size() bytes are compared, so a text that is the beginning of the record's field
// matches too. The test of `at` comes first because the subtraction after it would otherwise wrap.
bool rec_text_equals(const StudyRecord& rec, std::size_t at, std::string_view text) {
  if (at > kStudyRecordSize || text.size() > kStudyRecordSize - at) return false;
  return std::memcmp(rec.bytes + at, text.data(), text.size()) == 0;
}

int load_study_bytes(std::span<const std::uint8_t> bytes, StudyBuffer& study) {
  study.loaded = 0;
  study.records.clear();
  std::memset(study.use, 0, sizeof study.use);
  auto take = [&](std::size_t index) {
    if (bytes.size() < (index + 1) * kStudyRecordSize) return false;
    StudyRecord rec;
    std::memcpy(rec.bytes, bytes.data() + index * kStudyRecordSize, kStudyRecordSize);
    study.records.push_back(rec);
    study.loaded = static_cast<int>(index) + 1;
    return true;
  };
  if (!take(0)) return 1;
  // The step count comes from the file and is clamped, so `loaded` cannot outgrow the use array.
  // The end record counts as loaded: with a count of 5 and type 255 at index 2, records 0 to 2 are
  // kept and loaded is 3.
  const int steps = std::clamp<int>(rec_s16(study.records[0], 32), 0, kMaxStudySteps);
  for (int i = 1; i <= steps; ++i) {
    if (!take(static_cast<std::size_t>(i))) return 1;
    if (study.records.back().bytes[0] == 255) break;
  }
  return 0;
}

int load_study_for_match(std::string_view name, StudyBuffer& study) {
  std::memset(study.name, 0, sizeof study.name);
  std::memcpy(study.name, name.data(), std::min(name.size(), sizeof study.name - 1));
  const auto bytes = host::read_file(host::host_path(std::string(kStudyFolder) + std::string(name)),
                                     kMatchRecords * kStudyRecordSize);
  if (!bytes) {
    // With no records loaded, match_header refuses the study before any record is read.
    study.loaded = 0;
    return -1;
  }
  return load_study_bytes(*bytes, study);
}

// `i` walks the label while codes in the template skip variable parts and other bytes must match
// exactly. Under rule B, 'P', 9, 'x' accepts "P123x": 'P' moves i to 1, code 9 skips three to 4,
// and 'x' matches. A skip beyond the terminator ends the walk with true and leaves the rest of the
// template uncompared, while a literal that lands on the terminator fails. Label text left over
// after the template is ignored.
bool match_label_template(TemplateRule rule, std::string_view label, std::string_view templ, bool gain_text) {
  const std::size_t end = label.size();  // the label's terminator
  auto at = [&](std::size_t i) { return i < end ? static_cast<std::uint8_t>(label[i]) : std::uint8_t {0}; };
  auto control = [&](std::size_t i) { return at(i) < 8; };
  std::size_t i = 0;
  for (std::size_t t = 0; t < templ.size() && i <= end; ++t) {
    const auto c = static_cast<std::uint8_t>(templ[t]);
    switch (rule) {
      case TemplateRule::A:
        if (c < 8) i += 1;
        else if (c == 9) {
          if (control(i)) i += 2;
          i += gain_text ? 14 : 3;
        } else if (c == 10 || c == 12) i += control(i) ? 5 : 3;
        else if (c == 11 || c == 14) i += 2;
        else if (at(i) == c) i += 1;
        else return false;
        break;
      case TemplateRule::B:
        if (c < 8) i += 1;
        else if (c == 9) i += control(i) ? 5 : 3;
        else if (c == 11 || c == 14) i += 2;
        else if (at(i) == c) i += 1;
        else return false;
        break;
      case TemplateRule::C:
        if (c < 8 || c == 13) i += 1;
        else if (c == 9) i += (gain_text ? 9 : 3) + (control(i) ? 2 : 0);
        else if (c == 11 || c == 14) i += 2;
        else if (at(i) == c) i += 1;
        else return false;
        break;
    }
  }
  return true;
}

// The last loaded record must be the end record, since the labels are read from it. In history
// mode the copying is done before the page's lines are judged, so the new header may be filled
// even when the result is false. An empty page line is accepted whatever its label.
bool match_header(const PageHeader& raw, StudyBuffer& study, MatchState& state) {
  if (study.loaded <= 0) return false;
  const StudyRecord& end = study.records[static_cast<std::size_t>(study.loaded - 1)];
  if (end.bytes[0] != 255) return false;
  if (state.history_patient != 0 && state.history) {
    PageHeader& h = *state.history;
    std::memcpy(h.name, raw.name, sizeof h.name);
    std::memcpy(h.id, raw.id, sizeof h.id);
    for (const HeaderLine& line : kHeaderLines) {
      const std::string_view text = header_text(header_field(raw, line.page_at), line.page_size);
      if (!text.empty() && starts_with(text, rec_text(end, line.label_at, line.label_size)))
        std::memcpy(header_field(h, line.page_at), header_field(raw, line.page_at), line.page_size);
    }
    std::memset(h.right_line1, 0, sizeof h.right_line1);
    const std::string_view field5 = rec_text(end, 2, 29);
    std::memcpy(h.right_line1, field5.data(), field5.size());
  }
  for (const HeaderLine& line : kHeaderLines) {
    const std::string_view text = header_text(header_field(raw, line.page_at), line.page_size);
    if (!text.empty() && !starts_with(text, rec_text(end, line.label_at, line.label_size))) return false;
  }
  return true;
}

bool match_panels(const PageFile& page, StudyBuffer& study, MatchState&) {
  for (int p = 0; p < kPagePanels; ++p) {
    const PagePanel& panel = page.header.panels[p];
    // A panel at 0,0 is an empty slot and needs no record.
    if (panel.x == 0 && panel.y == 0) continue;
    bool found = false;
    for (int r = 1; r < study.loaded && !found; ++r) {
      if (study.use[r] & kUsed) continue;
      if (panel_fits(page, p, study.records[static_cast<std::size_t>(r)])) {
        study.use[r] |= kUsed;
        found = true;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool match_pressures(const PageFile& page, StudyBuffer& study, MatchState&) {
  for (const PagePressureEntry& e : page.header.pressures) {
    if (e.x == 0 && e.y == 0) continue;
    bool found = false;
    for (int r = 1; r < study.loaded && !found; ++r) {
      const StudyRecord& rec = study.records[static_cast<std::size_t>(r)];
      if ((study.use[r] & kUsed) || (rec.bytes[0] != 2 && rec.bytes[0] != 11)) continue;
      if (rec_s16(rec, 33) == e.x && rec_s16(rec, 35) == e.y && (rec_u8(rec, 37) & 0x07) == (e.flags & 0x07)) {
        study.use[r] |= kUsed;
        found = true;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool match_lines(const PageFile& page, StudyBuffer& study, MatchState&) {
  for (const PageVector& v : page.vectors) {
    bool found = false;
    for (int r = 1; r < study.loaded && !found; ++r) {
      const StudyRecord& rec = study.records[static_cast<std::size_t>(r)];
      // A type 20 record holds two vectors, one at 66 and one at 187, with a use bit for each. It
      // drops out only when both bits are set.
      if (rec.bytes[0] != 20 || (study.use[r] & 0x03) == 0x03) continue;
      if (vector_is(v, rec, 66, 65)) {
        study.use[r] |= 0x01;
        found = true;
      } else if (vector_is(v, rec, 187, 186)) {
        study.use[r] |= 0x02;
        found = true;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool match_graphics(const PageFile& page, StudyBuffer& study, MatchState&) {
  for (const PageGraphicItem& g : page.graphics) {
    bool found = false;
    for (int r = 1; r < study.loaded && !found; ++r) {
      const StudyRecord& rec = study.records[static_cast<std::size_t>(r)];
      if ((study.use[r] & kUsed) || rec.bytes[0] != 4) continue;
      if (graphic_is(g, rec)) {
        study.use[r] |= kUsed;
        found = true;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool match_texts(const PageFile& page, StudyBuffer& study, MatchState& state, HistoryNote note, void* context) {
  TextMatcher matcher {study, state, note, context};
  for (const PageTextItem& t : page.texts) {
    const std::string_view whole = page_item_string(page, t);
    Item it {t.x, t.y, t.style, static_cast<std::size_t>(std::max<int>(t.string_offset, 0)), 0,
             whole.substr(0, kTextMax)};
    // Uses the whole string's length, not the cut text: a 200-character string at 100 is compared
    // on 134 bytes, yet the next string starts at 301.
    it.pool_next = it.pool_at + whole.size() + 1;
    // Recognition stops at the first unexplained item; the history update passes over it and goes
    // on to the later notes.
    if (!matcher.account(it) && state.history_patient == 0) return false;
  }
  return true;
}

// The use flags must be clear on entry, as load_study_bytes leaves them. They are spent
// afterwards, even on failure, so the same buffer needs resetting before another page. The fresh
// MatchState selects recognition, so nothing is copied.
bool study_explains_page(const PageHeader& raw, const PageFile& page, StudyBuffer& study) {
  MatchState state;
  return match_header(raw, study, state) && match_panels(page, study, state) && match_pressures(page, study, state) &&
         match_lines(page, study, state) && match_graphics(page, study, state) && match_texts(page, study, state);
}
