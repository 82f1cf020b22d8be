// The background print queue on the file back-end: slots, states, copies, job
// preparation and the job files that emptying C:\TEMP must keep.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <tuple>

#include "pages/print_queue.h"
#include "kit/dos_services.h"
#include "kit/folder_guard.h"
#include "kit/kit_services.h"
#include "kit/message_box.h"
#include "tests/pages/printer/printer_fixture.h"
#include "tests/support/script.h"

namespace {

using printtest::Bytes;
using printtest::PrinterTest;

struct PrintQueueTest : PrinterTest {
  // The queue is one shared object. The base SetUp resets it by assignment, so this reference
  // stays good through the test.
  PrintQueue& q = *get_print_queue();

  // A printer chosen as the program does at start-up.
  void open_printer(const char* control) {
    // Call this before filling slots: select_printer frees the queued ones and leaves the queue in
    // state 14. A failed assertion here leaves only this helper, not the test that called it.
    set_text(hardware_setup.print_control, control);
    ASSERT_EQ(select_printer(), 0x98);
  }
  // A converter in C:\PROGRAMS that is a shell script.
  void write_converter(const char* name, const std::string& script) {
    // The queue runs the converter as a program, so the file needs its interpreter line and,
    // below, the execute permission.
    root.write(std::string("c/programs/") + name, "#!/bin/sh\n" + script + "\n");
    ::chmod(root.file(std::string("c/programs/") + name).c_str(), 0755);
  }
};

TEST_F(PrintQueueTest, AFullQueueHasNoFreeSlotAndADoneSlotIsReused) {
  // Queued and printing slots alternate, to show that neither kind counts as free.
  for (int s = 0; s < kPrintSlots; ++s) q.slots[s] = {1, s % 2 ? kSlotQueued : kSlotPrinting};
  q.current = 40;
  EXPECT_EQ(find_free_print_slot(), kNoFreeSlot);
  q.slots[17].state = kSlotDone;
  EXPECT_EQ(find_free_print_slot(), 17);  // found after wrapping past 98
  // From 40 the search meets 60 before it wraps round to 17, although both could be used now.
  q.slots[60].state = kSlotFree;
  EXPECT_EQ(find_free_print_slot(), 60);  // the search starts at the current slot
  q.current = 17;
  EXPECT_EQ(find_free_print_slot(), 17);
}

TEST_F(PrintQueueTest, TwoCopiesPrintAsTwoDocumentsOneAfterTheOther) {
  open_printer("P1");
  // The zero, 0xFF and newline would show up a copy that stops at a terminator or translates text.
  const Bytes data = {'R', 'A', 'W', 0, 1, 2, 0xFF, '\n'};
  write_job_file(0, data);
  // 14 is the halted idle state that select_printer leaves behind.
  EXPECT_EQ(q.state, 14);
  queue_print_slot(0, 2);
  EXPECT_EQ(q.state, kQueueNext);  // a halted idle queue starts with its first job

  using Seen = std::tuple<int, int, int>;  // queue state, slot state, copies left
  // One row for each step. A copy passes through start, read, send and finish, and the count drops
  // on the way out of finish. With a copy left the slot is queued again and goes round once more;
  // at 0 it is done, and the idle queue then stays as it is.
  const std::vector<Seen> expected = {
      {kQueueStart, kSlotPrinting, 2}, {kQueueRead, kSlotPrinting, 2}, {kQueueSend, kSlotPrinting, 2},
      {kQueueFinish, kSlotPrinting, 2}, {kQueueNext, kSlotQueued, 1},  {kQueueStart, kSlotPrinting, 1},
      {kQueueRead, kSlotPrinting, 1},  {kQueueSend, kSlotPrinting, 1}, {kQueueFinish, kSlotPrinting, 1},
      {kQueueNext, kSlotDone, 0},      {kQueueIdle, kSlotDone, 0},     {kQueueIdle, kSlotDone, 0},
  };
  std::vector<Seen> seen;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    step_print_queue();
    seen.emplace_back(q.state, q.slots[0].state, q.slots[0].copies);
  }
  EXPECT_EQ(seen, expected);
  const auto printed = jobs();
  ASSERT_EQ(printed.size(), 2u);
  for (const auto& job : printed) {
    // Without a plus sign in the print control the job is raw, so the bytes reach the printer
    // unchanged.
    EXPECT_EQ(job.data, data);
    EXPECT_EQ(job.info.at("title"), "Corvanta Page");
    EXPECT_EQ(job.info.at("format"), "raw");
    EXPECT_EQ(job.info.at("printer"), "P1");
  }
}

TEST_F(PrintQueueTest, QueuedSlotsPrintInSlotOrderFromTheCurrentOne) {
  open_printer("P1");
  // Queued out of order, and each job is filled with its own slot number, so the printed data
  // tells which slot it came from.
  for (int slot : {97, 3, 50}) {
    write_job_file(slot, Bytes(3, static_cast<std::uint8_t>(slot)));
    queue_print_slot(slot, 1);
  }
  // Moved before the first step: from 60 the search reaches 97, wraps, and then finds 3 and 50.
  q.current = 60;
  // The limit keeps a queue that never becomes idle from hanging the test.
  for (int i = 0; i < 40 && q.state != kQueueIdle; ++i) step_print_queue();
  const auto printed = jobs();
  ASSERT_EQ(printed.size(), 3u);
  EXPECT_EQ(printed[0].data, Bytes(3, 97));
  EXPECT_EQ(printed[1].data, Bytes(3, 3));
  EXPECT_EQ(printed[2].data, Bytes(3, 50));
}

TEST_F(PrintQueueTest, HaltedStatesWaitAndSevenBecomesThirteen) {
  // A job is waiting all the while, so it is the halt that holds the queue and not a lack of work.
  q.slots[2] = {1, kSlotQueued};
  for (int state = 8; state <= 15; ++state) {
    q.state = static_cast<std::uint8_t>(state);
    step_print_queue();
    EXPECT_EQ(q.state, state);
    EXPECT_EQ(q.slots[2].state, kSlotQueued);
  }
  // 13 is 5 with the halt of 8 added, and the table below shows it going back to 5 when a job is
  // queued.
  q.state = 7;
  step_print_queue();
  EXPECT_EQ(q.state, 13);
  // Queueing a job takes the halt off any state; only idle becomes "next".
  struct Case {
    int before, after;
  } restarts[] = {{14, kQueueNext}, {6, kQueueNext}, {13, 5}, {10, 2}, {3, 3}};
  // The halt is taken off by subtracting 8, before the idle test: 14 becomes 6, which is idle and
  // so turns into next, while 13 becomes 5 and 10 becomes 2. A running state such as 3 is left
  // alone.
  for (const Case& c : restarts) {
    q.state = static_cast<std::uint8_t>(c.before);
    queue_print_slot(5, 1);
    EXPECT_EQ(q.state, c.after) << c.before;
  }
}

TEST_F(PrintQueueTest, ClosingThePrinterMovesAJobUnderWayToItsFinish) {
  struct Case {
    int before, after;
  } cases[] = {{0, 4}, {1, 4}, {3, 4}, {2, 2}, {4, 4}, {5, 5}, {6, 6}, {14, 14}};
  // Only 0, 1 and 3 move to 4. State 2, those from 4 to 6 and the halted 14 stay, so closing does
  // not wake a queue that has nothing under way.
  for (const Case& c : cases) {
    q.state = static_cast<std::uint8_t>(c.before);
    close_printer();
    EXPECT_EQ(q.state, c.after) << c.before;
  }
}

TEST_F(PrintQueueTest, APrinterThatIsNotReadyDropsTheQueuedJobsOnce) {
  open_printer("P1");
  write_job_file(0, Bytes {1, 2, 3});
  queue_print_slot(0, 1);
  queue_print_slot(1, 3);
  // Changed after queueing, as select_printer would have cleared the slots.
  printer_selection.status = 0;  // the printer went away
  // Start, read and send are reached whatever the status is; the send step is the one that looks
  // at it.
  for (int i = 0; i < 3; ++i) step_print_queue();
  ASSERT_EQ(q.state, kQueueSend);
  step_print_queue();
  EXPECT_EQ(q.state, kQueueNotReady);
  // Dropping the jobs takes two steps: the first changes the state and asks for a refresh, the
  // next frees the slots and sets slots_cleared.
  EXPECT_EQ(q.slots_cleared, 0);
  EXPECT_EQ(q.refresh, 1);
  step_print_queue();
  EXPECT_EQ(q.slots[1].state, kSlotFree);
  EXPECT_EQ(q.slots_cleared, 1);
  // With slots_cleared at 1, a job queued from here on is not thrown away by the next step.
  q.slots[1] = {1, kSlotQueued};
  step_print_queue();
  EXPECT_EQ(q.slots[1].state, kSlotQueued);  // cleared once only
  EXPECT_EQ(q.state, kQueueNotReady);
  EXPECT_TRUE(jobs().empty());
}

TEST_F(PrintQueueTest, JobsThatCannotBePrintedFinishWithoutPrinting) {
  // In this mode the job file must hold a mode byte and a page, which none of the cases below
  // provides.
  open_printer("+P1");
  struct Case {
    const char* what;
    bool write;
    Bytes bytes;
  } cases[] = {
      {"no job file", false, {}},
      {"shorter than a mode byte and a page header", true, Bytes(100, 7)},
      {"only the mode byte", true, Bytes {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the case before left, so that each one prints from its own file or from none.
    host::remove_file(root.file("c/temp/00.PRT"));
    if (c.write) write_job_file(0, c.bytes);
    queue_print_slot(0, 1);
    for (int i = 0; i < 12 && q.state != kQueueIdle; ++i) step_print_queue();
    EXPECT_EQ(q.state, kQueueIdle);
    // The slot ends as done, not stuck in printing, so the search for a free slot can use it
    // again.
    EXPECT_EQ(q.slots[0].state, kSlotDone);
  }
  EXPECT_TRUE(jobs().empty());
}

TEST_F(PrintQueueTest, AGdiJobFileIsTheModeByteAndThePage) {
  open_printer("+P1");
  Bytes page(1000);
  // Not a real page: the file is copied byte for byte without a look at its contents.
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i * 7);
  root.write("c/data/1.PDF", page);
  for (int mono : {0, 1}) {
    ASSERT_EQ(make_print_job(12, "C:\\DATA\\1.PDF", mono), 0);
    // The mode byte is the reverse of the argument: 1 for colour, 0 for monochrome.
    Bytes expected = {static_cast<std::uint8_t>(mono ? 0 : 1)};
    expected.insert(expected.end(), page.begin(), page.end());
    EXPECT_EQ(root.read("c/temp/12.PRT"), expected);
    struct stat st {};
    ASSERT_EQ(::stat(root.file("c/temp/12.PRT").c_str(), &st), 0);
    // Only the owner may read or write the job file, since it holds the whole page.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST_F(PrintQueueTest, AMissingPageGivesTheDosErrorAndNoJob) {
  open_printer("+P1");
  // An older job in the same slot. The failed call must remove it too, or the slot could print the
  // wrong page.
  write_job_file(5, Bytes {9, 9});
  EXPECT_EQ(make_print_job(5, "C:\\DATA\\7.PDF", 0), -1);
  EXPECT_STREQ(message_text, "DOS -2 .");
  EXPECT_FALSE(job_file_exists(5));
}

TEST_F(PrintQueueTest, TheConverterMakesRawJobsAndItsFailuresQueueNothing) {
  open_printer("P1");
  root.write("c/data/3.PDF", std::string("PAGE"));
  // The result is the converter's exit code, with the shell's usual values for a converter that is
  // killed, 128 + 9 = 137, or missing, 127. An exit code of 0 without a job file counts as error
  // 2. A partial file left by a failure is removed.
  struct Case {
    const char* what;
    const char* script;  // null: no converter at all
    int result;
    const char* message;
    const char* job;  // the job file afterwards, or null
  } cases[] = {
      {"writes the job", "printf 'PS:' > \"$2\"; cat \"$1\" >> \"$2\"", 0, nullptr, "PS:PAGE"},
      {"fails", "echo partial > \"$2\"; exit 3", 3, "pproc error: 3 .", nullptr},
      {"writes nothing", "exit 0", 2, "pproc error: 2 .", nullptr},
      {"is killed", "kill -9 $$", 137, "pproc error: 137 .", nullptr},
      {"is missing", nullptr, 127, "pproc error: 127 .", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the script of the case before, which the missing converter case depends on.
    host::remove_file(root.file("c/programs/PPROCM.EXE"));
    if (c.script) write_converter("PPROCM.EXE", c.script);
    write_job_file(8, Bytes {'o', 'l', 'd'});  // a previous patient's job
    // Emptied so that a message from an earlier case cannot pass for this one's.
    message_text[0] = '\0';
    EXPECT_EQ(make_print_job(8, "C:\\DATA\\3.PDF", 1), c.result);
    if (c.message) {
      EXPECT_STREQ(message_text, c.message);
    }
    if (c.job) {
      const Bytes job = root.read("c/temp/08.PRT");
      EXPECT_EQ(std::string(job.begin(), job.end()), c.job);
    } else {
      EXPECT_FALSE(job_file_exists(8));
    }
  }
  // Colour takes the other converter, with the page and the job file as its arguments.
  write_converter("PPROC.EXE", "echo \"$#\" > \"$2\"");
  EXPECT_EQ(make_print_job(9, "C:\\DATA\\3.PDF", 0), 0);
  EXPECT_EQ(root.read("c/temp/09.PRT"), (Bytes {'2', '\n'}));
}

TEST_F(PrintQueueTest, EmptyingTempKeepsTheJobsStillToBePrinted) {
  // empty_temp_folder asks this hook about the files it finds. The hook is global, so it is taken
  // out again before the checks.
  kit_services.keep_temp_file = is_pending_print_job;
  for (int slot : {3, 4, 5, 6}) write_job_file(slot, Bytes {1});
  root.write("c/temp/text.ps", std::string("x"));
  // Slots 3 and 4 still need their files. Slot 5 is done, slot 6 was never queued and text.ps is
  // no job, so those three go.
  q.slots[3] = {1, kSlotQueued};
  q.slots[4] = {1, kSlotPrinting};
  q.slots[5] = {0, kSlotDone};
  empty_temp_folder();
  kit_services.keep_temp_file = nullptr;
  EXPECT_EQ(root.list("c/temp"), (std::vector<std::string> {"03.PRT", "04.PRT"}));
}

TEST_F(PrintQueueTest, PrintPageFileQueuesOneMonochromeCopy) {
  open_printer("+P1");
  root.write("c/data/2.PDF", Bytes {5, 6, 7});
  q.current = 10;
  // The current slot is busy, which makes 11 the first free one.
  q.slots[10] = {1, kSlotPrinting};
  EXPECT_EQ(print_page_file("2.PDF"), 0);
  EXPECT_EQ(q.slots[11].state, kSlotQueued);
  EXPECT_EQ(q.slots[11].copies, 1);
  EXPECT_EQ(q.state, kQueueNext);
  // The leading 0 is the monochrome mode byte, followed by the three bytes of the page.
  EXPECT_EQ(root.read("c/temp/11.PRT"), (Bytes {0, 5, 6, 7}));
}

TEST_F(PrintQueueTest, PrintPageFileTellsWhyNothingWasQueued) {
  struct Case {
    const char* what;
    bool printer;
    bool full;
    const char* message;
  } cases[] = {
      {"no printer", false, false, "Error: Printer not found. Unable to print."},
      {"a full queue", true, true, "Print queue is full"},
      {"a missing page", true, false, "DOS -2 ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    q = PrintQueue {};
    // The state a printer selection leaves. It has to be the same at the end, as queueing a job
    // would have taken off the halt.
    q.state = 14;
    printer_selection = PrinterSelection {};
    // Must come before the slots are filled, because selecting a printer frees them.
    if (c.printer) open_printer("+P1");
    for (int s = 0; c.full && s < kPrintSlots; ++s) q.slots[s] = {1, kSlotQueued};
    q7test::InputScript script;
    // The message box waits for an answer, so one is prepared before the call.
    script.answer_message(kIdOk);
    EXPECT_EQ(print_page_file("4.PDF"), -1);
    EXPECT_SCRIPT_DONE(script);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].ends_with(c.message)) << messages[0];
    EXPECT_EQ(q.state, 14);
  }
}

}  // namespace
