// Archiving under failing calls: a full disk or a failing drive at each
// file-changing call, and a kill (a power loss) before each of them, with both
// archive folders and an index.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "archive/archiving/archiving.h"
#include "archive/index/archive_index.h"
#include "records/patient_list.h"
#include "platform/crash_points.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/dos_services.h"
#include "tests/archive/archiving/archive_fixture.h"
#include "tests/support/crash_harness.h"

namespace {

using q7test::Bytes;
using q7test::FakeBuilder;

struct ArchiveFaults : testing::Test {
  q7test::TempRoot root;
  std::map<int, Bytes> pages;                    // patient number -> its page
  std::map<std::string, Bytes> archive_before;   // "c/archive/3" -> bytes
  Bytes index_before;

  void SetUp() override {
    q7test::use_data_folder(root);
    q7test::use_archive_folders("D:\\MIRROR\\", "VLX");
    FakeBuilder::install();
    // Hundreds of runs: a kill keeps what was written in the system's cache anyway.
    host::set_flush_to_disk(false);
  }
  void TearDown() override {
    host::arm_crash_points({});
    host::set_flush_to_disk(true);
  }

  // Three patients, pages of one and several blocks; both folders already hold
  // pages (folder 2 fewer: it was set up later); an index with their records.
  void reset() {
    std::filesystem::remove_all(root.file("c/data"));
    std::filesystem::remove_all(root.file("c/archive"));
    std::filesystem::remove_all(root.file("d/mirror"));
    q7test::use_data_folder(root);
    root.write("c/studies/00000012.sty", q7test::study_bytes("Segmental PVR"));
    pages = {{1, q7test::page_bytes("SMITH JOHN", "05/19/2008 08:00 AM", 4869, 1)},
             {2, q7test::page_bytes("DOE JANE", "05/19/2008 09:00 AM", 4869 * 4 + 10, 2)},
             {3, q7test::page_bytes("ROE RICHARD", "05/19/2008 10:00 AM", 9000, 3)}};
    for (const auto& [n, page] : pages) q7test::write_page_patient(root, n, page);
    archive_before.clear();
    for (int n = 1; n <= 3; ++n) archive_before["c/archive/" + std::to_string(n)] = Bytes(100 + n, 'a');
    archive_before["d/mirror/1.VLX"] = Bytes(50, 'm');
    for (const auto& [path, bytes] : archive_before) root.write(path, bytes);
    root.write("c/archive/0", std::string("3"));
    root.write("d/mirror/0", std::string("1"));
    index_before.assign(20 * 86, 0);
    for (int n = 1; n <= 3; ++n) {
      const ArchiveDbRecord r = build_db_record(q7test::header_bytes("OLD " + std::to_string(n), "01/01/2000 01:00 AM"), 7);
      std::memcpy(index_before.data() + n * 86, &r, 86);
    }
    root.write("c/programs/DB", index_before);
  }

  static int arc_all() {
    q7test::reset_patient_list(kListTempFiles);
    build_temp_file_list();
    return archive_entries(ArchiveScope::All);
  }

  bool page_in_temp_files(int n) const {
    const std::string path = "c/data/" + std::to_string(n) + ".PDF";
    return root.exists(path) && root.read(path) == pages.at(n);
  }

  // What is always true, whatever stopped the run.
  void invariants(const std::string& when) {
    for (const auto& [n, page] : pages)
      EXPECT_TRUE(page_in_temp_files(n) || q7test::copies_of(root, "c/archive", page) == 1)
          << when << ": page " << n << " is whole in Temp Files or in the archive";
    for (const auto& [path, bytes] : archive_before) EXPECT_EQ(root.read(path), bytes) << when << ": " << path;
    // Under a number there is an earlier page or a whole copy, never a part.
    for (const char* folder : {"c/archive", "d/mirror"})
      for (const auto& [number, bytes] : q7test::folder_files(root, folder).pages) {
        bool known = false;
        for (const auto& [n, page] : pages) known |= bytes == page;
        for (const auto& [path, old] : archive_before) known |= bytes == old;
        EXPECT_TRUE(known) << when << ": " << folder << "/" << number << " is a partial or foreign file";
      }
    const Bytes db = root.read("c/programs/DB");
    ASSERT_EQ(db.size() % 86, 0u) << when;
    for (std::size_t k = 0; k < db.size() / 86; ++k) {
      ArchiveDbRecord r;
      std::memcpy(&r, db.data() + k * 86, 86);
      EXPECT_TRUE(db_record_checksum(r)) << when << ": record " << k;
      if (k >= 1 && k <= 3) {
        EXPECT_EQ(std::memcmp(&r, index_before.data() + k * 86, 86), 0) << when << ": record " << k;
      }
    }
  }

  // After a complete run: each page once in each folder, counters at the top,
  // a record for each page, the patients gone.
  void end_state(const std::string& when) {
    invariants(when);
    for (const char* folder : {"c/archive", "d/mirror"}) {
      const auto files = q7test::folder_files(root, folder);
      for (const auto& [n, page] : pages)
        EXPECT_EQ(q7test::copies_of(root, folder, page), 1) << when << ": page " << n << " in " << folder;
      ASSERT_FALSE(files.pages.empty());
      EXPECT_EQ(q7test::text_file(root, std::string(folder) + "/0"), std::to_string(files.pages.back().first))
          << when << ": the counter of " << folder;
      EXPECT_EQ(files.others, std::vector<std::string> {"0"}) << when << ": no leftovers in " << folder;
    }
    for (const auto& [number, bytes] : q7test::folder_files(root, "c/archive").pages) {
      if (number <= 3) continue;
      ArchiveDbRecord r {};
      ASSERT_TRUE(read_db_record(number, r)) << when;
      EXPECT_EQ(r.flags, 1) << when << ": record " << number;
      EXPECT_EQ(std::memcmp(r.name, bytes.data() + 32, 30), 0) << when << ": record " << number;
      EXPECT_EQ(r.study, 12) << when;
    }
    EXPECT_TRUE(root.list("c/data").empty()) << when;
  }
};

TEST_F(ArchiveFaults, AFullDiskOrFailingDriveAtAnyCallKeepsThePatientsAndSaysSo) {
  int points = 0;
  {
    reset();
    host::arm_crash_points({});
    ASSERT_EQ(arc_all(), 0);
    points = host::crash_points_passed();
    end_state("with nothing in the way");
  }
  ASSERT_GT(points, 30);
  for (int err : {ENOSPC, EIO}) {
    for (int n = 1; n <= points; ++n) {
      reset();
      host::arm_crash_points({n, err});
      message_text[0] = 0;
      const int result = arc_all();
      host::arm_crash_points({});
      const std::string when = std::string(std::strerror(err)) + " at call " + std::to_string(n);
      invariants(when);
      if (result != 0) {
        // One message that names a page and a folder, or the copy whose counter
        // could not be written; that patient is still there.
        const std::string message = archive_message();
        const std::size_t copied = message.find(" copied to ");
        if (copied != std::string::npos) {
          const std::size_t end = message.find(",\r", copied);
          ASSERT_NE(end, std::string::npos) << when << ": " << message;
          const std::string copy = message.substr(copied + 11, end - copied - 11);
          const int copied_patient = std::atoi(message.c_str());
          const auto bytes = host::read_file(host::host_path(copy));
          EXPECT_TRUE(pages.count(copied_patient) && bytes && *bytes == pages.at(copied_patient))
              << when << ": " << message;
          EXPECT_NE(message.find("\rits counter not written:\r"), std::string::npos) << when << ": " << message;
        } else {
          EXPECT_NE(message.find(".PDF not archived in "), std::string::npos) << when << ": " << message;
        }
        EXPECT_NE(message.find(std::strerror(err)), std::string::npos) << when << ": " << message;
        const int patient = std::atoi(message.c_str());
        ASSERT_TRUE(pages.count(patient)) << when << ": " << message;
        EXPECT_TRUE(page_in_temp_files(patient)) << when;
        EXPECT_TRUE(root.exists("c/data/0." + std::to_string(patient))) << when;
        // The pages before it (list order is date order: 1, 2, 3) stay archived;
        // those after it were not touched.
        for (const auto& [other, page] : pages) {
          if (other < patient) {
            EXPECT_FALSE(root.exists("c/data/" + std::to_string(other) + ".PDF")) << when << ": page " << other;
            EXPECT_EQ(q7test::copies_of(root, "d/mirror", page), 1) << when << ": page " << other;
          } else if (other > patient) {
            EXPECT_TRUE(page_in_temp_files(other)) << when << ": page " << other;
            EXPECT_EQ(q7test::copies_of(root, "c/archive", page), 0) << when << ": page " << other;
          }
        }
      }
      // The operator tries again: everything lands, once.
      ASSERT_EQ(arc_all(), 0) << when << ": " << message_text;
      end_state(when + ", then again");
      if (HasFailure()) return;
    }
  }
}

TEST_F(ArchiveFaults, AKillBeforeAnyCallLosesNothingAndTheRerunFinishes) {
  q7test::CrashHarness harness;
  harness.reset = [this] { reset(); };
  harness.operation = [] { return arc_all(); };
  harness.after_kill = [this](const q7test::ChildRun& run) { invariants("killed before " + run.where); };
  harness.end_state = [this](const q7test::ChildRun& run) { end_state("re-run after a kill before " + run.where); };
  const auto kills = harness.run();
  // Every kind of call the action makes was a kill point.
  std::map<std::string, int> kinds;
  for (const auto& k : kills) {
    std::istringstream words(k.where);  // "kill before <call> <path>"
    std::string kill, before, call;
    words >> kill >> before >> call;
    ++kinds[call];
  }
  for (const char* kind : {"create", "write", "flush", "rename", "delete"}) EXPECT_GT(kinds[kind], 0) << kind;
  EXPECT_GT(kills.size(), 30u);
  std::printf("%zu kill points checked\n", kills.size());
}

}  // namespace
