// Every step of every sample study has its program: with the built-in programs
// installed, no step type of the demo studies finds none (which the runner would
// report as not part of this instrument).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch/program_dispatch.h"
#include "records/study_file.h"
#include "tests/support/screen.h"
#include "tools/q7gen/study_text.h"

namespace {

namespace fs = std::filesystem;

class DemoPrograms : public q7test::ScreenTest {};

TEST_F(DemoPrograms, EveryStepTypeOfTheSampleStudiesHasItsProgram) {
  std::vector<fs::path> studies;
  for (const auto& e : fs::directory_iterator(fs::path(Q7_SOURCE_DIR) / "tools/demo/studies"))
    if (e.path().extension() == ".txt" && std::isdigit(static_cast<unsigned char>(e.path().filename().string()[0])))
      studies.push_back(e.path());
  ASSERT_GE(studies.size(), 9u);
  std::set<int> types_seen;
  for (const fs::path& d : studies) {
    std::ifstream in(d);
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<std::uint8_t> file;
    std::string error;
    ASSERT_TRUE(q7gen::study_from_text(text.str(), file, error)) << d << ": " << error;
    for (std::size_t at = 300; at + 300 <= file.size(); at += 300) {
      const std::uint8_t type = file[at];
      if (type == kRecordEnd) break;
      const char* path = test_type_program(type);
      if (!path) continue;  // a page record
      types_seen.insert(type);
      EXPECT_NE(find_program(path), nullptr) << d.filename() << ": type " << +type << " (" << path << ")";
    }
  }
  // The sample studies use these step types; a study set without them would
  // make the check above say little.
  for (int t : {kTestOnePres, kTestLineEdit, kTestTimer, kTestDoppler, kTestDualPres})
    EXPECT_TRUE(types_seen.count(t)) << "type " << t;
}

}  // namespace
