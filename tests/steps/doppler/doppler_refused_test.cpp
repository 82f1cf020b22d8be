// A study step that DOPPLER refuses is named to the operator with its reason, once,
// instead of the run ending on the step list with nothing done and no word.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "kit/message_box.h"
#include "tests/steps/doppler/doppler_fixture.h"
#include "tests/support/message_lines.h"
#include "tests/support/script.h"

namespace {

// One way to spoil a step that is otherwise valid: tweak changes a single field, and said is the
// reason that must end the message.
struct RefusedCase {
  const char* what;
  std::function<void(DopplerStepRecord&)> tweak;
  const char* said;
};

const RefusedCase kCases[] = {
    {"gain", [](DopplerStepRecord& r) { r.gain = static_cast<std::int8_t>(200); }, "its gain is out of range."},
    {"trace width", [](DopplerStepRecord& r) { r.trace_width = 5000; }, "its trace width is out of range."},
    {"baseline", [](DopplerStepRecord& r) { r.baseline = 300; }, "its baseline is out of range."},
    {"probe", [](DopplerStepRecord& r) { r.probe = 99; }, "its probe 99 is no Doppler probe."},
};

using q7test::DopplerTest;

TEST_F(DopplerTest, ARefusedStepIsNamedWithItsReason) {
  for (const RefusedCase& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> boxes;
    // The sink keeps a reference to boxes, which lives for one case only, so it has to be removed
    // before the case ends.
    host::set_debug_sink([&](std::string_view line) {
      if (line.starts_with("message_box - ")) boxes.emplace_back(line);
    });
    q7test::StudyBuilder b;
    // Step 1 is valid and only step 2 is spoiled. The run starts at 2, so the message must give
    // that number.
    b.add(q7test::doppler_step("RIGHT ", "Common Carotid"));
    auto bad = q7test::doppler_step("LEFT  ", "Common Carotid");
    c.tweak(bad);
    b.add(bad);
    write_study(b);
    start_scripted();
    q7test::InputScript s;
    s.answer_message(kIdOk);
    EXPECT_EQ(run(2, 1, 2), kNavFailed);
    host::set_debug_sink(nullptr);
    EXPECT_SCRIPT_DONE(s);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::string("message_box - : Study step 2 cannot be run:\r") + c.said);
    EXPECT_TRUE(q7test::breaks_at_words(boxes[0].substr(std::string_view("message_box - : ").size())));
    EXPECT_FALSE(root.exists(file_of_step(2)));
    // Each case starts a scripted module of its own, so the port is closed before the next one.
    close_module_port();
  }
}

}  // namespace
