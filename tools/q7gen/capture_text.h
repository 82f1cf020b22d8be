// Test files (<step>.<patient>, 12013 bytes, and 0.<patient>) as readable text:
//
//   study_name = "00000012.sty"
//   sample_count = 100
//   window_start = -1
//   window_end = 99
//   channel1 = 0 128 131 140 ...     first index, then up to 16 samples
//
// Fields not named are 0. The dump names the fields that are not 0 and writes one
// channel line per 16 samples that are not all 0. "file_size = N" cuts or pads the
// file and "tail = <offset> <hex>" sets bytes after the record (a spectral block).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace q7gen {

bool capture_from_text(std::string_view text, std::vector<std::uint8_t>& out, std::string& error);
std::string capture_to_text(std::span<const std::uint8_t> bytes);

}  // namespace q7gen
