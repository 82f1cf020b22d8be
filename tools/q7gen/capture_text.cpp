/*
 * Converts a test capture between its bytes and "key = value" text. Reading takes the file size in
 * a first pass over the lines, then applies the others to a zeroed record or to the tail behind
 * it. Writing prints the fields and sample rows that are not zero. Both directions share the field
 * table and the sample offsets, so a change to either alters both.
 */
#include "tools/q7gen/capture_text.h"

#include <algorithm>
#include <cstddef>

#include "records/test_capture.h"
#include "tools/q7gen/record_text.h"
#include "tools/q7gen/text_format.h"

namespace q7gen {
namespace {

constexpr std::size_t kPerLine = 16;
constexpr std::size_t kTailRow = 32;

// The dump follows the order of this table. The "probe" entry also marks where the channel lines
// go, so it has to stay.
const FieldTable& capture_fields() {
  using R = TestCapture;
  static const FieldTable t = {
      Q7GEN_FIELD(R, study_name),   Q7GEN_FIELD_AS(R, flags, Hex8), Q7GEN_FIELD(R, sample_count),
      Q7GEN_FIELD(R, window_start), Q7GEN_FIELD(R, window_end),     Q7GEN_FIELD(R, baseline),
      Q7GEN_FIELD(R, mark1),        Q7GEN_FIELD(R, mark2),          Q7GEN_FIELD(R, gain),
      Q7GEN_FIELD(R, sweep_rate),   Q7GEN_FIELD(R, module_value),   Q7GEN_FIELD(R, probe),
      Q7GEN_FIELD(R, output_label), Q7GEN_FIELD_AS(R, result, Text), Q7GEN_FIELD(R, capture_time),
  };
  return t;
}

std::size_t channel_offset(int channel) {
  return channel == 1 ? offsetof(TestCapture, channel1) : offsetof(TestCapture, channel2);
}

// Low byte first; the cast restores the sign, so bytes FF FF give 65535 and then -1.
std::int16_t sample(std::span<const std::uint8_t> r, std::size_t at) {
  return static_cast<std::int16_t>(r[at] | r[at + 1] << 8);
}

// The value "10 5 -1" puts 5 at index 10 and -1 at index 11. On failure the samples before the bad
// one are already stored, which is harmless because capture_from_text then drops the whole record.
bool set_samples(std::span<std::uint8_t> r, int channel, std::string_view value, std::string& error) {
  auto numbers = parse_numbers(value);
  if (!numbers || numbers->size() < 2) {
    error = "expected a first index and samples";
    return false;
  }
  const long long first = (*numbers)[0];
  const std::size_t count = numbers->size() - 1;
  if (first < 0 || static_cast<std::size_t>(first) + count > static_cast<std::size_t>(kCaptureSamples)) {
    error = "samples beyond index 2959";
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const long long v = (*numbers)[i + 1];
    if (v < -32768 || v > 32767) {
      error = "a sample is out of range";
      return false;
    }
    const auto u = static_cast<std::uint16_t>(v);
    const std::size_t at = channel_offset(channel) + 2 * (static_cast<std::size_t>(first) + i);
    r[at] = static_cast<std::uint8_t>(u & 0xFF);
    r[at + 1] = static_cast<std::uint8_t>(u >> 8);
  }
  return true;
}

}  // namespace

bool capture_from_text(std::string_view text, std::vector<std::uint8_t>& out, std::string& error) {
  std::vector<Line> lines;
  if (!parse_lines(text, lines, error)) return false;
  std::vector<std::uint8_t> rec(kTestCaptureSize, 0);
  std::vector<std::uint8_t> tail;
  long long size = static_cast<long long>(kTestCaptureSize);
  // The size is needed first, wherever file_size stands in the text, because the tail must have
  // its length before a tail line is placed in it.
  for (const Line& l : lines) {
    if (l.key != "file_size") continue;
    auto v = parse_number(l.value);
    if (!v || *v < 0 || *v > 16 * 1024 * 1024) {
      error = "line " + std::to_string(l.number) + ": file_size takes a size in bytes";
      return false;
    }
    size = *v;
  }
  if (static_cast<std::size_t>(size) > kTestCaptureSize) tail.assign(static_cast<std::size_t>(size) - kTestCaptureSize, 0);
  for (const Line& l : lines) {
    const std::string where = "line " + std::to_string(l.number) + ": ";
    std::string e;
    bool ok = true;
    if (l.key == "file_size") continue;
    if (l.key == "channel1" || l.key == "channel2") ok = set_samples(rec, l.key == "channel1" ? 1 : 2, l.value, e);
    else if (l.key == "tail") ok = set_row(tail, l.value, e);
    else if (const RecordField* f = find_field(capture_fields(), l.key)) ok = set_field(*f, rec, l.value, e);
    else e = "unknown field '" + l.key + "'", ok = false;
    if (!ok) {
      error = where + e;
      return false;
    }
  }
  // The caller's vector changes only here, after the last line has been accepted.
  out = rec;
  out.insert(out.end(), tail.begin(), tail.end());
  // Below the record size the tail is empty and this cuts the record; above it, record and tail
  // already add up to the size.
  out.resize(static_cast<std::size_t>(size));
  return true;
}

std::string capture_to_text(std::span<const std::uint8_t> bytes) {
  std::string out = "# test file\n";
  if (bytes.size() != kTestCaptureSize) out += "file_size = " + std::to_string(bytes.size()) + "\n";
  // A short file is padded with zeros so that each field can be read; the file_size line lets the
  // reader cut it back.
  std::vector<std::uint8_t> rec(kTestCaptureSize, 0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), kTestCaptureSize), rec.begin());
  const std::vector<std::uint8_t> zero(kTestCaptureSize, 0);
  // Every byte of the record is a named field or a sample, so no raw lines.
  for (const RecordField& f : capture_fields()) {
    if (!std::equal(rec.begin() + static_cast<std::ptrdiff_t>(f.offset),
                    rec.begin() + static_cast<std::ptrdiff_t>(f.offset + f.width), zero.begin()))
      out += f.name + " = " + field_value(f, rec) + "\n";
    // Outside the zero test above, so the channels are printed even when probe itself is 0.
    if (f.name == "probe") {
      for (int channel : {1, 2}) {
        for (std::size_t first = 0; first < static_cast<std::size_t>(kCaptureSamples); first += kPerLine) {
          // Zeros at the end of a row are dropped, but those before a value stay, since position
          // gives the index: 0 128 0 0 prints as "0 128". The row starts at full width, which
          // needs a sample count that is a multiple of 16, as 2960 = 185 * 16 is.
          std::size_t n = kPerLine;
          while (n > 0 && sample(rec, channel_offset(channel) + 2 * (first + n - 1)) == 0) --n;
          if (n == 0) continue;
          out += "channel" + std::to_string(channel) + " = " + std::to_string(first);
          for (std::size_t i = 0; i < n; ++i) out += " " + std::to_string(sample(rec, channel_offset(channel) + 2 * (first + i)));
          out += "\n";
        }
      }
    }
  }
  if (bytes.size() > kTestCaptureSize) dump_rows(out, "tail", bytes.subspan(kTestCaptureSize), kTailRow);
  return out;
}

}  // namespace q7gen
