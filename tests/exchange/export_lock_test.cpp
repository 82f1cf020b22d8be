// The export folder lock: a holder in another process, a lock file deleted by
// hand, and what bit 0 of the Export Code empties and spares.
#include "exchange/export_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/clock.h"
#include "kit/message_box.h"
#include "kit/kit_services.h"
#include "tests/exchange/export_fixture.h"
#include "tests/support/script.h"

namespace {

using exptest::ExportTest;

// Takes and releases the export folder lock against real files and a second process.
// lock_export_folder returns 1 once the lock is held and the folder and temp files have been
// cleared, or 0 after its waits run out and the user has answered a message. end_export_batch must
// follow each successful lock: it calls the module with END and lets the lock go. The destinations
// built here differ only in path and code, whose bit 0 asks for the folder to be emptied.
ExportDestination destination(const char* path, std::uint8_t code) {
  return ExportDestination {kSmtpexPath, path, code};
}

// Compares the exact case, so the files must keep the names they were written with.
bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(ExportTest, AHolderInAnotherProcessKeepsTheBatchOutForTwentyWaits) {
  // The lock file is put there first so that the other process has a file to hold.
  root.write("c/export/lock.fil", std::string());
  exptest::LockHolder holder(root.file("c/export/lock.fil"));
  ASSERT_TRUE(holder.holds());
  q7test::InputScript script;
  script.answer_message(kIdOk);
  const std::uint32_t start = host::tick_ms();
  EXPECT_EQ(lock_export_folder(destination("C:\\EXPORT\\", 0), export_buttons), 0);
  const std::uint32_t waited = host::tick_ms() - start;
  EXPECT_SCRIPT_DONE(script);
  // Twenty waits of the 500 ms tick; the answer to the message costs a little more.
  EXPECT_GE(waited, 20u * kExportLockWaitMs);
  // The upper bound shows there is no twenty-first wait: at 500 ms each, the result must come
  // between 10000 and 10500 ms.
  EXPECT_LT(waited, 21u * kExportLockWaitMs);
  EXPECT_FALSE(export_folder_locked());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], ": Export in use; try again later.");
}

TEST_F(ExportTest, ALockFileDeletedByHandIsMadeAgainForTheOwnerOnly) {
  ASSERT_FALSE(root.exists("c/export/lock.fil"));
  ASSERT_EQ(lock_export_folder(destination("C:\\EXPORT\\", 0), export_buttons), 1);
  EXPECT_TRUE(export_folder_locked());
  struct stat st {};
  ASSERT_EQ(::stat(root.file("c/export/lock.fil").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Held against every other open until the batch ends.
  host::LockedFile other;
  // The second open is refused even though it comes from the same process, so the lock has to work
  // per open file and not per process.
  EXPECT_EQ(host::open_locked(root.file("c/export/lock.fil"), other), host::LockOpen::Denied);
  end_export_batch(destination("C:\\EXPORT\\", 0));
  EXPECT_FALSE(export_folder_locked());
  EXPECT_EQ(host::open_locked(root.file("c/export/lock.fil"), other), host::LockOpen::Held);
  // END goes to the module even when no patient was exported in the batch.
  EXPECT_EQ(exptest::stems(exptest::calls), (std::vector<std::string> {"END"}));
  EXPECT_TRUE(messages.empty());
}

bool spare_print_job(std::string_view name) { return name == "07.PRT"; }

TEST_F(ExportTest, BitZeroEmptiesTheFolderButItsLockFilesAndTempSparesPrintJobs) {
  struct Case {
    // 0xFE sets every bit but bit 0, which shows that the other bits do not empty the folder.
    std::uint8_t code;
    bool emptied;
  } cases[] = {{0x01, true}, {0xFE, false}};
  kit_services.keep_temp_file = spare_print_job;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Written anew on each pass, since the pass with bit 0 set deletes two of them.
    for (const char* f : {"LOCK.FIL", "oldlock.fil.bak", "A.TXT", "12.vlx"}) root.write(std::string("c/export/") + f, "x");
    root.write("c/temp/07.PRT", "queued job");
    root.write("c/temp/my01.ps", "old batch");
    ASSERT_EQ(lock_export_folder(destination("C:\\EXPORT\\", c.code), export_buttons), 1);
    const auto names = root.list("c/export");
    EXPECT_TRUE(listed(names, "LOCK.FIL"));
    EXPECT_TRUE(listed(names, "oldlock.fil.bak"));
    EXPECT_EQ(listed(names, "A.TXT"), !c.emptied);
    EXPECT_EQ(listed(names, "12.vlx"), !c.emptied);
    // Temp is cleared whatever bit 0 says; just the file the hook names is left.
    EXPECT_EQ(root.list("c/temp"), (std::vector<std::string> {"07.PRT"}));
    // Without this the next pass would find the lock still held.
    end_export_batch(destination("C:\\EXPORT\\", c.code));
  }
  // The hook is global and would outlive this test.
  kit_services.keep_temp_file = nullptr;
}

TEST_F(ExportTest, BitZeroOnTheTopOfADriveDeletesNothingAndTheExportGoesOn) {
  for (const char* f : {"a.txt", "report.pdf"}) root.write(std::string("d/") + f, "keep");
  // Bit 0 is set, yet the top of a drive is not emptied; the lock is still taken and the result is
  // still 1.
  ASSERT_EQ(lock_export_folder(destination("D:\\", 0x01), export_buttons), 1);
  EXPECT_TRUE(root.exists("d/a.txt"));
  EXPECT_TRUE(root.exists("d/report.pdf"));
  EXPECT_TRUE(export_folder_locked());
  end_export_batch(destination("D:\\", 0x01));
}

TEST(ExportLockName, AnyCaseOfLockFilAnywhereInTheName) {
  // The name needs the whole of "lock.fil", dot included, in any case and at any place.
  struct Case {
    const char* name;
    bool spared;
  } cases[] = {{"LOCK.FIL", true}, {"oldlock.fil.bak", true}, {"Lock.Fil", true},
               {"lock.fi", false}, {"A.TXT", false},          {"lockfil", false}};
  for (const Case& c : cases) EXPECT_EQ(is_export_lock_name(c.name), c.spared) << c.name;
}

}  // namespace
