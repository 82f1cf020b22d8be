// The queue against a real print server: a private CUPS scheduler started on a
// socket in the test's own folder, with a raw queue whose back-end writes each
// job into that folder. Ghostscript checks that a GDI job prints the page.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "pages/print_queue.h"
#include "pages/raster/page_raster.h"
#include "pages/render/graphic_files.h"
#include "platform/process.h"
#include "app/builtin_files.h"
#include "tests/pages/printer/printer_fixture.h"
#include "tools/q7gen/page_text.h"

namespace {

using printtest::Bytes;

// Sends jobs through the queue to a running scheduler and compares what arrives with what was
// sent. SetUp starts the server and points the CUPS client at it before select_printer asks for a
// destination. A test then writes a job, queues its slot, steps the queue until idle and waits for
// result files, because the scheduler works in its own process. Raw jobs must arrive byte for
// byte, while a GDI job is turned back into pixels and compared with the rasterizer. read_text
// returns an empty string for a file that cannot be opened, which stop_server relies on.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An unset, non-numeric or non-positive setting gives 1; "4" turns the 30 seconds of printed_jobs
// into 120.
int timeout_factor() {
  const char* f = std::getenv("Q7_TIMEOUT_FACTOR");
  return f && std::atoi(f) > 0 ? std::atoi(f) : 1;
}

struct CupsPrintTest : printtest::PrinterTest {
  std::string server;  // the scheduler's folder
  std::string printed;
  PrintQueue& q = *get_print_queue();

  void SetUp() override {
    PrinterTest::SetUp();
    server = root.file("cups");
    printed = root.file("printed");
    // The scheduler's socket path must stay short; the root is a short temporary folder.
    ASSERT_EQ(host::run_program({Q7_SOURCE_DIR "/tools/cups/private-cupsd", server, "q7test", printed}), 0)
        << read_text(server + "/log/error_log");
    ::setenv("CUPS_SERVER", (server + "/sock").c_str(), 1);
    ::setenv("HOME", root.path().c_str(), 1);  // no user's own default printer
    ::unsetenv("LPDEST");
    ::unsetenv("PRINTER");
    host::set_setting("printer", "backend", "cups");
    set_file_resources(builtin_files());
  }
  // The scheduler works in a folder under root, so it stops before the base fixture is torn down.
  void TearDown() override {
    stop_server();
    PrinterTest::TearDown();
  }
  // Ends the scheduler named by its pid file and waits up to 1000 x 10 ms for it to go. Without a
  // file pid is 0, which must not reach kill, as 0 means the whole process group. A test may call
  // this before TearDown does so again.
  void stop_server() {
    const std::string pid_text = read_text(server + "/cupsd.pid");
    if (const pid_t pid = std::atoi(pid_text.c_str()); pid > 0) {
      ::kill(pid, SIGTERM);
      for (int i = 0; i < 1000 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // The step limit makes a queue that does not settle fail the test instead of hanging it.
  void run_queue() {
    for (int i = 0; i < 200 && q.state != kQueueIdle; ++i) step_print_queue();
    ASSERT_EQ(q.state, kQueueIdle);
  }
  // Waits for the scheduler to have written `count` jobs; their paths in job order.
  std::vector<std::string> printed_jobs(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30 * timeout_factor());
    std::vector<std::string> found;
    while (std::chrono::steady_clock::now() < deadline) {
      // Each pass lists the folder anew; keeping the old names would count a job twice.
      found.clear();
      for (const std::string& name : root.list("printed"))
        if (name.ends_with(".prn")) found.push_back(printed + "/" + name);
      if (found.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(found.size(), count) << read_text(server + "/log/error_log");
    return found;
  }
  // Swaps the four characters of .prn for .title, the file written beside the job.
  std::string title_of(const std::string& job) { return read_text(job.substr(0, job.size() - 4) + ".title"); }

  // Uses EXPECT because the ASSERT macros need a function returning void.
  Bytes sample_page() {
    Bytes page;
    std::string error;
    EXPECT_TRUE(q7gen::page_from_text(read_text(Q7_SOURCE_DIR "/tests/pages/raster/bench/full.page"), page, error))
        << error;
    return page;
  }
};

TEST_F(CupsPrintTest, TheDefaultDestinationIsFoundAndAMissingOneIsNot) {
  char name[65] = {};
  ASSERT_EQ(get_default_printer(name, sizeof name), 1);
  EXPECT_STREQ(name, "q7test");
  // q7test with its NUL needs seven bytes.
  EXPECT_EQ(get_default_printer(name, 6), 0);  // too long for the buffer
  EXPECT_TRUE(host::printer_exists("q7test"));
  EXPECT_FALSE(host::printer_exists("elsewhere"));
  const host::PrinterGeometry g = host::printer_geometry("q7test");
  EXPECT_GT(g.dpi_x, 0);
  EXPECT_GT(g.sheet_height_pt, 0);
}

TEST_F(CupsPrintTest, ARawJobArrivesUnchangedAndTwoCopiesAreTwoJobs) {
  // An empty name means the default destination, and without a leading + the job stays raw.
  set_text(hardware_setup.print_control, "");
  ASSERT_EQ(select_printer(), 0x98);
  ASSERT_FALSE(printer_selection.gdi);
  Bytes data(70000);
  // i * 131 alone repeats after 256 bytes; the shifted term changes after each 128, so
  // neighbouring blocks differ and a swapped or doubled one is noticed.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 7));
  write_job_file(4, data);
  queue_print_slot(4, 2);
  run_queue();
  const auto jobs = printed_jobs(2);
  for (const std::string& job : jobs) {
    const std::string bytes = read_text(job);
    // Compared inside EXPECT_TRUE so that a failure prints the size, not 70000 bytes.
    EXPECT_TRUE(bytes == std::string(data.begin(), data.end())) << job << ": " << bytes.size() << " bytes";
    EXPECT_EQ(title_of(job), "Corvanta Page\n");
  }
}

TEST_F(CupsPrintTest, AGdiJobIsOnePostScriptPageThatPrintsTheRaster) {
  set_text(hardware_setup.print_control, "+q7test");
  ASSERT_EQ(select_printer(), 0x98);
  ASSERT_TRUE(printer_selection.gdi);
  const Bytes page = sample_page();
  root.write("c/data/1.PDF", page);
  ASSERT_EQ(make_print_job(0, "C:\\DATA\\1.PDF", 0), 0);
  queue_print_slot(0, 1);
  run_queue();
  const auto jobs = printed_jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(title_of(jobs[0]), "Corvanta Page\n");
  const std::string ps = read_text(jobs[0]);
  EXPECT_TRUE(ps.starts_with("%!PS"));
  std::size_t pages = 0;
  for (std::size_t at = ps.find("showpage"); at != std::string::npos; at = ps.find("showpage", at + 1)) ++pages;
  EXPECT_EQ(pages, 1u);
  EXPECT_LT(ps.size(), kRasterBytes / 4);

  // What the rasterizer draws for the same page.
  Bytes raster(kRasterBytes, kInkWhite);
  ASSERT_EQ(render_page(raster.data(), page.data(), static_cast<std::int32_t>(page.size()), 1), kRenderDone);

  // Ghostscript at 300 dpi, on the sheet the destination reports.
  const host::PrinterGeometry g = host::printer_geometry("q7test");
  // Ghostscript renders at 300 below, so raster and image pixels match one to one only if the
  // destination has that resolution.
  ASSERT_EQ(g.dpi_x, 300);
  const std::string ppm = root.file("page.ppm");
  ASSERT_EQ(host::run_program({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-r300", "-sDEVICE=ppmraw",
                               "-o", ppm, jobs[0]}),
            0);
  const std::string image = read_text(ppm);
  // "P6", width, height, 255, one blank, then the pixels; '#' starts a comment line.
  std::size_t data_at = 0;
  std::vector<std::string> fields;
  while (fields.size() < 4 && data_at < image.size()) {
    if (image[data_at] == '#') {
      data_at = image.find('\n', data_at);
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(image[data_at]))) {
      ++data_at;
      continue;
    }
    const std::size_t end = image.find_first_of(" \t\r\n", data_at);
    fields.push_back(image.substr(data_at, end - data_at));
    data_at = end;
  }
  // Just one blank follows 255; skipping more could swallow pixel bytes that look like blanks.
  ++data_at;
  ASSERT_EQ(fields.size(), 4u);
  ASSERT_EQ(fields[0], "P6");
  ASSERT_EQ(fields[3], "255");
  const int width = std::stoi(fields[1]), height = std::stoi(fields[2]);
  ASSERT_EQ(image.size(), data_at + static_cast<std::size_t>(width) * height * 3);
  ASSERT_GE(width, printer_selection.rect.left + kRasterWidth);
  ASSERT_GE(height, printer_selection.rect.top + kRasterHeight);
  const PageRect r = printer_selection.rect;
  EXPECT_EQ(r.width, kRasterWidth);
  EXPECT_EQ(r.height, kRasterHeight);
  std::size_t differing = 0, inked = 0;
  for (int y = 0; y < kRasterHeight; ++y) {
    // The raster is stored bottom row first, so the top image row y = 0 reads row kRasterHeight -
    // 1.
    const std::uint8_t* row = raster.data() + static_cast<std::size_t>(kRasterHeight - 1 - y) * kRasterWidth;
    for (int x = 0; x < kRasterWidth; ++x) {
      // Three bytes per pixel, counted from the print rectangle's corner moved by the
      // destination's offsets.
      const std::size_t at =
          data_at + (static_cast<std::size_t>(y + r.top + g.offset_y) * width + x + r.left + g.offset_x) * 3;
      const PaletteEntry& want = page_palette[row[x]];
      const auto* got = reinterpret_cast<const std::uint8_t*>(image.data() + at);
      if (got[0] != want.red || got[1] != want.green || got[2] != want.blue) ++differing;
      if (row[x] != kInkWhite) ++inked;
    }
  }
  EXPECT_EQ(differing, 0u);
  // Guards the comparison above, since two blank pages would agree as well.
  EXPECT_GT(inked, 100000u);  // the sample page is a busy one
}

TEST_F(CupsPrintTest, AnUnreachableServerFailsTheJobWithoutWaiting) {
  set_text(hardware_setup.print_control, "q7test");
  ASSERT_EQ(select_printer(), 0x98);
  write_job_file(0, Bytes {1, 2, 3});
  // Stopped after the printer was selected, so the failure falls on the queue's own sending step.
  stop_server();
  queue_print_slot(0, 1);
  run_queue();
  // The slot ends as done although nothing was printed, so the queue is not left stuck on it.
  EXPECT_EQ(q.slots[0].state, kSlotDone);
  EXPECT_TRUE(root.list("printed").empty());
}

}  // namespace
