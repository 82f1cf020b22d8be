// The index search over a full index of 65,535 records, with no hits and with
// 1 % hits (each hit's page probed), against a plain read of the same file.
#include <benchmark/benchmark.h>

#include <string>

#include "archive/browse/archive_search.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/archive/browse/browse_fixture.h"

namespace {

struct FullIndex {
  q7test::TempRoot root;
  browse_test::Archive archive {root};
  FullIndex() {
    for (int n = 1; n <= kArchiveNumberMax; ++n) {
      const bool hit = n % 100 == 0;
      const std::string name = (hit ? "SMITH " : "JONES ") + std::to_string(n);
      const auto page = browse_test::archived_page(name, "ID", "05/19/2008 10:14 AM");
      archive.record(n) = build_db_record(page, 20);
      if (hit) root.write(archive.file_of(n), page);
    }
    root.write("c/archive/0", std::to_string(kArchiveNumberMax));
    archive.write_index();
  }
};

FullIndex& full_index() {
  static FullIndex index;
  return index;
}

void search(benchmark::State& state, const char* pattern) {
  full_index();
  for (auto _ : state) {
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

BENCHMARK(BM_SearchNoHits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOnePercentHits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadIndexFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
