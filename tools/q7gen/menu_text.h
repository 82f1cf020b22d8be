// The studies menu c:\studies\vconfig.mnu as readable text. The file holds N
// 44-byte records and the same N records again; record 0 is the root sub-menu and
// a sub-menu's children are consecutive records.
//
//   record = menu              kind 0
//   label = "Studies"
//   children = 3
//   first_child = 1
//
//   record = study             kind 1
//   label = "Carotid Doppler"
//   study = "20"
//
// Checksums and the second copy are made by the writer; "checksum = N" writes a
// wrong one on purpose, "copy_raw = <record> <offset> <hex>" makes the second
// copy differ and "trailing = <hex>" adds bytes after both copies. The dump writes
// this form back exactly.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/studies_menu_file.h"

namespace q7gen {

// The program's own record, as the studies menu reads it.
using ::StudyMenuRecord;
inline constexpr std::size_t kMenuRecordSize = sizeof(StudyMenuRecord);

std::int16_t menu_record_sum(std::span<const std::uint8_t> record);

bool menu_from_text(std::string_view text, std::vector<std::uint8_t>& out, std::string& error);
std::string menu_to_text(std::span<const std::uint8_t> bytes);

struct MenuStudy {
  int number;
  std::string path;  // labels from the root, "Arterial / ABI"
};

// The menu loader's rules (fewer than 255 records, checksums, identical copies,
// every record reached once from the root) and the tree's: children inside the
// file, at most five entries a level, study numbers 1..255. One line per fault;
// `studies` receives the studies it reaches.
std::vector<std::string> check_menu(std::span<const std::uint8_t> bytes, std::vector<MenuStudy>* studies = nullptr);

}  // namespace q7gen
