// The page generators under the fuzzer: the input read as a study's records, and
// the same bytes as the capture every step record uses. Whatever the records and
// captures hold, the page stays one that can be written: panels on their columns,
// labels within their pool, texts within what readers take.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pages/builder/generators.h"
#include "pages/builder/page_build.h"
#include "pages/formula.h"
#include "dispatch/program_dispatch.h"
#include "records/step_records.h"

namespace {

constexpr std::size_t kMaxRecords = 40;

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  begin_page_build("1", 1);
  reset_formula_variables();
  TestCapture capture {};
  std::memcpy(&capture, data, std::min(size, sizeof capture));
  if (size >= 4) std::memcpy(&page_build.exam_time, data + size - 4, 4);
  const std::size_t records = std::min(size / kStudyRecordSize, kMaxRecords);
  // Record 0 is the study's header; the walk starts after it.
  for (std::size_t i = 1; i < records; ++i) {
    std::memcpy(page_build.record.bytes, data + i * kStudyRecordSize, kStudyRecordSize);
    page_build.record_number = static_cast<int>(i);
    const std::uint8_t type = page_build.record.bytes[0];
    const PageRecordKind* kind = page_record_kind(type);
    if (!kind || !kind->generate) continue;
    page_capture = capture;
    page_spectral_block.display_flags = data[i];
    // As the step data loader leaves a capture: indices that hold, but for the
    // two programs that keep other values in them.
    if (type != kTestLineEdit && type != kTestTimer) sanitize_capture_indices(page_capture);
    kind->generate(static_cast<int>(i % 2));
  }
  check(page_build.label_pool_position <= kPageLabelPoolSize);
  std::vector<std::uint8_t> image;
  check(page_image(page_build.page, image) == kPageWritten);
  return 0;
}
