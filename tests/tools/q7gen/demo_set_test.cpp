// The sample study set shipped with the demo root: every description writes a file
// that dumps back to it, passes the program's own readers, and runs step by step
// through the step-program frame the way the study runner drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kit/dos_memory.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "dispatch/program_dispatch.h"
#include "steps/step_frame.h"
#include "records/study_file.h"
#include "tests/support/temp_root.h"
#include "tools/q7gen/firmware_text.h"
#include "tools/q7gen/menu_text.h"
#include "tools/q7gen/study_text.h"
#include "tools/q7gen/text_format.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Read from the source tree, so the tests check the descriptions themselves and not an installed
// copy.
const fs::path kStudies = fs::path(Q7_SOURCE_DIR) / "tools/demo/studies";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reduces a text to its parsed key and value pairs, so a round trip is judged by content and not
// by layout that the parser ignores.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<q7gen::Line> lines;
  std::string error;
  EXPECT_TRUE(q7gen::parse_lines(text, lines, error)) << error;
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.key + " = " + l.value);
  return out;
}

// Studies are the .txt files whose names start with a digit, which leaves out menu.txt and
// romv5.txt. Subfolders are not searched. Sorting is needed because directory order is
// unspecified.
std::vector<fs::path> study_descriptions() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(kStudies))
    if (e.path().extension() == ".txt" && std::isdigit(static_cast<unsigned char>(e.path().filename().string()[0])))
      out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// A refusal is recorded without stopping the test, so the caller goes on with whatever is in out.
Bytes write_study(const fs::path& desc) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(q7gen::study_from_text(slurp(desc), out, error)) << desc << ": " << error;
  return out;
}

TEST(DemoStudies, EveryDescriptionWritesAFileThatDumpsBackToIt) {
  const auto descs = study_descriptions();
  ASSERT_GE(descs.size(), 9u);
  for (const fs::path& d : descs) {
    const Bytes file = write_study(d);
    EXPECT_EQ(lines_of(q7gen::study_to_text(file)), lines_of(slurp(d))) << d;
  }
  Bytes out;
  std::string error;
  // Lets the menu and the firmware, which have the same pair of converters, share one round-trip
  // check.
  struct Format {
    const char* name;
    bool (*from)(std::string_view, Bytes&, std::string&);
    std::string (*to)(std::span<const std::uint8_t>);
  };
  for (const Format& f : {Format {"menu.txt", q7gen::menu_from_text, q7gen::menu_to_text},
                          Format {"romv5.txt", q7gen::firmware_from_text, q7gen::firmware_to_text}}) {
    const std::string text = slurp(kStudies / f.name);
    ASSERT_TRUE(f.from(text, out, error)) << f.name << ": " << error;
    EXPECT_EQ(lines_of(f.to(out)), lines_of(text)) << f.name;
  }
  // This one lies in a subfolder that study_descriptions() does not search, so it is checked by
  // itself.
  const std::string dopalign = slurp(kStudies / "diags/dopalign.txt");
  ASSERT_TRUE(q7gen::study_from_text(dopalign, out, error)) << error;
  EXPECT_EQ(lines_of(q7gen::study_to_text(out)), lines_of(dopalign));
}

TEST(DemoStudies, StudiesPassTheReadersChecks) {
  for (const fs::path& d : study_descriptions()) {
    const Bytes file = write_study(d);
    // The checker returns its findings as text, and each becomes a separate failure naming the
    // study.
    for (const std::string& f : q7gen::check_study(file)) ADD_FAILURE() << d.filename() << ": " << f;
    StudyRecord header {};
    std::memcpy(header.bytes, file.data(), 300);
    EXPECT_EQ(check_study_record(header), 0);
    // The header's count leaves out the header itself: a file of 3000 bytes has 10 records and
    // must state 9 steps.
    EXPECT_EQ(study_step_count(header) + 1, static_cast<int>(file.size() / 300)) << d;
    // Every study ends with its end record.
    EXPECT_EQ(file[file.size() - 300], kRecordEnd) << d;
  }
  Bytes dopalign;
  std::string error;
  ASSERT_TRUE(q7gen::study_from_text(slurp(kStudies / "diags/dopalign.txt"), dopalign, error));
  EXPECT_TRUE(q7gen::check_study(dopalign, 0).empty());
  EXPECT_GE(dopalign.size(), 600u);  // the alignment screen needs two records
}

TEST(DemoStudies, MenuReachesEveryStudyAndEveryStudyIsOnIt) {
  Bytes menu;
  std::string error;
  ASSERT_TRUE(q7gen::menu_from_text(slurp(kStudies / "menu.txt"), menu, error)) << error;
  std::vector<q7gen::MenuStudy> studies;
  for (const std::string& f : q7gen::check_menu(menu, &studies)) ADD_FAILURE() << f;
  std::set<int> on_menu;
  // insert() reports false for a number already present, which catches duplicates that the set
  // comparison below would hide.
  for (const auto& s : studies) EXPECT_TRUE(on_menu.insert(s.number).second) << s.number << " listed twice";
  std::set<int> described;
  // File names carry leading zeros, which stoi drops: 00000012 becomes 12, comparable with the
  // menu's number.
  for (const fs::path& d : study_descriptions()) described.insert(std::stoi(d.stem().string()));
  EXPECT_EQ(on_menu, described);
  for (int n : described) EXPECT_LT(n, 256);
}

TEST(DemoStudies, FirmwareImageHasTheProgramsSize) {
  Bytes rom;
  std::string error;
  ASSERT_TRUE(q7gen::firmware_from_text(slurp(kStudies / "romv5.txt"), rom, error)) << error;
  EXPECT_EQ(rom.size(), 8193u);
  EXPECT_EQ(rom[0], 5);
}

TEST(DemoStudies, SetCoversEveryStepProgramAndPageRecordType) {
  std::set<int> types;
  for (const fs::path& d : study_descriptions()) {
    const Bytes file = write_study(d);
    // The first byte of a record is its type. The loop starts at 300 to pass over the header.
    for (std::size_t i = 300; i < file.size(); i += 300) types.insert(file[i]);
  }
  for (int t : {1, 2, 5, 6, 10, 11, 16, 3, 4, 7, 20, 255}) EXPECT_TRUE(types.count(t)) << "no record of type " << t;
}

// Fakes of the seven step programs: the real frame around a step core that only
// counts the steps it was given and goes on.
std::vector<int> g_visited;

// Frame settings for each step type. The types with pairs set must agree with is_pair_test_type(),
// from which the runner test below works out the steps it expects.
StepFrameOptions options_for(std::uint8_t type) {
  StepFrameOptions o;
  o.type = type;
  switch (type) {
    case kTestDoppler: o.record_bytes = 204, o.legacy = &kDopplerLegacyFields; break;
    case kTestOnePres: o.record_bytes = 66, o.legacy = &kOnePresLegacyFields; break;
    case kTestDualPpg: o.record_bytes = 197, o.pairs = true; break;
    case kTestDualPres: o.record_bytes = 61, o.pairs = true; break;
    case kTestDualPvr: o.record_bytes = 213, o.pairs = true; break;
    case kTestTimer: o.record_bytes = 288; break;
    case kTestLineEdit: o.record_bytes = 206, o.group_editor = true; break;
  }
  return o;
}

// The type is a template parameter so that each instance is a plain function that can be
// registered under its own path, and so that the step lambda can use it without a capture.
template <std::uint8_t Type>
int walking_program(int argc, char** argv) {
  StepProgram p;
  p.options = options_for(Type);
  p.step = [](StepFrame& f) {
    EXPECT_EQ(f.record.bytes[0], Type);
    // Kept in a global because the step has no captures; the runner test clears it before each
    // group.
    g_visited.push_back(f.current);
    return kNavNext;
  };
  return run_step_frame(argc, argv, p);
}

// Registers a fake for each program path, then runs each group of steps in each study and checks
// which steps the frame visited, what it returned and where it left the current step.
TEST(DemoStudies, RunnerReachesEveryStepThroughTheFrame) {
  q7test::TempRoot root;
  set_text(hardware_setup.data_folder, "C:\\DATA\\");
  register_program(kDopplerPath, walking_program<kTestDoppler>);
  register_program(kOnePresPath, walking_program<kTestOnePres>);
  register_program(kDualPpgPath, walking_program<kTestDualPpg>);
  register_program(kDualPresPath, walking_program<kTestDualPres>);
  register_program(kDualPvrPath, walking_program<kTestDualPvr>);
  register_program(kTimerPath, walking_program<kTestTimer>);
  register_program(kLineEditPath, walking_program<kTestLineEdit>);
  set_text(current_patient_text, "1");
  for (const fs::path& d : study_descriptions()) {
    // The current study is set without leading zeros, while the file keeps its full name.
    const std::string number = std::to_string(std::stoi(d.stem().string()));
    root.write("c/studies/" + d.stem().string() + ".sty", write_study(d));
    set_text(current_study_text, number);
    const Bytes file = write_study(d);
    // The step list as the runner builds it: groups of consecutive records of one
    // step type.
    struct Group {
      std::uint8_t type;
      int first, count;
    };
    std::vector<Group> groups;
    // Record 0 is the header, so n is also the index of the last record.
    const int n = static_cast<int>(file.size() / 300) - 1;
    for (int i = 1; i <= n; ++i) {
      const std::uint8_t type = file[static_cast<std::size_t>(i) * 300];
      if (type == kRecordEnd) break;
      if (!test_type_program(type)) continue;
      // The last test demands adjacent records. If records 1, 2 and 4 share a type and 3 is a
      // page, the first group covers 1 and 2, and since 1 + 2 is not 4, record 4 starts a new
      // group.
      if (!groups.empty() && groups.back().type == type && groups.back().first + groups.back().count == i)
        ++groups.back().count;
      else
        groups.push_back({type, i, 1});
    }
    // Without a group the loop below would check nothing and the study would pass unseen.
    ASSERT_FALSE(groups.empty()) << d;
    for (const Group& g : groups) {
      g_visited.clear();
      EXPECT_EQ(run_study_step(g.type, g.first, g.count, g.first), kNavPastLast)
          << d.filename() << " steps " << g.first << "+" << g.count;
      // After a full walk the shared word holds the step after the group: steps 3 and 4 leave 5.
      EXPECT_EQ(peek_comm_word(0, 0x4F0), g.first + g.count);
      // A pair type uses two records for each step, so a group of 4 starting at 3 is visited at 3
      // and 5.
      const int stride = is_pair_test_type(g.type) ? 2 : 1;
      std::vector<int> expected;
      for (int s = g.first; s < g.first + g.count; s += stride) expected.push_back(s);
      EXPECT_EQ(g_visited, expected) << d.filename();
    }
  }
}

}  // namespace
