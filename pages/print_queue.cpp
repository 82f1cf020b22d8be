/*
 * Prints pages in the background through a state machine that handles one job at a time.
 * make_print_job writes a slot's job file and queue_print_slot marks the slot; each call of
 * step_print_queue then runs at most one handler, in the cycle next_job, start_job, read_job,
 * send_job, finish_job. Between steps the slots and the state live in queue, the open document,
 * file and buffer in printer_selection. A job that cannot be started or loaded goes straight to
 * finish_job, which counts it like a printed one.
 */
#include "pages/print_queue.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pages/printer/page_postscript.h"
#include "pages/printer/printer.h"
#include "pages/raster/page_raster.h"
#include "records/page_file.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "kit/dos_services.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/message_box.h"

namespace {

PrintQueue queue;

constexpr std::size_t kCopyPiece = 256;

// The slot after `slot`, wrapping after the last.
int next_slot(int slot) { return slot + 1 == kPrintSlots ? 0 : slot + 1; }

std::string job_host_path(int slot) {
  char path[16];
  print_job_path(slot, path);
  return host::host_path(path);
}

// Takes errno as an argument, since cleanup between the failure and this call may change it. An
// errno of 2 gives "DOS -2 .".
int dos_error(int error) {
  std::snprintf(message_text, sizeof message_text, "DOS %d .", -error);
  return -1;
}

// GDI mode: the mode byte and the page, written here.
int copy_page_job(int slot, std::string_view page_path, int monochrome) {
  const std::string job_path = job_host_path(slot);
  host::remove_file(job_path);
  std::FILE* page = std::fopen(host::host_path(page_path).c_str(), "rb");
  if (!page) return dos_error(errno);
  std::FILE* job = host::create_private_file(job_path);
  if (!job) {
    const int error = errno;
    std::fclose(page);
    return dos_error(error);
  }
  int error = 0;
  const unsigned char mode = monochrome ? 0 : 1;
  // errno can still be 0 after a short write; EIO then takes its place, because error 0 means
  // success below.
  if (std::fwrite(&mode, 1, 1, job) != 1) error = errno ? errno : EIO;
  unsigned char piece[kCopyPiece];
  while (error == 0) {
    const std::size_t n = std::fread(piece, 1, sizeof piece, page);
    if (n > 0 && std::fwrite(piece, 1, n, job) != n) error = errno ? errno : EIO;
    // A short read is the end of the page or a read error, and only ferror tells them apart. A
    // page of 512 bytes takes two full pieces and a third read of 0 bytes.
    if (n < sizeof piece) {
      if (std::ferror(page)) error = errno ? errno : EIO;
      break;
    }
  }
  std::fclose(page);
  // Closing flushes what stdio still buffers, so a full disk may show only here; an earlier error
  // is kept.
  if (std::fclose(job) != 0 && error == 0) error = errno ? errno : EIO;
  if (error == 0) return 0;
  // A half-written job would print a torn page.
  host::remove_file(job_path);
  return dos_error(error);
}

// Raw mode: the converter writes the printer's data.
int convert_page_job(int slot, std::string_view page_path, int monochrome) {
  const std::string job_path = job_host_path(slot);
  // The check for a job file after the run relies on this: a file left from the slot's previous
  // job would pass for the converter's output.
  host::remove_file(job_path);
  const char* program = monochrome ? "C:\\PROGRAMS\\PPROCM.EXE" : "C:\\PROGRAMS\\PPROC.EXE";
  const int rc = host::run_program_bounded({host::host_path(program), host::host_path(page_path), job_path},
                                           {"Q7_ROOT=" + host::root()}, kConverterTimeoutMs);
  int code = rc;
  if (rc == -1) code = 127;
  else if (rc == host::kProgramTimedOut) code = 124;
  else if (rc == 0 && !host::is_file(job_path)) code = 2;
  if (code == 0) return 0;
  host::remove_file(job_path);
  std::snprintf(message_text, sizeof message_text, "pproc error: %d .", code);
  return code;
}

void clear_slots() {
  for (PrintSlot& s : queue.slots) s = {0, kSlotFree};
}

// State 0: the whole job goes to the printer.
void send_job() {
  PrinterSelection& p = printer_selection;
  queue.printer_status = p.status;
  // Three outcomes: with 0x98 the job is sent; with 0x18 only the 0x80 bit is lacking, so the
  // state stays kQueueSend and the next step tries again; with other values in the 0x38 bits, such
  // as 0, the job is released and the queue goes to kQueueNotReady.
  if ((queue.printer_status & 0xB8) == 0x98) {
    if (!p.gdi) {
      if (p.document) p.document->write({p.job.data(), static_cast<std::size_t>(p.job_length)});
    } else if (p.document && static_cast<std::size_t>(p.job_length) >= 1 + kPageHeaderSize) {
      std::vector<std::uint8_t> raster(kRasterBytes, kInkWhite);
      const bool drawn = render_page(raster.data(), p.job.data() + 1, p.job_length - 1, p.job[0]) == kRenderDone;
      // A page the rasterizer refuses still ejects a sheet, as an empty one.
      const auto ps = page_postscript(drawn ? raster.data() : nullptr, p.rect, p.geometry, kPrintDocumentName);
      p.document->write(ps);
    } else {
      // Too short to be a page: the job ends without printing.
      p.document.reset();
    }
    queue.state = kQueueFinish;
  }
  if ((queue.printer_status & 0x38) != 0x18) {
    release_print_job();
    queue.state = kQueueNotReady;
    // Makes the init_print_queue call of the kQueueNotReady step empty every slot, so the jobs
    // still queued are dropped with this one.
    queue.slots_cleared = 0;
    queue.refresh = 1;
  }
}

// State 2: the document is started and the job file opened.
void start_job() {
  PrinterSelection& p = printer_selection;
  const int slot = queue.current;
  queue.state = kQueueRead;
  if (!p.open) {
    queue.state = kQueueFinish;
    return;
  }
  const std::string name = p.name + (p.gdi ? 1 : 0);
  if (p.gdi) {
    if (!p.settings_read) {
      read_print_settings(p.settings);
      p.settings_read = true;
    }
    p.geometry = host::printer_geometry(name);
    p.rect = page_rectangle(p.geometry, p.settings);
  }
  p.document = host::start_print_job(name, kPrintDocumentName,
                                     p.gdi ? host::PrintFormat::PostScript : host::PrintFormat::Raw);
  if (!p.document) host::debug_printf("print queue - slot %02d: the printer takes no job", slot);
  if (!p.job_file) p.job_file = std::fopen(job_host_path(slot).c_str(), "rb");
  struct stat st {};
  // The size limit leaves room for the extra byte of the buffer in a signed 32-bit number:
  // 0x7FFFFFFE + 1 is 0x7FFFFFFF.
  if (!p.document || !p.job_file || ::fstat(::fileno(p.job_file), &st) != 0 || st.st_size > 0x7FFFFFFE) {
    // Without its job there is nothing to hand the printer.
    p.document.reset();
    queue.state = kQueueFinish;
    return;
  }
  p.job_length = static_cast<std::int32_t>(st.st_size);
  p.job.assign(static_cast<std::size_t>(p.job_length) + 1, 0);
}

// State 3.
void read_job() {
  PrinterSelection& p = printer_selection;
  const std::size_t n = std::fread(p.job.data(), 1, static_cast<std::size_t>(p.job_length), p.job_file);
  queue.state = n == static_cast<std::size_t>(p.job_length) ? kQueueSend : kQueueFinish;
  // Nothing of a job that could not be read goes to the printer.
  if (queue.state == kQueueFinish) p.document.reset();
}

// State 4: the document ends and the slot is done, or queued again for a copy.
void finish_job() {
  PrinterSelection& p = printer_selection;
  if (p.document && !p.document->finish()) host::debug_printf("print queue - slot %02d: the job failed", queue.current);
  release_print_job();
  PrintSlot& s = queue.slots[queue.current];
  // The slot is done whether or not printing succeeded, so a failing job is not tried for ever.
  // With copies at 3 the slot is queued again at 2 and at 1 and stays done at 0. Each copy reads
  // the job file anew, so the file must last until then. A count of 0 prints once, like 1.
  s.state = kSlotDone;
  queue.refresh = 1;
  queue.state = kQueueNext;
  if (s.copies > 0) --s.copies;
  if (s.copies > 0) s.state = kSlotQueued;
}

// State 5.
void next_job() {
  int slot = queue.current;
  // The search begins with the current slot itself, so a job queued again for another copy is
  // printed before the other slots.
  for (int n = 0; n < kPrintSlots; ++n, slot = next_slot(slot)) {
    if (queue.slots[slot].state != kSlotQueued) continue;
    queue.slots[slot].state = kSlotPrinting;
    queue.current = static_cast<std::uint8_t>(slot);
    queue.refresh = 1;
    queue.state = kQueueStart;
    return;
  }
  queue.state = kQueueIdle;
}

}  // namespace

PrintQueue* print_queue = nullptr;

PrintQueue* get_print_queue() { return &queue; }

void init_print_queue() {
  if (queue.slots_cleared) return;
  clear_slots();
  queue.slots_cleared = 1;
}

// Tries each slot once, wrapping: from 97 it goes to 98, 0, 1 and so on up to 96. The slot is not
// reserved, so a caller must queue it before asking for another.
std::uint8_t find_free_print_slot() {
  int slot = queue.current < kPrintSlots ? queue.current : 0;
  for (int n = 0; n < kPrintSlots; ++n, slot = next_slot(slot)) {
    const std::uint8_t state = queue.slots[slot].state;
    if (state == kSlotFree || state == kSlotDone) return static_cast<std::uint8_t>(slot);
  }
  return kNoFreeSlot;
}

void print_job_path(int slot, char (&path)[16]) { std::snprintf(path, sizeof path, "C:\\TEMP\\%02d.PRT", slot % 100); }

int make_print_job(int slot, std::string_view page_path, int monochrome) {
  return printer_selection.gdi ? copy_page_job(slot, page_path, monochrome)
                               : convert_page_job(slot, page_path, monochrome);
}

// The job file must be complete by now, since the following steps may open it. Only an idle queue
// is moved to kQueueNext, so a job under way is not disturbed; a halted idle queue, 14, becomes 5.
void queue_print_slot(int slot, int copies) {
  queue.slots[slot] = {static_cast<std::uint8_t>(copies), kSlotQueued};
  if ((queue.state & ~kQueueHalted) == kQueueIdle) queue.state = kQueueNext;
  queue.state &= static_cast<std::uint8_t>(~kQueueHalted);
}

void step_print_queue() {
  if (queue.state & kQueueHalted) return;
  switch (queue.state) {
    case kQueueSend: send_job(); break;
    case kQueueNotReady:
      init_print_queue();
      if ((queue.printer_status & 0x38) == 0x18) queue.state = kQueueNext;
      break;
    case kQueueStart: start_job(); break;
    case kQueueRead: read_job(); break;
    case kQueueFinish: finish_job(); break;
    case kQueueNext: next_job(); break;
    case kQueueIdle: queue.current = 0; break;
    // 13 is kQueueHalted with kQueueNext, 8 + 5: the queue stands still until the halt bit is
    // cleared, as queue_print_slot does, and then looks for the next job.
    case 7: queue.state = 13; break;
    default: break;
  }
}

bool print_queue_busy() {
  switch (queue.state) {
    case kQueueSend:
    case kQueueStart:
    case kQueueRead:
    case kQueueFinish:
    case kQueueNext: return true;
    default: return false;
  }
}

void close_printer() {
  // A state with the halt bit matches none of these and stays. kQueueStart needs no test, because
  // start_job goes to kQueueFinish by itself once open is false.
  if (queue.state == kQueueSend || queue.state == kQueueNotReady || queue.state == kQueueRead)
    queue.state = kQueueFinish;
  // A document cut off here would print half a job.
  release_print_job();
  printer_selection.open = false;
}

int print_page_file(const char* name) {
  if (!printer_selection.open) {
    message_box("Printer not found. Unable to print.", "Error", kMbOk);
    return -1;
  }
  const std::string path = std::string(text_of(hardware_setup.data_folder)) + name;
  const std::uint8_t slot = find_free_print_slot();
  if (slot == kNoFreeSlot) {
    std::snprintf(message_text, sizeof message_text, "Print queue is full");
    show_message_text();
    return -1;
  }
  queue.slots[slot].state = kSlotFree;
  if (make_print_job(slot, path, 1) != 0) {
    show_message_text();
    return -1;
  }
  queue_print_slot(slot, 1);
  return 0;
}

bool is_pending_print_job(std::string_view name) {
  for (int slot = 0; slot < kPrintSlots; ++slot) {
    const std::uint8_t state = queue.slots[slot].state;
    if (state != kSlotQueued && state != kSlotPrinting) continue;
    char path[16];
    print_job_path(slot, path);
    const std::string_view job = host::dos_name_part(path);
    // The lengths are compared first, as strncasecmp alone would accept a name that is only the
    // beginning of the job's.
    if (name.size() == job.size() && strncasecmp(name.data(), job.data(), name.size()) == 0) return true;
  }
  return false;
}
