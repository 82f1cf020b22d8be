// DELIMEX as the export screen runs it: a call per patient, then END, through
// the dispatcher; what lands in the output folder.
#include "exchange/delimex/delimex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "kit/folder_guard.h"
#include "app/program_table.h"
#include "tests/support/crash_harness.h"
#include "tests/support/crash_trees.h"
#include "tests/pages/builder/iproc_fixture.h"
#include "tests/support/demo_samples.h"

namespace iproc_test {
namespace {

constexpr int kDopplerField = 77;

class Delimex : public IprocTest {
 protected:
  void SetUp() override {
    IprocTest::SetUp();
    install_builtin_programs();
    root.mkdir("c/temp");
    root.mkdir("c/programs");
    root.mkdir("c/export");
    q7test::StudyBuilder study("Carotid");
    DopplerStepRecord right = doppler("RIGHT ", "Common Carotid");
    right.export_field = kDopplerField;
    TextPageRecord row {};
    row.type = kRecordText;
    row.export_field = 240;
    study.add(right).add(row).add(end_record());
    write_study(20, study);
    root.write("c/programs/DELIM0.CFG", std::string("P,~G201,~G202,~P77\r\n"));
  }

  PatientText patient(int number, const std::string& name) { return {number, 20, name, "4711", {{1, 100}}}; }

  int run(const std::string& page, std::uint8_t code, const std::string& out = "C:\\EXPORT\\") {
    return run_export_module(page, {"C:\\PROGRAMS\\DELIMEX", out, code});
  }

  // Two patients, then END.
  int batch(std::uint8_t code) {
    EXPECT_EQ(run("1.PDF", code), 0);
    EXPECT_EQ(run("2.PDF", code), 0);
    return run("END.END", code);
  }

  std::string text(const std::string& relative) const {
    const Bytes b = root.read(relative);
    return {b.begin(), b.end()};
  }
};

TEST_F(Delimex, ABatchWritesARowPerPatientAndDeletesTheRecordFile) {
  write_patient(patient(1, "SMITH JOHN"));
  write_patient(patient(2, "DOE JANE"));
  ASSERT_EQ(batch(0), 0);
  const std::string probe = capture("1.1").probe == 16 ? "DP5" : "DP8";
  const std::string rows = "P,SMITH JOHN,4711," + probe + "\r\nP,DOE JANE,4711," + probe + "\r\n";
  EXPECT_EQ(text("c/export/VELMORA.ASC"), rows);
  EXPECT_FALSE(root.exists("c/temp/DELIMDB"));
  // Without bit 0x01 the next batch appends.
  ASSERT_EQ(batch(0), 0);
  EXPECT_EQ(text("c/export/VELMORA.ASC"), rows + rows);
}

TEST_F(Delimex, OutputNamesByExportCode) {
  struct Case {
    std::uint8_t code;
    std::vector<std::string> first, second;  // files after one and two batches
  } cases[] = {
      {0x08, {"c/export/1.ASC"}, {"c/export/1.ASC", "c/export/2.ASC"}},
      {0x10, {"c/export/VELMORA/VELMORA.ASC"}, {"c/export/VELMORA/VELMORA.ASC"}},
      {0x18, {"c/export/1/1.ASC"}, {"c/export/1/1.ASC", "c/export/2/2.ASC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(+c.code);
    std::filesystem::remove_all(root.file("c/export"));
    root.mkdir("c/export");
    clear_data();
    write_patient(patient(1, "SMITH JOHN"));
    write_patient(patient(2, "DOE JANE"));
    ASSERT_EQ(batch(c.code), 0);
    for (const auto& f : c.first) EXPECT_TRUE(root.exists(f)) << f;
    ASSERT_EQ(batch(c.code), 0);
    for (const auto& f : c.second) EXPECT_TRUE(root.exists(f)) << f;
  }
}

TEST_F(Delimex, FromTheStartLeavesNothingOfALongerOldFile) {
  write_patient(patient(1, "SMITH JOHN"));
  write_patient(patient(2, "DOE JANE"));
  root.write("c/export/VELMORA.ASC", std::string(500, 'o'));
  ASSERT_EQ(batch(0x01), 0);
  EXPECT_EQ(text("c/export/VELMORA.ASC").find('o'), std::string::npos);
  EXPECT_EQ(text("c/export/VELMORA.ASC").substr(0, 13), "P,SMITH JOHN,");
}

TEST_F(Delimex, NoTemplateSelectedLeavesTheDefaultOutputEmpty) {
  std::filesystem::remove(root.file("c/programs/DELIM0.CFG"));
  write_patient(patient(1, "SMITH JOHN"));
  ASSERT_EQ(run("1.PDF", 0), 0);
  ASSERT_EQ(run("END.END", 0), 0);
  ASSERT_TRUE(root.exists("c/export/VELMORA.ASC"));
  EXPECT_TRUE(root.read("c/export/VELMORA.ASC").empty());
}

// A batch killed before each file-changing call, from the first patient's call
// to END: every output is old or new and whole (a file read from its start is
// never emptied or cut), and the batch run again from its start (the export
// screen empties C:\TEMP first) leaves what a whole batch leaves, nothing of the
// killed run's temporaries included. Both output modes: written from the
// start, and appended to.
TEST_F(Delimex, ABatchKilledAtEachCallLeavesEveryOutputOldOrNew) {
  write_patient(patient(1, "SMITH JOHN"));
  write_patient(patient(2, "DOE JANE"));
  host::set_flush_to_disk(false);
  for (const std::uint8_t code : {0x01, 0x00}) {
    SCOPED_TRACE(code);
    const auto reset = [&] {
      std::filesystem::remove_all(root.file("c/export"));
      std::filesystem::remove_all(root.file("c/temp"));
      root.mkdir("c/temp");
      root.write("c/export/VELMORA.ASC", std::string("P,EARLIER PATIENT,17,DP5\r\n"));
    };
    const auto operation = [code, this] {
      empty_temp_folder();
      int r = run("1.PDF", code);
      r |= run("2.PDF", code);
      return r | run("END.END", code);
    };
    reset();
    const q7test::FileTree old = q7test::file_tree(root, {"c/export"});
    ASSERT_EQ(operation(), 0);
    const q7test::FileTree done = q7test::file_tree(root, {"c/export"});
    ASSERT_NE(done, old);
    q7test::CrashHarness h;
    h.reset = reset;
    h.operation = operation;
    h.after_kill = [&](const q7test::ChildRun& run) {
      q7test::expect_old_or_new(q7test::file_tree(root, {"c/export"}), old, done, run.where);
    };
    h.end_state = [&](const q7test::ChildRun& run) {
      const q7test::FileTree now = q7test::file_tree(root, {"c/export"});
      // Appending again after a kill that came once the rows were in: they are in twice, whole.
      const std::string rows(done.at("c/export/VELMORA.ASC").begin() + old.at("c/export/VELMORA.ASC").size(),
                             done.at("c/export/VELMORA.ASC").end());
      const std::string before(old.at("c/export/VELMORA.ASC").begin(), old.at("c/export/VELMORA.ASC").end());
      if (code == 0x00 && text("c/export/VELMORA.ASC") == before + rows + rows) return;
      q7test::expect_done(now, done, "run again after " + run.where, false);
    };
    EXPECT_GE(h.run().size(), 4u);
  }
  host::set_flush_to_disk(true);
}

TEST_F(Delimex, EndPhaseFailures) {
  EXPECT_EQ(run("END.END", 0), 10) << "no record file";
  write_patient(patient(1, "SMITH JOHN"));
  ASSERT_EQ(run("1.PDF", 0), 0);
  const Bytes db = root.read("c/temp/DELIMDB");
  EXPECT_EQ(run("END.END", 0, "C:\\MISSING\\"), 10) << "no output folder";
  EXPECT_EQ(root.read("c/temp/DELIMDB"), db) << "the records stay for another try";
  std::string args[4] = {"C:\\PROGRAMS\\DELIMEX", "999", "C:\\EXPORT\\", "0"};
  char* argv[5] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
  EXPECT_EQ(delimex_export(4, argv), 9) << "999 is a patient number DELIMEX takes (no page here)";
  args[1] = "1000";
  argv[1] = args[1].data();
  EXPECT_EQ(delimex_export(4, argv), 1);
}

}  // namespace
}  // namespace iproc_test

namespace iproc_test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

std::string trimmed(std::string_view s) {
  const std::size_t i = s.find_first_not_of(' ');
  return i == std::string_view::npos ? std::string() : std::string(s.substr(i));
}

// The demo's templates on the demo's carotid and ABI patients, as the README
// tells a new user to export them.
TEST_F(Delimex, TheDemoTemplatesOnTheSamplePatients) {
  for (const char* name : {"DELIM0.CFG", "DELIM1.CFG", "DELIM2.CFG"})
    root.write(std::string("c/programs/") + name, q7test::source_text(std::string("tools/demo/delim/") + name));
  for (int study : {10, 20}) ASSERT_NO_FATAL_FAILURE(q7test::write_demo_study(root, study));
  for (const char* patient : {"carotid.txt", "abi.txt"})
    ASSERT_NO_FATAL_FAILURE(q7test::write_demo_patient(root, patient));
  root.mkdir("c/export/delim");
  const std::string out = "C:\\EXPORT\\DELIM\\";
  ASSERT_EQ(run("1.PDF", 0, out), 0);
  ASSERT_EQ(run("3.PDF", 0, out), 0);
  ASSERT_EQ(run("END.END", 0, out), 0);
  const TestCapture samples_test = capture("4.1");  // the last right carotid step

  // The ABI pressures as the page shows them.
  ASSERT_EQ(iproc("3"), 0);
  PageHeader abi {};
  page_header_from_bytes(data("3.PDF"), abi);
  std::string pressures;
  for (char letter : {'A', 'B', 'C', 'D', 'E', 'F'}) pressures += "," + trimmed(text_of(abi.pressures[letter - 'A'].value));

  const std::vector<std::string> rows = lines_of(text("c/export/delim/VELMORA.ASC"));
  ASSERT_EQ(rows.size(), 4u) << text("c/export/delim/VELMORA.ASC");
  EXPECT_EQ(rows[0], "P,\"SMITH JOHN\",\"4711-0815\",05/19/2008,\"Carotid Doppler\",\"DR. MORGAN\",\"A. NURSE\","
                     "\"DIZZINESS\",08:00");
  EXPECT_EQ(rows[1].rfind("R,\"SMITH JOHN\",,,,,,,", 0), 0u) << rows[1];
  const std::string probe = samples_test.probe == 16 ? "DP5" : "DP8";
  EXPECT_NE(rows[1].find("," + probe + ","), std::string::npos) << rows[1];
  EXPECT_EQ(rows[2], "P,\"BROWN ROBERT\",\"0815-2008\",05/19/2008,\"Ankle-Brachial Index\",\"DR. MORGAN\",\"A. NURSE\","
                     "\"CALF PAIN\",10:00");
  // Behind the pressures: 8 carotid columns and 38 of the other sample studies.
  EXPECT_EQ(rows[3], "R,\"BROWN ROBERT\"" + pressures + std::string(8 + 38, ','));

  std::string expected;
  for (int i = samples_test.window_start + 1, n = 1; i <= samples_test.window_end; ++i, ++n)
    if (i >= 0) expected += std::to_string(n) + "," + std::to_string(samples_test.channel1[i]) + "\r\n";
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(text("c/export/delim/SAMPLES.CSV"), expected);
}

}  // namespace
}  // namespace iproc_test
