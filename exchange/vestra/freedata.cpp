/*
 * Turns the escape-coded stream into entries, and a run's samples into plain bytes.
 * read_freedata_entries walks from escape to escape: at a run mark measure_run finds where the
 * samples end, and a header mark lying exactly there makes a waveform entry from both. A pressure
 * mark makes its entry from its own text alone. parse_freedata then has the tests formed and the
 * entries sorted, while read_record_samples decodes separately from an offset its caller gives.
 */
#include "exchange/vestra/freedata.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "exchange/vestra/vestra_grouping.h"
#include "exchange/vestra/vestra_tables.h"

namespace {

constexpr std::string_view kAbiLine = "   ABI    ";

std::size_t next_escape(std::span<const std::uint8_t> stream, std::size_t from) {
  for (std::size_t i = from; i < stream.size(); ++i)
    if (stream[i] == kFreeDataEscape) return i;
  return stream.size();
}

// Fills a text field with at most size - 1 characters and NULs.
void put_text(char* field, std::size_t size, std::string_view text) {
  // One byte is kept for the NUL, so size must be at least 1; at 0, size - 1 would wrap round.
  const std::size_t n = std::min(text.size(), size - 1);
  if (n > 0) std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, size - n);
}

// The tags, such as DATE: or FAC.:, are five characters long; a line with nothing after its tag
// gives an empty text.
std::string_view after_tag(std::string_view line) { return line.size() > 5 ? line.substr(5) : std::string_view {}; }

std::string_view piece(std::string_view line, std::size_t at, std::size_t n) {
  return at < line.size() ? line.substr(at, n) : std::string_view {};
}

// A number at the start of a text: blanks, a sign, digits; held within 16 bits.
std::int16_t leading_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  // Holding the value at 100000 keeps long digit strings from overflowing, yet stays beyond 16
  // bits so that the clamp below still applies: 40000 gives 32767 and -40000 gives -32768.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<long>(value * 10 + (text[i] - '0'), 100000);
  if (negative) value = -value;
  return static_cast<std::int16_t>(
      std::clamp<long>(value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

// The header text after a mark, up to the next escape: its lines, empty ones left
// out, each cut to what a line may hold.
std::vector<std::string_view> header_lines(std::span<const std::uint8_t> stream, std::size_t from, std::size_t to) {
  std::vector<std::string_view> lines;
  const std::string_view text(reinterpret_cast<const char*>(stream.data()) + from, to - from);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\r', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (!line.empty()) lines.push_back(line.substr(0, kFreeDataLineMax));
    start = end + 1;
  }
  return lines;
}

// DATE:, TIME: and FAC.: lines, which both kinds of entry end with.
void take_date_line(FreeDataEntry& e, std::string_view line) { put_text(e.date_time, sizeof e.date_time, after_tag(line).substr(0, 8)); }
void take_time_line(FreeDataEntry& e, std::string_view line) {
  // The date must already be in the field, since the time is joined on behind it. Eight
  // characters, a blank and eleven more make 20, which with the NUL just fits the 21 bytes.
  std::string text(e.date_time, ::strnlen(e.date_time, sizeof e.date_time));
  text += ' ';
  text += after_tag(line).substr(0, 11);
  put_text(e.date_time, sizeof e.date_time, text);
}
void take_facility_line(FreeDataEntry& e, std::string_view line) {
  put_text(e.facility, sizeof e.facility, after_tag(line).substr(0, 16));
}

void set_pressure(FreeDataEntry& e, int index, std::string_view text) {
  if (index < 0 || index >= kFreeDataPressureTexts) return;  // a 'P' line late in a block would pass the texts
  put_text(e.pressures[index], sizeof e.pressures[index], text.substr(0, 3));
}

// Lines count from 0 with empty ones gone: 0 to 4 fill named fields, 5 is passed over, and 6 to 11
// can hold pressure texts.
VestraEntry pressure_entry(const std::vector<std::string_view>& lines) {
  VestraEntry out;
  FreeDataEntry& e = out.entry;
  e.test = kVestraNameNone;
  for (std::size_t n = 0; n < lines.size() && n < 12; ++n) {
    const std::string_view line = lines[n];
    switch (n) {
      case 0: put_text(e.id, sizeof e.id, after_tag(line)); break;
      case 1: e.test = vestra_name_index(after_tag(line)); break;
      case 2: take_date_line(e, line); break;
      case 3: take_time_line(e, line); break;
      case 4: take_facility_line(e, line); break;
      case 5: break;
      default: {
        if (piece(line, 6, kAbiLine.size()) == kAbiLine) break;
        const int k = static_cast<int>(n) - 6;
        if (line[0] == 'P') {
          set_pressure(e, 3 * k, piece(line, 6, 3));
          set_pressure(e, 3 * k + 1, piece(line, 12, 3));
          set_pressure(e, 3 * k + 2, piece(line, 17, 3));
        } else {
          set_pressure(e, 2 * k, piece(line, 2, 3));
          set_pressure(e, 2 * k + 1, piece(line, 17, 3));
        }
      }
    }
  }
  return out;
}

VestraEntry waveform_entry(const std::vector<std::string_view>& lines, const FreeDataRun& run) {
  VestraEntry out;
  out.waveform = true;
  out.mark = run.mark;
  FreeDataEntry& e = out.entry;
  // The not-found values go in first, so a header that stops early leaves its missing fields
  // marked as unknown rather than as index 0.
  e.test = kVestraNameNone;
  e.loc = kVestraNameNone;
  e.prbe = kVestraProbeNone;
  e.gain = kVestraGainNone;
  e.spd = kVestraSpeedNone;
  e.measure1 = static_cast<std::int16_t>(run.mark);
  e.run_length = static_cast<std::int16_t>(run.length);
  e.baseline = run.baseline;
  e.run_offset = static_cast<std::int32_t>(run.first_sample);
  std::size_t date_at = 6;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string_view line = lines[n];
    switch (n) {
      case 0: put_text(e.id, sizeof e.id, after_tag(line)); continue;
      case 1: e.test = vestra_name_index(after_tag(line)); continue;
      case 2: e.loc = vestra_name_index(after_tag(line)); continue;
      case 3: e.prbe = vestra_probe_index_of(after_tag(line)); continue;
      case 4: e.gain = vestra_gain_index_of(after_tag(line)); continue;
      case 5: e.spd = vestra_speed_index_of(after_tag(line)); continue;
      case 6:
        if (line.starts_with("PRES:")) {
          e.measure1 = leading_number(after_tag(line));
          e.measure2 = 0;
          date_at = 7;
          continue;
        }
        if (line.size() > 1 && line[1] == 'S') {
          // The cut to eight characters limits this number to columns 4 to 7, so it cannot run on
          // into the text behind it.
          e.measure1 = leading_number(piece(line.substr(0, 8), 4, 8));
          e.measure2 = leading_number(piece(line, 14, line.size()));
          date_at = 7;
          continue;
        }
        break;
      default: break;
    }
    if (n == date_at) take_date_line(e, line);
    else if (n == date_at + 1) take_time_line(e, line);
    else if (n == date_at + 2) take_facility_line(e, line);
  }
  return out;
}

}  // namespace

FreeDataRun measure_run(std::span<const std::uint8_t> stream, std::size_t at) {
  FreeDataRun run;
  run.end = stream.size();
  if (at >= stream.size()) {
    run.first_sample = stream.size();
    return run;
  }
  // The subtraction wraps within a byte: 128 gives 0 and 100 gives 228. A leading byte of 15 is no
  // escape, since the scan starts after it.
  run.baseline = static_cast<std::uint8_t>(stream[at] - 128);
  run.first_sample = at + 1;
  std::size_t i = at + 1;
  while (i < stream.size()) {
    if (stream[i] != kFreeDataEscape) {
      // Counting stops at 6001 but the scan goes on, because the end mark still has to be found.
      if (run.length < kFreeDataRunCap) ++run.length;
      ++i;
      continue;
    }
    if (i + 1 >= stream.size()) break;
    const std::uint8_t code = stream[i + 1];
    if (code == kFreeDataLiteral) {
      if (run.length < kFreeDataRunCap) ++run.length;
      i += 2;
    } else if (code == kFreeDataPosition) {
      // A position at a count of 6000 or more leaves the earlier mark standing; of several below
      // that, the last wins.
      if (run.length < kFreeDataRunCap - 1) run.mark = run.length;
      i += 2;
    } else if (code == kFreeDataPressures || code == kFreeDataHeader || code == kFreeDataRun) {
      run.end = i;
      run.ended_by = code;
      return run;
    } else if (code == kFreeDataEscape) {
      i += 1;  // the second escape starts the next pair
    } else {
      i += 2;
    }
  }
  return run;
}

std::vector<VestraEntry> read_freedata_entries(std::span<const std::uint8_t> stream) {
  std::vector<VestraEntry> entries;
  // Only the run that ended at this very header mark describes it: a pressure
  // block in between never hands a run on to a later header.
  FreeDataRun last;
  bool have_run = false;
  std::size_t at = next_escape(stream, 0);
  // An escape needs its code byte to count. Every pass moves at forward, since measure_run's end
  // lies beyond the run mark, so the loop ends on any input.
  while (at + 1 < stream.size()) {
    const std::uint8_t code = stream[at + 1];
    if (code == kFreeDataRun) {
      last = measure_run(stream, at + 2);
      have_run = true;
      at = last.end;
      continue;
    }
    const std::size_t text_end = next_escape(stream, at + 2);
    if (code == kFreeDataPressures) {
      entries.push_back(pressure_entry(header_lines(stream, at + 2, text_end)));
      at = text_end;
      continue;
    }
    if (code == kFreeDataHeader && have_run && last.ended_by == kFreeDataHeader && last.end == at &&
        last.length > kFreeDataShortRun) {
      entries.push_back(waveform_entry(header_lines(stream, at + 2, text_end), last));
      at = text_end;
      continue;
    }
    // Stepping one byte rather than two keeps a doubled escape readable: in 15 15 3 the second 15
    // opens the run mark.
    at = next_escape(stream, at + 1);
  }
  return entries;
}

int parse_freedata(std::span<const std::uint8_t> stream, std::vector<VestraEntry>& entries,
                   std::vector<int>& group_codes) {
  entries = read_freedata_entries(stream);
  group_codes.assign(1, 0);
  if (entries.empty()) return 1;
  form_vestra_tests(stream, entries, group_codes);
  // Sorting comes after the tests are formed, so form_vestra_tests is handed the entries in stream
  // order.
  sort_freedata_entries(entries);
  return group_codes.size() > 1 ? 0 : 1;
}

// The offset is that of the first sample, not of the leading byte. Marks 1 to 3 do not stop the
// reading, so count has to bound it. The bytes 20, 15 0, 15 4, 30 give the samples 20, 15, 30.
std::vector<std::uint8_t> read_record_samples(std::span<const std::uint8_t> stream, std::size_t at, int count) {
  std::vector<std::uint8_t> out;
  if (count <= 0) return out;
  out.reserve(static_cast<std::size_t>(count));
  std::size_t i = at;
  while (out.size() < static_cast<std::size_t>(count) && i < stream.size()) {
    if (stream[i] != kFreeDataEscape) {
      out.push_back(stream[i++]);
      continue;
    }
    if (i + 1 >= stream.size()) break;
    const std::uint8_t code = stream[i + 1];
    if (code == kFreeDataLiteral) out.push_back(kFreeDataEscape);
    else if (code != kFreeDataPosition) out.push_back(code);
    i += 2;
  }
  return out;
}
