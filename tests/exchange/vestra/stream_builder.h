// Free-data streams written by hand for the record writer's tests. The header
// texts are spelled out here, not taken from the export's tables, so a wrong
// table entry shows up as a missing or misplaced record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vestratest {

// A sample value that stands for a 15 4 mark in a run.
inline constexpr int kMark = -1;

struct StreamBuilder {
  std::vector<std::uint8_t> bytes;

  StreamBuilder& raw(const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  StreamBuilder& raw_bytes(std::initializer_list<std::uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  // 15 3, the leading byte, then the samples (15 written as 15 0).
  StreamBuilder& run(std::uint8_t leading, const std::vector<int>& samples) {
    raw_bytes({15, 3, leading});
    for (int s : samples) {
      if (s == kMark) raw_bytes({15, 4});
      else if (s == 15) raw_bytes({15, 0});
      else bytes.push_back(static_cast<std::uint8_t>(s));
    }
    return *this;
  }
  // 15 2 and the header lines; `extra` is a line after SPD. (a PRES: line).
  StreamBuilder& wave(const std::string& id, const std::string& test, const std::string& loc, const std::string& prbe,
                      const std::string& gain = "8  ", const std::string& spd = "25", const std::string& extra = "") {
    raw_bytes({15, 2});
    raw("I.D.:" + id + "\rTEST:" + test + "\rLOC.:" + loc + "\rPRBE:" + prbe + "\rGAIN:" + gain + "\rSPD.:" + spd + "\r");
    if (!extra.empty()) raw(extra + "\r");
    return raw("DATE:12/13/94\rTIME:04:38 PM  \rFAC.:Facility\r\r\r");
  }
  // 15 1, the block header and its lines, each with two carriage returns.
  StreamBuilder& pressures(const std::string& id, const std::string& test, const std::vector<std::string>& lines) {
    raw_bytes({15, 1});
    raw("I.D.:" + id + "\rTEST:" + test + "\rDATE:12/13/94\rTIME:04:38 PM  \rFAC.:Facility\r\r\rRIGHT           LEFT\r\r");
    for (const std::string& l : lines) raw(l + "\r\r");
    return raw("\r");
  }
};

inline const char* const kDoppler8 = "8 MHZ DOPPLER";
inline const char* const kDoppler5 = "5 MHZ DOPPLER";
inline const char* const kPneumoAc = "PNEUMO AC    ";
inline const char* const kPneumoDc = "PNEUMO DC    ";
inline const char* const kPpgAc = "PPG AC       ";
inline const char* const kPpgDc = "PPG DC       ";

// Rising samples from `from`, wrapping after 200 steps; none is 15 unless `from` asks.
inline std::vector<int> ramp(int n, int from = 20) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(from + i % 200);
  return out;
}

}  // namespace vestratest
