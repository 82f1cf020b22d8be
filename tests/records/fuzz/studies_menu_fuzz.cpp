// libFuzzer target: any bytes are either refused as a studies menu or give a tree
// whose every level can be walked without leaving the records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "records/studies_menu_file.h"

namespace {

// Walks every level as the menu does (opening each sub-menu) and checks that
// every entry lies inside the records.
void walk(StudyMenu& m, int depth) {
  m.depth = depth;
  find_menu_level(m);
  set_menu_window(m);
  const int entries = menu_level_entries(m);
  const StudyMenuRecord& parent = m.records[m.parent];
  if (entries > 0 && (parent.first_child < 0 || parent.first_child + entries > m.count)) std::abort();
  if (m.top < 1) std::abort();
  for (int p = 1; p <= entries && depth < kMaxMenuRecords; ++p) {
    const StudyMenuRecord& e = m.records[parent.first_child + p - 1];
    (void)menu_label(e);
    // Eight digits at most, or -1 for a text that names no study file.
    const int number = menu_study_number(e);
    if (number < -1 || number > 99999999) std::abort();
    m.path[depth] = static_cast<std::uint8_t>(p);
    if (e.kind == kMenuEntrySubMenu) {
      m.path[depth + 1] = 1;
      m.saved_top[depth + 1] = 0;
      walk(m, depth + 1);
      m.depth = depth;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto m = std::make_unique<StudyMenu>();
  if (load_study_menu_bytes(*m, std::span(data, size)) != 0) {
    if (m->count != 0) std::abort();
    return 0;
  }
  if (m->count < 1 || m->count >= kMaxMenuRecords) std::abort();
  m->path[1] = 1;
  m->saved_top[1] = 1;
  walk(*m, 1);
  return 0;
}
