/*
 * Assigns parsed entries to numbered tests and picks the part of each run that a record will hold.
 * Group 0 stands for no test, and group_codes is indexed by group number. Grouping expects stream
 * order; the later steps expect sorted entries, since duplicates are found by comparing
 * neighbours. The stream is never altered: cutting a run only sets offsets and counts in its
 * entry.
 */
#include "exchange/vestra/vestra_grouping.h"

#include <algorithm>
#include <cstring>

#include "exchange/vestra/vestra_tables.h"

namespace {

// The number of samples kept from the end of a carotid run.
constexpr int kCarotidKept = 592;
// Stored as the second refill measure when the run does not climb back to its baseline.
constexpr int kRefillNoReturn = 2000;

// A run's samples as the measures read them: any escape pair is one sample 15.
struct PairSamples {
  std::vector<std::uint8_t> values;
  // For each sample, the stream position where it starts. A number of samples can thus be turned
  // into a byte offset even though some samples take two bytes.
  std::vector<std::size_t> offsets;
};

// The result is shorter than count when the stream ends first, so callers must check its size. The
// bytes 20, 15, 0, 30 give the values 20, 15, 30 at offsets 0, 1 and 3.
PairSamples pair_samples(std::span<const std::uint8_t> stream, std::size_t at, int count) {
  PairSamples out;
  std::size_t i = at;
  while (static_cast<int>(out.values.size()) < count && i < stream.size()) {
    out.offsets.push_back(i);
    if (stream[i] == kFreeDataEscape) {
      out.values.push_back(kFreeDataEscape);
      i += 2;
    } else {
      out.values.push_back(stream[i]);
      i += 1;
    }
  }
  return out;
}

// Finds the first lowest sample, then the first one after it at or above the baseline. With
// baseline 100 and samples 100, 60, 80, 100 the measures are 1 and 3, both counted from the run's
// start.
void measure_refill(std::span<const std::uint8_t> stream, FreeDataEntry& e) {
  const PairSamples run = pair_samples(stream, static_cast<std::size_t>(e.run_offset), e.run_length);
  if (run.values.empty()) return;
  const auto lowest = std::min_element(run.values.begin(), run.values.end());
  e.measure1 = static_cast<std::int16_t>(lowest - run.values.begin());
  e.measure2 = kRefillNoReturn;
  const auto back = std::find_if(lowest + 1, run.values.end(), [&](std::uint8_t v) { return v >= e.baseline; });
  if (back != run.values.end()) e.measure2 = static_cast<std::int16_t>(back - run.values.begin());
}

void measure_carotid(std::span<const std::uint8_t> stream, FreeDataEntry& e) {
  const PairSamples run = pair_samples(stream, static_cast<std::size_t>(e.run_offset), e.run_length);
  // A run of 600 samples skips 8 and keeps 592; a run of 592 or fewer skips none.
  const int skip = std::max(0, static_cast<int>(e.run_length) - kCarotidKept);
  if (static_cast<std::size_t>(skip) >= run.values.size()) return;  // the stream ended inside the run
  e.skipped = static_cast<std::int16_t>(skip);
  // Set even when nothing is skipped. The nonzero count later tells fit_freedata_entries that this
  // run has been dealt with.
  e.kept = static_cast<std::int16_t>(e.run_length - skip);
  e.kept_offset = static_cast<std::int32_t>(run.offsets[static_cast<std::size_t>(skip)]);
  const auto first = run.values.begin() + skip;
  // Both positions count from the first kept sample, not from the start of the run.
  e.measure1 = static_cast<std::int16_t>(std::min_element(first, run.values.end()) - first);
  e.measure2 = static_cast<std::int16_t>(std::max_element(first, run.values.end()) - first);
}

// The offset after `skip` samples of a run, marks not counted.
std::size_t offset_after_samples(std::span<const std::uint8_t> stream, std::size_t at, int skip) {
  // Walks the bytes because samples differ in width. Skipping two samples of 20, 15, 0, 30 gives
  // offset 3, as the pair 15, 0 is one sample.
  std::size_t i = at;
  int counted = 0;
  while (counted < skip && i < stream.size()) {
    if (stream[i] != kFreeDataEscape) {
      ++counted;
      ++i;
    } else if (i + 1 >= stream.size()) {
      // A lone escape at the very end has no code to go with it, so the walk stops there.
      i = stream.size();
    } else if (stream[i + 1] == kFreeDataEscape) {
      // With two escapes in a row only the first is passed, because the second may open a pair of
      // its own.
      ++i;
    } else {
      if (stream[i + 1] == kFreeDataLiteral) ++counted;
      i += 2;
    }
  }
  return i;
}

}  // namespace

std::uint8_t lookup_vestra_code(const FreeDataEntry& entry) { return vestra_code_of(entry.test, entry.loc, entry.prbe); }

// The bits above the low three must match; the low three then decide. A 2 combines with a 3 or a 4
// in either order: group 42 and candidate 43 give 45. Because e changes, the outcome for later
// candidates depends on those already taken.
bool vestra_codes_agree(int& e, int d) {
  if ((e | 7) != (d | 7)) return false;
  if ((d & 7) == 0) return true;
  if ((d & 7) == 2) {
    if ((e & 7) == 3 || (e & 7) == 4) e += 2;
    return true;
  }
  if ((e & 7) == 2) {
    e += d & 7;
    return true;
  }
  if ((e & 7) < 5 && (e & 7) == (d & 7)) return true;
  // A group already raised to 5 still accepts a 3, and one raised to 6 still accepts a 4.
  return ((e - 2) & 7) == (d & 7);
}

void form_vestra_tests(std::span<const std::uint8_t> stream, std::vector<VestraEntry>& entries,
                       std::vector<int>& group_codes) {
  // Index 0 is filled in advance so that real groups start at 1.
  group_codes.assign(1, 0);
  // All codes are needed before grouping starts, as the inner loop looks ahead to later entries.
  for (VestraEntry& v : entries) {
    v.code = lookup_vestra_code(v.entry);
    v.entry.group = 0;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    FreeDataEntry& e = entries[i].entry;
    // Measures are taken before the group test, because an entry that joined an earlier group
    // still needs them.
    if (entries[i].waveform) {
      if (e.test == kVestraTestRefill) measure_refill(stream, e);
      else if (e.test == kVestraTestOutflow) {
        e.measure1 = static_cast<std::int16_t>(entries[i].mark);
        e.measure2 = 0;
      } else if (e.test == kVestraTestCarotid) measure_carotid(stream, e);
    }
    if (entries[i].code == kVestraNoCode || e.group != 0) continue;
    if (group_codes.size() > 32767) break;  // group numbers are 16-bit in the entry
    const auto group = static_cast<std::int16_t>(group_codes.size());
    int code = entries[i].code;
    e.group = group;
    for (std::size_t j = i + 1; j < entries.size(); ++j) {
      FreeDataEntry& c = entries[j].entry;
      if (entries[j].code == kVestraNoCode || c.group != 0) continue;
      // Tests of different patients never share a group, even with equal codes.
      if (::strncmp(c.id, e.id, 11) != 0) continue;
      if (vestra_codes_agree(code, entries[j].code)) c.group = group;
    }
    // Stored only now, since entries that joined may have raised the code.
    group_codes.push_back(code);
  }
}

void sort_freedata_entries(std::vector<VestraEntry>& entries) {
  // Stability matters to keep_latest_entries: among equal keys the last is the latest in the
  // stream.
  std::stable_sort(entries.begin(), entries.end(), [](const VestraEntry& a, const VestraEntry& b) {
    if (a.entry.group != b.entry.group) return a.entry.group < b.entry.group;
    return a.entry.loc < b.entry.loc;
  });
}

void keep_latest_entries(std::vector<VestraEntry>& entries) {
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    FreeDataEntry& e = entries[i].entry;
    const FreeDataEntry& next = entries[i + 1].entry;
    // Of three equal neighbours the first two lose their group and the third stays. The dropped
    // entries now lie between grouped ones, so the list must be sorted again before groups are
    // read as ranges.
    if (e.group != 0 && next.group == e.group && next.loc == e.loc) e.group = 0;
  }
}

void fit_freedata_entries(std::span<const std::uint8_t> stream, std::vector<VestraEntry>& entries,
                          const std::vector<int>& group_codes) {
  for (VestraEntry& v : entries) {
    FreeDataEntry& e = v.entry;
    // A nonzero kept count means the run was already cut while it was measured.
    if (!v.waveform || e.group <= 0 || static_cast<std::size_t>(e.group) >= group_codes.size() || e.kept != 0) continue;
    const int keep = vestra_layout(group_codes[static_cast<std::size_t>(e.group)]).samples_kept;
    if (keep <= 0 || e.run_length <= keep) continue;
    // The end of the run is what stays: 700 samples with room for 500 lose the first 200.
    const int skip = e.run_length - keep;
    e.kept = static_cast<std::int16_t>(keep);
    e.skipped = static_cast<std::int16_t>(skip);
    e.kept_offset = static_cast<std::int32_t>(offset_after_samples(stream, static_cast<std::size_t>(e.run_offset), skip));
  }
}
