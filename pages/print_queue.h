// The background print queue: 99 job slots, each with its job file C:\TEMP\NN.PRT,
// advanced one short step on every pass of wait_button so that pages print while
// the operator goes on working.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int kPrintSlots = 99;
inline constexpr std::uint8_t kNoFreeSlot = 0xFF;
inline constexpr int kPrintRasterWidth = 2400;
inline constexpr int kPrintRasterHeight = 3150;

// Slot states.
enum : std::uint8_t { kSlotFree = 0, kSlotQueued = 1, kSlotPrinting = 2, kSlotDone = 3 };

// Queue states; with the halt bit set a state does nothing.
enum : std::uint8_t {
  kQueueSend = 0,
  kQueueNotReady = 1,
  kQueueStart = 2,
  kQueueRead = 3,
  kQueueFinish = 4,
  kQueueNext = 5,
  kQueueIdle = 6,
  kQueueHalted = 8,
};

#pragma pack(push, 1)
struct PrintSlot {
  std::uint8_t copies;
  std::uint8_t state;
};
struct PrintQueue {
  std::uint8_t reserved;
  std::uint8_t current;
  std::uint8_t refresh;         // 1 whenever a slot's state changed
  std::uint8_t state;
  std::uint8_t printer_status;  // 0x98 ready, 0 no printer
  PrintSlot slots[kPrintSlots];
  std::uint8_t slots_cleared;   // 1 once cleared since the last reset
};
#pragma pack(pop)
static_assert(sizeof(PrintQueue) == 204);

PrintQueue* get_print_queue();
// The queue as the file-list program publishes it to the screens.
extern PrintQueue* print_queue;

// Clears the slots once until slots_cleared is reset.
void init_print_queue();
// The first free or done slot from the current one on, or 0xFF.
std::uint8_t find_free_print_slot();

// Writes C:\TEMP\NN.PRT for a page: in GDI mode the mode byte and the page, in
// raw mode through the converter C:\PROGRAMS\PPROC.EXE (colour) or PPROCM.EXE.
// Returns 0, or an error code with message_text set: "DOS <n> ." for -1 (n the
// negated errno), else "pproc error: <code> .". A converter that cannot start
// gives 127, one stopped after a minute 124, one that leaves no job file 2, else
// its exit status.
int make_print_job(int slot, std::string_view page_path, int monochrome);
// The job file of a slot, "C:\TEMP\NN.PRT".
void print_job_path(int slot, char (&path)[16]);

// Sets the slot to `copies` copies, queued, and restarts the queue.
void queue_print_slot(int slot, int copies);

void step_print_queue();
// Whether a step has something to do: a job to start, read, send or finish. An
// idle or halted queue, and one waiting for its printer, have not.
bool print_queue_busy();
// At exit: a job underway goes to its finish and its document is dropped, then
// the printer is closed.
void close_printer();

// Queues the data folder's page `name` once, in monochrome: 0, or -1 after the
// message was shown.
int print_page_file(const char* name);

// Whether emptying C:\TEMP must keep this file: the job file of a queued or
// printing slot.
bool is_pending_print_job(std::string_view name);

// How long the converter may run.
inline constexpr int kConverterTimeoutMs = 60000;
