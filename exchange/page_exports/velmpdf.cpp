/*
 * Collects exported pages in a job list and turns them into PDF files at the end. Each patient
 * call appends one record with the page's path, name, type and date. The "END" call reads the list
 * back, groups it by patient, renders each group to numbered PostScript files and has Ghostscript
 * join them into one fixed output file, which is then copied to the output folder under the
 * patient's name and a number. The numbered files and the fixed output are reused from patient to
 * patient, so the groups must be handled one after another.
 */
#include "exchange/page_exports/velmpdf.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "exchange/page_exports/export_common.h"
#include "exchange/page_exports/page_exports.h"
#include "records/page_file.h"
#include "pages/raster/page_raster.h"
#include "platform/debug.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/ghostscript.h"
#include "platform/paths.h"

namespace {

constexpr const char* kJobList = "c:\\temp\\velmPDF.fil";
constexpr const char* kPdfOutput = "C:\\TEMP\\velmPDF.PDF";

std::string postscript_path(int n) {
  char path[32];
  // page_to_postscript writes these names and run_ghostscript reads them, so both must go through
  // here: page 7 is c:\temp\my07.ps.
  std::snprintf(path, sizeof path, "c:\\temp\\my%02d.ps", n);
  return path;
}

std::string cut(std::string_view text, std::size_t width) { return std::string(text.substr(0, width)); }

// The patient ID in a page's header, for telling patients apart; empty when the
// header cannot be read (the page's rendering then says what is wrong).
std::string page_patient_id(const std::string& page_dos_path) {
  const auto bytes = host::read_file(host::host_path(page_dos_path), kPageHeaderSize);
  if (!bytes || bytes->size() < kPageHeaderSize) return {};
  const auto* id = reinterpret_cast<const char*>(bytes->data() + offsetof(PageHeader, id));
  // strnlen because an ID that fills its field has no terminating zero.
  std::string text(id, strnlen(id, sizeof(PageHeader::id)));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// One patient's pages through Ghostscript into <batch name><number>.pdf.
int write_patient_pdf(const ExportStart& start, const std::vector<const PdfJob*>& jobs) {
  std::string batch;
  int count = 0;
  for (const PdfJob* job : jobs) {
    // The last job's name wins, which is harmless because finish_batch has grouped the jobs by
    // this same cut name.
    batch = cut(job->name, kPdfBatchNameMax);
    // Numbering restarts at 1 for each patient and must run without gaps, since run_ghostscript is
    // given just the count and takes pages 1 to count.
    if (const int rc = page_to_postscript(job->page, ++count, 1); rc != 0) return rc;
  }
  if (const int rc = run_ghostscript(count); rc != 0) return rc;
  const std::string name = pdf_batch_name(batch);
  // With JONES0.pdf and JONES4.pdf in the folder the result is JONES5.pdf; the first file of a
  // name gets 0.
  const int number = next_batch_number(start.folder, name);
  if (number < 0) return kExportNoNumber;
  const std::string target = start.folder + name + std::to_string(number) + ".pdf";
  // What a batch killed while copying left on the drive.
  host::remove_stale_temporaries(host::host_path(start.folder), true);
  if (copy_file_whole(kPdfOutput, target) != 0) return kExportNoNumber;
  host::debug_printf("velmpdf - %d pages into %s", count, target.c_str());
  return 0;
}

// A file named after one patient holds that patient's pages only: a batch of
// several patients (by name and ID) makes one PDF each, in the order the
// patients first come in the list, each patient's pages in list order.
int finish_batch(const ExportStart& start) {
  const auto list = host::read_file(host::host_path(kJobList));
  if (!list) return kExportNoList;
  const std::vector<PdfJob> jobs = read_pdf_job_list(*list);
  // The groups point into `jobs`, which is const and outlives them, so the pointers stay valid
  // until the PDFs are written.
  struct Patient {
    std::string name, id;
    std::vector<const PdfJob*> jobs;
  };
  std::vector<Patient> patients;
  for (const PdfJob& job : jobs) {
    std::string name = cut(job.name, kPdfBatchNameMax);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Two patients with the same name are kept apart by this ID. Pages whose header cannot be read
    // have an empty one and group together under their name.
    const std::string id = page_patient_id(job.page);
    auto it = std::find_if(patients.begin(), patients.end(),
                           [&](const Patient& p) { return p.name == name && p.id == id; });
    // New patients go at the end, which keeps the order of first appearance: pages of A, B, A give
    // A with the first and third page, then B.
    if (it == patients.end()) it = patients.insert(patients.end(), Patient {name, id, {}});
    it->jobs.push_back(&job);
  }
  // A list without one whole record ends here with run_ghostscript's own result for no pages.
  if (patients.empty()) return run_ghostscript(0);
  // The first failure ends the batch; PDFs already written for earlier patients stay in the
  // folder.
  for (const Patient& p : patients)
    if (const int rc = write_patient_pdf(start, p.jobs); rc != 0) return rc;
  return 0;
}

}  // namespace

// The order of these four strings is the file format that read_pdf_job_list expects. An empty
// field still writes its zero byte, which keeps the following records aligned.
std::string pdf_job_record(const PdfJob& job) {
  std::string out;
  for (const std::string* s : {&job.page, &job.name, &job.type, &job.date}) {
    out += *s;
    out += '\0';
  }
  return out;
}

std::vector<PdfJob> read_pdf_job_list(std::span<const std::uint8_t> bytes) {
  std::vector<PdfJob> jobs;
  std::size_t at = 0;
  auto next_string = [&](std::string& out) {
    out.clear();
    while (at < bytes.size() && bytes[at] != 0) {
      // Characters beyond the limit are dropped but still stepped over, so the next string starts
      // at the right byte.
      if (out.size() < kPdfJobStringMax) out.push_back(static_cast<char>(bytes[at]));
      ++at;
    }
    if (at >= bytes.size()) return false;  // no terminator: not a whole string
    ++at;
    return true;
  };
  for (;;) {
    PdfJob job;
    // The || chain reads the strings strictly in record order and stops at the first incomplete
    // one, so a cut-off last record is left out while the whole ones before it are returned.
    if (!next_string(job.page) || !next_string(job.name) || !next_string(job.type) || !next_string(job.date))
      return jobs;
    jobs.push_back(std::move(job));
  }
}

int page_to_postscript(const std::string& page_dos_path, int n, int colour) {
  // The number has two digits in the file name.
  if (n < 1 || n > 99) return kPageNumberOutOfRange;
  const std::string path = host::host_path(page_dos_path);
  if (!host::is_file(path)) return kPageNotOpened;
  try {
    const auto image = host::read_file(path);
    if (!image) return kPageNotRead;
    if (image->size() < kPageFileMinimum) return kPageTooShort;
    const std::string out = postscript_path(n);
    // The output path reaches the renderer through page_row_buffer, not as an argument, so it must
    // be in place before render_page. The zero fill ends the string, as the copy leaves out the
    // terminator.
    page_row_buffer.fill(0);
    std::memcpy(page_row_buffer.data(), out.data(), out.size());
    if (render_page(nullptr, image->data(), static_cast<std::int32_t>(image->size()), colour) != 0)
      return kPageNotRendered;
  } catch (const std::bad_alloc&) {
    return kPageNoMemory;
  }
  return 0;
}

int run_ghostscript(int count) {
  // The count is checked before the library is loaded, so an empty batch gives its own result even
  // where Ghostscript is not installed.
  if (count < 1) return kPdfNoPages;
  if (count > kPdfPagesMax) return kPdfTooManyPages;
  // The functions in `gs` belong to this library, so it has to stay loaded until delete_instance
  // has returned.
  host::DynamicLibrary library;
  host::GhostscriptApi gs;
  switch (host::load_ghostscript(host::ghostscript_library(), library, gs)) {
    case host::GhostscriptLoad::Loaded: break;
    case host::GhostscriptLoad::NoLibrary:
      host::debug_printf("velmpdf - %s", library.last_error().c_str());
      return kGsNoLibrary;
    case host::GhostscriptLoad::NoNewInstance: return kGsNoNewInstance;
    case host::GhostscriptLoad::NoDeleteInstance: return kGsNoDeleteInstance;
    case host::GhostscriptLoad::NoExit: return kGsNoExit;
    case host::GhostscriptLoad::NoInitWithArgs: return kGsNoInitWithArgs;
  }
  void* instance = nullptr;
  if (gs.new_instance(&instance, nullptr) < 0) return kGsNewInstanceFailed;
  int result = 0;
  // Running out of memory is caught here so that the instance is still closed and deleted below.
  try {
    // Host paths throughout; -dSAFER keeps the pages' PostScript to reading, and
    // the sheet is the letter page the PostScript is drawn for.
    std::vector<std::string> args = {"gs",        "-sOutputFile=" + host::host_path(kPdfOutput),
                                     "-sDEVICE=pdfwrite", "-dBATCH", "-q", "-dNOPAUSE", "-dSAFER",
                                     "-sPAPERSIZE=letter", "-dFIXEDMEDIA",
                                     "-I" + host::host_path("C:\\PROGRAMS\\gs")};
    for (int n = 1; n <= count; ++n) args.push_back(host::host_path(postscript_path(n)));
    // argv points into the strings of `args`, so `args` must be complete before this loop and must
    // not change after it. The closing null is not counted in the size passed on.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (gs.init_with_args(instance, static_cast<int>(args.size()), argv.data()) != 0) result = kGsInitFailed;
  } catch (const std::bad_alloc&) {
    result = kGsNoArgumentMemory;
  }
  // Ghostscript wants its exit called after init, even a failed one, and before the instance is
  // deleted. Its error counts only when nothing failed earlier, so the first cause is the one
  // returned.
  if (gs.exit(instance) != 0 && result == 0) result = kGsExitFailed;
  gs.delete_instance(instance);
  return result;
}

std::string pdf_batch_name(std::string_view name) {
  std::string out(name);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  for (char& c : out) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Digits become dots as well, so the digits at the end of a file name are the batch number
    // alone. Wildcards and backslashes go the same way: "O'Brien, Ann 2" gives "O'BRIEN,.ANN..".
    if (!(c >= 'A' && c <= 'Z') && c != '.' && c != ',' && c != '\'' && c != '-') c = '.';
  }
  return out;
}

int next_batch_number(std::string_view dos_folder, std::string_view batch) {
  long largest = -1;
  // The pattern also matches longer names that start alike: JONES-ANN7.pdf makes the next JONES
  // number at least 8.
  for (const host::DirEntry& e : host::find_entries(std::string(dos_folder) + std::string(batch) + "*")) {
    if (e.is_dir) continue;
    std::size_t end = e.name.rfind('.');
    if (end == std::string::npos) end = e.name.size();
    // Walks back from the last dot over the digits: in JONES12.pdf it stops at the 1 and reads 12.
    // A name without digits there counts as 0.
    std::size_t begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(e.name[begin - 1]))) --begin;
    long number = 0;
    // The bound keeps a long run of digits from overflowing; such a number is past the limit
    // anyway.
    for (std::size_t i = begin; i < end && number < 100000; ++i) number = number * 10 + (e.name[i] - '0');
    largest = std::max(largest, number);
  }
  // `largest` starts at -1, so a folder without a match gives 0. After 999 the result is -1, which
  // the caller reports as kExportNoNumber.
  const long next = largest + 1;
  return next >= kOutputNumberLimit ? -1 : static_cast<int>(next);
}

int velmpdf_export(int argc, char** argv) {
  ExportStart start;
  if (const int rc = export_common_start(argc, argv, start); rc != 0) return rc;
  if (start.end) return finish_batch(start);
  // 80 bytes are just enough for the date column, which ends at byte 79.
  const ExportInfoFields info = read_export_info(80);
  // read_export_info has already cut the columns to 29, 29 and 20 characters.
  const std::string record = pdf_job_record({page_file_path(start.stem), info.name, info.type, info.date});
  // The record is appended whole or not at all, because a partial one would shift the strings of
  // those that follow.
  if (host::append_file_whole(host::host_path(kJobList), std::vector<std::uint8_t>(record.begin(), record.end())) != 0)
    return kExportNoAppend;
  return 0;
}
