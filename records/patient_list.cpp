#include "records/patient_list.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "records/page_file.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/buttons.h"
#include "kit/draw.h"
#include "kit/file_search.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "records/study_file.h"
#include "records/test_capture.h"

namespace {

PatientListEntry g_entries[kPatientListSize] = {};

std::string data_folder() { return std::string(text_of(hardware_setup.data_folder)); }

// A file of the data folder by its literal name: the listing gave the name, so no
// other spelling and no pattern can stand in for it.
std::string host_file(std::string_view name) {
  std::string folder = host::host_path(data_folder());
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + std::string(name);
}

bool equal_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

void remove_orphan(std::string_view name) {
  if (int err = host::remove_file(host_file(name)); err != 0)
    host::debug_printf("build_temp_file_list - cannot delete %.*s: %s", static_cast<int>(name.size()), name.data(),
                       std::strerror(err));
}

constexpr int kPatientNumbers = 1000;  // 1..999

// One listing of the data folder per walk, and what the walk asks of it: which
// patients have a page, and each patient's identification and test files by name
// order. Listing the folder again for each page would make the walk quadratic on
// a slow USB drive.
struct FolderIndex {
  std::vector<host::DirEntry> entries;
  std::bitset<kPatientNumbers> has_page;
  std::array<std::vector<int>, kPatientNumbers> files;  // indices into entries

  FolderIndex() : entries(host::find_entries(data_folder() + "*.*")) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const host::DirEntry& e = entries[i];
      if (e.is_dir || !host::is_plain_component(e.name)) continue;
      if (const int page = page_file_patient(e.name); page != 0) has_page[static_cast<std::size_t>(page)] = true;
      const std::size_t dot = e.name.find('.');
      if (dot == std::string::npos) continue;
      const int patient = parse_patient_number(std::string_view(e.name).substr(dot + 1));
      if (patient != 0 && belongs_by_extension(e.name, patient))
        files[static_cast<std::size_t>(patient)].push_back(static_cast<int>(i));
    }
  }
  bool page_exists(int patient) const {
    return patient > 0 && patient < kPatientNumbers && has_page[static_cast<std::size_t>(patient)];
  }
  std::vector<std::string> files_of(int patient) const {
    std::vector<std::string> out;
    if (patient <= 0 || patient >= kPatientNumbers) return out;
    for (int i : files[static_cast<std::size_t>(patient)]) out.push_back(entries[static_cast<std::size_t>(i)].name);
    return out;
  }
};

enum class PageOutcome { Listed, Skipped, Restart };

// Deletes a patient whose page lost its files; the walk starts again only when the
// page really went, so a page that cannot be deleted cannot loop the walk.
PageOutcome delete_for_restart(std::string_view page_name) {
  delete_temp_patient(page_name);
  if (host::is_file(host_file(page_name))) {
    host::debug_printf("build_temp_file_list - cannot delete %.*s", static_cast<int>(page_name.size()),
                       page_name.data());
    return PageOutcome::Skipped;
  }
  return PageOutcome::Restart;
}

PageOutcome take_page(const FolderIndex& folder, std::string_view name, int patient) {
  PatientListEntry& entry = g_entries[patient_list.count];
  if (!copy_short_name(entry.file_name, name)) return PageOutcome::Skipped;

  std::memset(header_probe, 0, sizeof header_probe);
  if (auto probe = host::read_file(host_file(name), kHeaderProbeSize); probe && probe->size() == kHeaderProbeSize)
    std::memcpy(header_probe, probe->data(), kHeaderProbeSize);

  const std::vector<std::string> files = folder.files_of(patient);
  if (files.empty()) return delete_for_restart(name);

  // The study comes from the first of the patient's files that names one plainly
  // (the identification file first): one damaged file does not hide the patient.
  // The study name becomes part of a path: only a plain "NNNNNNNN.sty" is taken.
  char study_name[kStudyNameSize];
  bool named = false;
  for (const std::string& file : files) {
    auto capture_bytes = host::read_file(host_file(file), kTestCaptureSize);
    if (!capture_bytes || capture_bytes->size() < kTestCaptureSize) continue;
    TestCapture capture;
    std::memcpy(&capture, capture_bytes->data(), sizeof capture);
    if ((named = study_name_of_capture(capture, study_name))) break;
  }
  if (!named) return PageOutcome::Skipped;

  const std::string study = host::host_path(std::string(kStudyFolder) + study_name);
  auto header = host::read_file(study, kStudyRecordSize);
  std::string_view title;
  if (header && header->size() >= kStudyRecordSize) {
    const auto* text = reinterpret_cast<const char*>(header->data() + offsetof(StudyHeaderRecord, title));
    title = {text, strnlen(text, 30)};
  } else if (!header && host::is_missing(study)) {
    // The patient's measurements are still worth a page: only the operator's
    // Delete takes them.
    title = kStudyMissingTitle;
  } else {
    // A study that cannot be read now is left for a later walk.
    return PageOutcome::Skipped;
  }

  const auto* probe_text = reinterpret_cast<const char*>(header_probe);
  format_display_line(entry.display_line,
                      {probe_text + offsetof(PageHeader, name), strnlen(probe_text + offsetof(PageHeader, name), 30)},
                      title,
                      {probe_text + offsetof(PageHeader, exam_date),
                       strnlen(probe_text + offsetof(PageHeader, exam_date), 22)});
  ++patient_list.count;
  return PageOutcome::Listed;
}

// One walk over the data folder; false when a patient was deleted and the walk
// must start again.
bool walk_data_folder() {
  patient_list.count = 0;
  const FolderIndex folder;
  std::bitset<kPatientNumbers> seen;  // a page spelled both "5.PDF" and "5.pdf" is one patient
  for (const host::DirEntry& entry : folder.entries) {
    if (patient_list.count >= kPatientListSize) break;
    const std::string& name = entry.name;
    if (entry.is_dir || !host::is_plain_component(name)) continue;
    const char last = name.back();
    const std::size_t dot = name.find('.');
    if (last == 'F' || last == 'f') {
      const int patient = page_file_patient(name);
      if (patient == 0) {
        remove_orphan(name);  // ends in F but is no patient's page
        continue;
      }
      if (seen[patient]) continue;
      seen[patient] = true;
      if (take_page(folder, name, patient) == PageOutcome::Restart) return false;
    } else if (last == 'P' || last == 'p') {
      // <N>.imp and <N>.exp stay with their page.
      const int patient = dot == std::string::npos ? 0 : parse_patient_number(std::string_view(name).substr(0, dot));
      if (!folder.page_exists(patient)) remove_orphan(name);
    } else {
      // 0.<N> and <step>.<N> stay with their page.
      const int patient = dot == std::string::npos ? 0 : parse_patient_number(std::string_view(name).substr(dot + 1));
      if (!belongs_by_extension(name, patient) || !folder.page_exists(patient)) remove_orphan(name);
    }
  }
  return true;
}

char date_char(std::string_view column, std::size_t at) { return at < column.size() ? column[at] : ' '; }

}  // namespace

PatientList patient_list {0, 0, 0, g_entries};
std::int16_t patient_list_source = kListArchive;
std::uint8_t header_probe[kHeaderProbeSize] = {};

int parse_patient_number(std::string_view text) {
  if (text.empty() || text.size() > 3 || text[0] == '0') return 0;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

int page_file_patient(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || !equal_nocase(name.substr(dot), ".pdf")) return 0;
  return parse_patient_number(name.substr(0, dot));
}

int temp_file_patient(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return 0;
  const std::string_view extension = name.substr(dot + 1);
  if (equal_nocase(extension, "pdf") || equal_nocase(extension, "imp") || equal_nocase(extension, "exp"))
    return parse_patient_number(name.substr(0, dot));
  const int patient = parse_patient_number(extension);
  return belongs_by_extension(name, patient) ? patient : 0;
}

bool belongs_by_extension(std::string_view name, int patient) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || patient <= 0) return false;
  const std::string_view step = name.substr(0, dot);
  return std::all_of(step.begin(), step.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         name.substr(dot + 1) == std::to_string(patient);
}

void format_display_line(char (&line)[kDisplayLineSize], std::string_view name, std::string_view title,
                         std::string_view date) {
  std::memset(line, ' ', kDisplayLineSize - 1);
  line[kDisplayLineSize - 1] = '\0';
  const auto put = [&line](std::size_t at, std::size_t width, std::string_view text) {
    for (std::size_t i = 0; i < width && i < text.size() && text[i] != '\0'; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      line[at + i] = c < 32 ? ' ' : static_cast<char>(c);
    }
  };
  put(0, 29, name);
  line[29] = kColumnSeparator;
  put(30, 29, title);
  line[59] = kColumnSeparator;
  put(kDateColumn, 20, date);
}

void patient_date_key(std::string_view col, char (&key)[12]) {
  const std::size_t from[12] = {6, 7, 8, 9, 0, 1, 3, 4, 11, 12, 14, 15};
  for (int i = 0; i < 12; ++i) key[i] = date_char(col, from[i]);
  if (key[4] == '0') key[4] = ' ';
  if (key[8] == '1' && key[9] == '2') {
    key[8] = ' ';
    key[9] = '0';
  }
  // Afternoon hours sort after every morning hour.
  if (static_cast<unsigned char>(date_char(col, 17)) > 'A') key[8] = static_cast<char>(key[8] + 0x41);
}

void sort_patient_list() {
  const int n = std::clamp<int>(patient_list.count, 0, kPatientListSize);
  std::vector<std::pair<std::array<char, 12>, PatientListEntry>> keyed(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    char key[12];
    patient_date_key({g_entries[i].display_line + kDateColumn, 20}, key);
    std::memcpy(keyed[i].first.data(), key, sizeof key);
    keyed[i].second = g_entries[i];
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return std::memcmp(a.first.data(), b.first.data(), 12) < 0;
  });
  for (int i = 0; i < n; ++i) g_entries[i] = keyed[i].second;
}

int build_temp_file_list() {
  while (!walk_data_folder()) {
  }
  sort_patient_list();
  if (patient_list.selected >= patient_list.count) patient_list.selected = static_cast<std::int16_t>(patient_list.count - 1);
  if (patient_list.selected < 0) patient_list.selected = 0;
  return patient_list.count;
}

namespace {

// The data folder's files by name, as its listing gives them: a folder of many
// patients is not looked at file by file.
std::vector<host::DirEntry> data_folder_names() { return host::find_names(data_folder() + "*.*"); }

// Deletes the data folder's listed files of a patient: with `pages` first its
// "<N>.PDF", "<N>.imp" and "<N>.exp" (a page never outlives its test files),
// then always its "*.<N>". One that is there and stays is named into `left`.
void delete_listed(const std::vector<host::DirEntry>& entries, int patient, bool pages,
                   std::vector<std::string>* left = nullptr) {
  const std::string stem = std::to_string(patient);
  // The names are the listing's own: the folder is looked up once.
  const std::string folder = host_file("");
  const auto remove = [&](const std::string& name) {
    const int err = host::remove_file(folder + name);
    if (err != 0 && err != ENOENT && left) left->push_back(name);
  };
  const auto deletable = [](const host::DirEntry& e) { return !e.is_dir && host::is_plain_component(e.name); };
  if (pages)
    for (const host::DirEntry& e : entries)
      if (deletable(e) && (equal_nocase(e.name, stem + ".pdf") || equal_nocase(e.name, stem + ".imp") ||
                           equal_nocase(e.name, stem + ".exp")))
        remove(e.name);
  for (const host::DirEntry& e : entries)
    if (deletable(e) && belongs_by_extension(e.name, patient)) remove(e.name);
}

}  // namespace

void delete_files_by_extension(int patient) {
  if (patient <= 0) return;
  delete_listed(data_folder_names(), patient, false);
}

int delete_temp_patient(std::string_view page_file_name, std::vector<std::string>* left) {
  return delete_temp_patient(page_file_name, data_folder_names(), left);
}

int delete_temp_patient(std::string_view page_file_name, const std::vector<host::DirEntry>& entries,
                        std::vector<std::string>* left) {
  const int patient = page_file_patient(page_file_name);
  if (patient == 0) {
    host::debug_printf("delete_temp_patient - \"%.*s\" is not a temporary patient's page",
                       static_cast<int>(page_file_name.size()), page_file_name.data());
    return 1;
  }
  delete_listed(entries, patient, true, left);
  return 0;
}

namespace {

void draw_entry_row(int entry, int selected) {
  const int row = entry - patient_list.top;
  if (entry < 0 || entry >= patient_list.count || row < 0 || row >= kPatientListRows) return;
  // The row painter cuts the line into its columns in place: give it a copy.
  char line[kDisplayLineSize];
  std::memcpy(line, g_entries[entry].display_line, sizeof line);
  line[kDisplayLineSize - 1] = '\0';
  draw_temp_row(line, row, selected);
}

// Keeps the selected entry among the rows shown; true when the rows moved.
bool scroll_to_selection() {
  bool moved = false;
  while (patient_list.selected < patient_list.top) {
    --patient_list.top;
    moved = true;
  }
  while (patient_list.selected >= patient_list.top + kPatientListRows) {
    ++patient_list.top;
    moved = true;
  }
  return moved;
}

void move_selection(int step) {
  draw_unselected_row();
  patient_list.selected = static_cast<std::int16_t>(patient_list.selected + step);
  if (scroll_to_selection()) draw_patient_list();
  draw_selected_row();
}

}  // namespace

void draw_patient_list() {
  if (patient_list.count <= 0) return;
  fill_colour = kColourBackground;
  for (int i = 0; i < kPatientListRows; ++i) draw_entry_row(patient_list.top + i, 0);
  draw_selected_row();
}

void draw_selected_row() { draw_entry_row(patient_list.selected, 1); }

void draw_unselected_row() { draw_entry_row(patient_list.selected, 0); }

bool patient_list_up() {
  if (patient_list.count <= 0 || patient_list.selected <= 0) return false;
  move_selection(-1);
  return true;
}

bool patient_list_down() {
  if (patient_list.count <= 0 || patient_list.selected >= patient_list.count - 1) return false;
  move_selection(+1);
  return true;
}

bool patient_list_touch(int y) {
  if (y < kPatientListTop) return false;
  const int row = (y - kPatientListTop) / kPatientListRowHeight;
  if (row >= kPatientListRows || patient_list.top + row >= patient_list.count) return false;
  draw_unselected_row();
  patient_list.selected = static_cast<std::int16_t>(patient_list.top + row);
  draw_selected_row();
  return true;
}
