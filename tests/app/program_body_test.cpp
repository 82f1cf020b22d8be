#include "app/program_body.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "tests/support/temp_root.h"

namespace {

// Records the services the program body calls, in order.
std::vector<std::string> calls;
// The recorder's lambdas read these three at call time, so a test may change them after SetUp has
// installed the services. Zero lets the body go on; 1 from either port opener stops it.
std::int16_t module_result = 0;
std::int16_t ir_result = 0;
std::int16_t splash_result = 0;
std::string command_run;
// The lambdas capture nothing and cannot see the fixture, so SetUp leaves its root here. It is
// valid only while a ProgramBody test runs.
q7test::TempRoot* the_root = nullptr;
bool temp_empty_in_menu = false;

ProgramBodyServices recorder() {
  ProgramBodyServices s {};
  s.load_setup = [] { calls.push_back("load_setup"); };
  // Here 1 lets the body continue, the opposite of the port openers, where 1 is the failure.
  s.open_hardware = [] {
    calls.push_back("open_hardware");
    return 1;
  };
  s.open_module_port = [] {
    calls.push_back("open_module_port");
    return module_result;
  };
  s.send_module_byte = [](std::uint8_t b) { calls.push_back("send_module_byte " + std::to_string(b)); };
  s.open_ir_port = [] {
    calls.push_back("open_ir_port");
    return ir_result;
  };
  s.open_touch_port = [] { calls.push_back("open_touch_port"); };
  s.select_printer = [] {
    calls.push_back("select_printer");
    return 0;
  };
  s.select_outputs = [](std::uint16_t c) { calls.push_back("select_outputs " + std::to_string(c)); };
  s.pulse_volume = [](int v) { calls.push_back("pulse_volume " + std::to_string(v)); };
  s.import_control = [](int op, char*) -> std::int16_t {
    calls.push_back("import_control " + std::to_string(op));
    return -1;
  };
  // The inner call reaches the real free function, not this member, so files in the temporary root
  // are really removed as well as the call being recorded.
  s.clear_temp_folders = [] {
    calls.push_back("clear_temp_folders");
    clear_temp_folders();
  };
  s.run_splash_menu = [] {
    calls.push_back("run_splash_menu");
    // Looked at while the menu runs, between the clean at start and the clean at exit. A check
    // made after the run could not tell which of the two had emptied the folders.
    temp_empty_in_menu = the_root->list("c/temp").empty() && the_root->list("c/data").empty();
    return splash_result;
  };
  s.close_printer = [] { calls.push_back("close_printer"); };
  s.close_touch_port = [] { calls.push_back("close_touch_port"); };
  s.close_ir_port = [] { calls.push_back("close_ir_port"); };
  s.close_module_port = [] { calls.push_back("close_module_port"); };
  s.run_command_line = [](const std::string& c) {
    calls.push_back("run_command_line");
    command_run = c;
    return 0;
  };
  return s;
}

struct ProgramBody : testing::Test {
  q7test::TempRoot root;
  void SetUp() override {
    the_root = &root;
    calls.clear();
    module_result = ir_result = splash_result = 0;
    command_run.clear();
    // The record is global and tests write to it, so each test starts again from the defaults.
    hardware_setup = default_setup();
    program_body_services = recorder();
  }
};

// The whole list is compared, so an extra, missing or swapped call fails. Closing runs in the
// reverse of opening: module, IR, touch, printer going up, then printer, touch, IR, module coming
// down.
TEST_F(ProgramBody, CallsItsServicesInOrder) {
  run_time_volume = 3;
  hardware_setup.import_code = 1;
  EXPECT_EQ(run_program_body(), 0);
  EXPECT_EQ(calls, (std::vector<std::string> {"load_setup", "open_hardware", "open_module_port", "send_module_byte 0",
                                              "open_ir_port", "open_touch_port", "select_printer", "select_outputs 0",
                                              "pulse_volume 3", "import_control -7", "clear_temp_folders",
                                              "run_splash_menu", "close_printer", "close_touch_port", "close_ir_port",
                                              "close_module_port", "clear_temp_folders"}));
  EXPECT_STREQ(setup->data_folder, "C:\\DATA\\");
}

// The module port is already open when the IR port fails, so it must be closed again. The exact
// list also shows that no later service, the folder clean included, is reached.
TEST_F(ProgramBody, IrFailureClosesTheModuleLinkAndReturns2) {
  ir_result = 1;
  EXPECT_EQ(run_program_body(), 2);
  EXPECT_EQ(calls, (std::vector<std::string> {"load_setup", "open_hardware", "open_module_port", "send_module_byte 0",
                                              "open_ir_port", "close_module_port"}));
}

// The failed open is the last call: no byte is sent to the module, and a port that never opened is
// not closed.
TEST_F(ProgramBody, ModuleFailureOpensNothingElse) {
  module_result = 1;
  EXPECT_EQ(run_program_body(), 1);
  EXPECT_EQ(calls.back(), "open_module_port");
}

TEST_F(ProgramBody, WorkFoldersAreEmptiedAtStartAndAtExit) {
  root.write("c/temp/a.tmp", "x");
  root.write("c/data/5.PDF", "x");
  // A name beyond the old eight-and-three form must go too.
  root.write("c/data/a-name-longer-than-eight.dat", "x");
  EXPECT_EQ(run_program_body(), 0);
  EXPECT_TRUE(temp_empty_in_menu);
  EXPECT_TRUE(root.list("c/temp").empty());
}

TEST_F(ProgramBody, WritesKilledBeforeTheirRenameAreClearedAtStart) {
  // A child that exits at once supplies a process number that belonged to a real process and is
  // now finished.
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  // Leaves without running the exit handlers copied from the test process.
  if (gone == 0) ::_exit(0);
  // Until it is reaped, the dead child still holds its process number and would count as existing.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string tmp = ".tmp-" + std::to_string(gone);
  root.write("c/studies/setup.hdw" + tmp, "x");
  root.write("d/velmtemp/5.PDF" + tmp, "x");
  root.write("d/velmtemp/5.PDF", "kept");
  EXPECT_EQ(run_program_body(), 0);
  EXPECT_FALSE(root.exists("c/studies/setup.hdw" + tmp));
  EXPECT_EQ(root.list("d/velmtemp"), std::vector<std::string> {"5.PDF"});
}

TEST_F(ProgramBody, ExitToWindowsRunsTheShutdownCommandOnlyWhenConfigured) {
  splash_result = 1;
  EXPECT_EQ(run_program_body(), 1);
  EXPECT_EQ(calls.back(), "clear_temp_folders");  // nothing to run
  // The first run had no command configured and ended with the final clean; the second must run
  // this text after it.
  set_text(hardware_setup.shut_down_run, "systemctl poweroff");
  calls.clear();
  // load_setup is recorded, not run, so the field stays as set.
  EXPECT_EQ(run_program_body(), 1);
  EXPECT_EQ(calls.back(), "run_command_line");
  EXPECT_EQ(command_run, "systemctl poweroff");
}

struct ExportCase {
  const char* name;
  std::uint8_t code;
  const char* path;
  // Survivors in the order the test gathers them: names in d/out first, then those beside it,
  // marked with "../".
  std::vector<std::string> left;
};

// GoogleTest finds this through the type's namespace; without it a failing case is printed as raw
// bytes.
void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

class ExportCleanup : public testing::TestWithParam<ExportCase> {};

TEST_P(ExportCleanup, EmptiesOnlyWhatItShould) {
  q7test::TempRoot root;
  // Two of the names contain LOCK.FIL and both are expected to survive a clean, so the match is on
  // part of the name, not the whole.
  for (const char* n : {"LOCK.FIL", "A.TXT", "XLOCK.FIL.BAK", "1.vlx"}) root.write(std::string("d/out/") + n, "x");
  root.write("d/ROOTFILE.PDF", "x");
  char path[64];
  set_text(path, GetParam().path);
  clean_export_folder(GetParam().code, path);
  std::vector<std::string> all = root.list("d/out");
  for (const auto& n : root.list("d"))
    if (n != "out") all.push_back("../" + n);
  EXPECT_EQ(all, GetParam().left);
}

// Bit value 4 decides: 4 and 5 (4 + 1) empty the folder, 3 (2 + 1) leaves it. With code 4 on
// D:\OUT\, 1.vlx and A.TXT go, and both lock names and the file in the drive root stay.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportCleanup,
    testing::Values(
        ExportCase {"bit2_spares_the_lock", 4, "D:\\OUT\\", {"LOCK.FIL", "XLOCK.FIL.BAK", "../ROOTFILE.PDF"}},
        ExportCase {"path_without_separator", 5, "d:\\out", {"LOCK.FIL", "XLOCK.FIL.BAK", "../ROOTFILE.PDF"}},
        ExportCase {"code_3_leaves_it", 3, "D:\\OUT\\", {"1.vlx", "A.TXT", "LOCK.FIL", "XLOCK.FIL.BAK", "../ROOTFILE.PDF"}},
        ExportCase {"drive_root_never_emptied", 4, "D:\\", {"1.vlx", "A.TXT", "LOCK.FIL", "XLOCK.FIL.BAK", "../ROOTFILE.PDF"}},
        ExportCase {"empty_path_never_emptied", 4, "", {"1.vlx", "A.TXT", "LOCK.FIL", "XLOCK.FIL.BAK", "../ROOTFILE.PDF"}}),
    [](const auto& p) { return std::string(p.param.name); });

// Export folders that are, or hold, the instrument's own folders are never
// emptied, whatever the export code says.
struct GuardCase {
  const char* name;
  const char* export_path;
  const char* file;  // a file in the folder the path names
  bool emptied;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class ExportCleanupGuard : public testing::TestWithParam<GuardCase> {};

TEST_P(ExportCleanupGuard, KeepsTheInstrumentsOwnFolders) {
  q7test::TempRoot root;
  for (const char* f : {"c/studies/setup.hdw", "c/programs/vconfig.mnu", "c/graphic/hdrlogo.gph", "d/velmtemp/1.PDF",
                        "c/archive/1", "c/data/keep/2.PDF", "c/data/3.PDF", "c/ROOT.TXT", "d/out/A.TXT"})
    root.write(f, "x");
  // A second name for the studies folder, on another drive, so comparing path text alone would not
  // protect it.
  std::filesystem::create_directory_symlink(root.file("c/studies"), root.file("d/studies-link"));
  // One level below C:\DATA\, which makes that folder a parent of an own folder: 3.PDF lies
  // outside KEEP and must still survive.
  set_text(hardware_setup.data_folder, "C:\\DATA\\KEEP\\");
  set_text(hardware_setup.archive_path_1, "C:\\ARCHIVE\\");
  // An unset path must not match everything; the ordinary export folder is still emptied with it
  // blank.
  set_text(hardware_setup.archive_path_2, "");
  char path[64];
  set_text(path, GetParam().export_path);
  // Code 4 asks for emptying, so a file that survives does so because of the folder guard.
  clean_export_folder(4, path);
  EXPECT_EQ(root.exists(GetParam().file), !GetParam().emptied) << GetParam().file;
  EXPECT_TRUE(root.exists("c/studies/setup.hdw"));
}

// The last row is the control: without a folder that does get emptied, a cleaner that did nothing
// would pass the table.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportCleanupGuard,
    testing::Values(GuardCase {"drive_root", "C:\\", "c/ROOT.TXT", false},
                    GuardCase {"data_folder", "C:\\DATA\\KEEP\\", "c/data/keep/2.PDF", false},
                    GuardCase {"parent_of_the_data_folder", "C:\\DATA\\", "c/data/3.PDF", false},
                    GuardCase {"studies_folder", "C:\\STUDIES\\", "c/studies/setup.hdw", false},
                    GuardCase {"studies_folder_by_a_link", "D:\\STUDIES-LINK\\", "c/studies/setup.hdw", false},
                    GuardCase {"programs_folder", "c:\\programs", "c/programs/vconfig.mnu", false},
                    GuardCase {"archive_folder", "C:\\ARCHIVE\\", "c/archive/1", false},
                    GuardCase {"graphic_folder", "C:\\GRAPHIC\\", "c/graphic/hdrlogo.gph", false},
                    GuardCase {"ordinary_export_folder", "D:\\OUT\\", "d/out/A.TXT", true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
