// The zip kit: the configuration backup's ZIP command and the UnZIP command of
// the configuration restore and the old single-file archive backup, each driven
// by a command record, bracketed by start_zip_kit and stop_zip_kit.
//
// Command records carry their fields by name; a field whose meaning the kit
// does not use keeps its offset in the command record in its name. Pointers are
// real pointers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct ZipCommand {
  std::uint32_t size = 220;           // the command record's size
  std::uint32_t at_4 = 4;
  const char* zip_file = nullptr;     // "a:\\q7stybk.zip"
  const char* items = nullptr;        // DOS wildcards separated by blanks
  std::uint32_t level = 9;            // compression level, offset 40
  std::uint32_t at_48 = 1;
  const char* temp_folder = nullptr;  // "c:\\temp"
  std::uint32_t at_76 = 1;
  std::uint32_t at_120 = 1;
  std::uint16_t at_156 = 0x8700;
  // The zip is written and checked under this 8.3 name beside zip_file first,
  // then takes zip_file's place in one rename. Null: "~ZIPKIT.TMP".
  const char* replace_temp = nullptr;
  int entries_written = 0;            // result
};

enum class KitReplace { Atomic, Never };

struct UnzipCommand {
  std::uint32_t size = 170;
  std::uint32_t operation = 1;        // 1 count, 8 extract
  const char* zip_file = nullptr;
  const char* pattern = nullptr;      // wildcard on entry names ("*.*")
  std::int32_t at_20 = -1;
  const char* destination = nullptr;  // folder, ending in '\\'
  std::uint32_t at_48 = 1, at_52 = 1, at_56 = 1;
  std::uint16_t at_108 = 193;
  // Which entry names may be extracted at all (null: none). Names with a path,
  // a drive or ".." are refused before this is asked.
  bool (*accept)(std::string_view entry) = nullptr;
  // The file name an accepted entry gets (null: the entry's name).
  std::string (*target_name)(std::string_view entry) = nullptr;
  // Atomic: a file already there is replaced in one rename. Never: it is kept.
  KitReplace replace = KitReplace::Atomic;
  void (*log)(std::string_view line) = nullptr;  // skipped and kept entries
  int count = 0, skipped = 0, kept = 0, restored = 0;  // results of the call
};

// 0 success, anything else failure. Outside start_zip_kit .. stop_zip_kit both
// fail.
int zip_command(ZipCommand& command);
// Operation 1 counts the entries (a zip without any fails). Operation 8
// unpacks every accepted entry into C:\TEMP\ZIPKIT\ with every check first;
// when one fails, or none is accepted, nothing in the destination changes.
// Then each is put in place; a replaced file changes in one rename.
int unzip_command(UnzipCommand& command);

// Minimises the main window (when there is one) and takes the kit's four steps;
// 1 when all succeeded. When one fails, those taken are undone in reverse order,
// the window is restored and the result is 0.
int start_zip_kit();
// Undoes the four steps in reverse order and restores the window.
void stop_zip_kit();
bool zip_kit_started();

// The kit's staging folder.
inline constexpr const char* kZipKitStaging = "C:\\TEMP\\ZIPKIT\\";

// Test seams: make step `step` (1..4) fail (0: none); the steps' trace ("start 1",
// "stop 1", ...) since the last clear.
void set_zip_kit_fault(int step);
const std::vector<std::string>& zip_kit_trace();
void clear_zip_kit_trace();

}  // namespace host
