/*
 * Turns the collected stream into numbered record files at the end of a batch. The entries are
 * parsed and grouped, sorted and fitted, and each group then becomes one fixed-size record made
 * from its page header, the default texts for its code, its pressures and its waveform blocks. A
 * group whose page header cannot be read is passed over, while a failed write stops the run. The
 * stream and the patient list are removed at the end whatever the result.
 */
#include "exchange/vestra/vestra_record.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "exchange/vestra/vestra_db.h"
#include "exchange/vestra/vestra_grouping.h"
#include "exchange/vestra/vestra_tables.h"
#include "records/page_file.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/paths.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"

namespace {

constexpr int kVestraFileError = 11;
constexpr std::size_t kDefaultInfLimit = 1 << 20;
constexpr std::size_t kStreamLimit = std::size_t {64} << 20;  // far beyond any batch; a guard, not a rule

// Record fields.
constexpr std::size_t kRecordId = 4, kRecordName = 34, kRecordDate = 64, kRecordLine1 = 86;
constexpr std::size_t kRecordInfName = 116, kRecordInfId = 146, kRecordOp = 186, kRecordPressures = 216;

// Header texts the record takes, as (offset, field size).
constexpr std::size_t kHeaderCpText = 160, kHeaderCpSize = 25;   // within right line 2
// These offsets count from the start of the whole page header, not from the start of the line.
constexpr std::size_t kHeaderOpMark = 115, kHeaderOpText = 125, kHeaderOpSize = 30;  // within left line 4

// Writes text into the record at `at`, at most `max` characters, and NULs.
void put_text(VestraRecord& r, std::size_t at, std::size_t field, std::string_view text, std::size_t max) {
  // The offset must not exceed the record size, or the subtraction would wrap round. Text that
  // would pass the record's end is cut.
  const std::size_t n = std::min({text.size(), max, kVestraRecordSize - at});
  if (n > 0) std::memcpy(r.data() + at, text.data(), n);
  // Clears the rest of the field, so nothing from an earlier text remains. A text as long as the
  // field leaves no closing NUL.
  std::fill(r.begin() + static_cast<std::ptrdiff_t>(at + n),
            r.begin() + static_cast<std::ptrdiff_t>(std::min(at + field, kVestraRecordSize)), 0);
}

// A header text read within its field: up to the first NUL, at most size - 1.
std::string_view header_text(std::span<const std::uint8_t> header, std::size_t at, std::size_t size) {
  // An offset past the end of a short header gives an empty text.
  if (at >= header.size()) return {};
  const std::size_t room = std::min(size - 1, header.size() - at);
  const char* p = reinterpret_cast<const char*>(header.data() + at);
  return {p, ::strnlen(p, room)};
}

// Writes one waveform into the place its location gives it. Blocks stand at fixed distances, so a
// place without a waveform is left as a gap and the others do not move up.
void place_block(VestraRecord& r, const VestraEntry& v, int code, const VestraLayout& layout,
                 std::span<const std::uint8_t> stream) {
  const FreeDataEntry& e = v.entry;
  // The place is the distance from the layout's first location: with base 20, location 22 goes to
  // position 2.
  int position = e.loc - layout.base;
  // For these two codes locations 36 and 41 would lie five places apart, so they are set to the
  // first two positions by hand.
  if (code == 108 || code == 110) {
    if (e.loc == 36) position = 0;
    else if (e.loc == 41) position = 1;
  }
  const std::size_t stride = e.test == kVestraTestThoracic ? kVestraThoracicBlockSize : kVestraBlockSize;
  if (position < 0) return;
  const std::size_t at = kVestraBlocksAt + static_cast<std::size_t>(position) * stride;
  // Only the block's header has to fit here; samples that do not fit are cut further down.
  if (at + kVestraBlockHeader > kVestraRecordSize) return;
  // A nonzero kept count means the run was cut to its last samples, so both count and offset must
  // come from the kept part.
  const bool fitted = e.kept != 0;
  const int count = fitted ? e.kept : e.run_length;
  const std::size_t from = static_cast<std::size_t>(fitted ? e.kept_offset : e.run_offset);
  std::vector<std::uint8_t> samples = read_record_samples(stream, from, count);
  // A block runs on over the later positions but never past the record.
  samples.resize(std::min(samples.size(), kVestraRecordSize - at - kVestraBlockHeader));
  // The record starts zeroed, so a place no block or overrunning samples reached still holds 0
  // here.
  r[at] = 1;
  r[at + 1] = e.test;
  r[at + 2] = e.loc;
  r[at + 3] = e.prbe;
  r[at + 4] = e.gain;
  r[at + 5] = e.spd;
  host::put_le16(r.data() + at + 6, e.measure1);
  host::put_le16(r.data() + at + 8, e.measure2);
  // The length after cutting, so that it agrees with the samples that follow.
  host::put_le16(r.data() + at + 10, static_cast<int>(samples.size()));
  r[at + 12] = e.baseline;
  // Blocks arrive in LOC order, so a later block overwrites whatever part of an earlier one ran
  // into its place.
  std::copy(samples.begin(), samples.end(), r.begin() + static_cast<std::ptrdiff_t>(at + kVestraBlockHeader));
}

}  // namespace

// Accepts digits, a dot and "pdf" in either case: "12.PDF" passes, ".pdf" and "1a.pdf" do not. A
// folder separator cannot pass, so a path built from the name stays in the data folder.
bool is_vestra_page_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || name.size() != dot + 4) return false;
  for (std::size_t i = 0; i < dot; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  // The length test above guarantees three characters here.
  const std::string_view ext = name.substr(dot + 1);
  return (ext[0] == 'p' || ext[0] == 'P') && (ext[1] == 'd' || ext[1] == 'D') && (ext[2] == 'f' || ext[2] == 'F');
}

std::optional<std::vector<std::uint8_t>> read_vestra_page_header(std::string_view page) {
  auto bytes =
      host::read_file(host::host_path(std::string(text_of(hardware_setup.data_folder)) + std::string(page)), kPageHeaderSize);
  // A page shorter than a full header is treated as unreadable, since callers read fields at fixed
  // offsets.
  if (!bytes || bytes->size() != kPageHeaderSize) return std::nullopt;
  return bytes;
}

DefaultInfFields default_inf_fields(std::span<const std::uint8_t> file, int code) {
  DefaultInfFields out;
  if (code < 1) return out;
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  std::size_t start = 0;
  for (int line = 1; line < code; ++line) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) return out;
    start = lf + 1;
  }
  if (start >= text.size()) return out;
  // On a last line without a newline the length becomes very large, and substr stops at the end of
  // the text.
  std::string_view line = text.substr(start, text.find('\n', start) - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::size_t bar1 = line.find('|');
  if (bar1 == std::string_view::npos) return out;
  out.name = std::string(line.substr(0, std::min<std::size_t>(bar1, 30)));
  const std::size_t bar2 = line.find('|', bar1 + 1);
  // The id needs a bar on both sides; without the second one it stays empty while the name is
  // kept.
  if (bar2 != std::string_view::npos) out.id = std::string(line.substr(bar1 + 1, std::min<std::size_t>(bar2 - bar1 - 1, 20)));
  return out;
}

// Fills a zeroed record from the header, then the defaults, then the group. The order matters
// where a header text replaces a default one.
VestraRecord build_vestra_record(std::span<const VestraEntry> group, int code, std::span<const std::uint8_t> stream,
                                 std::span<const std::uint8_t> header, const DefaultInfFields& inf) {
  VestraRecord r {};
  r[0] = 0xFF;
  r[1] = 0x01;
  host::put_le16(r.data() + 2, code);
  // A limit one below the field size keeps a NUL at the end of each header text.
  put_text(r, kRecordId, 30, header_text(header, offsetof(PageHeader, id), 30), 29);
  put_text(r, kRecordName, 30, header_text(header, offsetof(PageHeader, name), 30), 29);
  put_text(r, kRecordDate, 22, header_text(header, offsetof(PageHeader, exam_date), 22), 21);
  put_text(r, kRecordLine1, 30, header_text(header, offsetof(PageHeader, right_line1), 30), 29);
  // The default texts may use their whole field, so 30 characters leave no NUL behind them.
  put_text(r, kRecordInfName, 30, inf.name, 30);
  put_text(r, kRecordInfId, 20, inf.id, 20);
  if (header_text(header, offsetof(PageHeader, right_line2), 30).starts_with("CP")) {
    // The clinic's text may run on into the next field, which stays empty otherwise.
    std::fill(r.begin() + kRecordInfId, r.begin() + kRecordOp, 0);
    // Up to 24 characters go in here, four more than the default id it replaces.
    put_text(r, kRecordInfId, kHeaderCpSize, header_text(header, kHeaderCpText, kHeaderCpSize), kHeaderCpSize - 1);
  }
  if (header.size() > kHeaderOpMark + 1 && header[kHeaderOpMark] == 'O' && header[kHeaderOpMark + 1] == 'p')
    put_text(r, kRecordOp, 30, header_text(header, kHeaderOpText, kHeaderOpSize), kHeaderOpSize - 1);
  // Only the first entry is looked at for pressures, so the order of the group matters.
  if (!group.empty() && !group.front().waveform)
    std::memcpy(r.data() + kRecordPressures, group.front().entry.pressures, sizeof group.front().entry.pressures);
  const VestraLayout layout = vestra_layout(code);
  // A negative base means the code has no places for waveforms, and the record ends with its texts
  // and pressures.
  if (layout.base < 0) return r;
  for (const VestraEntry& v : group)
    if (v.waveform && v.entry.loc != 0) place_block(r, v, code, layout, stream);
  return r;
}

// Goes one above the highest number that starts a file name. Names "3", "7" and "12.old" give 13;
// gaps are not filled, and a folder without numbered names gives 1.
int next_record_number(std::string_view dos_folder) {
  long highest = 0;
  for (const host::DirEntry& entry : host::find_entries(std::string(dos_folder) + "*.*")) {
    long value = 0;
    for (char c : entry.name) {
      if (c < '0' || c > '9') break;
      // The limit leaves room for the 1 added at the end to fit an int.
      value = std::min<long>(value * 10 + (c - '0'), INT_MAX - 1);
    }
    highest = std::max(highest, value);
  }
  return static_cast<int>(highest + 1);
}

// The folder text must end with its separator, because the number is appended to it directly.
RecordOutcome write_vestra_record(std::span<const VestraEntry> group, int code, std::span<const std::uint8_t> stream,
                                  std::string_view dos_folder, bool as_one) {
  RecordOutcome out;
  if (group.empty()) return out;
  // The first entry's I.D. names the patient's first page; only a page name may
  // open a file.
  const std::string_view id(group.front().entry.id, ::strnlen(group.front().entry.id, sizeof group.front().entry.id));
  if (!is_vestra_page_name(id)) {
    out.result = RecordResult::kHeaderUnreadable;
    return out;
  }
  const auto header = read_vestra_page_header(id);
  if (!header) {
    out.result = RecordResult::kHeaderUnreadable;
    return out;
  }
  // A default.inf that cannot be read only leaves its two fields empty; the record is still
  // written.
  const auto inf_bytes = host::read_file(host::host_path("c:\\kesp\\default.inf"), kDefaultInfLimit);
  const DefaultInfFields inf = inf_bytes ? default_inf_fields(*inf_bytes, code) : DefaultInfFields {};
  const VestraRecord record = build_vestra_record(group, code, stream, *header, inf);
  // A first guess only: another file may take the number before the rename below.
  out.number = as_one ? 1 : next_record_number(dos_folder);
  const std::string path = host::host_path(std::string(dos_folder) + std::to_string(out.number));
  if (as_one) {
    out.error = host::write_file_atomic(path, record);
  } else {
    // Whole under a name no reader takes for a record, then given its number
    // without replacing one: a record is never seen half written.
    const std::string temporary = host::temporary_name(path);
    out.error = host::write_new_file(temporary, record);
    while (out.error == 0) {
      const int err = host::rename_no_replace(
          temporary, host::host_path(std::string(dos_folder) + std::to_string(out.number)));
      // A taken number moves on to the next one; success or a different error ends the loop.
      if (err != EEXIST) {
        out.error = err;
        break;
      }
      ++out.number;
    }
    // On failure the temporary is removed so that it does not stay among the records.
    if (out.error != 0) host::remove_file(temporary);
  }
  out.result = out.error == 0 ? RecordResult::kWritten : RecordResult::kWriteFailed;
  return out;
}

// Reorders and changes the caller's entries while it works. The trace file gets one blank after
// each stage, and a failure to write it ends the run like a failed record does.
int write_vestra_output(std::span<const std::uint8_t> stream, std::vector<VestraEntry>& entries,
                        const std::vector<int>& group_codes, std::string_view dos_folder, std::uint8_t export_code) {
  std::FILE* trace = host::create_private_file(host::host_path("c:\\temp\\temp.001"));
  if (!trace) return kVestraFileError;
  // Flushing each blank makes a failed write show at this stage and not only at the close.
  auto stage = [trace] { return std::fputc(' ', trace) != EOF && std::fflush(trace) == 0; };
  auto fail = [trace] {
    std::fclose(trace);
    return kVestraFileError;
  };
  if (!stage()) return fail();
  sort_freedata_entries(entries);
  if (!stage()) return fail();
  keep_latest_entries(entries);
  if (!stage()) return fail();
  // Entries that just lost their group move to the front, which makes each group one unbroken
  // range again for the search below.
  sort_freedata_entries(entries);
  if (!stage()) return fail();
  fit_freedata_entries(stream, entries, group_codes);
  if (!stage()) return fail();
  bool first = true;
  // Starts at 1 because group 0 holds the entries that belong to no test.
  for (std::size_t g = 1; g < group_codes.size(); ++g) {
    const auto begin = std::find_if(entries.begin(), entries.end(),
                                    [g](const VestraEntry& v) { return v.entry.group == static_cast<int>(g); });
    // If no entry has this number, both ends meet and the empty range produces no record.
    const auto end = std::find_if(begin, entries.end(),
                                  [g](const VestraEntry& v) { return v.entry.group != static_cast<int>(g); });
    const RecordOutcome outcome = write_vestra_record({begin, end}, group_codes[g], stream, dos_folder,
                                                      first && (export_code & kVestraCodeFirstIsOne) != 0);
    if (outcome.result == RecordResult::kWriteFailed) return fail();
    // Cleared only by a record really written, so when the first group is passed over, the next
    // one can still take number 1.
    if (outcome.result == RecordResult::kWritten) first = false;
    if (!stage()) return fail();
  }
  if (!stage()) return fail();
  return std::fclose(trace) == 0 ? 0 : kVestraFileError;
}

// Reads the whole batch at once and reports the file error unless the stream could be read.
int vestra_end_phase(std::string_view dos_folder, std::uint8_t export_code) {
  const std::string stream_path = host::host_path(kVestraFreeDataPath);
  int result = kVestraFileError;
  if (const auto stream = host::read_file(stream_path, kStreamLimit)) {
    // What an END killed while writing left beside the records.
    host::remove_stale_temporaries(host::host_path(dos_folder), true);
    std::vector<VestraEntry> entries;
    std::vector<int> group_codes;
    // A stream that does not parse produces no records and still ends with 0.
    result = parse_freedata(*stream, entries, group_codes) == 0
                 ? write_vestra_output(*stream, entries, group_codes, dos_folder, export_code)
                 : 0;
  }
  // Both files go even after a failure, so the next batch starts with no data and no
  // identifications from this one.
  host::remove_file(stream_path);
  host::remove_file(host::host_path(kVestraDbPath));
  host::debug_printf("vestra - END: %d into %.*s", result, static_cast<int>(dos_folder.size()), dos_folder.data());
  return result;
}
