// Study files (.sty) as readable text:
//
//   record = header            the first record
//   title = "Ankle-Brachial Index"
//
//   record = onepres           a record kind by name (or a type number)
//   side = "RIGHT "
//   ...
//
// A record starts from a fresh one of its kind (its type byte; step mark 1 in a
// step record; record size 300 in the header) and names only what differs. The
// header's step count is the number of records after it unless given; every
// checksum is computed unless given ("checksum = N" writes a wrong one on
// purpose). "raw = <offset> <hex>" sets bytes no field names; "file_size = N"
// before the first record cuts or pads the file. The dump writes exactly this
// form back, so text -> file -> text and file -> text -> file are both exact.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/q7gen/record_text.h"

namespace q7gen {

struct StudyRecordKind {
  const char* name;
  int type;          // -1: the header
  std::uint8_t mark; // step mark of a fresh record
  FieldTable fields;
};

// Every kind the text knows, the header first.
const std::vector<StudyRecordKind>& study_record_kinds();
const StudyRecordKind* study_kind_by_name(std::string_view name);
const StudyRecordKind* study_kind_by_type(int type);

bool study_from_text(std::string_view text, std::vector<std::uint8_t>& out, std::string& error);
std::string study_to_text(std::span<const std::uint8_t> bytes);

// What the program's readers would refuse or trip over, one line per fault: record
// checksums, the header's format and size words and step count, the file length,
// each step record's mark (`step_mark`: 0 in the service studies) and settings
// after the legacy fix-up, RIGHT/LEFT pairs of one site in even groups, and pages
// that fit: panel letters A..L and entry letters A..Z used once, panel columns
// inside the 2960 and apart. Empty when the study is sound.
std::vector<std::string> check_study(std::span<const std::uint8_t> bytes, std::uint8_t step_mark = 1);

}  // namespace q7gen
