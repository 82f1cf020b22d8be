// Every step type the demo's sample studies use has its program built in, so
// that no sample study stops on a step "not part of this instrument".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch/program_dispatch.h"
#include "kit/program_registry.h"
#include "app/program_table.h"
#include "records/study_file.h"
#include "tools/q7gen/study_text.h"

namespace fs = std::filesystem;

namespace {

TEST(BuiltinPrograms, EveryStepTypeOfTheSampleStudiesHasItsProgram) {
  install_builtin_programs();
  int studies = 0;
  std::set<int> with_program;
  for (const auto& e : fs::directory_iterator(fs::path(Q7_SOURCE_DIR) / "tools/demo/studies")) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".txt" || name.empty() || name[0] < '0' || name[0] > '9') continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::uint8_t> file;
    std::string error;
    ASSERT_TRUE(q7gen::study_from_text(text.str(), file, error)) << name << ": " << error;
    ++studies;
    for (std::size_t i = 300; i + 300 <= file.size() && file[i] != kRecordEnd; i += 300) {
      const char* path = test_type_program(file[i]);
      if (!path) continue;
      with_program.insert(file[i]);
      EXPECT_NE(find_program(path), nullptr) << name << ": step type " << int(file[i]) << " (" << path << ")";
    }
  }
  EXPECT_GE(studies, 9);
  // DOPPLER, ONEPRES, the three pair programs, TIMER and LINEEDIT.
  EXPECT_EQ(with_program, (std::set<int> {1, 2, 5, 6, 10, 11, 16}));
}

// The program list's rows with an entry are what the program registers, each under
// its path; the four test types the instrument lacks have none.
TEST(BuiltinPrograms, EveryProgramOfTheListIsRegisteredUnderItsPath) {
  install_builtin_programs();
  ASSERT_EQ(builtin_programs().size(), 20u);
  for (const BuiltinProgram& p : builtin_programs()) {
    ASSERT_NE(p.entry, nullptr) << p.path;
    EXPECT_EQ(find_program(p.path), p.entry) << p.path;
  }
  for (std::uint8_t type : {kTestOnePvr, kTestOnePpg, kTestVrt, kTestThermo}) {
    const char* path = test_type_program(type);
    ASSERT_NE(path, nullptr) << int(type);
    EXPECT_EQ(find_program(path), nullptr) << path;
  }
}

}  // namespace
