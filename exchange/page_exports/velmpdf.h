// VELMPDF's pieces: the job list c:\temp\velmPDF.fil, the pages rendered to
// PostScript, Ghostscript turning them into one PDF, and the batch's file name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Results of the PDF conversion.
enum PdfResult : int {
  kGsNoLibrary = 100,
  kGsNoNewInstance = 101,
  kGsNoDeleteInstance = 102,
  kGsNoExit = 103,
  kGsNoInitWithArgs = 104,
  kGsNewInstanceFailed = 105,
  kGsInitFailed = 106,
  kGsExitFailed = 107,
  kGsNoArgumentMemory = 108,
  kPdfNoPages = 109,
  kPdfTooManyPages = 110,
  kPageNotOpened = 111,
  kPageNotRead = 112,
  kPageNotRendered = 113,
  kPageNotClosed = 114,
  kPageNoMemory = 115,
  kPageNotFreed = 116,
  kPageTooShort = 117,
  kPageNumberOutOfRange = 118,
};

inline constexpr int kPdfPagesMax = 93;
inline constexpr std::size_t kPageFileMinimum = 4869;
inline constexpr std::size_t kPdfJobStringMax = 100;
inline constexpr std::size_t kPdfBatchNameMax = 40;

struct PdfJob {
  std::string page, name, type, date;
  bool operator==(const PdfJob&) const = default;
};

// One job's record: four NUL-terminated strings.
std::string pdf_job_record(const PdfJob& job);
// The complete records of a job list; a string longer than 100 characters is cut
// there.
std::vector<PdfJob> read_pdf_job_list(std::span<const std::uint8_t> bytes);

// Renders a page file to c:\temp\my<NN>.ps: 0 or 111..118.
int page_to_postscript(const std::string& page_dos_path, int n, int colour);
// c:\temp\my01.ps .. my<count>.ps into C:\TEMP\velmPDF.PDF: 0, 100..110.
int run_ghostscript(int count);

// Trailing blanks removed, upper case, anything but A-Z . , ' - made '.'.
std::string pdf_batch_name(std::string_view name);
// One above the largest number of the folder's "<batch>*" files, read from the
// digits before a name's last dot; 0 for none; -1 at 1000 or more.
int next_batch_number(std::string_view dos_folder, std::string_view batch);
