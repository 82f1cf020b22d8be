#include "archive/archiving/archiving.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/index/archive_index.h"
#include "records/patient_list.h"
#include "dispatch/import_control.h"
#include "records/page_file.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "dispatch/program_dispatch.h"
#include "kit/dos_services.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pages are written in blocks of one header, as they were always copied.
constexpr std::size_t kCopyBlock = kPageHeaderSize;
// Not errnos: no number is left in the folder; the folder (its drive) is not there.
constexpr int kArchiveFull = -(1 << 20);
constexpr int kFolderMissing = -(1 << 21);

std::string data_folder() { return std::string(text_of(hardware_setup.data_folder)); }

bool equal_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The one message of the last action, whole: message_text holds what fits of it.
std::string g_message;

void set_message(std::string text) {
  g_message = std::move(text);
  set_text(message_text, g_message);
  std::string shown = g_message;
  std::replace(shown.begin(), shown.end(), '\r', '|');
  host::debug_printf("archive - %s", shown.c_str());
}

// The one message of a failed action: the page, the folder and, on a line of
// its own, why.
int fail(std::string_view page, std::string_view folder, std::string_view why) {
  set_message(std::string(page) + " not archived in " + std::string(folder) + ":\r" + std::string(why) + ".");
  return 1;
}

// Why, from a negated errno or one of the codes above.
const char* reason(int code) {
  if (code == kArchiveFull) return "no archive number is left";
  if (code == kFolderMissing) return "the folder is not there";
  return std::strerror(-code);
}

std::size_t hash_of(std::span<const std::uint8_t> bytes) {
  return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A page of an archive folder: what the folder's listing named, and the hash of
// its bytes once they were read or written.
struct FolderPage {
  int number = 0;
  std::string name;
  std::optional<std::size_t> hash;
};

// The pages of an archive folder by size, highest number first: the pages that
// could be an earlier copy of one to be archived. An action scans each folder
// once and adds the copies it places, and reads a page found there at most
// once, so that archiving a list does not read the folder again for every page.
struct FolderScan {
  bool done = false;
  std::string host_folder;  // with its '/'
  std::map<std::uint64_t, std::vector<FolderPage>> pages_by_size;

  void add(std::uint64_t size, FolderPage page) {
    std::vector<FolderPage>& pages = pages_by_size[size];
    const auto at = std::find_if(pages.begin(), pages.end(), [&](const FolderPage& p) { return p.number < page.number; });
    pages.insert(at, std::move(page));
  }
  std::vector<FolderPage>& of_size(std::uint64_t size) { return pages_by_size[size]; }
};

// What one archive action knows of archive folders 1 and 2, and of the data
// folder's files of each temporary patient: each folder is read once. Nothing
// else writes into them while the action runs.
struct ArchiveRun {
  FolderScan folders[2];
  bool data_listed = false;
  std::map<int, std::vector<host::DirEntry>> patient_files;

  const std::vector<host::DirEntry>& files_of(int patient) {
    if (!data_listed) {
      for (host::DirEntry& e : host::find_names(data_folder() + "*.*"))
        if (!e.is_dir)
          if (const int owner = temp_file_patient(e.name); owner != 0) patient_files[owner].push_back(std::move(e));
      data_listed = true;
    }
    return patient_files[patient];
  }
};

// Removes what an interrupted earlier action left in the folder (its copies are
// always redundant, since the page is still among the temporary patients) and
// notes its pages by size.
void scan_folder(int k, FolderScan& scan) {
  const ArchiveFolder folder = archive_folder(k);
  scan.host_folder = host::host_path(folder.path);
  if (scan.host_folder.empty() || scan.host_folder.back() != '/') scan.host_folder += '/';
  for (const host::DirEntry& e : host::find_entries(std::string(folder.path) + "*.*")) {
    if (e.is_dir) continue;
    if (host::is_temporary_name(e.name)) {
      host::remove_file(host::host_path(std::string(folder.path) + e.name));
      continue;
    }
    const int number = archive_number_of(e.name);
    if (number > 0 && equal_nocase(e.name, host::dos_name_part(archive_file_name(k, number))))
      scan.add(e.size, FolderPage {number, e.name, std::nullopt});
  }
  scan.done = true;
}

// A page whose hash differs cannot hold these bytes; the bytes decide.
bool holds_page(const FolderScan& scan, FolderPage& candidate, const Bytes& page, std::size_t page_hash) {
  const std::string path = scan.host_folder + candidate.name;
  if (!candidate.hash) {
    const auto bytes = host::read_file(path, page.size() + 1);
    if (!bytes) return false;
    candidate.hash = hash_of(*bytes);
  }
  return *candidate.hash == page_hash && host::file_holds(path, page);
}

// Puts the page into archive folder k: its number (1..65535), or an errno
// negated, kArchiveFull or kFolderMissing. `last` gets the folder's highest
// number as it was found.
int place_copy(int k, const Bytes& page, int& last, FolderScan& scan) {
  const ArchiveFolder folder = archive_folder(k);
  if (!host::is_dir(host::host_path(folder.path))) return kFolderMissing;  // a drive that is not there
  if (!scan.done) scan_folder(k, scan);
  last = last_archive_number(k);
  // An earlier attempt that stopped after this copy (killed, or its counter not
  // written) left it under its number: used again, whatever numbers other pages
  // took since.
  std::optional<std::size_t> page_hash;
  for (FolderPage& candidate : scan.of_size(page.size())) {
    if (!page_hash) page_hash = hash_of(page);
    if (holds_page(scan, candidate, page, *page_hash)) return candidate.number;
  }
  int number = last + 1;
  if (number > kArchiveNumberMax) return kArchiveFull;
  // Beside the page's place in the folder found by the scan: a name of this
  // program's own, looked up in no other case.
  const std::string temporary =
      host::temporary_name(scan.host_folder + std::string(host::dos_name_part(archive_file_name(k, number))));
  if (const int err = host::write_new_file(temporary, page, kCopyBlock)) return -err;
  if (!host::file_holds(temporary, page)) {
    host::remove_file(temporary);
    return -EIO;
  }
  // A taken number (a stray file, a link, a counter behind) is skipped, never replaced.
  for (; number <= kArchiveNumberMax; ++number) {
    const std::string target = host::host_path(archive_file_name(k, number));
    const int err = host::rename_no_replace(temporary, target);
    if (err == 0) {
      scan.add(page.size(), FolderPage {number, std::filesystem::path(target).filename().string(), hash_of(page)});
      return number;
    }
    if (err != EEXIST) {
      host::remove_file(temporary);
      return -err;
    }
  }
  host::remove_file(temporary);
  return kArchiveFull;
}

// Copy and counter of folder k: the page's number there, or 0 with the message set.
int archive_into(int k, std::string_view page_name, const Bytes& page, ArchiveRun& run) {
  const ArchiveFolder folder = archive_folder(k);
  int last = 0;
  const int number = place_copy(k, page, last, run.folders[k - 1]);
  if (number <= 0) {
    fail(page_name, folder.path, reason(number));
    // Only the first folder's numbers are given out again by a compressing reindex.
    if (number == kArchiveFull && k == 1) g_message += "\rReindex with Compress to renumber\rthe archive.";
    set_message(g_message);
    return 0;
  }
  // A copy found again below the highest number leaves the counter where it is.
  if (number >= last) {
    if (const int err = write_archive_counter(k, number)) {
      // The copy stays (the next attempt takes it up again), and so does the patient.
      set_message(std::string(page_name) + " copied to " + archive_file_name(k, number) + ",\rits counter not written:\r" +
                  std::strerror(err) + ".\rArchive it again to finish.");
      return 0;
    }
  }
  host::debug_printf("archive - %.*s is %s", static_cast<int>(page_name.size()), page_name.data(),
                     archive_file_name(k, number).c_str());
  return number;
}

// Words laid out in the message box's lines of 40 characters.
std::string box_lines(std::string_view text) {
  constexpr std::size_t kWidth = 40;
  std::string out, line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
      out += line + "\r";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(word);
    at = end + 1;
  }
  return out + line;
}

// After a page is archived its temporary files go. Those that could not be
// deleted are named: without its page, or a page without its identification
// and test files, the next list build removes them; a page with them stays
// listed.
void tell_files_left(std::string_view page_name, std::vector<std::string> left) {
  if (left.empty() || !g_message.empty()) return;
  // The page first.
  std::stable_partition(left.begin(), left.end(), [&](const std::string& name) { return equal_nocase(name, page_name); });
  std::string names;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (names.size() > 50) {
      names += ", ...";
      break;
    }
    names += (i ? ", " : "") + left[i];
  }
  const bool one = left.size() == 1;
  const bool listed_again = equal_nocase(left.front(), page_name) && left.size() > 1 &&
                            std::any_of(left.begin() + 1, left.end(), [&](const std::string& name) {
                              return belongs_by_extension(name, page_file_patient(page_name));
                            });
  std::string text = box_lines(std::string(page_name) + " is archived, but its " + (one ? "file " : "files ") +
                               names + " could not be deleted.");
  if (listed_again)
    text += "\r" + box_lines(std::string(page_name) + " stays among the temporary files.");
  else
    text += "\r" + box_lines(std::string("The next list of temporary files removes ") + (one ? "it." : "them."));
  set_message(text);
}

int leading_number(const char* text, std::size_t size) {
  std::size_t i = 0;
  while (i < size && text[i] == ' ') ++i;
  bool negative = false;
  if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i)
    if ((value = value * 10 + (text[i] - '0')) > 255) return 0;
  return negative ? 0 : static_cast<int>(value);
}

// The study number that begins the first of the listed files (in listing
// order) that belongs to the patient by its extension.
int study_of(int patient, const std::vector<host::DirEntry>& listed) {
  const auto first = std::find_if(listed.begin(), listed.end(), [patient](const host::DirEntry& e) {
    return !e.is_dir && belongs_by_extension(e.name, patient);
  });
  if (first == listed.end()) return 0;
  const auto bytes = host::read_file(host::host_path(data_folder() + first->name), 13);
  if (!bytes || bytes->size() < 13) return 0;
  return leading_number(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

}  // namespace

int temp_patient_study(std::string_view page_file_name) {
  const int patient = page_file_patient(page_file_name);
  if (patient == 0) return 0;
  return study_of(patient, host::find_names(data_folder() + "*." + std::to_string(patient)));
}

namespace {

int archive_page(std::string_view page_file_name, ArchiveRun& run) {
  const std::string source = data_folder() + std::string(page_file_name);
  const auto page = host::read_file(host::host_path(source));
  if (!page || page->size() < kPageHeaderSize)
    return fail(page_file_name, archive_folder(1).path, "the page cannot be read whole");
  const int patient = page_file_patient(page_file_name);
  const ArchiveDbRecord record = build_db_record(*page, patient == 0 ? 0 : study_of(patient, run.files_of(patient)));

  const int number = archive_into(1, page_file_name, *page, run);
  if (number == 0) return 1;
  if (const int err = write_db_record(number, record); err != 0 && err != ENOENT)
    return fail(page_file_name, kArchiveIndexPath, reason(-err));
  if (!archive_folder(2).path.empty() && archive_into(2, page_file_name, *page, run) == 0) return 1;
  // Last, once every copy, counter and record is in place.
  std::vector<std::string> left;
  delete_temp_patient(page_file_name, run.files_of(patient), &left);
  tell_files_left(page_file_name, std::move(left));
  return 0;
}

}  // namespace

int archive_page_file(std::string_view page_file_name) {
  ArchiveRun run;
  return archive_page(page_file_name, run);
}

const std::string& archive_message() { return g_message; }

bool same_patient(std::string_view line_a, std::string_view line_b) {
  constexpr std::size_t kNameColumn = 29;
  line_a = line_a.substr(0, kNameColumn);
  line_b = line_b.substr(0, kNameColumn);
  if (line_a.size() != line_b.size()) return false;
  for (std::size_t i = 0; i < line_a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line_a[i])) != std::tolower(static_cast<unsigned char>(line_b[i])))
      return false;
  return true;
}

int archive_entries(ArchiveScope scope) {
  g_message.clear();
  if (patient_list.count <= 0 || patient_list.selected < 0 || patient_list.selected >= patient_list.count) return 0;
  const PatientListEntry& chosen = patient_list.entries[patient_list.selected];
  const std::string chosen_line(text_of(chosen.display_line));
  const std::string chosen_name(text_of(chosen.file_name));
  std::vector<std::string> names;
  for (int i = 0; i < patient_list.count; ++i) {
    const PatientListEntry& e = patient_list.entries[i];
    if (scope == ArchiveScope::All || same_patient(text_of(e.display_line), chosen_line))
      names.emplace_back(text_of(e.file_name));
  }
  // Every page complete before any is archived.
  for (const std::string& name : names) {
    char buffer[13] = {};
    std::snprintf(buffer, sizeof buffer, "%s", name.c_str());
    import_control(-10, buffer);
    const int result = run_iproc(name);
    import_control(-7, nullptr);
    if (result != 0) {
      g_message = message_text;
      return result;
    }
  }
    if (scope == ArchiveScope::Page) names.assign(1, chosen_name);
  ArchiveRun run;
  for (const std::string& name : names)
    if (archive_page(name, run) != 0) return 1;
  return 0;
}
