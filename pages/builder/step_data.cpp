// Which capture a step record of the page uses: the step it refers to, the same
// measurement on another page of the same patient, or its own.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "records/patient_list.h"
#include "pages/builder/page_build.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/fixed_text.h"
#include "dispatch/program_dispatch.h"

namespace {

constexpr double kTieTolerance = 2.220446049250313e-16;
// A record's first bytes, enough for its type, mark, side and site.
constexpr std::size_t kRecordPrefix = 38;
constexpr std::size_t kSideAndSite = 2;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Unbuffered: the records are read whole, straight into the builder's buffers.
File open_dos(const std::string& dos_path) {
  File f(std::fopen(host::host_path(dos_path).c_str(), "rb"));
  if (f) std::setvbuf(f.get(), nullptr, _IONBF, 0);
  return f;
}

// The notes editor and TIMER keep other values in the index fields of their test
// files, and their generators never index samples with them; every other step's
// indices are made safe before a generator walks the sample arrays with them.
bool keeps_own_index_fields(std::uint8_t type) { return type == kTestLineEdit || type == kTestTimer; }

// <data><step>.<patient> into the capture buffer, and its spectral block when the
// capture's flags say one follows. False when either is cut short.
bool read_step_file(int step, int patient) {
  File f = open_dos(data_file_path(std::to_string(step) + "." + std::to_string(patient)));
  if (!f || std::fread(&page_capture, 1, kTestCaptureSize, f.get()) != kTestCaptureSize) return false;
  if ((page_capture.flags & kCaptureSpectral) &&
      std::fread(&page_spectral_block, 1, sizeof page_spectral_block, f.get()) != sizeof page_spectral_block)
    return false;
  if (!keeps_own_index_fields(page_build.record.bytes[0]) && !sanitize_capture_indices(page_capture))
    host::debug_printf("iproc - %d.%d: indices outside its samples were cleared", step, patient);
  return true;
}

// The creation time of the patient's identification file when it reads whole.
bool identification_time(std::int32_t& time) {
  File f = open_dos(data_file_path("0." + std::string(page_build.patient_text)));
  TestCapture id;
  if (!f || std::fread(&id, 1, sizeof id, f.get()) != sizeof id) return false;
  time = id.capture_time;
  return true;
}

// The side-and-site text of a record prefix, within what was read.
std::string_view side_and_site(const std::uint8_t* prefix) {
  const char* text = reinterpret_cast<const char*>(prefix + kSideAndSite);
  return {text, strnlen(text, kRecordPrefix - kSideAndSite)};
}

// Record r of the current study, when its first bytes are in the file.
const std::uint8_t* study_record_prefix(int r) {
  const std::size_t at = static_cast<std::size_t>(r) * kStudyRecordSize;
  if (at + kRecordPrefix > page_build.study.size()) return nullptr;
  return page_build.study.data() + at;
}

// The first bytes of record r of another study file, named by a test file.
bool other_study_record_prefix(const TestCapture& capture, int r, std::uint8_t (&prefix)[kRecordPrefix]) {
  char name[kStudyNameSize];
  if (!study_name_of_capture(capture, name)) return false;
  File f = open_dos(std::string(kStudyFolder) + name);
  return f && std::fseek(f.get(), static_cast<long>(r) * static_cast<long>(kStudyRecordSize), SEEK_SET) == 0 &&
         std::fread(prefix, 1, sizeof prefix, f.get()) == sizeof prefix;
}

// Another page is the same patient's only when it names the patient by the same
// name and ID, and the name is not empty: pages of two patients who share a name,
// or of patients without one, never lend each other their measurements.
bool same_patient(const std::uint8_t* probe) {
  return same_patient_probe(page_header_bytes(page_build.page.header), {probe, kHeaderProbeSize});
}

// Differences of times in seconds; 32-bit times far apart must not wrap.
double time_distance(std::int64_t a, std::int64_t b) { return static_cast<double>(std::llabs(a - b)); }

struct Candidates {
  double best_a = kNoTime;  // by the captures' own times
  double best_b = kNoTime;  // by the test files' write times, for captures without one
  int page_a = 0;
  int page_b = 0;
};

// The same measurement (record r of the study each capture names, with this
// record's side and site) on the patient's other pages; the closest in time to
// this exam wins, a tie going to the later page in folder order.
Candidates scan_other_pages(int r) {
  Candidates c;
  std::int32_t t = kNoTime;
  if (!identification_time(t)) t = kNoTime;
  const std::string_view site = side_and_site(page_build.record.bytes);
  for (const host::DirEntry& e : host::find_entries(data_file_path("*.pdf"))) {
    if (e.is_dir) continue;
    const int m = page_file_patient(e.name);
    if (m == 0 || m == page_build.patient) continue;
    std::uint8_t probe[kHeaderProbeSize];
    File f = open_dos(data_file_path(e.name));
    if (!f || std::fread(probe, 1, sizeof probe, f.get()) != sizeof probe) continue;
    f.reset();
    if (!same_patient(probe)) continue;
    if (!read_step_file(r, m)) continue;
    std::uint8_t other[kRecordPrefix];
    if (!other_study_record_prefix(page_capture, r, other) || side_and_site(other) != site) continue;
    if (page_capture.capture_time != 0) {
      const double d = time_distance(page_capture.capture_time, t);
      if (d - c.best_a < kTieTolerance) {
        c.best_a = d;
        c.page_a = m;
      }
    } else if (const auto times = host::file_times(host::host_path(
                   data_file_path(std::to_string(r) + "." + std::to_string(m))))) {
      const double d = time_distance(times->write_s, t);
      if (d - c.best_b < kTieTolerance) {
        c.best_b = d;
        c.page_b = m;
      }
    }
  }
  return c;
}

// Data taken from elsewhere becomes this step's own test file.
int keep_as_own(int step) {
  if (const int err = copy_step_data(step); err != 0) {
    host::debug_printf("iproc - cannot rewrite %d.%s: %s", step, page_build.patient_text, std::strerror(err));
    note_program_failure_cause(err);
    return -1;
  }
  return 1;
}

}  // namespace

int copy_step_data(int step) {
  std::memcpy(page_capture.study_name, page_build.study_name, kStudyNameSize);
  std::vector<std::uint8_t> bytes(kTestCaptureSize);
  std::memcpy(bytes.data(), &page_capture, kTestCaptureSize);
  if (page_capture.flags & kCaptureSpectral) {
    const auto* block = reinterpret_cast<const std::uint8_t*>(&page_spectral_block);
    bytes.insert(bytes.end(), block, block + sizeof page_spectral_block);
  }
  const std::string path = data_file_path(std::to_string(step) + "." + page_build.patient_text);
  return host::write_file_atomic(host::host_path(path), bytes);
}

void read_other_step_data(int step, int& page) {
  if (!read_step_file(step, page)) page = 0;
}

namespace {

int find_step_data(int step, int reference, int count) {
  const int r = reference;
  if (r != 0) {
    const std::uint8_t* referred = r != step && r <= count ? study_record_prefix(r) : nullptr;
    if (r != step && r <= count && !referred) return 0;
    if (referred && side_and_site(referred) == side_and_site(page_build.record.bytes)) {
      if (!read_step_file(r, page_build.patient)) return 0;
      return keep_as_own(step);
    }
    Candidates c = scan_other_pages(r);
    std::memset(&page_capture, 0, sizeof page_capture);
    std::memset(&page_spectral_block, 0, sizeof page_spectral_block);
    if (c.page_a != 0) read_other_step_data(r, c.page_a);
    if (c.page_b != 0 && c.page_a == 0) read_other_step_data(r, c.page_b);
    if (c.page_a != 0 || c.page_b != 0) return keep_as_own(step);
  }
  if (!read_step_file(step, page_build.patient)) return 0;
  if (page_capture.flags & kCaptureSpectral) page_build.page_spectral = true;
  return 1;
}

}  // namespace

int load_step_data(int step, int reference, int count) {
  const int loaded = find_step_data(step, reference, count);
  // A record that finds no data must not see another step's leftovers.
  if (loaded == 0) {
    std::memset(&page_capture, 0, sizeof page_capture);
    std::memset(&page_spectral_block, 0, sizeof page_spectral_block);
  }
  return loaded;
}
