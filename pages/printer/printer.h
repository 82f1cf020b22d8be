// The printer: chosen and opened at start-up from the setup's Print Control or
// the default destination, in one of two modes. Raw: the job file holds
// printer-ready data an outside converter made, sent unchanged. GDI ('+' before
// the name): the job file holds the page, rendered and placed on the sheet here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/printing.h"

inline constexpr std::uint8_t kPrinterReady = 0x98;
inline constexpr const char* kPrintDocumentName = "Corvanta Page";

// Margins in 1/1000 inch and scales in 1/10000, from host.ini [print].
struct PrintSettings {
  std::int32_t page_left = 250;
  std::int32_t page_top = 250;
  std::int32_t page_right = 250;   // read, not used
  std::int32_t page_bottom = 250;  // read, not used
  std::int32_t scale_x = 10000;
  std::int32_t scale_y = 10000;
};

// Where the 2400 x 3150 page lands, in printer pixels from the printable area's
// top left corner.
struct PageRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const PageRect&) const = default;
};

struct PrinterSelection {
  char name[65] = {};  // in GDI mode '+' and the name
  bool open = false;   // the printer handle
  bool gdi = false;
  std::uint8_t status = 0;
  // The job being printed: the document, the job file and its bytes.
  std::unique_ptr<host::PrintJob> document;
  std::FILE* job_file = nullptr;
  std::vector<std::uint8_t> job;
  std::int32_t job_length = 0;
  // GDI: the settings (read once), the destination's geometry and the page's place.
  bool settings_read = false;
  PrintSettings settings;
  host::PrinterGeometry geometry;
  PageRect rect;
};
extern PrinterSelection printer_selection;

// Win32's MulDiv: a * b / c in 64 bits, rounded half away from zero; -1 when c is
// 0 or the result does not fit.
int mul_div(int a, int b, int c);

PageRect page_rectangle(const host::PrinterGeometry& g, const PrintSettings& s);

// Each value used only when present.
void read_print_settings(PrintSettings& s);

// 1 and the default destination's name when it fits in `size` bytes with its
// terminator, else 0.
int get_default_printer(char* name, std::size_t size);

// Returns the printer status (0x98 or 0) and leaves the queue halted and idle.
int select_printer();

// Drops an open document and the job's file and buffer.
void release_print_job();
