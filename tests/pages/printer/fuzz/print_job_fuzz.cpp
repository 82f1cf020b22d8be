// libFuzzer target: any bytes are a GDI job file C:\TEMP\00.PRT (mode byte and
// page) that the queue reads, renders and hands to the printer (the file
// back-end). The queue always comes back to idle with the slot done, and what
// reaches the printer is one PostScript page or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pages/print_queue.h"
#include "pages/printer/printer.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/settings.h"

namespace {

namespace fs = std::filesystem;

char root_folder[] = "/tmp/q7printfuzz-XXXXXX";

void remove_root() {
  std::error_code ec;
  fs::remove_all(root_folder, ec);
}

std::string setup_root() {
  const char* dir = ::mkdtemp(root_folder);
  if (!dir) std::abort();
  std::atexit(remove_root);
  host::set_root(dir);
  fs::create_directories(fs::path(dir) / "c" / "temp");
  host::set_setting("printer", "backend", "file");
  host::set_setting("printer", "folder", std::string(dir) + "/jobs");
  host::set_setting("printer", "default", "P1");
  PrinterSelection& p = printer_selection;
  std::snprintf(p.name, sizeof p.name, "+P1");
  p.open = p.gdi = true;
  p.status = kPrinterReady;
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string root = setup_root();
  const std::string jobs = root + "/jobs";
  std::error_code ec;
  fs::remove_all(jobs, ec);
  if (host::write_file_atomic(root + "/c/temp/00.PRT", {data, size}) != 0) std::abort();
  PrintQueue& q = *get_print_queue();
  q.state = kQueueIdle;
  queue_print_slot(0, 1);
  for (int i = 0; i < 10 && q.state != kQueueIdle; ++i) step_print_queue();
  if (q.state != kQueueIdle || q.slots[0].state != kSlotDone) std::abort();
  int printed = 0;
  for (const auto& e : fs::directory_iterator(jobs, ec)) {
    if (e.path().extension() != ".prn") continue;
    const auto ps = host::read_file(e.path().string());
    if (!ps || ps->size() < 4 || std::string(ps->begin(), ps->begin() + 4) != "%!PS") std::abort();
    ++printed;
  }
  if (printed > 1) std::abort();
  return 0;
}
