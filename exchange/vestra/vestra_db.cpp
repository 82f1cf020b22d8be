/*
 * Gives each patient of a batch one lasting identification by searching a file of fixed-size
 * entries. A name match is confirmed by opening the page it names and comparing IDs; without a
 * confirmed match, the current page is appended as a new entry for later calls to find.
 */
#include "exchange/vestra/vestra_db.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "exchange/vestra/vestra_record.h"
#include "platform/crash_points.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/fixed_text.h"

namespace {

constexpr int kVestraFileError = 11;

// The ID in the header of another page of the batch; nothing when it cannot be read.
bool page_id(std::string_view page, std::string& id) {
  const auto bytes = read_vestra_page_header(page);
  if (!bytes) return false;
  PageHeader other {};
  page_header_from_bytes(*bytes, other);
  id = std::string(text_of(other.id));
  return true;
}

}  // namespace

int vestra_identification(const PageHeader& header, int patient, std::string& id) {
  const std::string path = host::host_path(kVestraDbPath);
  std::vector<std::uint8_t> file;
  // A missing file means an empty list, as for a batch's first patient, and is not an error.
  if (!host::is_missing(path)) {
    auto bytes = host::read_file(path);
    if (!bytes || host::is_dir(path)) return kVestraFileError;
    file = std::move(*bytes);
  }
  const std::string_view name = text_of(header.name);
  const std::string_view own_id = text_of(header.id);
  // Only whole entries are read: in a file of 100 bytes, two entries of 43 are used and the last
  // 14 bytes are ignored.
  for (std::size_t at = 0; at + sizeof(VestraDbEntry) <= file.size(); at += sizeof(VestraDbEntry)) {
    VestraDbEntry entry {};
    std::memcpy(&entry, file.data() + at, sizeof entry);
    if (text_of(entry.name) != name) continue;
    // Two patients of one name are one patient only when their IDs agree too.
    const std::string_view page = text_of(entry.page);
    std::string other_id;
    // The name is checked before it becomes part of a path. A page that cannot be read counts as
    // no match, and the search goes on.
    if (!is_vestra_page_name(page) || !page_id(page, other_id) || other_id != own_id) continue;
    id = std::string(page);
    return 0;
  }
  id = std::to_string(patient) + ".pdf";
  // Starting from zeroes keeps stray memory out of the bytes written to the file.
  VestraDbEntry entry {};
  set_text(entry.page, id);
  set_text(entry.name, name);
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&entry);
  if (host::crash_point(host::FileCall::Write, path) != 0) return kVestraFileError;
  return host::append_file(path, {raw, sizeof entry}) == 0 ? 0 : kVestraFileError;
}
