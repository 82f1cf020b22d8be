// Study recognition over any page and any study file: it must end, and never
// read outside the page, the study or a record. The input is a 16-bit study
// length, the study's bytes, then the page's bytes.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "archive/recognition/riproc.h"

namespace {

struct Input {
  std::span<const std::uint8_t> study;
};

// A short study ends the search instead of being logged: the fuzzer writes no files.
int load(int, StudyBuffer& study, void* context) {
  return load_study_bytes(static_cast<Input*>(context)->study, study) == 0 ? 0 : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t study_size = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  Input input {{data + 2, study_size}};
  const std::vector<std::uint8_t> page(data + 2 + study_size, data + size);
  std::vector<StudyMenuRecord> menu(3);
  std::memset(menu.data(), 0, menu.size() * sizeof menu[0]);
  for (int i = 1; i <= 2; ++i) {
    menu[i].kind = kMenuEntryStudy;
    std::memcpy(menu[i].study, i == 1 ? "1" : "2", 2);
  }
  int study = 0;
  identify_study_image(page, menu, load, &input, study);
  // The matchers one by one, in history mode too.
  StudyBuffer buffer;
  if (load_study_bytes(input.study, buffer) == 0 && page.size() >= kPageHeaderSize) {
    PageHeader raw {};
    page_header_from_bytes(page, raw);
    PageFile file;
    if (read_page_file(page, file) == kPageRead) {
      PageHeader visit {};
      MatchState state;
      state.history_patient = 1;
      state.history = &visit;
      match_header(raw, buffer, state);
      match_texts(file, buffer, state);
    }
  }
  return 0;
}
