// Study recognition's matchers: a page is explained by a study when each of its
// elements is accounted for by a distinct step record of that study, placed and
// labelled as the page builder would have placed and labelled it. With a history
// patient set, the header and text matchers copy into the new visit instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "records/page_file.h"
#include "records/study_file.h"

inline constexpr int kMatchRecords = 201;  // the header and up to 200 steps

// One study as the matchers see it: its records and a use-flags byte for each.
struct StudyBuffer {
  char name[kStudyNameSize] = {};
  int loaded = 0;  // records 0..loaded-1
  std::uint8_t use[kMatchRecords] = {};
  std::vector<StudyRecord> records;
};

// What the matchers carry from one element to the next.
struct MatchState {
  std::size_t anchor_pool = 0;  // pool position just after the anchoring text item
  int anchor_y = 0;
  int anchor_record = -1;
  int last_y = 0;
  int history_patient = 0;  // 0: recognition; N: the history update of new visit N
  PageHeader* history = nullptr;  // the new visit's header, in history mode
};

// Record fields, read only inside the 300-byte record (0 or empty beyond it).
std::int16_t rec_s16(const StudyRecord& rec, std::size_t at);
std::uint8_t rec_u8(const StudyRecord& rec, std::size_t at);
std::string_view rec_text(const StudyRecord& rec, std::size_t at, std::size_t max);
// True when `text` equals the record's bytes from `at` on, all inside the record.
bool rec_text_equals(const StudyRecord& rec, std::size_t at, std::string_view text);

// Loads c:\studies\<name> from its bytes: record 0, then records 1..n (n the step
// count, 0..200), stopping after the first end record. 0, 1 when a record is
// short. The file form: -1 when it cannot be opened.
int load_study_bytes(std::span<const std::uint8_t> bytes, StudyBuffer& study);
int load_study_for_match(std::string_view name, StudyBuffer& study);

// Label template rules of the panel matcher.
enum class TemplateRule { A, B, C };
// Walks the template (bounded by its field) against the label.
bool match_label_template(TemplateRule rule, std::string_view label, std::string_view templ, bool gain_text);

// The matchers, in the order recognition runs them; true when the page's
// elements of that kind are all accounted for. `raw` is the page's header as
// stored (texts not cleaned), `page` what the bounded reader made of it.
bool match_header(const PageHeader& raw, StudyBuffer& study, MatchState& state);
bool match_panels(const PageFile& page, StudyBuffer& study, MatchState& state);
bool match_pressures(const PageFile& page, StudyBuffer& study, MatchState& state);
bool match_lines(const PageFile& page, StudyBuffer& study, MatchState& state);
bool match_graphics(const PageFile& page, StudyBuffer& study, MatchState& state);
// In history mode calls `note(step, text)` for each notes line carried over.
using HistoryNote = int (*)(int step, std::string_view text, void* context);
bool match_texts(const PageFile& page, StudyBuffer& study, MatchState& state, HistoryNote note = nullptr,
                 void* context = nullptr);

// All six in order.
bool study_explains_page(const PageHeader& raw, const PageFile& page, StudyBuffer& study);
