// Printing: the default destination, whether a named one exists, its resolution
// and printable area, and jobs that are written and finished. Two back-ends,
// chosen by host.ini:
//
//   [printer]
//   backend = cups        ; the default: the CUPS server of the environment
//   timeout_ms = 5000     ; bound on every exchange with the server
//
//   backend = file        ; tests and demos without a print server
//   folder = jobs         ; each job is <folder>/job-NNNN.prn beside job-NNNN.txt
//   default = P1          ; the default destination (none when empty)
//   names = P1 P2         ; further destinations that exist
//   dpi = 600             ; resolution, and dpi_y when it differs
//   offset_x = 50         ; printable-area offsets in printer pixels
//   offset_y = 50
//
// Every call is bounded in time: a server that does not answer fails the call,
// so the screen never freezes on a lost printer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace host {

enum class PrintFormat { Raw, PostScript };

// A destination's resolution and where its printable area starts on the sheet.
struct PrinterGeometry {
  int dpi_x = 300;
  int dpi_y = 300;
  int offset_x = 0;  // printer pixels from the sheet's left edge
  int offset_y = 0;  // printer pixels from the sheet's top edge
  int sheet_width_pt = 612;   // 1/72 inch; letter when the destination does not say
  int sheet_height_pt = 792;
};

std::optional<std::string> default_printer();
bool printer_exists(const std::string& name);
// 300 dpi and no offsets where the destination does not say.
PrinterGeometry printer_geometry(const std::string& name);

// One job: started with a title and a format, written in pieces, finished. A job
// destroyed unfinished is cancelled.
class PrintJob {
 public:
  virtual ~PrintJob() = default;
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  // Hands the job to the printer; false when it could not be.
  virtual bool finish() = 0;
};

// Null when the destination cannot take a job now.
std::unique_ptr<PrintJob> start_print_job(const std::string& printer, const std::string& title, PrintFormat format);

}  // namespace host
