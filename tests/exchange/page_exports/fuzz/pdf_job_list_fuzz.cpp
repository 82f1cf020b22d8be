// libFuzzer target: any bytes are a PDF job list left in C:\TEMP. Only whole
// records are taken, no string is longer than the reading limit, and the jobs
// written back read as the same jobs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "exchange/page_exports/velmpdf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<PdfJob> jobs = read_pdf_job_list({data, size});
  std::string again;
  for (const PdfJob& job : jobs) {
    for (const std::string* s : {&job.page, &job.name, &job.type, &job.date})
      if (s->size() > kPdfJobStringMax || s->find('\0') != std::string::npos) __builtin_trap();
    again += pdf_job_record(job);
  }
  const std::vector<std::uint8_t> bytes(again.begin(), again.end());
  if (read_pdf_job_list(bytes) != jobs) __builtin_trap();
  return 0;
}
