/*
 * Searches Archive Path 1 in two ways, by walking the index records or by walking the folder and
 * reading the start of each page, and fills the one shared patient list with the hits. Both walks
 * empty the list first, test the three patterns in archive_search and end a full walk by sorting.
 * The screen's entry points add the messages and set list_type to fit the middle column; a missing
 * or corrupt index sets source to 0, so later searches scan while it stays 0. Each successful
 * probe overwrites the shared header_probe buffer. Deletion takes an entry position, so it depends
 * on the list the last search left.
 */
#include "archive/browse/archive_search.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "archive/browse/wildcard.h"
#include "archive/index/archive_index.h"
#include "records/patient_list.h"
#include "records/page_file.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/dos_services.h"
#include "kit/file_search.h"
#include "kit/message_box.h"
#include "records/step_records.h"
#include "records/study_file.h"

namespace {

constexpr std::size_t kNameAt = offsetof(PageHeader, name);
constexpr std::size_t kIdAt = offsetof(PageHeader, id);
constexpr std::size_t kDateAt = offsetof(PageHeader, exam_date);
// The exam date's 22 bytes end at 92 + 22 = 114, the size of a probe, so all three texts lie
// within the probed bytes.
static_assert(kNameAt == 32 && kIdAt == 62 && kDateAt == 92);

// The view points into header_probe itself, so it holds only until the next probe.
std::string_view probe_text(std::size_t at, std::size_t size) {
  return field_text(reinterpret_cast<const char*>(header_probe) + at, size);
}

bool pattern_matches(const char (&pattern)[30], std::string_view field) {
  const std::string_view p = field_text(pattern, sizeof pattern);
  return p.empty() || wildcard_match(field, p);
}

bool patterns_match(std::string_view name, std::string_view id, std::string_view date) {
  return pattern_matches(archive_search.name, name) && pattern_matches(archive_search.id, id) &&
         pattern_matches(archive_search.date, date);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Equal lengths are established first, which lets the loop index b with a's positions. Only a to
  // z are folded.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

// The archive file name of page n in Archive Path 1, without the folder.
std::string page_name(int number) {
  const ArchiveFolder folder = archive_folder(1);
  // The digits carry no leading zeros; is_archive_file_name relies on this to refuse "017" for
  // page 17.
  std::string name = std::to_string(number);
  if (!folder.ext.empty()) name += "." + std::string(folder.ext);
  return name;
}

void reset_list() {
  patient_list_source = kListArchive;
  patient_list.count = patient_list.selected = patient_list.top = 0;
}

// A search lists at most 100 pages, and many may share a study.
struct TitleCache {
  // An empty optional means the study was not looked up yet. A title that could not be read is
  // stored as an empty string, so its file is not tried again for each hit.
  std::array<std::optional<std::string>, 256> titles;
  const std::string& of(int study) {
    // Index records hold the study in one byte, so 0..255 each get their own slot; a caller
    // passing 256 would share slot 0.
    auto& slot = titles[static_cast<std::size_t>(study) & 0xFF];
    if (!slot) slot = study_title(study);
    return *slot;
  }
};

void tell(const char* text) {
  // The text goes through "%s" so that a percent sign in it is not taken as a format, and it is
  // cut to the size of message_text.
  std::snprintf(message_text, sizeof message_text, "%s", text);
  show_message_text();
}

}  // namespace

ArchiveSearch archive_search;

std::string_view field_text(const char* field, std::size_t size) { return {field, strnlen(field, size)}; }

bool probe_archive_page(std::string_view file_name) {
  const std::string path = host::host_path(std::string(archive_folder(1).path) + std::string(file_name));
  const auto bytes = host::read_file(path, kHeaderProbeSize);
  if (!bytes || bytes->size() < kHeaderProbeSize) return false;
  std::memcpy(header_probe, bytes->data(), kHeaderProbeSize);
  return true;
}

std::string study_title(int study) {
  if (study == 0) return "*Unknown*";
  char name[32];
  // Study 7 gives "00000007.sty".
  std::snprintf(name, sizeof name, "%08d.sty", study);
  const auto bytes = host::read_file(host::host_path(std::string(kStudyFolder) + name), kStudyRecordSize);
  if (!bytes || bytes->size() < kStudyRecordSize || (*bytes)[0] != 0) return {};
  const auto* title = reinterpret_cast<const char*>(bytes->data()) + offsetof(StudyHeaderRecord, title);
  // The title is copied because the bytes it points into are released on return.
  return std::string(field_text(title, sizeof StudyHeaderRecord {}.title));
}

SearchResult find_in_index() {
  reset_list();
  SearchResult result;
  const int last = last_archive_number(1);
  const std::string path = host::host_path(kArchiveIndexPath);
  // One read of every record the walk may visit: record 0 is read too, as the
  // index's own first record must be whole for the index to be trusted.
  const auto index = host::read_file(path, (static_cast<std::size_t>(last) + 1) * kArchiveRecordSize);
  // Only a failed read means missing. A file shorter than asked for is caught by the size test in
  // the loop and reported as corrupt.
  if (!index) return {SearchOutcome::IndexMissing, false};

  TitleCache titles;
  for (int k = 0; k <= last; ++k) {
    const std::size_t at = static_cast<std::size_t>(k) * kArchiveRecordSize;
    // Record 2 starts at 172 and needs 258 bytes to be whole.
    if (index->size() < at + kArchiveRecordSize) return {SearchOutcome::IndexCorrupt, false};
    ArchiveDbRecord record;
    std::memcpy(&record, index->data() + at, sizeof record);
    // The checksum is tested before the in-use flag, so an unused record must be whole too. A
    // record of zeros passes, as its sum 0 equals its stored 0, and the flag then skips it. A
    // failure ends the walk at once: hits listed so far stay in the list, without the final sort.
    if (!db_record_checksum(record)) return {SearchOutcome::IndexCorrupt, false};
    if (!(record.flags & kArchiveRecordInUse)) continue;
    const std::string_view name = field_text(record.name, sizeof record.name);
    const std::string_view id = field_text(record.id, sizeof record.id);
    const std::string_view date = field_text(record.exam_date, sizeof record.exam_date);
    if (!patterns_match(name, id, date)) continue;

    // The hit must still be the page the index says it is.
    const std::string file = page_name(k);
    // A page that cannot be read counts like one whose texts differ: either way the index no
    // longer describes the folder. Only hits are compared, so a search with narrow patterns checks
    // few pages.
    if (!probe_archive_page(file) || probe_text(kNameAt, 30) != name || probe_text(kIdAt, 30) != id ||
        probe_text(kDateAt, 22) != date)
      return {SearchOutcome::IndexCorrupt, false};

    // The slot at count is filled before count goes up, so a hit given up halfway is simply
    // overwritten by the next. The walk stops once count reaches the list's size, which keeps this
    // index in range.
    PatientListEntry& entry = patient_list.entries[patient_list.count];
    std::memset(entry.file_name, 0, sizeof entry.file_name);
    if (!copy_short_name(entry.file_name, file)) continue;  // an extension too long for the list
    format_display_line(entry.display_line, name, titles.of(record.study), date);
    if (++patient_list.count == kPatientListSize) {
      // A 100th hit on the last record leaves nothing unvisited and is no truncation. At k = 250
      // with last = 300 it is one, whether or not the remaining records would match.
      result.truncated = k < last;
      break;
    }
  }
  sort_patient_list();
  return result;
}

SearchResult find_in_folder() {
  reset_list();
  SearchResult result;
  const std::string pattern = std::string(archive_folder(1).path) + "*.*";
  FileSearchRecord found;
  for (int more = find_first_file(pattern, found, 0) == 0; more; more = find_next_file(found) == 0) {
    // The full list is noticed only when another file turns up, so a folder whose last file is the
    // 100th hit is not reported as truncated.
    if (patient_list.count == kPatientListSize) {
      result.truncated = true;
      break;
    }
    // The counter file "0" and names that do not start with a number give 0 and are passed over.
    if (archive_number_of(found.name) <= 0) continue;
    if (!probe_archive_page(found.name)) continue;
    const std::string_view name = probe_text(kNameAt, 30);
    const std::string_view id = probe_text(kIdAt, 30);
    const std::string_view date = probe_text(kDateAt, 22);
    if (!patterns_match(name, id, date)) continue;
    PatientListEntry& entry = patient_list.entries[patient_list.count];
    std::memset(entry.file_name, 0, sizeof entry.file_name);
    if (!copy_short_name(entry.file_name, found.name)) continue;
    // The ID takes the middle column here, where the index walk puts the study title;
    // scan_archive_folder sets list_type to 0 to match.
    format_display_line(entry.display_line, name, id, date);
    ++patient_list.count;
  }
  find_close(found);
  sort_patient_list();
  return result;
}

int search_archive_db() {
  if (archive_search.source == 0) return scan_archive_folder();
  const SearchResult result = find_in_index();
  archive_search.list_type = 1;
  if (result.outcome == SearchOutcome::IndexMissing) {
    tell("Database missing: Reindex for speed");
    // The switch takes effect with the next search. This call still returns the count that the
    // index walk left.
    archive_search.source = 0;
  } else if (result.outcome == SearchOutcome::IndexCorrupt) {
    tell("Database corrupt: Reindex for speed");
    archive_search.source = 0;
  } else if (result.truncated) {
    tell("Only the first 100 matches are listed.");
  }
  host::debug_printf("archive browse - %d entries (index)", patient_list.count);
  return patient_list.count;
}

int scan_archive_folder() {
  const SearchResult result = find_in_folder();
  archive_search.list_type = 0;
  if (result.truncated) tell("Only the first 100 matches are listed.");
  host::debug_printf("archive browse - %d entries (scan)", patient_list.count);
  return patient_list.count;
}

bool is_archive_file_name(std::string_view name, int& number) {
  number = archive_number_of(name);
  // number is set even when the result is false: "017" yields 17, but its length differs from
  // "17".
  return number > 0 && equal_ignoring_case(name, page_name(number));
}

int delete_archived_page(int entry) {
  if (entry < 0 || entry >= patient_list.count) return EINVAL;
  const std::string name(field_text(patient_list.entries[entry].file_name, 13));
  // The name is about to be joined to the folder's path, so one that is not a plain component is
  // refused before any file is touched.
  if (!host::is_plain_component(name)) return EINVAL;
  const std::string path = host::host_path(std::string(archive_folder(1).path) + name);
  // The file goes first: a record zeroed for a page that stays would drop the
  // page from every later backup. A page already gone (a deletion cut short)
  // only needs its record cleared.
  if (const int error = host::remove_file(path); error != 0 && !(error == ENOENT && host::is_missing(path)))
    return error;
  int number = 0;
  if (is_archive_file_name(name, number)) {
    // The page is gone by now, so a record that could not be cleared is only logged and the
    // deletion still counts as done. ENOENT means there was no record to clear.
    const int error = zero_db_record(number);
    if (error != 0 && error != ENOENT)
      host::debug_printf("delete_archived_page - record %d not cleared: %s", number, std::strerror(error));
  }
  return 0;
}
