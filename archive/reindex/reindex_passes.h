// The reindex passes without their screen: each counts what it finds, logs it to
// dbindex.log and calls back after every file so that a screen can show the
// counters (or a test can watch them).
#pragma once

#include <string>
#include <string_view>

struct ReindexCounters {
  // Quick pass.
  long verified_ok = 0;
  long failed_verification = 0;
  long removed_filesize = 0;  // the full pass's too
  long removed_no_file = 0;
  long enabled = 0;
  long disabled = 0;
  long checksum_repaired = 0;
  long checked = 0;
  long last = 0;
  // Full pass.
  long processed_ok = 0;
  long renamed = 0;
  long rename_failed = 0;
  long skipped = 0;  // files not indexed for another reason (names, writes)
  long created = 0;  // files seen
  long about = 0;
  // Compression.
  long compressed = 0;
  long at_most = 0;
};

using ReindexProgress = void (*)(const ReindexCounters& counters, void* context);

// Page n's file name in Archive Path 1 for the name of a walked file: the part
// before the first '.' must be 1..65535 in digits without a leading zero. 0 for
// any other name (it is never renamed or indexed).
int archive_name_number(std::string_view name);

// A page file is valid when its first 114 bytes can be read and it holds at
// least a page header.
bool valid_page_file(const std::string& host_path);

// Verifies each record against its page and repairs what it can. 0, or 1 when
// the pass failed ("Failed, Please Full Reindex.").
int quick_reindex(ReindexCounters& counters, ReindexProgress progress, void* context);

// Rebuilds the index from Archive Path 1: the folder is listed once, files with
// a foreign extension renamed to their number (never over another file), every
// valid page recognised and recorded (study 0 when recognition fails), the new
// index written beside the old and renamed over it at the end, the counter set
// to the highest number indexed. `delete_counter` is false after a compression,
// which deleted it already.
void full_reindex(ReindexCounters& counters, ReindexProgress progress, void* context, long about,
                  bool delete_counter = true);

// Renumbers the files of Archive Path 1 to 1..n without gaps, in the order the
// folder lists them; leftover temporary files of interrupted writes are deleted
// first. Returns n.
long compress_archive(ReindexCounters& counters, ReindexProgress progress, void* context);
