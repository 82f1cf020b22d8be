/*
 * Chooses the printer and works out where the page lands on its sheet. select_printer resets the
 * queue, takes a name from the setup or the default destination, checks that it exists and reports
 * the status both to its caller and in the queue. The name, mode and open job live in the shared
 * printer_selection, whose job file and buffer release_print_job gives back.
 */
#include "pages/printer/printer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "pages/print_queue.h"
#include "platform/settings.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/message_box.h"

PrinterSelection printer_selection;

namespace {

constexpr const char* kNoDefaultPrinter =
    "Unable to get default printer.\rPress Cancel to go on without printing.\rIf this is the first time connecting\r"
    "your printer, wait and then press Retry.";
constexpr const char* kPrinterNotFound = "Printer not found. Unable to print.";

void close_open_printer() {
  release_print_job();
  printer_selection.open = false;
}

// Base 0 also accepts hex and octal, so "010" reads as 8. Text without a leading number leaves the
// value as it was.
void read_setting(const char* key, std::int32_t& value) {
  if (auto text = host::setting("print", key)) {
    char* end = nullptr;
    const long v = std::strtol(text->c_str(), &end, 0);
    if (end != text->c_str() && v >= INT32_MIN && v <= INT32_MAX) value = static_cast<std::int32_t>(v);
  }
}

}  // namespace

int mul_div(int a, int b, int c) {
  if (c == 0) return -1;
  if (c < 0) {
    a = -a;
    c = -c;
  }
  const long long product = static_cast<long long>(a) * b;
  // Adding half the divisor away from zero before truncating does the rounding: 5 / 2 gives 3 and
  // -5 / 2 gives -3.
  const long long r = product >= 0 ? (product + c / 2) / c : (product - c / 2) / c;
  if (r > INT_MAX || r < -INT_MAX) return -1;
  return static_cast<int>(r);
}

PageRect page_rectangle(const host::PrinterGeometry& g, const PrintSettings& s) {
  PageRect r;
  r.width = mul_div(mul_div(kPrintRasterWidth, g.dpi_x, 300), s.scale_x, 10000);
  r.height = mul_div(mul_div(kPrintRasterHeight, g.dpi_y, 300), s.scale_y, 10000);
  // The margin counts from the sheet's edge, the result from the printable area. At 600 dpi a
  // margin of 250 is 150 pixels: an offset of 100 leaves 50, an offset of 200 gives 0.
  r.left = std::max(mul_div(g.dpi_x, s.page_left, 1000), g.offset_x) - g.offset_x;
  r.top = std::max(mul_div(g.dpi_y, s.page_top, 1000), g.offset_y) - g.offset_y;
  return r;
}

void read_print_settings(PrintSettings& s) {
  read_setting("page.left", s.page_left);
  read_setting("page.top", s.page_top);
  read_setting("page.right", s.page_right);
  read_setting("page.bottom", s.page_bottom);
  read_setting("print.scalex", s.scale_x);
  read_setting("print.scaley", s.scale_y);
}

int get_default_printer(char* name, std::size_t size) {
  const auto def = host::default_printer();
  if (!def || def->empty() || def->size() + 1 > size) return 0;
  std::memcpy(name, def->c_str(), def->size() + 1);
  return 1;
}

int select_printer() {
  PrintQueue& q = *get_print_queue();
  PrinterSelection& p = printer_selection;
  q.state = kQueueHalted | kQueueIdle;
  q.slots_cleared = 0;
  p.job_length = 0;
  init_print_queue();

  const std::string_view control = text_of(hardware_setup.print_control);
  bool found = true;
  if (control.empty() || control == "+") {
    const bool gdi = control == "+";
    for (;;) {
      std::memset(p.name, 0, sizeof p.name);
      if (gdi) p.name[0] = '+';
      if (get_default_printer(p.name + (gdi ? 1 : 0), gdi ? 64 : 65)) break;
      // Clears the '+' too, or the test for an empty name below would take it for a printer.
      std::memset(p.name, 0, sizeof p.name);
      if (p.open) close_open_printer();
      if (message_box(kNoDefaultPrinter, "Error", kMbRetryCancel) == kIdCancel) {
        found = false;
        break;
      }
    }
  } else {
    std::memset(p.name, 0, sizeof p.name);
    // At most 63 characters are copied, so the zeros from the memset end the name.
    std::memcpy(p.name, control.data(), std::min<std::size_t>(control.size(), 63));
  }

  if (!p.open && p.name[0] != '\0') {
    p.gdi = p.name[0] == '+';
    p.open = host::printer_exists(p.name + (p.gdi ? 1 : 0));
  }
  p.status = kPrinterReady;
  if (!found || !p.open) {
    p.status = 0;
    message_box(kPrinterNotFound, "Error", kMbOk);
  }
  q.printer_status = p.status;
  return p.status;
}

// Works with no job open as well, so it can be called repeatedly.
void release_print_job() {
  PrinterSelection& p = printer_selection;
  p.document.reset();
  if (p.job_file) std::fclose(p.job_file);
  p.job_file = nullptr;
  p.job.clear();
  p.job.shrink_to_fit();
}
