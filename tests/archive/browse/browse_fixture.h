// Archive folders for the browse tests: pages laid into C:\ARCHIVE\ with the
// index records that describe them, written to c:\programs\DB as the archive
// keeps it, and titled study files.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "archive/browse/archive_search.h"
#include "archive/index/archive_index.h"
#include "records/patient_list.h"
#include "records/page_file.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "tests/records/patient_files.h"
#include "tests/support/temp_root.h"

namespace browse_test {

using q7test::Bytes;

// A built page's header with these texts; texts of a field's full size keep no
// terminator, as a page may hold them.
inline Bytes archived_page(const std::string& name, const std::string& id, const std::string& date) {
  PageHeader h {};
  h.mark[0] = 0xFE;
  h.mark[1] = 0x01;
  std::memcpy(h.name, name.data(), std::min(name.size(), sizeof h.name));
  std::memcpy(h.id, id.data(), std::min(id.size(), sizeof h.id));
  std::memcpy(h.exam_date, date.data(), std::min(date.size(), sizeof h.exam_date));
  const auto b = page_header_bytes(h);
  return Bytes(b.begin(), b.end());
}

inline Bytes record_bytes(const ArchiveDbRecord& r) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(&r);
  return Bytes(b, b + sizeof r);
}

// The archive of one test: pages by number and the index that lists them.
struct Archive {
  const q7test::TempRoot& root;
  std::vector<ArchiveDbRecord> records = std::vector<ArchiveDbRecord>(1, ArchiveDbRecord {});

  explicit Archive(const q7test::TempRoot& r, const char* ext = "") : root(r) {
    set_text(hardware_setup.archive_path_1, "C:\\ARCHIVE\\");
    set_text(hardware_setup.archive_ext_1, ext);
    set_text(hardware_setup.archive_path_2, "");
    root.mkdir("c/archive");
    root.mkdir("c/programs");
    root.mkdir("c/studies");
    archive_search = {};
  }

  std::string file_of(int n) const {
    const std::string ext(text_of(hardware_setup.archive_ext_1));
    return "c/archive/" + std::to_string(n) + (ext.empty() ? "" : "." + ext);
  }

  // Page n and its record.
  Archive& page(int n, const std::string& name, const std::string& id, const std::string& date, int study = 0) {
    const Bytes bytes = archived_page(name, id, date);
    root.write(file_of(n), bytes);
    record(n) = build_db_record(bytes, study);
    return *this;
  }

  ArchiveDbRecord& record(int n) {
    if (records.size() <= static_cast<std::size_t>(n)) records.resize(static_cast<std::size_t>(n) + 1, ArchiveDbRecord {});
    return records[static_cast<std::size_t>(n)];
  }

  void write_index() const {
    Bytes out;
    for (const auto& r : records) {
      const Bytes b = record_bytes(r);
      out.insert(out.end(), b.begin(), b.end());
    }
    root.write("c/programs/DB", out);
  }

  void study(int number, const std::string& title) const {
    char name[32];
    std::snprintf(name, sizeof name, "c/studies/%08d.sty", number);
    root.write(name, q7test::study_bytes(title));
  }
};

inline std::string line_of(int i) { return patient_list.entries[i].display_line; }

// The three columns of a display line, without their padding.
inline std::vector<std::string> columns_of(int i) {
  std::vector<std::string> out;
  std::string line = line_of(i);
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = line.find(kColumnSeparator, start);
    std::string column = line.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    while (!column.empty() && column.back() == ' ') column.pop_back();
    out.push_back(column);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

}  // namespace browse_test
