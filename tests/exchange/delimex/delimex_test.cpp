// DELIMEX as the export screen runs it: a call per patient, then END, through
// the dispatcher; what lands in the output folder.
#include "exchange/delimex/delimex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "shell/program_table.h"
#include "tests/pages/builder/iproc_fixture.h"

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
