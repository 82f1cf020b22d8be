// Builds a study file from records: the header first, its step count and every
// record's checksum filled in when the bytes are taken.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/fixed_text.h"
#include "records/step_records.h"
#include "records/study_file.h"

namespace q7test {

struct StudyBuilder {
  std::vector<StudyRecord> records;
  explicit StudyBuilder(const char* title = "Test study") {
    StudyHeaderRecord h {};
    set_text(h.title, title);
    h.record_size = 300;
    records.push_back(to_study_record(h));
  }
  template <class R>
  StudyBuilder& add(const R& r) {
    records.push_back(to_study_record(r));
    return *this;
  }
  std::vector<std::uint8_t> bytes() {
    auto h = record_as<StudyHeaderRecord>(records[0]);
    h.step_count = static_cast<std::int16_t>(records.size() - 1);
    records[0] = to_study_record(h);
    std::vector<std::uint8_t> out;
    for (StudyRecord& r : records) {
      seal_study_record(r);
      out.insert(out.end(), r.bytes, r.bytes + kStudyRecordSize);
    }
    return out;
  }
};

}  // namespace q7test
