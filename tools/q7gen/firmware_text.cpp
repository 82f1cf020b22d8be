/*
 * Converts the firmware image between bytes and text. Byte 0 is the version, and data rows count
 * their offsets from byte 1. Reading settles the size first, fills a zeroed buffer and cuts it
 * last; writing prints the version and then the rows.
 */
#include "tools/q7gen/firmware_text.h"

#include <algorithm>

#include "tools/q7gen/record_text.h"
#include "tools/q7gen/text_format.h"

namespace q7gen {
namespace {
constexpr std::size_t kRow = 32;
}

bool firmware_from_text(std::string_view text, std::vector<std::uint8_t>& out, std::string& error) {
  std::vector<Line> lines;
  if (!parse_lines(text, lines, error)) return false;
  long long size = static_cast<long long>(kFirmwareFileSize);
  for (const Line& l : lines) {
    if (l.key != "file_size") continue;
    auto v = parse_number(l.value);
    if (!v || *v < 0 || *v > 65536) {
      error = "line " + std::to_string(l.number) + ": file_size takes a size in bytes";
      return false;
    }
    size = *v;
  }
  // Rows are placed in an image of at least the full size, then the file is cut.
  out.assign(std::max<std::size_t>(kFirmwareFileSize, static_cast<std::size_t>(size)), 0);
  // Offset 0 of a data line is byte 1 of the file. The span stays valid because out is not resized
  // until the loop is done.
  const auto image = std::span(out).subspan(1);
  for (const Line& l : lines) {
    const std::string where = "line " + std::to_string(l.number) + ": ";
    std::string e;
    if (l.key == "file_size") continue;
    if (l.key == "version") {
      auto v = parse_number(l.value);
      if (!v || *v < 0 || *v > 255) {
        error = where + "version takes 0..255";
        return false;
      }
      out[0] = static_cast<std::uint8_t>(*v);
    } else if (l.key == "data") {
      if (!set_row(image, l.value, e)) {
        error = where + e;
        return false;
      }
    } else {
      error = where + "unknown field '" + l.key + "'";
      return false;
    }
  }
  // With file_size = 100, a data line at offset 200 is still accepted and then cut off here.
  out.resize(static_cast<std::size_t>(size));
  return true;
}

std::string firmware_to_text(std::span<const std::uint8_t> bytes) {
  std::string out = "# module firmware image\n";
  if (bytes.size() != kFirmwareFileSize) out += "file_size = " + std::to_string(bytes.size()) + "\n";
  // The version and the subspan below both need at least one byte.
  if (bytes.empty()) return out;
  out += "version = " + std::to_string(bytes[0]) + "\n";
  dump_rows(out, "data", bytes.subspan(1), kRow);
  return out;
}

}  // namespace q7gen
