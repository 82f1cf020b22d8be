// The import control service over import.dat fixtures: the operations and their
// results, the record cursor, the worklist module call, and the mended faults:
// the import folder's copies never outlive the patient they belong to, mass
// deletes pass the folder check, and op -11 never reads past its record.
#include "dispatch/import_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/program_registry.h"
#include "tests/support/temp_root.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// import.dat of these record texts, each record whole and ended by 0.
Bytes import_dat(const std::vector<std::string>& texts) {
  Bytes out;
  for (const std::string& t : texts) {
    Bytes record(kImportRecordSize, 0);
    // The rest of the record stays 0, which supplies the closing byte that loading requires. A
    // text as long as the record would leave no room for it.
    std::memcpy(record.data(), t.data(), std::min(t.size(), kImportRecordSize));
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

// Records 1 to 3 hold the name, the ID and the date that loading copies; the others are reached
// only by their number.
const std::vector<std::string> kSmith = {"SMITH, JOHN", "ID-4711", "19600102", "M",
                                         "ACC-1",       "DR WHO",  "CAROTID",  "ROOM 3"};

class ImportControl : public testing::Test {
 protected:
  // The setup texts are filled in before op -7, because with an empty Import Path or Import
  // Control an operation returns -1 and does nothing.
  void SetUp() override {
    hardware_setup = default_setup();
    set_text(hardware_setup.import_control, "C:\\PROGRAMS\\DICOMMWL");
    set_text(hardware_setup.import_path, "C:\\IMPORT\\");
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    set_text(import_name, "");
    set_text(import_id, "");
    set_text(import_date, "");
    root.mkdir("c/import");
    root.mkdir("c/data");
    root.mkdir("c/temp");
    register_program(kWorklistImportPath, nullptr);
    import_control(-7, nullptr);  // no cursor from an earlier test
  }
  void TearDown() override { register_program(kWorklistImportPath, nullptr); }

  void write_import(const std::vector<std::string>& texts) { root.write("c/import/import.dat", import_dat(texts)); }
  std::int16_t op(int code, std::string& text) {
    // The operations write into the caller's buffer, so the string is first widened with zeros to
    // 128 bytes, enough for a piece of 80 characters and its end, and then cut at the first 0.
    text.resize(128, '\0');
    const std::int16_t r = import_control(code, text.data());
    text.resize(std::strlen(text.c_str()));
    return r;
  }

  q7test::TempRoot root;
};

TEST_F(ImportControl, WithoutImportPathOrControlEveryOperationGivesMinusOneAndTouchesNothing) {
  write_import(kSmith);
  for (const char* missing : {"path", "control"}) {
    // SetUp restores the field that the previous round emptied. Its op -7 also deletes import.dat,
    // so the file has to be written again.
    SetUp();
    write_import(kSmith);
    set_text(missing == std::string("path") ? hardware_setup.import_path : hardware_setup.import_control, "");
    for (int code : {1, 8, 63, 0, 64, -1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12}) {
      // The unchanged text separates this refusal from an unknown operation, which empties the
      // buffer and gives -2.
      char buffer[128] = "untouched";
      EXPECT_EQ(import_control(code, buffer), -1) << missing << " op " << code;
      EXPECT_STREQ(buffer, "untouched") << missing << " op " << code;
    }
    EXPECT_TRUE(root.exists("c/import/import.dat")) << missing;
    EXPECT_STREQ(import_name, "") << missing;
  }
}

TEST_F(ImportControl, LoadsTheImportedPatientFromTheFirstThreeRecords) {
  write_import(kSmith);
  EXPECT_EQ(import_control(-4, nullptr), 0);
  EXPECT_STREQ(import_name, "SMITH, JOHN");
  EXPECT_STREQ(import_id, "ID-4711");
  EXPECT_STREQ(import_date, "19600102");
  std::string text;
  EXPECT_EQ(op(-8, text), 0);
  EXPECT_EQ(text, "SMITH, JOHN");
  EXPECT_EQ(op(-9, text), 0);
  EXPECT_EQ(text, "ID-4711");
  EXPECT_EQ(import_control(-8, nullptr), -1);
  EXPECT_EQ(import_control(-9, nullptr), -1);
  EXPECT_EQ(import_control(-6, nullptr), 0);
  // Operations 1 and up name a record, counted from 1, and return the length of the text they
  // copied: record 2, "ID-4711", gives 7.
  for (int n = 1; n <= 8; ++n) {
    EXPECT_EQ(op(n, text), static_cast<int>(kSmith[n - 1].size())) << n;
    EXPECT_EQ(text, kSmith[n - 1]) << n;
  }
}

TEST_F(ImportControl, FieldsAreCutToTheirSizes) {
  // A name and ID that fill 30 bytes and a date that fills 21 keep 29, 29 and 20.
  write_import({std::string(40, 'N'), std::string(30, 'I'), std::string(25, 'D')});
  ASSERT_EQ(import_control(-4, nullptr), 0);
  EXPECT_EQ(std::string(import_name), std::string(29, 'N'));
  EXPECT_EQ(std::string(import_id), std::string(29, 'I'));
  EXPECT_EQ(std::string(import_date), std::string(20, 'D'));
}

struct BadFile {
  const char* name;
  Bytes bytes;
};

// Without this, a failing test would print the file's thousands of bytes instead of its short
// name.
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class ImportControlBadFiles : public ImportControl, public testing::WithParamInterface<BadFile> {};

TEST_P(ImportControlBadFiles, LoadNoPatient) {
  // The name of an earlier patient must not survive a failed load, or new data could be filed
  // under that patient.
  set_text(import_name, "EARLIER PATIENT");
  root.write("c/import/import.dat", GetParam().bytes);
  // A file that is present but unusable gives -2; a missing file gives -1.
  EXPECT_EQ(import_control(-4, nullptr), -2);
  EXPECT_STREQ(import_name, "");
  EXPECT_STREQ(import_id, "");
  EXPECT_EQ(import_control(-6, nullptr), -1);
}

Bytes with_byte(Bytes b, std::size_t at, std::uint8_t value) {
  // at() throws if the offset lies outside the file, so a wrong offset cannot pass as an undamaged
  // file.
  b.at(at) = value;
  return b;
}

Bytes cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

// Records are 4920 bytes long. 3 x 4920 - 1 leaves the third record one byte short, and offsets
// 4919 and 9839 are the last bytes of records 1 and 2, which must be 0. One bad record among the
// first three refuses the whole file.
INSTANTIATE_TEST_SUITE_P(
    Table, ImportControlBadFiles,
    testing::Values(BadFile {"empty_file", {}},
                    BadFile {"record_3_short", cut(import_dat(kSmith), 3 * 4920 - 1)},
                    BadFile {"record_1_last_byte_not_0", with_byte(import_dat(kSmith), 4919, 'x')},
                    BadFile {"record_2_last_byte_not_0", with_byte(import_dat(kSmith), 2 * 4920 - 1, 1)}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ImportControl, RecordsAreReadOnlyForALoadedPatientAndOnlyWhole) {
  write_import(kSmith);
  std::string text;
  // The file is complete at this point; what is missing is the loaded name, so -4 has to come
  // before any record is read.
  EXPECT_EQ(op(1, text), -1) << "no imported patient loaded";
  ASSERT_EQ(import_control(-4, nullptr), 0);
  EXPECT_EQ(op(9, text), -2) << "past the end of the file";
  EXPECT_EQ(import_control(1, nullptr), -2) << "no buffer";
  // Loading checked only the first three records, so the patient stays loaded, and the damage at
  // offset 24599 shows only when record 5 is asked for.
  root.write("c/import/import.dat", with_byte(import_dat(kSmith), 5 * 4920 - 1, 7));
  EXPECT_EQ(op(5, text), -2) << "record 5 not ended by 0";
  EXPECT_EQ(text, "");
  std::filesystem::remove(root.file("c/import/import.dat"));
  EXPECT_EQ(op(1, text), -1) << "no file";
  EXPECT_EQ(import_control(-6, nullptr), -1);
}

TEST_F(ImportControl, LongTextsComeInPiecesOf80AndTheCursorNeverRunsOn) {
  std::string long_text;
  for (int i = 0; i < 100; ++i) long_text += static_cast<char>('A' + i % 26);
  write_import({"SMITH", "1", "2", long_text});
  ASSERT_EQ(import_control(-4, nullptr), 0);
  std::string text;
  // Reading a record delivers its first piece and leaves the cursor behind it, and op -11
  // continues from there: 80 characters, then the remaining 20, then 0.
  EXPECT_EQ(op(4, text), 80);
  EXPECT_EQ(text, long_text.substr(0, 80));
  EXPECT_EQ(op(-11, text), 20);
  EXPECT_EQ(text, long_text.substr(80));
  EXPECT_EQ(op(-11, text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(op(-11, text), 0) << "stays at the end";
  EXPECT_EQ(import_control(-11, nullptr), -2);

  // Any other operation forgets the record: -11 then gives nothing.
  for (int other : {-4, -6, -3, 64}) {
    EXPECT_EQ(op(4, text), 80);
    // Op -3 compares this text with the imported name. It reads no record, yet it forgets the
    // cursor like the others.
    std::string other_text = "SMITH";
    op(other, other_text);
    // The old text shows that op -11 really empties the buffer when it has nothing to give.
    text = "junk";
    EXPECT_EQ(op(-11, text), 0) << "after op " << other;
    EXPECT_EQ(text, "") << "after op " << other;
  }
  // A record that could not be read leaves no cursor either.
  EXPECT_EQ(op(4, text), 80);
  // The file has only four records. The failed read also drops the cursor that the line above had
  // set.
  EXPECT_EQ(op(20, text), -2);
  EXPECT_EQ(op(-11, text), 0);
}

TEST_F(ImportControl, ComparesTextsWithTheImportedName) {
  struct Case {
    const char* name;
    const char* text;
    int result;
  };
  // The imported name has to be the beginning of the text: "SMITH" matches "SMITH, JOHN", but the
  // shorter "SMIT" does not match "SMITH".
  for (const Case& c : {Case {"", "ANYONE", 0}, Case {"", "", 0}, Case {"SMITH", "SMITH, JOHN", 0},
                        Case {"SMITH", "SMITH", 0}, Case {"SMITH", "SMYTH", -1}, Case {"SMITH", "SMIT", -1}}) {
    set_text(import_name, c.name);
    std::string text = c.text;
    EXPECT_EQ(op(-3, text), c.result) << c.name << " / " << c.text;
  }
  EXPECT_EQ(import_control(-3, nullptr), -1);
}

TEST_F(ImportControl, UnknownOperationsEmptyTheBufferAndGiveMinusTwo) {
  // 0 and 64 are not record numbers, and -12 lies just beyond the last operation, -11.
  for (int code : {0, 64, 100, -12, -1000}) {
    std::string text = "something";
    EXPECT_EQ(op(code, text), -2) << code;
    EXPECT_EQ(text, "") << code;
  }
}

TEST_F(ImportControl, CopiesTheImportFolderFilesToAPath) {
  root.write("c/import/IMPORT.DAT", "imported");
  root.write("c/import/EXPORT.DAT", "exported");
  std::string imp = "C:\\DATA\\3.imp", exp = "C:\\DATA\\3.exp";
  // Op -1 copies IMPORT.DAT and op -2 EXPORT.DAT; the buffer holds the target path here and is not
  // filled with a result.
  EXPECT_EQ(import_control(-1, imp.data()), 0);
  EXPECT_EQ(import_control(-2, exp.data()), 0);
  EXPECT_EQ(root.read("c/data/3.imp"), Bytes({'i', 'm', 'p', 'o', 'r', 't', 'e', 'd'}));
  EXPECT_EQ(root.read("c/data/3.exp"), Bytes({'e', 'x', 'p', 'o', 'r', 't', 'e', 'd'}));
  // A missing source is not reported.
  std::filesystem::remove(root.file("c/import/EXPORT.DAT"));
  std::string other = "C:\\DATA\\4.exp";
  // The result is still 0, so a caller cannot take it as proof that the target file exists.
  EXPECT_EQ(import_control(-2, other.data()), 0);
  EXPECT_FALSE(root.exists("c/data/4.exp"));
  EXPECT_EQ(import_control(-1, nullptr), -1);
  EXPECT_EQ(import_control(-2, nullptr), -1);
}

TEST_F(ImportControl, APatientsFilesBecomeTheImportFolderFilesAndNeverAnotherPatients) {
  root.write("c/data/1.imp", import_dat(kSmith));
  root.write("c/data/1.exp", "StudyInstanceUID=1.2.3");
  std::string page = "1.PDF";
  // The page name gives the patient's number: 1.PDF stands for 1.imp and 1.exp in the data folder.
  // Both are copied to the import folder, and the patient is then loaded from the copy.
  EXPECT_EQ(op(-10, page), 0);
  EXPECT_STREQ(import_name, "SMITH, JOHN");
  EXPECT_EQ(root.read("c/import/IMPORT.DAT"), import_dat(kSmith));
  EXPECT_TRUE(root.exists("c/import/EXPORT.DAT"));

  // Patient 2 has neither file: the first patient's copies go, and with them
  // the imported patient.
  page = "2.PDF";
  EXPECT_EQ(op(-10, page), -1);
  EXPECT_EQ(root.list("c/import"), std::vector<std::string> {});
  EXPECT_STREQ(import_name, "");

  // Patient 3 has only its .imp: no EXPORT.DAT of patient 1 stays.
  op(-10, page = "1.PDF");
  root.write("c/data/3.imp", import_dat({"JONES", "9", "3"}));
  // The page's extension is accepted in lower case too. A missing .exp is no failure, but the
  // EXPORT.DAT left by patient 1 has to go.
  EXPECT_EQ(op(-10, page = "3.pdf"), 0);
  EXPECT_STREQ(import_name, "JONES");
  EXPECT_EQ(root.list("c/import"), std::vector<std::string> {"IMPORT.DAT"});
  EXPECT_EQ(import_control(-10, nullptr), -1);
}

TEST_F(ImportControl, ANameThatIsNoPatientPageRemovesBothCopies) {
  root.write("c/data/1.imp", import_dat(kSmith));
  root.write("c/data/1.exp", "x");
  // This file lies one folder above the data folder, exactly where "..\secret" would lead if the
  // name were joined to the path unchecked.
  root.write("c/secret.imp", import_dat({"INTRUDER", "0", "0"}));
  for (const char* name : {"..\\secret.PDF", "C:\\secret.PDF", "1.TXT", "0.PDF", "1", "", "1.PDF.exe"}) {
    // A good patient is loaded before each bad name, so that there are copies and a name to be
    // removed.
    std::string page = "1.PDF";
    ASSERT_EQ(op(-10, page), 0);
    page = name;
    EXPECT_EQ(op(-10, page), -1) << name;
    EXPECT_EQ(root.list("c/import"), std::vector<std::string> {}) << name;
    EXPECT_STREQ(import_name, "") << name;
  }
}

// The module is registered as a plain function, which cannot carry a test's own data, so its
// calls, result and arguments pass through globals. Each test sets what it relies on first.
int module_calls = 0;
int module_result = 0;
std::vector<std::string> module_args;

int worklist_module(int argc, char** argv) {
  ++module_calls;
  // The arguments are copied into strings, because the test looks at them only after the call has
  // ended.
  module_args.assign(argv, argv + argc);
  EXPECT_EQ(argv[argc], nullptr);
  return module_result;
}

TEST_F(ImportControl, TheWorklistModuleRunsForItsImportControlInAnyCase) {
  struct Case {
    const char* control;
    bool registered;
    int module_returns;
    int result;
    int calls;
  };
  // A path matches in any case and with more text after it, as with ".exe", but the shorter DICOMM
  // does not. A module result of 0 or 7 gives 0, and -1 gives -1. A matching path without a
  // registered module gives -1 as well.
  const Case cases[] = {
      {"C:\\PROGRAMS\\DICOMMWL", true, 0, 0, 1},
      {"c:\\programs\\dicommwl.exe", true, 7, 0, 1},
      {"C:\\PROGRAMS\\DICOMMWL", true, -1, -1, 1},
      {"C:\\PROGRAMS\\OTHER", true, 0, -1, 0},
      {"C:\\PROGRAMS\\DICOMM", true, 0, -1, 0},
      {"C:\\PROGRAMS\\DICOMMWL", false, 0, -1, 0},
  };
  for (const Case& c : cases) {
    set_text(hardware_setup.import_control, c.control);
    set_text(hardware_setup.import_text, "Other Text");
    hardware_setup.import_code = 13;
    register_program(kWorklistImportPath, c.registered ? worklist_module : nullptr);
    module_calls = 0;
    module_result = c.module_returns;
    // The files are written anew in each round, because op -5 empties the temporary folder even
    // when no module runs afterwards.
    root.write("c/temp/query.scr", "old");
    root.write("c/temp/sub/keep.txt", "folder");
    root.write("c/data/1.PDF", "patient");
    std::string text = "junk";
    EXPECT_EQ(op(-5, text), c.result) << c.control;
    EXPECT_EQ(text, "") << c.control;
    EXPECT_EQ(module_calls, c.calls) << c.control;
    EXPECT_FALSE(root.exists("c/temp/query.scr")) << "C:\\TEMP is emptied first: " << c.control;
    EXPECT_TRUE(root.exists("c/data/1.PDF")) << "an unarchived patient stays: " << c.control;
    if (c.calls) {
      // The module gets Import Control as it was typed, the import path, the import code in
      // decimal and the import text in quotes, which keep its blank inside one argument.
      EXPECT_EQ(module_args, (std::vector<std::string> {c.control, "C:\\IMPORT\\", "13", "\"Other Text\""}));
    }
  }
}

TEST_F(ImportControl, LongSetupTextsAreCutForTheModule) {
  // Fields without their terminator: Import Control and Path are cut to 63
  // characters, Import Text to 20.
  std::memset(hardware_setup.import_control, 'X', sizeof hardware_setup.import_control);
  // The module's path is 20 characters long and the X characters follow it directly. The module is
  // still found, and its first argument is the whole field cut to 63 characters.
  std::memcpy(hardware_setup.import_control, "C:\\PROGRAMS\\DICOMMWL", 20);
  std::memset(hardware_setup.import_path, 'P', sizeof hardware_setup.import_path);
  std::memset(hardware_setup.import_text, 'T', sizeof hardware_setup.import_text);
  register_program(kWorklistImportPath, worklist_module);
  module_result = 0;
  EXPECT_EQ(import_control(-5, nullptr), 0);
  ASSERT_EQ(module_args.size(), 4u);
  EXPECT_EQ(module_args[0].size(), 63u);
  EXPECT_EQ(module_args[1], std::string(63, 'P'));
  EXPECT_EQ(module_args[3], "\"" + std::string(20, 'T') + "\"");
}

TEST_F(ImportControl, EmptyingTheImportFolderSparesDrivesAndTheInstrumentsFolders) {
  struct Case {
    const char* import_path;
    const char* file;  // a file in the folder that path names
    bool deleted;
  };
  // A folder is emptied only if it is neither a drive's root nor one of the instrument's own,
  // compared in any case. The archive folder is protected because the record names it, so the loop
  // sets archive_path_1 for each row.
  const Case cases[] = {
      {"C:\\IMPORT\\", "c/import/import.dat", true},
      {"C:\\", "c/ROOT.TXT", false},
      {"C:\\PROGRAMS\\", "c/programs/vconfig.mnu", false},
      {"c:\\studies\\", "c/studies/setup.hdw", false},
      {"C:\\GRAPHIC\\", "c/graphic/hdrlogo.gph", false},
      {"C:\\DATA\\", "c/data/1.PDF", false},
      {"C:\\ARCHIVE\\", "c/archive/17", false},
      {"D:\\", "d/ROOT.TXT", false},
      // Without its backslash the path is a prefix in C:\, which is refused.
      {"C:\\IMPORT", "c/IMPORT.DAT", false},
  };
  for (const Case& c : cases) {
    set_text(hardware_setup.import_path, c.import_path);
    set_text(hardware_setup.archive_path_1, "C:\\ARCHIVE\\");
    root.write(c.file, "x");
    set_text(import_name, "SMITH");
    // The result is 0 whether the files were deleted or spared, so only the file itself shows what
    // happened.
    EXPECT_EQ(import_control(-7, nullptr), 0) << c.import_path;
    EXPECT_EQ(root.exists(c.file), !c.deleted) << c.import_path;
    EXPECT_STREQ(import_name, "") << "the imported patient is forgotten either way: " << c.import_path;
  }
}

TEST_F(ImportControl, IsLoadedOnlyWithANameAndItsFile) {
  write_import(kSmith);
  // The file is there, but no name has been loaded; op -6 asks for both.
  EXPECT_EQ(import_control(-6, nullptr), -1) << "no name";
  ASSERT_EQ(import_control(-4, nullptr), 0);
  EXPECT_EQ(import_control(-6, nullptr), 0);
  std::string text = "junk";
  // The answer lies in the result alone; a buffer that is passed along comes back empty.
  EXPECT_EQ(op(-6, text), 0);
  EXPECT_EQ(text, "");
  // Op -7 removes the file and the name together, so the patient is no longer loaded and cannot be
  // loaded again from this folder.
  EXPECT_EQ(import_control(-7, nullptr), 0);
  EXPECT_EQ(import_control(-6, nullptr), -1);
  EXPECT_FALSE(root.exists("c/import/import.dat"));
  EXPECT_EQ(import_control(-4, nullptr), -1) << "no file";
}

}  // namespace
