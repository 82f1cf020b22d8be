/*
 * Checks how program calls are turned into an argument list, a result and a message, with
 * recorders standing in for the real programs. Each test sets the result and errno a recorder will
 * give, calls a run function, then compares the recorded call with the expected arguments. Step
 * programs, page builders, export modules and the viewer follow different rules for choosing the
 * program, so each group has its own tests. Registrations and the message text are shared state
 * outside the fixture, which is why SetUp registers the recorders again before each test. The last
 * tests check the type table without running a program.
 */
#include "dispatch/program_dispatch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "kit/dos_services.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "records/study_file.h"

namespace {

// One recorded call. The colour stays -1 unless the viewer's recorder sets it, so a flag of 0 can
// be told from no flag at all.
struct Call {
  std::string program;
  std::vector<std::string> args;
  int colour = -1;
};
std::vector<Call> g_calls;
// A test sets this and g_errno before the call; the recorders registered in SetUp hand both back
// to the dispatcher.
int g_result = 0;
int g_errno = 0;

// Takes the address of a name pointer, since a string literal can't be a template argument. Every
// name thus gives a plain function of its own that can be registered and still knows which program
// it stands for.
template <const char* const* Name>
int recorder(int argc, char** argv) {
  Call c {*Name, {}};
  for (int i = 0; i < argc; ++i) c.args.emplace_back(argv[i]);
  // Programs may rely on the C rule that a null pointer follows the last argument, so the
  // dispatcher has to supply it.
  EXPECT_EQ(argv[argc], nullptr);
  g_calls.push_back(c);
  // Set last, because the allocations above may change errno and the dispatcher reads it after a
  // result of -1.
  errno = g_errno;
  return g_result;
}

// The viewer has its own signature with a colour flag. It returns 7 so that a caller passing the
// result on could not be mistaken for one that gives 0.
int recording_viewer(int argc, char** argv, int colour) {
  Call c {"VPROC", {}, colour};
  for (int i = 0; i < argc; ++i) c.args.emplace_back(argv[i]);
  g_calls.push_back(c);
  return 7;
}

constexpr const char* kDoppler = "DOPPLER";
constexpr const char* kDualPpg = "DUALPPG";
constexpr const char* kDualPvr = "DUALPVR";
constexpr const char* kDualPres = "DUALPRES";
constexpr const char* kIproc = "IPROC";
constexpr const char* kSprint = "SPRINT";
constexpr const char* kDicom = "DICOM";
constexpr const char* kVestra = "VESTRA";
constexpr const char* kVelmpdf = "VELMPDF";

struct Dispatch : testing::Test {
  // Registering everything again also undoes a test that took a program away, as the missing page
  // builder test does with IPROC.
  void SetUp() override {
    g_calls.clear();
    g_result = 0;
    g_errno = 0;
    // These two texts become arguments 1 and 2 of a step program started through run_study_step.
    set_text(current_study_text, "12");
    set_text(current_patient_text, "3");
    register_program(kDopplerPath, recorder<&kDoppler>);
    register_program(kDualPpgPath, recorder<&kDualPpg>);
    register_program(kDualPvrPath, recorder<&kDualPvr>);
    register_program(kDualPresPath, recorder<&kDualPres>);
    register_program(kIprocPath, recorder<&kIproc>);
    register_program(kSprintPath, recorder<&kSprint>);
    register_program(kDicomPath, recorder<&kDicom>);
    register_program(kVestraPath, recorder<&kVestra>);
    register_program(kVelmpdfPath, recorder<&kVelmpdf>);
  }
};

TEST_F(Dispatch, StepProgramGetsTheStepArgumentsByType) {
  g_result = 2;
  EXPECT_EQ(run_study_step(kTestDoppler, 3, 4, 6), 2);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].program, "DOPPLER");
  // After the path, study and patient come the first step, the step count and the current step,
  // here 3, 4 and 6.
  EXPECT_EQ(g_calls[0].args, (std::vector<std::string> {"C:\\PROGRAMS\\DOPPLER", "12", "3", "3", "4", "6"}));
}

// Pairs are counted from the first step, not from step 1. With first 3 the pairs are 3-4 and 5-6,
// so current 6 is passed as 5; with first 4 they are 4-5 and 6-7, so 6 stays 6. DOPPLER is no pair
// program and gets 6 unchanged.
TEST_F(Dispatch, PairProgramsGetTheCurrentStepAlignedToTheirPair) {
  struct Case {
    std::int16_t type, first, count, current;
    const char* program;
    const char* passed;
  };
  const Case cases[] = {
      {kTestDualPpg, 3, 4, 6, "DUALPPG", "5"},   {kTestDualPpg, 4, 4, 6, "DUALPPG", "6"},
      {kTestDoppler, 3, 4, 6, "DOPPLER", "6"},   {kTestDualPvr, 1, 6, 4, "DUALPVR", "3"},
      {kTestDualPres, 2, 2, 3, "DUALPRES", "2"}, {kTestDualPres, 1, 4, 1, "DUALPRES", "1"},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    run_study_step(c.type, c.first, c.count, c.current);
    // Must stop the test on failure, as the next lines index the first call.
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].program, c.program);
    EXPECT_EQ(g_calls[0].args[5], c.passed) << c.program << " " << c.first << " " << c.current;
  }
}

TEST_F(Dispatch, TypeWithoutAPathRunsNothingAndTypesWithoutAProgramFail) {
  // A type without a path means there is nothing to run and gives 0. A type that has a path but no
  // program to run is a failure and gives -1.
  for (std::int16_t type : {0, 3, 4, 7, 13, 20, 255}) EXPECT_EQ(run_study_step(type, 1, 1, 1), 0) << type;
  for (std::int16_t type : {8, 9, 12, 14}) EXPECT_EQ(run_study_step(type, 1, 1, 1), -1) << type;
  // A program whose issue has not landed yet is missing the same way.
  EXPECT_EQ(run_study_step(kTestTimer, 1, 1, 1), -1);
  EXPECT_TRUE(g_calls.empty());
  // Only the low byte of the type counts.
  run_study_step(0x0106, 1, 1, 1);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].program, "DOPPLER");
}

TEST_F(Dispatch, InternalProgramPathMustMatchExactly) {
  // Lower case and an added extension are both refused. IPROC is refused although a recorder is
  // registered for it, because it is not a step program.
  EXPECT_EQ(run_internal_program("c:\\programs\\doppler", "12", "3", 1, 1, 1), -1);
  EXPECT_EQ(run_internal_program("C:\\PROGRAMS\\DOPPLER.EXE", "12", "3", 1, 1, 1), -1);
  EXPECT_EQ(run_internal_program("C:\\PROGRAMS\\IPROC", "12", "3", 1, 1, 1), -1);
  EXPECT_TRUE(g_calls.empty());
  g_result = 0x10003;  // the 16-bit result
  // 0x10003 cut to 16 bits is 3. The study comes from the argument "7" here, not from the current
  // study text "12" that SetUp stores.
  EXPECT_EQ(run_internal_program(kDualPpgPath, "7", "1", 2, 2, 2), 3);
  EXPECT_EQ(g_calls[0].args[1], "7");
}

// Results 1, 9, 10 and 11 have a text of their own, while 5 leaves the prefix alone. A result of
// -1 is replaced by the negated errno, so errno 2 gives -2 in both the return value and the
// message.
TEST_F(Dispatch, PageBuilderGetsTheStemAndItsResultBecomesTheMessage) {
  struct Case {
    int result;
    int error_number;
    int returned;
    const char* message;
  };
  const Case cases[] = {
      {0, 0, 0, "iproc error:"},
      {1, 0, 1, "iproc error:Internal error."},
      {9, 0, 9, "iproc error:No patient name, etc..."},
      {10, 0, 10, "iproc error:No waveforms or pressures."},
      {11, 0, 11, "iproc error:File error."},
      {5, 0, 5, "iproc error:"},
      {-1, 2, -2, "iproc error:DOS -2 ."},
      {-1, 0, -1, "iproc error:DOS -1 ."},  // never 0: a failure stays a failure
  };
  for (const Case& c : cases) {
    g_calls.clear();
    g_result = c.result;
    g_errno = c.error_number;
    EXPECT_EQ(run_iproc("3.PDF"), c.returned) << c.result;
    EXPECT_EQ(std::string(message_text), c.message);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].args, (std::vector<std::string> {"C:\\PROGRAMS\\IPROC", "3"}));
  }
}

// The builder gets the stem without its extension, in lower case here, and the step number as
// text. Its message starts with the same "iproc error:" prefix as that of run_iproc.
TEST_F(Dispatch, SprintGetsTheStepNumberAsThirdArgument) {
  g_result = 9;
  EXPECT_EQ(run_sprint("12.pdf", 7), 9);
  EXPECT_EQ(g_calls[0].args, (std::vector<std::string> {"C:\\PROGRAMS\\SPRINT", "12", "7"}));
  EXPECT_EQ(std::string(message_text), "iproc error:No patient name, etc...");
}

// A name must be longer than its four-character extension: ".PDF" leaves an empty stem, while
// "1.PDF" leaves "1". Shorter names give 11, the file error.
TEST_F(Dispatch, TooShortPageNameIsRefusedWithoutCallingTheBuilder) {
  for (const char* name : {"", "AB", ".PDF"}) {
    EXPECT_EQ(run_iproc(name), 11) << name;
    EXPECT_EQ(std::string(message_text), "iproc error:File error.");
    EXPECT_EQ(run_sprint(name, 1), 11);
    // The control names a registered module and the export path is filled, so the 11 can come from
    // the page name alone.
    EXPECT_EQ(run_export_module(name, {"C:\\PROGRAMS\\DICOM", "D:\\OUT\\", 0}), 11);
  }
  EXPECT_TRUE(g_calls.empty());
  // The shortest name that holds a stem.
  run_iproc("1.PDF");
  EXPECT_EQ(g_calls.at(0).args[1], "1");
}

// Registering nullptr takes the program away. The result is -2, the same as for a builder that
// fails with errno 2.
TEST_F(Dispatch, MissingPageBuilderFailsLikeAMissingProgramFile) {
  register_program(kIprocPath, nullptr);
  EXPECT_EQ(find_program(kIprocPath), nullptr);
  EXPECT_EQ(run_iproc("3.PDF"), -2);
  EXPECT_EQ(std::string(message_text), "iproc error:DOS -2 .");
}

// Unlike the step programs, an export module is found by the beginning of the control, without
// regard to case, so ".exe" may follow. The module still receives the control as it was typed.
TEST_F(Dispatch, LowerCaseExportControlSelectsItsModuleByPrefix) {
  g_result = 0;
  EXPECT_EQ(run_export_module("4.PDF", {"c:\\programs\\dicom.exe", "D:\\DICOMOUT\\", 5}), 0);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].program, "DICOM");
  EXPECT_EQ(g_calls[0].args, (std::vector<std::string> {"c:\\programs\\dicom.exe", "4", "D:\\DICOMOUT\\", "5"}));
  EXPECT_EQ(std::string(message_text), "export error:");
}

TEST_F(Dispatch, ExportControlThatNoModuleBeginsGives11) {
  // The first is one letter short of a module path, the second names an unknown module and the
  // third lacks the folder.
  for (const char* control : {"C:\\PROGRAMS\\DICO", "C:\\PROGRAMS\\EXPORT", "VESTRA"}) {
    EXPECT_EQ(run_export_module("4.PDF", {control, "D:\\OUT\\", 0}), 11) << control;
    EXPECT_EQ(std::string(message_text), "export error:File error.");
  }
  // An empty control or an empty export path is refused in the same way, before a module is
  // called.
  EXPECT_EQ(run_export_module("4.PDF", {"", "D:\\OUT\\", 0}), 11);
  EXPECT_EQ(run_export_module("4.PDF", {"C:\\PROGRAMS\\DICOM", "", 0}), 11);
  EXPECT_TRUE(g_calls.empty());
}

// The batch end goes through the normal stem rule: "END.END" loses its last four characters and
// "END" is passed.
TEST_F(Dispatch, ExportBatchEndPassesEndAndModulesAreTriedInOrder) {
  g_result = 10;
  EXPECT_EQ(run_export_module("END.END", {"C:\\KESP\\VESTRA.EXE", "C:\\KESP\\", 1}), 10);
  EXPECT_EQ(g_calls[0].program, "VESTRA");
  EXPECT_EQ(g_calls[0].args[1], "END");
  EXPECT_EQ(std::string(message_text), "export error:No waveforms or pressures.");
  g_calls.clear();
  // Exp. Control and Export Path reach the module cut to 63 characters.
  const std::string long_control = std::string("C:\\PROGRAMS\\VELMPDF ") + std::string(80, 'x');
  run_export_module("2.PDF", {long_control, std::string(70, 'p'), 255});
  EXPECT_EQ(g_calls[0].program, "VELMPDF");
  EXPECT_EQ(g_calls[0].args[0], long_control.substr(0, 63));
  EXPECT_EQ(g_calls[0].args[2], std::string(63, 'p'));
  EXPECT_EQ(g_calls[0].args[3], "255");
}

// SMTPEX is a known module with no program registered, so it gives -2, whereas an unknown control
// gives 11.
TEST_F(Dispatch, ExportModuleNotLinkedInFails) {
  EXPECT_EQ(run_export_module("4.PDF", {"C:\\PROGRAMS\\SMTPEX", "D:\\OUT\\", 0}), -2);
  EXPECT_EQ(std::string(message_text), "export error:DOS -2 .");
}

TEST_F(Dispatch, ViewerGetsTheFolderAndTheColourFlagAndItsResultIsDropped) {
  register_viewer(recording_viewer);
  // Both folders end in a backslash, so the page name is appended directly: "D:\VELMTEMP\" and
  // "3.PDF" give "D:\VELMTEMP\3.PDF".
  set_text(hardware_setup.data_folder, "D:\\VELMTEMP\\");
  set_text(hardware_setup.archive_path_1, "C:\\ARCHIVE\\");
  hardware_setup.view_printout = 2;
  EXPECT_EQ(run_vproc("3.PDF", 1), 0);
  hardware_setup.view_printout = 3;
  EXPECT_EQ(run_vproc("00000042.VLX", 0), 0);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].args, (std::vector<std::string> {"C:\\PROGRAMS\\VPROC", "D:\\VELMTEMP\\3.PDF"}));
  EXPECT_EQ(g_calls[0].colour, 1);
  EXPECT_EQ(g_calls[1].args[1], "C:\\ARCHIVE\\00000042.VLX");
  EXPECT_EQ(g_calls[1].colour, 0);
}

// A positive result is printed as it is; -1 is printed as the negated error number, here 13.
TEST(ResultText, PrintJobTexts) {
  EXPECT_EQ(print_job_error_text(5, 0), "pproc error: 5 .");
  EXPECT_EQ(print_job_error_text(-1, 13), "pproc error:DOS -13 .");
}

TEST(TestTypes, ProgramPathsAndPairs) {
  EXPECT_STREQ(test_type_program(16), "C:\\PROGRAMS\\TIMER");
  EXPECT_STREQ(test_type_program(12), "C:\\PROGRAMS\\VRT");
  EXPECT_EQ(test_type_program(7), nullptr);
  // The counter is an int because an eight-bit one would wrap from 255 to 0 and the loop would not
  // end.
  for (int t = 0; t < 256; ++t)
    EXPECT_EQ(is_pair_test_type(static_cast<std::uint8_t>(t)), t == 1 || t == 5 || t == 11) << t;
}

// The dispatcher's type table is derived from the program list: every test type
// of the family's studies has its path, whether or not the instrument has it.
TEST(TestTypes, EachTestTypeHasItsProgramPath) {
  struct Case {
    int type;
    const char* path;
  };
  const Case cases[] = {
      {1, "C:\\PROGRAMS\\DUALPVR"},  {2, "C:\\PROGRAMS\\ONEPRES"},   {5, "C:\\PROGRAMS\\DUALPPG"},
      {6, "C:\\PROGRAMS\\DOPPLER"},  {8, "C:\\PROGRAMS\\ONEPVR"},    {9, "C:\\PROGRAMS\\ONEPPG"},
      {10, "C:\\PROGRAMS\\LINEEDIT"}, {11, "C:\\PROGRAMS\\DUALPRES"}, {12, "C:\\PROGRAMS\\VRT"},
      {14, "C:\\PROGRAMS\\THERMO"},  {16, "C:\\PROGRAMS\\TIMER"},
  };
  // Counting the types that have a path, then comparing each listed one, shows that the 11 listed
  // types are the only ones with a path.
  int with_path = 0;
  for (int t = 0; t < 256; ++t) with_path += test_type_program(static_cast<std::uint8_t>(t)) != nullptr;
  EXPECT_EQ(with_path, static_cast<int>(std::size(cases)));
  for (const Case& c : cases) {
    const char* path = test_type_program(static_cast<std::uint8_t>(c.type));
    ASSERT_NE(path, nullptr) << c.type;
    EXPECT_STREQ(path, c.path) << c.type;
  }
}

// Only the step programs of the instrument are run by path; a type of the family
// that the instrument lacks is not, even with a program under its path.
TEST_F(Dispatch, OnlyTheInstrumentsStepProgramsRunByPath) {
  for (const char* path : {kDopplerPath, kDualPpgPath, kDualPvrPath, kDualPresPath}) {
    g_calls.clear();
    run_internal_program(path, "12", "3", 1, 1, 1);
    EXPECT_EQ(g_calls.size(), 1u) << path;
  }
  // Even with a program registered under its path, the type is refused, so the refusal depends on
  // the list of step programs and not on the registration.
  register_program("C:\\PROGRAMS\\ONEPVR", recorder<&kDoppler>);
  g_calls.clear();
  EXPECT_EQ(run_study_step(kTestOnePvr, 1, 1, 1), -1);
  EXPECT_TRUE(g_calls.empty());
  // SetUp does not touch this path, so the test has to remove its own registration or later tests
  // would find it.
  register_program("C:\\PROGRAMS\\ONEPVR", nullptr);
}

}  // namespace
