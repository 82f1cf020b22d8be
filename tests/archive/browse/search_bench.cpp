// The index search over a full index of 65,535 records, with no hits and with
// 1 % hits (each hit's page probed), against a plain read of the same file.
#include <benchmark/benchmark.h>

#include <strings.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/browse/archive_search.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/archive/browse/browse_fixture.h"
#include "tests/support/bench_ratio.h"

namespace {

// Times the index search over a full archive and sets it beside a hand-written scan of the same
// file. The archive is built once and shared by all the benchmarks, each of which requests it
// before its timed loop so that building is not measured. The search benchmarks set the pattern
// anew in each iteration, and the comparison times both methods in turn within one iteration, so
// that both meet similar conditions.
struct FullIndex {
  q7test::TempRoot root;
  browse_test::Archive archive {root};
  FullIndex() {
    for (int n = 1; n <= kArchiveNumberMax; ++n) {
      // Every hundredth number is a hit, 655 in all.
      const bool hit = n % 100 == 0;
      const std::string name = (hit ? "SMITH " : "JONES ") + std::to_string(n);
      const auto page = browse_test::archived_page(name, "ID", "05/19/2008 10:14 AM");
      archive.record(n) = build_db_record(page, 20);
      // Only hits get a page file: the search looks into a page after its record has matched, so
      // the other records need none.
      if (hit) root.write(archive.file_of(n), page);
    }
    root.write("c/archive/0", std::to_string(kArchiveNumberMax));
    archive.write_index();
  }
};

FullIndex& full_index() {
  // Built on the first call and kept until the program ends.
  static FullIndex index;
  return index;
}

void search(benchmark::State& state, const char* pattern) {
  full_index();
  for (auto _ : state) {
    // Clears the ID and date patterns too, leaving the name as the only condition.
    archive_search = {};
    set_text(archive_search.name, pattern);
    const SearchResult r = find_in_index();
    benchmark::DoNotOptimize(r);
  }
}

void BM_SearchNoHits(benchmark::State& state) { search(state, "*NOBODY*"); }
void BM_SearchOnePercentHits(benchmark::State& state) { search(state, "*SMITH*"); }
void BM_ReadIndexFile(benchmark::State& state) {
  full_index();
  for (auto _ : state) {
    auto bytes = host::read_file(host::host_path(kArchiveIndexPath));
    benchmark::DoNotOptimize(bytes);
  }
}

// The reference: a plain C loop over the index file read whole, each record's
// checksum summed and its name searched for the text, without regard to case.
int raw_scan(const char* path, const char* text) {
  std::FILE* f = std::fopen(path, "rb");
  // -1 stands for a file that cannot be opened or a bad checksum; the caller expects 0 and so
  // treats it as an error.
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  auto* bytes = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size)));
  const std::size_t got = std::fread(bytes, 1, static_cast<std::size_t>(size), f);
  std::fclose(f);
  const std::size_t length = std::strlen(text);
  int hits = 0;
  // The bound leaves out an incomplete record at the end.
  for (std::size_t at = 0; at + kArchiveRecordSize <= got; at += kArchiveRecordSize) {
    const unsigned char* r = bytes + at;
    unsigned sum = 0;
    for (std::size_t i = 0; i < kArchiveRecordSize - 2; ++i) sum += r[i];
    // The last two bytes hold the sum of all the others, low byte first: 0x34 followed by 0x12
    // means 0x1234.
    if ((sum & 0xFFFF) != static_cast<unsigned>(r[84] | r[85] << 8)) {
      hits = -1;
      break;
    }
    // Bit 0 of the first byte marks a record in use. The blank record 0 passes the checksum with a
    // sum of 0 and is skipped here.
    if (!(r[0] & 1)) continue;
    const char* name = reinterpret_cast<const char*>(r + 1);
    const int first = std::toupper(static_cast<unsigned char>(text[0]));
    // The name takes 30 bytes and may lack a terminator, so the length limits the start: "NOBODY"
    // can begin at 24 at the latest. Comparing the first letter beforehand saves most calls of
    // strncasecmp.
    for (std::size_t i = 0; i + length <= 30 && name[i]; ++i)
      if (std::toupper(static_cast<unsigned char>(name[i])) == first && strncasecmp(name + i, text, length) == 0) {
        ++hits;
        break;
      }
  }
  std::free(bytes);
  return hits;
}

// Both in each iteration: the search with no hits against the raw scan.
void BM_SearchAgainstRawScan(benchmark::State& state) {
  full_index();
  const std::string path = host::host_path(kArchiveIndexPath);
  using Clock = std::chrono::steady_clock;
  double search_s = 0, scan_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    archive_search = {};
    set_text(archive_search.name, "*NOBODY*");
    const SearchResult r = find_in_index();
    benchmark::DoNotOptimize(r);
    const auto t1 = Clock::now();
    const int hits = raw_scan(path.c_str(), "NOBODY");
    benchmark::DoNotOptimize(hits);
    const auto t2 = Clock::now();
    // The times are comparable only if both went through the whole index and found nothing.
    if (r.outcome != SearchOutcome::Listed || patient_list.count != 0 || hits != 0) state.SkipWithError("a hit");
    search_s += std::chrono::duration<double>(t1 - t0).count();
    scan_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const auto n = static_cast<double>(state.iterations());
  // Total seconds become mean milliseconds per iteration.
  q7bench::report_ratio(state, 1000 * search_s / n, 1000 * scan_s / n,
                        "ms: search of 65,535 records, no hits / raw scan of the index");
}

BENCHMARK(BM_SearchNoHits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAgainstRawScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOnePercentHits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadIndexFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
