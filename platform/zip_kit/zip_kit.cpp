/*
 * Packs small files into one zip and unpacks zips into a folder, both only between start_zip_kit
 * and stop_zip_kit. Starting runs four numbered steps, and a failed one undoes those before it.
 * zip_command reads its files into memory, writes a temporary zip, reads that back to compare, and
 * only then renames it to the wanted name. unzip_command counts entries or extracts them in two
 * passes: checked entries go to the staging folder first, and the destination is written only when
 * that pass succeeded. Each command has its own result codes, with 0 for success.
 */
#include "platform/zip_kit/zip_kit.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/diskette/dos_files.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "platform/zip_kit/zip_entry_check.h"
#include "platform/zip_kit/zip_file_funcs.h"

namespace host {
namespace {

constexpr std::size_t kEngineBuffer = 16 * 1024;
// No study or menu file comes near this; a larger one is no configuration file.
constexpr std::size_t kMaxItemBytes = 16 * 1024 * 1024;
// What the kit leaves free on C: when unpacking.
constexpr std::uint64_t kDriveCReserve = 10'000'000;

bool g_started = false;
// Number of the step start_zip_kit makes fail, counted from 1; 0 injects no failure.
int g_fault = 0;
// Grows over every start and stop until clear_zip_kit_trace empties it.
std::vector<std::string> g_trace;
std::unique_ptr<std::uint8_t[]> g_zip_engine;
std::unique_ptr<std::uint8_t[]> g_unzip_engine;

// Deletes files but no subfolders, and does not report a failed delete; start_staging lists the
// folder again to find out.
void empty_staging() {
  for (const DirEntry& e : find_entries(std::string(kZipKitStaging) + "*.*"))
    if (!e.is_dir) remove_file(host_path(std::string(kZipKitStaging) + e.name));
}

bool start_zip_engine() {
  g_zip_engine = std::make_unique<std::uint8_t[]>(kEngineBuffer);
  return true;
}
void stop_zip_engine() { g_zip_engine.reset(); }
bool start_work_folder() { return make_dirs(host_path("C:\\TEMP")) == 0; }
void stop_work_folder() {}
bool start_unzip_engine() {
  g_unzip_engine = std::make_unique<std::uint8_t[]>(kEngineBuffer);
  return true;
}
void stop_unzip_engine() { g_unzip_engine.reset(); }
bool start_staging() {
  if (make_dirs(host_path(kZipKitStaging)) != 0) return false;
  empty_staging();
  // Anything still listed fails the step. Staged files are named by entry position, such as 0, 1,
  // 2, in every run, and checked_extract needs a target that does not exist, so a leftover could
  // block an entry.
  return find_entries(std::string(kZipKitStaging) + "*.*").empty();
}
void stop_staging() {
  empty_staging();
  ::rmdir(host_path(kZipKitStaging).c_str());
}

struct Step {
  bool (*start)();
  void (*stop)();
};
// Started from first to last and stopped in reverse. The position counted from 1 is the number
// used in the trace and by the injected fault.
constexpr std::array<Step, 4> kSteps = {{{start_zip_engine, stop_zip_engine},
                                         {start_work_folder, stop_work_folder},
                                         {start_unzip_engine, stop_unzip_engine},
                                         {start_staging, stop_staging}}};

// `taken` is how many steps succeeded. If step 3 fails, start_zip_kit passes 2 and the trace reads
// start 1, start 2, start 3, stop 2, stop 1.
void stop_steps(int taken) {
  for (int i = taken; i >= 1; --i) {
    kSteps[static_cast<std::size_t>(i - 1)].stop();
    g_trace.push_back("stop " + std::to_string(i));
  }
}

zlib_filefunc_def kit_funcs() {
  ZipFileFuncs funcs{};
  fill_zip_file_funcs(funcs);
  zlib_filefunc_def def{};
  to_minizip(funcs, def);
  return def;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

void log_line(const UnzipCommand& command, const std::string& line) {
  // The line goes in as an argument, not as the format, because entry names in it may contain a
  // percent sign.
  debug_printf("zip kit - %s", line.c_str());
  if (command.log) command.log(line + "\n");
}

struct Item {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

int fail_zip(const std::string& temp, int code) {
  const int removed = dos_remove(temp);
  debug_printf("zip kit - ZIP failed (%d), temporary %s", code, removed == 0 ? "removed" : "absent");
  return code;
}

// The zip's entries read back: same names, same bytes, every CRC good.
bool zip_matches(const std::string& dos_zip, const std::vector<Item>& items) {
  ZipTester tester;
  // A failed open gives -1, which equals no item count. The entries are then compared in the order
  // they were written.
  if (tester.open(dos_zip) != static_cast<long>(items.size())) return false;
  for (const Item& item : items) {
    std::string name;
    std::vector<std::uint8_t> bytes;
    if (tester.next(&name, &bytes) != 1 || name != item.name || bytes != item.bytes) return false;
  }
  return tester.next() == 0;
}

int count_entries(UnzipCommand& command) {
  zlib_filefunc_def def = kit_funcs();
  unzFile unz = unzOpen2(command.zip_file, &def);
  if (!unz) return 1;
  unz_global_info global{};
  const int r = unzGetGlobalInfo(unz, &global);
  // Closed before the result is looked at, so both outcomes release the handle.
  unzClose(unz);
  if (r != UNZ_OK) return 2;
  command.count = static_cast<int>(global.number_entry);
  return command.count > 0 ? 0 : 3;
}

struct Staged {
  std::string target;  // the file name in the destination
  std::string host;    // the staged host file
};

int extract_entries(UnzipCommand& command) {
  zlib_filefunc_def def = kit_funcs();
  unzFile unz = unzOpen2(command.zip_file, &def);
  if (!unz) return 1;
  unz_global_info global{};
  if (unzGetGlobalInfo(unz, &global) != UNZ_OK) {
    unzClose(unz);
    return 2;
  }
  command.count = static_cast<int>(global.number_entry);
  DosDiskFree free_c;
  std::uint64_t max_bytes = 0;
  if (dos_disk_free('C', free_c)) {
    const std::uint64_t bytes = free_c.free_clusters * free_c.sectors_per_cluster * free_c.bytes_per_sector;
    // With 25,000,000 bytes free an entry may declare up to 15,000,000. With 10,000,000 or less,
    // or when the free space cannot be read, the limit is 0 and only empty entries pass.
    max_bytes = bytes > kDriveCReserve ? bytes - kDriveCReserve : 0;
  }
  const char* pattern = command.pattern ? command.pattern : "*.*";
  std::vector<Staged> staged;
  std::set<std::string> targets;
  int result = 0;
  int r = global.number_entry ? unzGoToFirstFile(unz) : UNZ_END_OF_LIST_OF_FILE;
  // `index` also counts entries that are passed over, so staged names are unique but may have
  // gaps. A `continue` still moves to the next entry; a `break` leaves r at UNZ_OK with `result`
  // set.
  for (int index = 0; r == UNZ_OK; r = unzGoToNextFile(unz), ++index) {
    char buffer[258] = {};
    unz_file_info info{};
    if (unzGetCurrentFileInfo(unz, &info, buffer, 257, nullptr, 0, nullptr, 0) != UNZ_OK) {
      result = 4;
      break;
    }
    // Built from the stored length and not up to the first zero byte, so a zero inside the name
    // reaches the checks below. A name longer than 257 bytes is cut here, then refused for its
    // length.
    const std::string name(buffer, std::min<std::size_t>(info.size_filename, 257));
    // Without an accept callback every entry is refused.
    if (info.size_filename > 256 || !is_plain_component(name) || !command.accept || !command.accept(name)) {
      ++command.skipped;
      log_line(command, "Not restored, name not allowed: '" + printable_entry_name(name) + "'");
      continue;
    }
    // Entries outside the pattern are left out silently and do not count as skipped.
    if (!wildcard_match(pattern, name)) continue;
    const std::string target = command.target_name ? command.target_name(name) : name;
    // Compared in upper case because DOS names ignore case: after "README.TXT", an entry mapped to
    // "readme.txt" is skipped and the first one stays.
    if (!is_plain_component(target) || !targets.insert(upper(target)).second) {
      ++command.skipped;
      log_line(command, "Not restored, duplicate entry: '" + printable_entry_name(name) + "'");
      continue;
    }
    Staged s{target, host_path(std::string(kZipKitStaging) + std::to_string(index))};
    ExtractFailure why = ExtractFailure::None;
    if (checked_extract(unz, s.host, max_bytes, why) != 0) {
      log_line(command, std::string("Not restored, extract error (") + extract_failure_text(why) + "): '" +
                            printable_entry_name(name) + "'");
      result = 5;
      break;
    }
    staged.push_back(std::move(s));
  }
  // The loop also ends when minizip cannot step to the next entry; only the end of the list counts
  // as having seen them all.
  if (result == 0 && r != UNZ_END_OF_LIST_OF_FILE) result = 4;
  unzClose(unz);
  if (result == 0 && staged.empty()) result = 6;
  if (result != 0) {
    empty_staging();
    return result;
  }
  const std::string destination = command.destination ? command.destination : "";
  // What an earlier run that was killed while replacing left behind.
  remove_stale_temporaries(host_path(destination));
  // A failure in this pass stops it but does not take back files already placed; `restored` tells
  // how many there are.
  for (const Staged& s : staged) {
    const auto bytes = read_file(s.host);
    if (!bytes) {
      result = 7;
      break;
    }
    const std::string target = host_path(destination + s.target);
    if (command.replace == KitReplace::Atomic) {
      if (write_file_atomic(target, *bytes) != 0) {
        result = 8;
        break;
      }
    } else {
      const std::string temp = temporary_name(target);
      if (write_new_file(temp, *bytes) != 0) {
        result = 8;
        break;
      }
      // The existing file wins: EEXIST counts as kept and the run goes on, while other errors end
      // it with 8. The temporary file is removed in both cases.
      const int err = rename_no_replace(temp, target);
      if (err == EEXIST) {
        remove_file(temp);
        ++command.kept;
        log_line(command, "Archive file already exists, kept: '" + printable_entry_name(s.target) + "'");
        continue;
      }
      if (err != 0) {
        remove_file(temp);
        result = 8;
        break;
      }
    }
    ++command.restored;
  }
  empty_staging();
  return result;
}

}  // namespace

int start_zip_kit() {
  if (g_started) return 1;
  if (main_window_exists()) minimise_window();
  for (int i = 1; i <= static_cast<int>(kSteps.size()); ++i) {
    g_trace.push_back("start " + std::to_string(i));
    // An injected fault is tested first, so the step's start function is not called and only the
    // earlier steps need undoing.
    if (g_fault == i || !kSteps[static_cast<std::size_t>(i - 1)].start()) {
      debug_printf("zip kit - step %d failed", i);
      stop_steps(i - 1);
      if (main_window_exists()) restore_window();
      return 0;
    }
  }
  g_started = true;
  return 1;
}

void stop_zip_kit() {
  // The flag keeps a second stop from running the steps again.
  if (g_started) stop_steps(static_cast<int>(kSteps.size()));
  g_started = false;
  if (main_window_exists()) restore_window();
}

bool zip_kit_started() { return g_started; }

int zip_command(ZipCommand& command) {
  command.entries_written = 0;
  if (!g_started || !command.zip_file || !command.items) return -1;
  const std::string zip_file = command.zip_file;
  // By default the temporary zip lies in the folder of the final one, so "A:\BACKUP.ZIP" is first
  // written as "A:\~ZIPKIT.TMP".
  const std::string temp = command.replace_temp
                               ? std::string(command.replace_temp)
                               : std::string(dos_dir_part(zip_file)) + "~ZIPKIT.TMP";
  std::vector<Item> items;
  std::set<std::string> names;
  std::string_view list = command.items;
  while (!list.empty()) {
    const std::size_t start = list.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    list.remove_prefix(start);
    // find gives npos for the last pattern, and min turns that into the rest of the list.
    const std::size_t end = std::min(list.find(' '), list.size());
    const std::string pattern(list.substr(0, end));
    list.remove_prefix(end);
    const std::string folder(dos_dir_part(pattern));
    for (const DirEntry& e : find_entries(pattern)) {
      // The zip stores bare names without folders, so the same name from a second folder would
      // clash; the first one found is taken.
      if (e.is_dir || !names.insert(upper(e.name)).second) continue;
      // Asking for one byte over the limit tells a file of exactly 16 MiB, which is accepted, from
      // a larger one.
      auto bytes = read_file(host_path(folder + e.name), kMaxItemBytes + 1);
      if (!bytes || bytes->size() > kMaxItemBytes) return 2;
      items.push_back({e.name, std::move(*bytes)});
    }
  }
  if (items.empty()) return 1;
  if (dos_exists(temp) && dos_remove(temp) != 0) return 3;

  zlib_filefunc_def def = kit_funcs();
  zipFile zip = zipOpen2(temp.c_str(), APPEND_STATUS_CREATE, nullptr, &def);
  if (!zip) return fail_zip(temp, 4);
  const LocalTime now = local_time();
  zip_fileinfo info{};
  info.tmz_date.tm_sec = static_cast<unsigned>(now.second);
  info.tmz_date.tm_min = static_cast<unsigned>(now.minute);
  info.tmz_date.tm_hour = static_cast<unsigned>(now.hour);
  info.tmz_date.tm_mday = static_cast<unsigned>(now.day);
  // minizip counts months from 0, so December goes in as 11.
  info.tmz_date.tm_mon = static_cast<unsigned>(now.month > 0 ? now.month - 1 : 0);
  info.tmz_date.tm_year = static_cast<unsigned>(now.year);
  const int level = static_cast<int>(std::min<std::uint32_t>(command.level, 9));
  bool ok = true;
  for (const Item& item : items) {
    // The chain stops at the first failing call. An empty file gets an entry without a write call.
    ok = zipOpenNewFileInZip(zip, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, level) ==
             ZIP_OK &&
         (item.bytes.empty() ||
          zipWriteInFileInZip(zip, item.bytes.data(), static_cast<unsigned>(item.bytes.size())) == ZIP_OK) &&
         zipCloseFileInZip(zip) == ZIP_OK;
    if (!ok) break;
  }
  // The close writes the central directory and, on a diskette, the file itself.
  const int closed = zipClose(zip, nullptr);
  // zipClose has run even after a failed entry, so the handle is released before fail_zip deletes
  // the file.
  if (!ok || closed != ZIP_OK) return fail_zip(temp, 5);
  if (!zip_matches(temp, items)) return fail_zip(temp, 6);
  // Reached only with a zip that was read back and matched, so the earlier failures leave a
  // previous zip of that name as it was.
  if (dos_rename(temp, zip_file, true) != 0) return fail_zip(temp, 7);
  command.entries_written = static_cast<int>(items.size());
  return 0;
}

int unzip_command(UnzipCommand& command) {
  // Cleared before the checks, so a refused call reports zeros and not the counts of an earlier
  // run.
  command.count = command.skipped = command.kept = command.restored = 0;
  if (!g_started || !command.zip_file) return -1;
  if (command.operation == 1) return count_entries(command);
  if (command.operation == 8) {
    if (!command.destination) return -1;
    return extract_entries(command);
  }
  return -1;
}

void set_zip_kit_fault(int step) { g_fault = step; }
const std::vector<std::string>& zip_kit_trace() { return g_trace; }
void clear_zip_kit_trace() { g_trace.clear(); }

}  // namespace host
