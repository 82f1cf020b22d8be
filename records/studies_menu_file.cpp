/*
 * Loads the studies menu into a caller's StudyMenu and works out which entries are on screen.
 * Loading goes from the file's bytes through the record sums and the comparison of the two stored
 * copies to the tree check, and count ends at 0 unless all of them pass. The tree check reuses the
 * checksum fields as visit counters, so it has to come last. Afterwards set_menu_window follows
 * the chosen path through find_menu_level and derives the visible positions.
 */
#include "records/studies_menu_file.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {
constexpr std::size_t kRecordSize = sizeof(StudyMenuRecord);
}  // namespace

// Bytes count as signed, so 0xFF adds -1, not 255. The 42 summed bytes stop short of the checksum
// field itself.
std::int16_t sum_menu_record(const StudyMenuRecord& record) {
  const auto* bytes = reinterpret_cast<const std::int8_t*>(&record);
  int sum = 0;
  for (std::size_t i = 0; i < offsetof(StudyMenuRecord, checksum); ++i) sum += bytes[i];
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(sum));
}

int mark_menu_reached(StudyMenu& m, int index) {
  const StudyMenuRecord& r = m.records[index];
  // A count or first entry outside the records would walk (and count) beyond them.
  if (r.children < 0 || r.first_child < 0 || r.first_child + r.children > m.count) return 1;
  for (int c = r.first_child; c < r.first_child + r.children; ++c) {
    StudyMenuRecord& child = m.records[c];
    ++child.checksum;
    // Descends only on the first visit, so a sub-menu that lists its own ancestor ends the walk
    // instead of recursing forever; the ancestor's count of 2 then fails in check_menu_tree.
    if (child.kind == kMenuEntrySubMenu && child.checksum == 1 && mark_menu_reached(m, c) != 0) return 1;
  }
  return 0;
}

// Destroys the stored sums: after success every record's checksum field holds 1.
int check_menu_tree(StudyMenu& m) {
  if (m.count < 1) return 1;
  for (int i = 0; i < m.count; ++i) m.records[i].checksum = 0;
  m.records[0].checksum = 1;
  if (mark_menu_reached(m, 0) != 0) return 1;
  for (int i = 0; i < m.count; ++i)
    if (m.records[i].checksum != 1) return 1;
  return 0;
}

StudyMenuFault study_menu_fault(StudyMenu& m, std::span<const std::uint8_t> bytes) {
  m.count = 0;
  // The n records come first and their n copies after them: 440 bytes give n = 5, with the copy of
  // record 0 at byte 220. Trailing bytes short of a full pair are ignored, and n = 0 ends as
  // kTree.
  const std::size_t n = bytes.size() / (2 * kRecordSize);
  if (n >= static_cast<std::size_t>(kMaxMenuRecords)) return StudyMenuFault::kTooMany;
  for (std::size_t i = 0; i < n; ++i) {
    StudyMenuRecord& r = m.records[i];
    std::memcpy(&r, bytes.data() + i * kRecordSize, kRecordSize);
    if (r.checksum != sum_menu_record(r)) return StudyMenuFault::kChecksum;
    if (std::memcmp(&r, bytes.data() + (i + n) * kRecordSize, kRecordSize) != 0) return StudyMenuFault::kMismatch;
  }
  m.count = static_cast<int>(n);
  if (check_menu_tree(m) != 0) {
    m.count = 0;
    return StudyMenuFault::kTree;
  }
  return StudyMenuFault::kNone;
}

int load_study_menu_bytes(StudyMenu& m, std::span<const std::uint8_t> bytes) {
  return study_menu_fault(m, bytes) == StudyMenuFault::kNone ? 0 : 1;
}

int load_study_menu(StudyMenu& m) {
  m.count = 0;
  // A file of 255 records or more is refused, so nothing beyond that is read.
  const auto bytes = host::read_file(host::host_path(kStudyMenuPath), 2 * kRecordSize * kMaxMenuRecords);
  if (!bytes) return 1;
  return load_study_menu_bytes(m, *bytes);
}

void find_menu_level(StudyMenu& m) {
  m.parent = 0;
  m.selected = 1;
  for (int i = 1; i <= m.depth; ++i) {
    const int p = m.path[i];
    if (i == m.depth) {
      m.selected = p;
      return;
    }
    // Positions are 1-based: with first_child 4, position 2 is record 5. A step that is not a
    // sub-menu ends the walk early, leaving parent at the level reached so far.
    const int child = m.records[m.parent].first_child + p - 1;
    if (child < 0 || child >= m.count || m.records[child].kind != kMenuEntrySubMenu) {
      m.selected = p;
      return;
    }
    m.parent = child;
  }
}

int menu_level_entries(const StudyMenu& m) {
  if (m.count == 0) return 0;
  return std::max<int>(m.records[m.parent].children, 0);
}

void set_menu_window(StudyMenu& m) {
  find_menu_level(m);
  const int entries = menu_level_entries(m);
  m.top = m.saved_top[m.depth];
  // A saved top of 0 means none was kept, since positions start at 1.
  if (m.top == 0) m.top = m.selected;
  m.bottom = m.top + kMenuRows - 1;
  // Pulls the window back to end at the last entry: with 8 entries and top 6, it becomes 4 to 8.
  if (entries < m.top + kMenuRows - 1) {
    m.bottom = entries;
    m.top = std::max(m.bottom - (kMenuRows - 1), 1);
  }
  while (m.selected < m.top) --m.top;
  while (m.selected > m.bottom) {
    ++m.bottom;
    m.top = m.bottom - (kMenuRows - 1);
  }
  // A level without entries has nothing to show, not positions before the first.
  m.top = std::max(m.top, 1);
}

int menu_study_number(const StudyMenuRecord& record) {
  const std::string_view field(record.study, sizeof record.study);
  const std::string_view stored = field.substr(0, field.find('\0'));
  std::string_view text = stored;
  // An all-blank field gives npos, which min turns into the full length, leaving empty text.
  text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
  // Eight digits at most, so every number the field can hold fits; a sign or a
  // text without digits names no study file.
  int number = -1;
  if (text.empty() || text.front() < '0' || text.front() > '9' ||
      std::from_chars(text.data(), text.data() + text.size(), number).ec != std::errc()) {
    host::debug_printf("studies menu - the study number \"%.*s\" names no study file", static_cast<int>(stored.size()),
                       stored.data());
    return -1;
  }
  return number;
}

// The view points into the record and must not outlive it; a label filling all 29 bytes has no
// terminator.
std::string_view menu_label(const StudyMenuRecord& record) {
  const void* nul = std::memchr(record.label, 0, sizeof record.label);
  return {record.label, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - record.label)
                            : sizeof record.label};
}

