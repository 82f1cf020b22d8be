/*
 * Keeps the archive index and the numbered page files in step, in three passes. quick_reindex
 * walks the existing index and corrects records in place, full_reindex builds a new index from the
 * files in the folder, and compress_archive renames files to close gaps in the numbering.
 * Compressing does not touch the index, so its records no longer agree with renamed files until a
 * full reindex has run; for that sequence full_reindex keeps the compression counts it finds in
 * the counters. Progress is reported through the same ReindexCounters throughout.
 */
#include "archive/reindex/reindex_passes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/index/archive_index.h"
#include "archive/recognition/riproc.h"
#include "archive/reindex/reindex_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/file_search.h"

namespace {

// Room for numbers 0 to 50000, since a record's place is its number times the record size. Numbers
// without a page stay zeroed.
constexpr std::size_t kPresizedRecords = 50001;

std::string folder() { return std::string(archive_folder(1).path); }
std::string ext() { return std::string(archive_folder(1).ext); }

std::string page_name(long number) {
  std::string name = std::to_string(number);
  if (!ext().empty()) name += "." + ext();
  return name;
}

std::string host_of(const std::string& dos) { return host::host_path(dos); }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (up(a[i]) != up(b[i])) return false;
  return true;
}

// The folder's plain files as one list, taken before anything is renamed.
std::vector<std::string> list_folder() {
  std::vector<std::string> names;
  FileSearchRecord found;
  for (int more = find_first_file(folder() + "*.*", found, 0) == 0; more; more = find_next_file(found) == 0)
    if (!(found.attributes & kAttrDirectory)) names.push_back(found.name);
  find_close(found);
  return names;
}

// A failed read gives an empty vector, which valid_page_file rejects by its size.
std::vector<std::uint8_t> page_head(const std::string& host_path) {
  auto bytes = host::read_file(host_path, kArchiveHeaderNeeded);
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t> {};
}

// The study that recognition finds, 0 when it cannot. The number is taken whole:
// cut to the record's byte it would name another study (build_db_record stores
// 0 for one that does not fit).
int recognised_study(const std::string& dos_path) {
  int study = 0;
  return identify_study(dos_path, study) == 0 ? study : 0;
}

// The fresh record is built with study 0 because only name, ID and exam date are compared. This
// spares a recognition for each page, and a different study number alone does not count as a
// failed verification.
bool same_texts(const ArchiveDbRecord& r, const std::vector<std::uint8_t>& head) {
  const ArchiveDbRecord fresh = build_db_record(head, 0);
  return std::memcmp(r.name, fresh.name, sizeof r.name) == 0 && std::memcmp(r.id, fresh.id, sizeof r.id) == 0 &&
         std::memcmp(r.exam_date, fresh.exam_date, sizeof r.exam_date) == 0;
}

void report(const ReindexCounters& c, ReindexProgress progress, void* context) {
  if (progress) progress(c, context);
}

}  // namespace

// Gives 0 for a name that cannot be an archive number. The stem before the first dot must be one
// to five digits without a leading zero: "123.old" gives 123, "0123" and "12a" give 0. The
// extension is not judged here; full_reindex renames such a file.
int archive_name_number(std::string_view name) {
  const std::string_view stem = name.substr(0, name.find('.'));
  if (stem.empty() || stem.size() > 5 || stem[0] == '0') return 0;
  long n = 0;
  for (char c : stem) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n <= kArchiveNumberMax ? static_cast<int>(n) : 0;
}

bool valid_page_file(const std::string& host_path) {
  const auto stamp = host::file_stamp(host_path);
  return stamp && stamp->size >= static_cast<std::int64_t>(kPageHeaderSize) &&
         page_head(host_path).size() == kArchiveHeaderNeeded && !host::is_dir(host_path);
}

// Returns 1 at the first record in use whose file is missing or unusable, after zeroing that
// record, so later records are then unchecked. Checksum and text mismatches are rewritten from the
// page and the walk goes on.
int quick_reindex(ReindexCounters& c, ReindexProgress progress, void* context) {
  c = {};
  c.last = last_archive_number(1);
  report(c, progress, context);
  // Makes sure the index opens and holds at least one whole record before the walk starts.
  const auto first = host::read_file_at(host_of(kArchiveIndexPath), 0, kArchiveRecordSize);
  if (!first) return 1;
  if (first->size() < kArchiveRecordSize) {
    reindex_log("Failed to read 0 record from Database.");
    return 1;
  }
  for (long k = 1; k <= c.last; ++k) {
    ++c.checked;
    ArchiveDbRecord r {};
    if (!read_db_record(static_cast<int>(k), r)) {
      reindex_logf("Failed to read record %li from Databse.", k);
      return 1;
    }
    const std::string dos = folder() + page_name(k);
    const std::string path = host_of(dos);
    if (!db_record_checksum(r)) {
      ++c.checksum_repaired;
      reindex_logf("Checksum failed on record %li.", k);
      // Stays zeroed unless a valid page is found, so a damaged record without a file is blanked
      // and the walk continues. With an unusable file the blank is still written before the pass
      // returns 1.
      ArchiveDbRecord fresh {};
      bool failed = false;
      if (host::is_file(path)) {
        if (valid_page_file(path))
          fresh = build_db_record(page_head(path), recognised_study(dos));
        else {
          reindex_logf("Failed to read VLX file number %li.", k);
          failed = true;
        }
      }
      write_db_record(static_cast<int>(k), fresh);
      report(c, progress, context);
      if (failed) return 1;
      continue;
    }
    if (!(r.flags & kArchiveRecordInUse)) {
      ++c.disabled;
      report(c, progress, context);
      continue;
    }
    ++c.enabled;
    if (!host::is_file(path)) {
      reindex_logf("VLX file missing, record number %li.", k);
      ++c.removed_no_file;
      zero_db_record(static_cast<int>(k));
      return 1;
    }
    if (!valid_page_file(path)) {
      reindex_logf("VLX filesize incorrect, file number %li.", k);
      ++c.removed_filesize;
      zero_db_record(static_cast<int>(k));
      return 1;
    }
    const auto head = page_head(path);
    if (same_texts(r, head)) {
      ++c.verified_ok;
    } else {
      reindex_logf("Verification failed on record %li.", k);
      ++c.failed_verification;
      write_db_record(static_cast<int>(k), build_db_record(head, recognised_study(dos)));
    }
    report(c, progress, context);
  }
  return 0;
}

void full_reindex(ReindexCounters& c, ReindexProgress progress, void* context, long about, bool delete_counter) {
  if (delete_counter) host::remove_file(host_of(archive_counter_name(1)));
  // These two counts belong to a compression that ran before and would be lost in the reset below.
  const long compressed = c.compressed, at_most = c.at_most;
  c = {};
  c.compressed = compressed;
  c.at_most = at_most;
  c.about = about;
  report(c, progress, context);

  // The new index is built here and replaces the old one only when whole.
  std::vector<std::uint8_t> index(kPresizedRecords * kArchiveRecordSize, 0);
  long max = 0;
  // The folder is found once; the walk gives each file's own name in it.
  const std::string host_folder = host_of(folder());
  RecognitionRun recognition;
  for (const std::string& name : list_folder()) {
    if (name == "0" || host::is_temporary_name(name)) continue;
    const int number = archive_name_number(name);
    if (number == 0) {
      reindex_logf("Not an archive file name, skipped: \"%s\"", name.c_str());
      ++c.skipped;
      report(c, progress, context);
      continue;
    }
    const std::string target = folder() + page_name(number);
    const std::string current = folder() + name;
    // A name that differs only in case is left alone and read under the spelling the folder has.
    const bool rename = !equal_ignoring_case(name, page_name(number));
    std::string path = host_folder + "/" + name;
    if (rename) {
      path = host_of(target);
      if (const int err = host::rename_no_replace(host_of(current), path); err != 0) {
        reindex_logf("Error renaming %s to %s (errno %i).\r\n", current.c_str(), target.c_str(), err);
        ++c.rename_failed;
        report(c, progress, context);
        continue;  // both files stay; neither is indexed under the other's number
      }
      ++c.renamed;  // counted here, not again under processed OK
    }
    ++c.created;
    // The page is read once, for its size, its header and its recognition; a
    // folder reads as nothing.
    const auto image = host::read_file(path, kMaxRecognisedPage);
    if (!image || image->size() < kPageHeaderSize) {
      reindex_logf("Invalid VLX size, filename \"%s\"", target.c_str());
      ++c.removed_filesize;
      report(c, progress, context);
      continue;
    }
    int study = 0;
    // A page that recognition fails on is logged but still gets its index record.
    if (identify_study_in_run(*image, recognition, study) != 0)
      reindex_logf("RIPROC failed, filename \"%s\"", name.c_str());
    const ArchiveDbRecord record = build_db_record(*image, study);
    const std::size_t at = static_cast<std::size_t>(number) * kArchiveRecordSize;
    // Grows the index for numbers beyond the presized range; the gap is filled with zeroed
    // records.
    if (index.size() < at + kArchiveRecordSize) index.resize(at + kArchiveRecordSize, 0);
    std::memcpy(index.data() + at, &record, sizeof record);
    max = std::max<long>(max, number);
    if (!rename) ++c.processed_ok;
    report(c, progress, context);
  }

  // The counter takes the highest number indexed, not the number of pages, so gaps remain counted.
  long counter = max;
  if (host::write_file_atomic(host_of(kArchiveIndexPath), index) != 0) {
    reindex_log("Failed to create DB file.");
    counter = 0;  // no index: nothing is numbered by it
  }
  if (write_archive_counter(1, static_cast<int>(counter)) != 0) reindex_log("Failed to create 0 file.");
  report(c, progress, context);
}

long compress_archive(ReindexCounters& c, ReindexProgress progress, void* context) {
  c = {};
  c.at_most = last_archive_number(1);
  // Removed before the folder is listed, so the counter file cannot be renumbered as if it were a
  // page.
  host::remove_file(host_of(archive_counter_name(1)));
  std::vector<std::string> names;
  for (const std::string& name : list_folder()) {
    // An interrupted write's leftover is no page: it goes, never numbered.
    if (host::is_temporary_name(name))
      host::remove_file(host_of(folder() + name));
    else
      names.push_back(name);
  }
  report(c, progress, context);

  // The number a file stands for in the renumbering.
  auto number_of = [&](const std::string& name, long i) -> long {
    const std::size_t dot = name.find('.');
    // A file without the folder's extension stands for i + 1, which is above i, so it is moved to
    // the free number when its turn comes.
    if (dot == std::string::npos) return ext().empty() ? archive_number_of(name) : i + 1;
    if (equal_ignoring_case(std::string_view(name).substr(dot + 1), ext())) return archive_number_of(name);
    return i + 1;
  };

  // Numbers 1 to i are filled. With files 1, 2, 5 and 9 listed in that order, i first rises to 2;
  // 3 is free, so 1 and 2 are passed over, 5 becomes 3, 9 becomes 4, and the result is 4.
  long i = 0;
  std::size_t next = 0;
  while (next < names.size()) {
    const std::string target = folder() + page_name(i + 1);
    if (!host::is_missing(host_of(target))) {
      ++i;
      continue;
    }
    long n = -1;
    std::string taken;
    while (next < names.size()) {
      // Each listed name is taken once, even if its rename then fails, so the outer loop ends.
      // Numbers below i are passed over because they lie in the part already filled.
      taken = names[next++];
      n = number_of(taken, i);
      if (n >= i) break;
    }
    if (n > i) {
      const std::string current = folder() + taken;
      if (const int err = host::rename_no_replace(host_of(current), host_of(target)); err != 0)
        reindex_logf("Compress: Error renaming %s to %s (errno %i).\r\n", current.c_str(), target.c_str(), err);
      else
        ++i;
    }
    c.compressed = i;
    report(c, progress, context);
  }
  c.compressed = i;
  return i;
}
