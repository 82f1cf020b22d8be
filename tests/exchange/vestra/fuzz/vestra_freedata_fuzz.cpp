// c:\temp\freedata may come from an earlier batch, another producer or a broken
// disk: any bytes must parse, group and fill records without reading or
// writing past a field, a run or the record. The input's last 64 bytes double
// as a default.inf, its first 4869 as a page header.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "exchange/vestra/freedata.h"
#include "exchange/vestra/vestra_grouping.h"
#include "exchange/vestra/vestra_record.h"
#include "exchange/vestra/vestra_tables.h"

namespace {

void check_entry(const VestraEntry& v, std::size_t stream_size) {
  const FreeDataEntry& e = v.entry;
  if (std::memchr(e.id, 0, sizeof e.id) == nullptr) std::abort();
  if (std::memchr(e.date_time, 0, sizeof e.date_time) == nullptr) std::abort();
  if (std::memchr(e.facility, 0, sizeof e.facility) == nullptr) std::abort();
  for (const auto& p : e.pressures)
    if (std::memchr(p, 0, sizeof p) == nullptr) std::abort();
  if (e.run_length < 0 || e.run_length > kFreeDataRunCap) std::abort();
  if (v.waveform && (e.run_offset < 0 || static_cast<std::size_t>(e.run_offset) > stream_size)) std::abort();
  if (e.kept < 0 || e.kept > e.run_length || e.skipped < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> stream(data, size);
  std::vector<VestraEntry> entries;
  std::vector<int> codes;
  if (parse_freedata(stream, entries, codes) != 0) return 0;
  keep_latest_entries(entries);
  sort_freedata_entries(entries);
  fit_freedata_entries(stream, entries, codes);
  for (const VestraEntry& v : entries) check_entry(v, size);

  const std::span<const std::uint8_t> header = stream.first(std::min<std::size_t>(size, 4869));
  const std::span<const std::uint8_t> inf_bytes = stream.last(std::min<std::size_t>(size, 64));
  for (std::size_t g = 1; g < codes.size(); ++g) {
    const DefaultInfFields inf = default_inf_fields(inf_bytes, codes[g]);
    if (inf.name.size() > 30 || inf.id.size() > 20) std::abort();
    const auto begin = std::find_if(entries.begin(), entries.end(),
                                    [g](const VestraEntry& v) { return v.entry.group == static_cast<int>(g); });
    const auto end = std::find_if(begin, entries.end(),
                                  [g](const VestraEntry& v) { return v.entry.group != static_cast<int>(g); });
    const VestraRecord record = build_vestra_record({begin, end}, codes[g], stream, header, inf);
    if (record[0] != 0xFF || record[1] != 0x01) std::abort();
    // Every block's stated samples lie inside the record.
    const std::size_t stride = codes[g] == 96 ? kVestraThoracicBlockSize : kVestraBlockSize;
    // Samples may run on over later positions; the next block starts after them.
    std::size_t at = kVestraBlocksAt;
    while (at + kVestraBlockHeader <= kVestraRecordSize) {
      if (record[at] != 1) {
        at += stride;
        continue;
      }
      const std::size_t block_end = at + kVestraBlockHeader + (record[at + 10] | (record[at + 11] << 8));
      if (block_end > kVestraRecordSize) std::abort();
      at += stride;
      while (at < block_end) at += stride;
    }
  }
  return 0;
}
