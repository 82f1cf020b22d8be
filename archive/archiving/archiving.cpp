#include "archive/archiving/archiving.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/index/archive_index.h"
#include "archive/list/patient_list.h"
#include "exchange/import/import_control.h"
#include "pages/file/page_file.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shell/dispatch/program_dispatch.h"
#include "shell/kit/dos_services.h"
#include "shell/kit/file_search.h"
#include "shell/kit/fixed_text.h"
#include "shell/kit/hardware_setup.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pages are written in blocks of one header, as they were always copied.
constexpr std::size_t kCopyBlock = kPageHeaderSize;
// Not errnos: no number is left in the folder; the folder (its drive) is not there.
constexpr int kArchiveFull = -(1 << 20);
constexpr int kFolderMissing = -(1 << 21);

std::string data_folder() { return std::string(text_of(hardware_setup.data_folder)); }

// The one message of a failed action: the page, the folder and why.
int fail(std::string_view page, std::string_view folder, std::string_view why) {
  std::snprintf(message_text, sizeof message_text, "%.*s not archived in %.*s: %.*s.", static_cast<int>(page.size()),
                page.data(), static_cast<int>(folder.size()), folder.data(), static_cast<int>(why.size()), why.data());
  host::debug_printf("archive - %s", message_text);
  return 1;
}

// Why, from a negated errno or one of the codes above.
const char* reason(int code) {
  if (code == kArchiveFull) return "no archive number is left";
  if (code == kFolderMissing) return "the folder is not there";
  return std::strerror(-code);
}

// What an interrupted earlier action left in the folder: its copies are always
// redundant, since the page is still among the temporary patients.
void remove_leftovers(std::string_view folder) {
  // The names alone: an archive of many pages is not looked at page by page.
  for (const host::DirEntry& e : host::find_names(std::string(folder) + "*.*"))
    if (host::is_temporary_name(e.name)) host::remove_file(host::host_path(std::string(folder) + e.name));
}

// Puts the page into archive folder k: its number (1..65535), or an errno
// negated, kArchiveFull or kFolderMissing.
int place_copy(int k, const Bytes& page) {
  const ArchiveFolder folder = archive_folder(k);
  if (!host::is_dir(host::host_path(folder.path))) return kFolderMissing;  // a drive that is not there
  remove_leftovers(folder.path);
  const int last = last_archive_number(k);
  // An earlier attempt that stopped after this copy: its number is used again.
  if (last > 0) {
    const auto existing = host::read_file(host::host_path(archive_file_name(k, last)), page.size() + 1);
    if (existing && *existing == page) return last;
  }
  int number = last + 1;
  if (number > kArchiveNumberMax) return kArchiveFull;
  const std::string temporary = host::temporary_name(host::host_path(archive_file_name(k, number)));
  if (const int err = host::write_new_file(temporary, page, kCopyBlock)) return -err;
  const auto written = host::read_file(temporary, page.size() + 1);
  if (!written || *written != page) {
    host::remove_file(temporary);
    return -EIO;
  }
  // A taken number (a stray file, a link, a counter behind) is skipped, never replaced.
  for (; number <= kArchiveNumberMax; ++number) {
    const int err = host::rename_no_replace(temporary, host::host_path(archive_file_name(k, number)));
    if (err == 0) return number;
    if (err != EEXIST) {
      host::remove_file(temporary);
      return -err;
    }
  }
  host::remove_file(temporary);
  return kArchiveFull;
}

// Copy and counter of folder k: the page's number there, or 0 with the message set.
int archive_into(int k, std::string_view page_name, const Bytes& page) {
  const ArchiveFolder folder = archive_folder(k);
  const int number = place_copy(k, page);
  if (number <= 0) {
    fail(page_name, folder.path, reason(number));
    return 0;
  }
  if (const int err = write_archive_counter(k, number)) {
    fail(page_name, folder.path, reason(-err));
    return 0;
  }
  host::debug_printf("archive - %.*s is %s", static_cast<int>(page_name.size()), page_name.data(),
                     archive_file_name(k, number).c_str());
  return number;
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

}  // namespace

int temp_patient_study(std::string_view page_file_name) {
  const int patient = page_file_patient(page_file_name);
  if (patient == 0) return 0;
  FileSearchRecord search;
  std::string found;
  for (int r = find_first_file(data_folder() + "*." + std::to_string(patient), search, 0); r == 0 && found.empty();
       r = find_next_file(search))
    if (belongs_by_extension(search.name, patient)) found = search.name;
  find_close(search);
  if (found.empty()) return 0;
  const auto bytes = host::read_file(host::host_path(data_folder() + found), 13);
  if (!bytes || bytes->size() < 13) return 0;
  return leading_number(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

int archive_page_file(std::string_view page_file_name) {
  const std::string source = data_folder() + std::string(page_file_name);
  const auto page = host::read_file(host::host_path(source));
  if (!page || page->size() < kPageHeaderSize)
    return fail(page_file_name, archive_folder(1).path, "the page cannot be read whole");
  const ArchiveDbRecord record = build_db_record(*page, temp_patient_study(page_file_name));

  const int number = archive_into(1, page_file_name, *page);
  if (number == 0) return 1;
  if (const int err = write_db_record(number, record); err != 0 && err != ENOENT)
    return fail(page_file_name, kArchiveIndexPath, reason(-err));
  if (!archive_folder(2).path.empty() && archive_into(2, page_file_name, *page) == 0) return 1;
  // Last, once every copy, counter and record is in place.
  delete_temp_patient(page_file_name);
  return 0;
}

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
    if (result != 0) return result;
  }
  if (scope == ArchiveScope::Page) names.assign(1, chosen_name);
  for (const std::string& name : names)
    if (archive_page_file(name) != 0) return 1;
  return 0;
}
