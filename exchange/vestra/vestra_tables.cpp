/*
 * Turns texts and numeric words into table positions, finds the test code for a (TEST, LOC, PRBE)
 * triple and gives the block layout that belongs to a code. The numbers in the code rows and the
 * layouts are positions in kVestraNames, so the order of that array ties the tables together. The
 * rows are built at compile time and nothing changes at run time, so the functions can be called
 * in any order. An unknown name or probe text yields a marker that no row holds, so its lookup
 * ends as kVestraNoCode.
 */
#include "exchange/vestra/vestra_tables.h"

#include <algorithm>

// Positions count from 0 and appear below as bare numbers: 13 is "RIGHT COM FEMORAL", 98 is
// "THORACIC OUTLET". Inserting or moving an entry would shift what the rows and layouts refer to.
// The empty text at 81 is a real entry, so an empty LOC is found there and can match the rows of
// codes 56, 64, 72 and 80.
const std::array<std::string_view, kVestraNameCount> kVestraNames = {
    "TOE PRESSURES", "ABI/SEG. PRESS.", "VENOUS REFILL", "CAROTID STUDY",
    "VENOUS OUTFLOW", "DOPPLER WAVEFORM", "TOE WAVEFORM", "FINGER PRESSURES",
    "PNEUMO WAVEFORM", "FINGER WAVEFORM", "SEGMENTAL PRESS.", "PPG WAVEFORM",
    "VENOUS PPG", "RIGHT COM FEMORAL", "RIGHT SUP FEMORAL", "RIGHT POPLITEAL",
    "RIGHT POST TIBIAL", "RIGHT DORS PEDIS", "LEFT COM FEMORAL", "LEFT SUP FEMORAL",
    "LEFT POPLITEAL", "LEFT POST TIBIAL", "LEFT DORS PEDIS", "RIGHT GREAT TOE",
    "RIGHT TOE 2", "RIGHT TOE 3", "RIGHT TOE 4", "RIGHT TOE 5",
    "LEFT GREAT TOE", "LEFT TOE 2", "LEFT TOE 3", "LEFT TOE 4",
    "LEFT TOE 5", "RIGHT HIGH THIGH", "RIGHT ABOVE KNEE", "RIGHT BELOW KNEE",
    "RIGHT ANKLE", "RIGHT METATARSAL", "LEFT HIGH THIGH", "LEFT ABOVE KNEE",
    "LEFT BELOW KNEE", "LEFT ANKLE", "LEFT METATARSAL", "RIGHT SUBCLAVIAN",
    "RIGHT AXILLARY", "RIGHT BRACHIAL", "RIGHT RADIAL", "RIGHT ULNAR",
    "LEFT SUBCLAVIAN", "LEFT AXILLARY", "LEFT BRACHIAL", "LEFT RADIAL",
    "LEFT ULNAR", "RIGHT VEN OUTFLOW", "RIGHT UPPER ARM", "RIGHT FOREARM",
    "RIGHT WRIST", "RIGHT INDEX FING.", "LEFT VEN OUTFLOW", "LEFT UPPER ARM",
    "LEFT FOREARM", "LEFT WRIST", "LEFT INDEX FING.", "RIGHT THUMB",
    "RIGHT FINGER 2", "RIGHT FINGER 3", "RIGHT FINGER 4", "RIGHT FINGER 5",
    "LEFT THUMB", "LEFT FINGER 2", "LEFT FINGER 3", "LEFT FINGER 4",
    "LEFT FINGER 5", "LOWER ARTERIAL", "LOWER VENOUS", "COMBINED STUDY",
    "RIGHT CAROTID", "GENERAL TESTS", "LEFT CAROTID", "UPPER ARTERIAL",
    "RIGHT VEN. REFILL", "", "LEFT VEN. REFILL", "RIGHT ANKLE D.P.",
    "RIGHT ANKLE P.T.", "LEFT ANKLE D.P.", "LEFT ANKLE P.T.", "POST EX. PRESS.",
    "RIGHT ANKLE PER.1", "LEFT ANKLE PER.1", "RIGHT ANKLE PER.2", "LEFT ANKLE PER.2",
    "RIGHT ANKLE PER.3", "LEFT ANKLE PER.3", "RIGHT ANKLE PER.4", "LEFT ANKLE PER.4",
    "RIGHT ANKLE PER.5", "LEFT ANKLE PER.5", "THORACIC OUTLET", "RIGHT BASELINE",
    "RIGHT MANEUVER 1", "RIGHT MANEUVER 2", "RIGHT MANEUVER 3", "RIGHT MANEUVER 4",
    "RIGHT MANEUVER 5", "LEFT BASELINE", "LEFT MANEUVER 1", "LEFT MANEUVER 2",
    "LEFT MANEUVER 3", "LEFT MANEUVER 4", "LEFT MANEUVER 5", "IMPOTENCE STUDY",
    "RIGHT PENILE", "LEFT PENILE", "PENILE", "RIGHT ANK POST EX",
    "LEFT ANK POST EX", "PENILE POST EX.", "RIGHT BRA POST EX", "LEFT BRA POST EX",
    "RIGHT PNL POST EX", "LEFT PNL POST EX", "POST EXER. PRS.",
};

// The padding is part of each text. Lookups compare whole strings, so "PPG AC" without its seven
// trailing blanks is not found.
const std::array<std::string_view, 6> kVestraProbeTexts = {
    "PPG AC       ", "PPG DC       ", "PNEUMO AC    ", "PNEUMO DC    ", "8 MHZ DOPPLER", "5 MHZ DOPPLER",
};

// Two runs of nine in step order: entry i + 9 is the Hz/mm text for the same gain step as entry i,
// which vestra_gain_index relies on.
const std::array<std::string_view, 18> kVestraGainTexts = {
    "16 ",      "12 ",      "8  ",      "6  ",       "4  ",       "3  ",       "2  ",       "1.5",       "1  ",
    "24 Hz/mm", "32 Hz/mm", "48 Hz/mm", "64 Hz/mm", "96 Hz/mm", "128 Hz/mm", "192 Hz/mm", "256 Hz/mm", "384 Hz/mm",
};

const std::array<std::string_view, 6> kVestraSpeedTexts = {"25", "10", "5 ", "2 ", "1 ", "1 THEN 25"};

namespace {

// In the four calls below `none` equals the table's size, so it cannot be mistaken for a found
// position. The tables stay under 256 entries, so the narrowing cast loses nothing.
template <std::size_t N>
std::uint8_t index_in(const std::array<std::string_view, N>& table, std::string_view text, std::uint8_t none) {
  const auto at = std::find(table.begin(), table.end(), text);
  return at == table.end() ? none : static_cast<std::uint8_t>(at - table.begin());
}

struct CodeRows {
  std::array<VestraCodeRow, kVestraCodeRows> rows {};
  std::size_t count = 0;
};

constexpr CodeRows make_rows() {
  CodeRows built;
  auto& rows = built.rows;
  std::size_t& n = built.count;
  auto add = [&](std::uint8_t code, std::uint8_t test, int first_loc, int last_loc, std::uint8_t probe) {
    for (int loc = first_loc; loc <= last_loc; ++loc) {
      // Rows beyond the array are counted but not stored, so the static_assert below compares the
      // true total with kVestraCodeRows.
      if (n < rows.size()) rows[n] = VestraCodeRow {test, static_cast<std::uint8_t>(loc), probe, code};
      ++n;
    }
  };
  add(2, 1, 0, 0, 0);
  for (int loc = 13; loc <= 22; ++loc) {
    add(3, 5, loc, loc, 4);
    add(3, 5, loc, loc, 5);
  }
  add(4, 8, 33, 42, 2);
  add(10, 0, 0, 0, 0);
  add(11, 6, 23, 32, 0);
  add(12, 8, 23, 32, 2);
  add(16, 4, 53, 53, 3);
  add(16, 4, 58, 58, 3);
  add(24, 2, 80, 80, 1);
  add(24, 2, 82, 82, 1);
  add(34, 10, 0, 0, 0);
  for (int loc = 43; loc <= 52; ++loc) {
    add(35, 5, loc, loc, 4);
    add(35, 5, loc, loc, 5);
  }
  // LOC 58 is left out between these two ranges; it belongs to code 16 under TEST 4.
  add(36, 8, 54, 57, 2);
  add(36, 8, 59, 62, 2);
  add(42, 7, 0, 0, 0);
  add(43, 9, 63, 72, 0);
  add(44, 8, 63, 72, 2);
  add(48, 3, 76, 76, 5);
  add(48, 3, 78, 78, 5);
  add(56, 5, 81, 81, 4);
  add(56, 5, 81, 81, 5);
  add(64, 11, 81, 81, 0);
  add(72, 12, 81, 81, 1);
  add(80, 8, 81, 81, 2);
  add(88, 87, 0, 0, 0);
  add(96, 98, 99, 110, 0);
  add(106, 111, 0, 0, 0);
  // LOC 36 and 41 also have rows under TEST 8, with code 4; the TEST value keeps the keys apart.
  for (int loc : {114, 36, 41, 117, 115, 116}) add(108, 111, loc, loc, 2);
  add(112, 122, 0, 0, 0);
  return built;
}

constexpr CodeRows kBuilt = make_rows();
static_assert(kBuilt.count == kVestraCodeRows);
constexpr const std::array<VestraCodeRow, kVestraCodeRows>& kRows = kBuilt.rows;

}  // namespace

std::uint8_t vestra_name_index(std::string_view text) { return index_in(kVestraNames, text, kVestraNameNone); }
std::uint8_t vestra_probe_index_of(std::string_view text) { return index_in(kVestraProbeTexts, text, kVestraProbeNone); }
std::uint8_t vestra_gain_index_of(std::string_view text) { return index_in(kVestraGainTexts, text, kVestraGainNone); }
std::uint8_t vestra_speed_index_of(std::string_view text) { return index_in(kVestraSpeedTexts, text, kVestraSpeedNone); }

int vestra_probe_index(int probe_word) {
  static constexpr int kMap[] = {0, 1, 2, 3, 0, 0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 4, 5};
  return probe_word >= 0 && probe_word < 17 ? kMap[probe_word] : 0;
}

// Step 4 gives 6, the text "2  "; with gain_scale 1 it gives 15, "192 Hz/mm". A step outside the
// map gives 0 before the scale is applied, so it reads as "16 " or "24 Hz/mm".
int vestra_gain_index(int gain_step, std::uint8_t gain_scale) {
  static constexpr int kMap[] = {8, 8, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  const int index = gain_step >= 0 && gain_step < 11 ? kMap[gain_step] : 0;
  return gain_scale == 1 ? index + 9 : index;
}

int vestra_speed_index(int speed_code) {
  static constexpr int kMap[] = {4, 3, 2, 1, 0};
  return speed_code >= 0 && speed_code < 5 ? kMap[speed_code] : 0;
}

std::span<const VestraCodeRow> vestra_code_rows() { return kRows; }

// Each triple occurs once, so the first hit is the sole one. TEST 8 with probe 2 depends on LOC
// alone: 35 gives code 4, 25 gives 12 and 65 gives 44.
std::uint8_t vestra_code_of(std::uint8_t test, std::uint8_t loc, std::uint8_t prbe) {
  for (const VestraCodeRow& row : kRows)
    if (row.test == test && row.loc == loc && row.prbe == prbe) return row.code;
  return kVestraNoCode;
}

// Code 4 with LOC 36 lands at position 36 - 33 = 3. The 296 equals a 309-byte block less its
// 13-byte header, and 119 equals a 132-byte thoracic block less the same header. Ten blocks of 309
// from offset 264 end exactly at 3354, the record size.
VestraLayout vestra_layout(int code) {
  switch (code) {
    case 3: case 5: return {13, 10, 296};
    case 4: case 6: return {33, 10, 296};
    case 11: case 12: case 13: case 14: return {23, 10, 296};
    case 16: return {53, 6, 986};
    case 24: return {80, 6, 592};
    case 35: case 37: return {43, 10, 296};
    case 36: case 38: return {54, 10, 296};
    case 43: case 44: case 45: case 46: return {63, 10, 296};
    case 48: return {76, 2, 592};
    case 56: case 64: case 72: case 80: return {81, 1, 592};
    case 96: return {99, 12, 119};
    case 108: case 110: return {112, 6, 296};
    default: return {};
  }
}
