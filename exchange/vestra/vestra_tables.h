// The fixed tables of the external vascular data system's record format: the
// names its TEST and LOC lines use, the probe, gain and speed texts, the test
// codes by (TEST, LOC, PRBE) and where each code's waveforms go in a record.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr int kVestraNameCount = 123;
inline constexpr std::uint8_t kVestraNameNone = 123;
inline constexpr std::uint8_t kVestraEmptyName = 81;
inline constexpr std::uint8_t kVestraProbeNone = 6;
inline constexpr std::uint8_t kVestraGainNone = 18;
inline constexpr std::uint8_t kVestraSpeedNone = 6;
inline constexpr std::uint8_t kVestraNoCode = 0xFF;

// TEST indexes the record writer treats apart.
inline constexpr std::uint8_t kVestraTestRefill = 2;
inline constexpr std::uint8_t kVestraTestCarotid = 3;
inline constexpr std::uint8_t kVestraTestOutflow = 4;
inline constexpr std::uint8_t kVestraTestThoracic = 98;
inline constexpr std::uint8_t kVestraTestImpotence = 111;

extern const std::array<std::string_view, kVestraNameCount> kVestraNames;
extern const std::array<std::string_view, 6> kVestraProbeTexts;
extern const std::array<std::string_view, 18> kVestraGainTexts;
// The sixth text is reached by no speed word; readers still look it up.
extern const std::array<std::string_view, 6> kVestraSpeedTexts;

// Index of a text in a table when the whole text equals an entry; `none` otherwise.
std::uint8_t vestra_name_index(std::string_view text);
std::uint8_t vestra_probe_index_of(std::string_view text);
std::uint8_t vestra_gain_index_of(std::string_view text);
std::uint8_t vestra_speed_index_of(std::string_view text);

// The maps from a test's probe, gain and speed words to the text indexes. A word
// outside its table (below 0 too) maps as one above it.
int vestra_probe_index(int probe_word);
int vestra_gain_index(int gain_step, std::uint8_t gain_scale);
int vestra_speed_index(int speed_code);

struct VestraCodeRow {
  std::uint8_t test;
  std::uint8_t loc;
  std::uint8_t prbe;
  std::uint8_t code;
};
inline constexpr int kVestraCodeRows = 134;
std::span<const VestraCodeRow> vestra_code_rows();

// The code of (TEST, LOC, PRBE), or kVestraNoCode.
std::uint8_t vestra_code_of(std::uint8_t test, std::uint8_t loc, std::uint8_t prbe);

// Where a code's waveforms go: position = LOC - base; samples_kept bounds a run.
struct VestraLayout {
  int base = -1;  // -1: the code's record holds no blocks
  int positions = 0;
  int samples_kept = 0;
};
VestraLayout vestra_layout(int code);
