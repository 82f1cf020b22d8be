/*
 * Finds the test that fills an export step and loads it into work.test. A non-zero reference is
 * tried on the current page when it names another step there with the same side and site, and
 * otherwise on the patient's other pages, where dated and undated tests compete separately by
 * distance from the exam. When no other page yields a test, or the reference is 0, the step's own
 * file is read. work.record must already hold the step's record, since its type and site steer the
 * search.
 */
#include "exchange/frame/step_loader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "records/patient_list.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "dispatch/program_dispatch.h"

namespace {

constexpr double kTieTolerance = 2.220446049250313e-16;
constexpr double kNoDistance = 2147483647.0;
constexpr std::size_t kRecordPrefix = 38;  // type, mark, side and site
constexpr std::size_t kSideAndSite = 2;

std::string_view side_and_site(const std::uint8_t* prefix) {
  const char* text = reinterpret_cast<const char*>(prefix + kSideAndSite);
  return {text, strnlen(text, kRecordPrefix - kSideAndSite)};
}

// Notes and TIMER tests keep other values in their index fields and their
// fillers never index samples; every other test is made safe to index.
void make_safe(ExportWork& work) {
  const std::uint8_t type = work.record.bytes[0];
  if (type != kTestLineEdit && type != kTestTimer) sanitize_capture_indices(work.test);
}

bool load(ExportWork& work, const std::string& name) {
  if (!read_whole_capture(work.data_path(name), work.test)) {
    // A short read may leave part of a test behind, so the whole of it is cleared.
    std::memset(&work.test, 0, sizeof work.test);
    return false;
  }
  make_safe(work);
  return true;
}

std::string test_name(int step, int page) { return std::to_string(step) + "." + std::to_string(page); }

// Record r's first bytes from the study a test names.
bool other_study_prefix(const TestCapture& test, int r, std::uint8_t (&prefix)[kRecordPrefix]) {
  char name[kStudyNameSize];
  // The study name comes from the other page's test, since that page may have been made with a
  // different study.
  if (!study_name_of_capture(test, name)) return false;
  // Record r starts at r times the record size because the header record is record 0: with
  // 300-byte records, step 4 starts at byte 1200.
  const auto bytes = host::read_file_at(host::host_path(std::string(kStudyFolder) + name),
                                        static_cast<std::uint64_t>(r) * kStudyRecordSize, kRecordPrefix);
  if (!bytes || bytes->size() != kRecordPrefix) return false;
  std::memcpy(prefix, bytes->data(), kRecordPrefix);
  return true;
}

struct Best {
  double dated = kNoDistance, undated = kNoDistance;
  int dated_page = 0, undated_page = 0;
};

// Step r of the patient's other pages measuring what this record measures; the
// closest in time to the exam wins, a later page in folder order winning a tie.
Best scan_other_pages(const ExportWork& work, int r) {
  Best best;
  TestCapture id;
  // Without a whole exam file the reference time becomes the largest 32-bit value, so the latest
  // test counts as the closest.
  const std::int64_t exam = read_whole_capture(work.data_path("0." + work.call.patient_text), id) ? id.capture_time
                                                                                              : kExportNoTime;
  const std::string_view site = side_and_site(work.record.bytes);
  const auto ours = page_header_bytes(work.header);
  for (const host::DirEntry& e : host::find_entries(work.data_path("*.pdf"))) {
    if (e.is_dir) continue;
    const int m = page_file_patient(e.name);
    if (m == 0 || m == work.call.patient) continue;
    const auto probe = host::read_file(host::host_path(work.data_path(e.name)), kHeaderProbeSize);
    if (!probe || probe->size() != kHeaderProbeSize || !same_patient_probe(ours, *probe)) continue;
    TestCapture other;
    if (!read_whole_capture(work.data_path(test_name(r, m)), other)) continue;
    std::uint8_t prefix[kRecordPrefix];
    // The same step number can measure something else in another study, so side and site must
    // match too.
    if (!other_study_prefix(other, r, prefix) || side_and_site(prefix) != site) continue;
    if (other.capture_time != 0) {
      const double d = std::fabs(static_cast<double>(other.capture_time) - static_cast<double>(exam));
      // Times are whole seconds, so an equal distance gives 0, which is below the tolerance: if
      // pages 3 and 8 both lie 100 seconds from the exam and 8 is listed later, 8 wins.
      if (d - best.dated < kTieTolerance) {
        best.dated = d;
        best.dated_page = m;
      }
    } else if (const auto times = host::file_times(host::host_path(work.data_path(test_name(r, m))))) {
      // A test without a capture time is judged by its file's write time, kept apart so that it
      // cannot displace a dated one.
      const double d = std::fabs(static_cast<double>(times->write_s) - static_cast<double>(exam));
      if (d - best.undated < kTieTolerance) {
        best.undated = d;
        best.undated_page = m;
      }
    }
  }
  return best;
}

int find_test(ExportWork& work, int s, int r, int c, bool dated) {
  if (r != 0) {
    // A reference to the step itself or beyond the step count has no other step on this page to
    // use, so it goes straight to the scan of the other pages.
    if (r != s && r <= c) {
      const std::size_t at = static_cast<std::size_t>(r) * kStudyRecordSize;
      if (at + kRecordPrefix > work.study.size()) {
        std::memset(&work.test, 0, sizeof work.test);
        return 0;
      }
      // Once side and site match, the answer is final: a missing file gives 0 and neither another
      // page nor the step's own test is tried.
      if (side_and_site(work.study.data() + at) == side_and_site(work.record.bytes))
        return load(work, test_name(r, work.call.patient)) ? 1 : 0;
    }
    Best best = scan_other_pages(work, r);
    std::memset(&work.test, 0, sizeof work.test);
    // A dated test is preferred even if an undated one is closer. A failed read sets its page to
    // 0, which lets the undated page have its turn and, if that fails as well, the step's own
    // test.
    if (best.dated_page != 0) read_step_test_file(work, r, best.dated_page);
    if (best.dated_page == 0 && best.undated_page != 0) read_step_test_file(work, r, best.undated_page);
    if (best.dated_page != 0 || best.undated_page != 0) return 1;
  }
  const std::string own = test_name(s, work.call.patient);
  const std::uint32_t time = dated ? get_dos_file_time(work.data_path(own)) : 0;
  if (!load(work, own)) return 0;
  // Counted only after the test was read whole. Tests taken from a reference return earlier and
  // leave the newest time alone.
  if (dated && time > work.newest_dos_time) work.newest_dos_time = time;
  return 1;
}

}  // namespace

int find_previous_test(ExportWork& work, int s, int r, int c) { return find_test(work, s, r, c, false); }

int find_previous_test_dated(ExportWork& work, int s, int r, int c) { return find_test(work, s, r, c, true); }

void read_step_test_file(ExportWork& work, int r, int& page) {
  if (!load(work, test_name(r, page))) page = 0;
}

std::uint32_t dos_packed_time(std::time_t t) {
  std::tm tm {};
  // The constant is day 1 << 16 plus month 1 << 21, with year 0 standing for 1980.
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) return 0x00210000u;  // 1980-01-01 00:00
  if (tm.tm_year > 207) {  // the seven year bits end with 2107
    tm.tm_year = 207;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
  }
  // 2024-03-05 14:30:10 packs to 0x586573C5. The larger units sit in the higher bits, so a later
  // local time compares greater, which the newest-time test relies on; odd seconds are rounded
  // down.
  return static_cast<std::uint32_t>(tm.tm_sec / 2) | static_cast<std::uint32_t>(tm.tm_min) << 5 |
         static_cast<std::uint32_t>(tm.tm_hour) << 11 | static_cast<std::uint32_t>(tm.tm_mday) << 16 |
         static_cast<std::uint32_t>(tm.tm_mon + 1) << 21 | static_cast<std::uint32_t>(tm.tm_year - 80) << 25;
}

std::uint32_t get_dos_file_time(const std::string& dos_path) {
  const auto times = host::file_times(host::host_path(dos_path));
  return times ? dos_packed_time(static_cast<std::time_t>(times->write_s)) : 0;
}
