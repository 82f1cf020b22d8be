// What DUALPRES does with input that would have gone wrong: a side-and-site
// field without a NUL, targets and limits that do not fit their value byte, and
// a test file whose sweep rate would index past the interval's table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "kit/message_box.h"
#include "tests/steps/dualpres/dualpres_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DualPresTest;
using q7test::InputScript;

struct SiteCase {
  const char* what;
  std::size_t at;      // where "Brachial" is written (from byte 0 of the record)
  bool digits_only;
};

// The rest of the record up to byte 60 is filled with letters, so a search that
// ran on to a NUL would find a "Brachial" written after the field.
TEST(DualPresSite, BrachialCountsOnlyWithinTheSideAndSiteField) {
  const SiteCase cases[] = {
      {"in the site", 8, true},
      {"at the field's end", 24, true},
      {"across the field's end", 27, false},
      {"just after the field", 32, false},
      {"far after the field", 40, false},
  };
  for (const SiteCase& c : cases) {
    SCOPED_TRACE(c.what);
    // On the heap and exactly its size, so that AddressSanitizer sees any read past it.
    auto record = std::make_unique<StudyRecord>();
    std::fill(record->bytes + 2, record->bytes + kStudyRecordSize, static_cast<std::uint8_t>('X'));
    std::memcpy(record->bytes + c.at, "Brachial", 8);
    EXPECT_EQ(dualpres_digits_only(*record), c.digits_only);
  }
}

struct BadRecord {
  const char* what;
  std::function<void(DualPresStepRecord&, DualPresStepRecord&)> tweak;
  const char* said;
};

void PrintTo(const BadRecord& c, std::ostream* out) { *out << c.what; }

const BadRecord kBadRecords[] = {
    {"InflateTarget300", [](DualPresStepRecord& r, DualPresStepRecord&) { r.inflate_target = 300; },
     "Study step 1 cannot be run:\rits cuff target 300 is out of range."},
    {"DeflateTargetNegative", [](DualPresStepRecord& r, DualPresStepRecord&) { r.deflate_target = -1; },
     "Study step 1 cannot be run:\rits cuff target -1 is out of range."},
    {"LeftLimit256", [](DualPresStepRecord&, DualPresStepRecord& l) { l.pressure_limit = 256; },
     "Study step 2 cannot be run:\rits pressure limit 256 is out of range."},
};

class BadRecords : public DualPresTest, public testing::WithParamInterface<BadRecord> {};

TEST_P(BadRecords, AreRefusedBeforeTheCuffsAreTold) {
  write_pair(GetParam().tweak);
  std::vector<std::string> boxes;
  host::set_debug_sink([&](std::string_view line) {
    if (line.starts_with("message_box - ")) boxes.emplace_back(line.substr(14));
  });
  start_sim();
  InputScript s;
  s.answer_message(kIdOk);
  EXPECT_EQ(run_pres(1, 2, 1), kNavFailed);
  EXPECT_SCRIPT_DONE(s);
  host::set_debug_sink(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::string(": ") + GetParam().said);
  const std::vector<int> bytes = module_bytes();
  EXPECT_EQ(std::find(bytes.begin(), bytes.end(), module_cmd::kPressureLimitRight), bytes.end());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadRecords, testing::ValuesIn(kBadRecords),
                         [](const testing::TestParamInfo<BadRecord>& i) { return std::string(i.param.what); });

// A pair file with sweep rate 9 is not one the program wrote: the pair is captured
// anew, and another pair's files stay as they were.
TEST_F(DualPresTest, APairFileWithSweepRate9MakesANewCapture) {
  q7test::StudyBuilder b;
  for (const char* site : {"Ankle", "Brachial"})
    b.add(q7test::pres_step("RIGHT ", site)).add(q7test::pres_step(" LEFT ", site));
  write_study(b);
  TestCapture bad = ramp_capture(kPresProbePpgRight, 2960);
  bad.sweep_rate = 9;
  write_capture(1, bad);
  write_capture(2, ramp_capture(kPresProbePpgLeft, 2960));
  const TestCapture other = ramp_capture(kPresProbePpgRight, 50);
  write_capture(3, other);
  write_capture(4, other);
  start_sim();
  InputScript s;
  s.wait_table(dualpres_live_buttons)
      .then([] {
        EXPECT_EQ(+capture_record.sweep_rate, 4) << "from the record";
        EXPECT_EQ(+capture_record.sample_count, 0);
      })
      .click(kNavExit);
  EXPECT_EQ(run_pres(1, 4, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_FALSE(has_file(1)) << "left with no side held: the pair's files go";
  EXPECT_FALSE(has_file(2));
  EXPECT_EQ(+saved(3).sample_count, 50);
  EXPECT_EQ(+saved(4).sample_count, 50);
}

}  // namespace
