// The ONEPRES review screen and the records it refuses: a legacy record's fix-up,
// the pressure or the typed value at the window's end, scrolling at the ends,
// Do Over, Set Output on the keyboard, the picker on End, and records whose
// probe, targets or limit cannot be sent.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/window.h"
#include "kit/dos_memory.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "steps/doppler/location_picker.h"
#include "tests/steps/onepres/onepres_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::InputScript;
using q7test::OnePresTest;
namespace ev = onepres_event;

TEST_F(OnePresTest, ALegacyRecordRunsWithItsProbeAndGainFixedUp) {
  write_steps(1, [](OnePresStepRecord& r, int) {
    r.legacy = 0x01;
    r.probe = 18;
    r.gain = 2;
  });
  start_scripted();
  InputScript s;
  s.wait_table(onepres_live_buttons)
      .then([] {
        EXPECT_EQ(+capture_record.probe, 15);
        EXPECT_EQ(+capture_record.gain, 5);
      })
      .click(kNavExit);
  EXPECT_EQ(run_one(1, 1, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

// The readout shows the cuff pressure under the window's newest sample (its nine
// low bits), or the typed value until a scroll moves the window.
TEST_F(OnePresTest, TheTypedValueShowsUntilTheTraceScrolls) {
  write_steps(1);
  write_pressure_capture(1, 2960, [](int i) { return 0x200 | (i % 200); });
  {
    TestCapture c = saved(1);
    std::memcpy(c.output_label, "123", 4);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&c);
    root.write(file_of_step(1), q7test::Bytes(p, p + kTestCaptureSize));
  }
  start_scripted();
  InputScript s;
  s.wait_table(onepres_review_buttons)
      .then([] {
        EXPECT_STREQ(capture_record.output_label, "123");
        EXPECT_EQ(onepres.pressure_shown, -1) << "no number drawn while the value shows";
      })
      .click(ev::kSlowBack)
      .then([] {
        EXPECT_EQ(+capture_record.window_end, 2958);
        EXPECT_STREQ(capture_record.output_label, "");
      })
      .wait_ms(20)
      .then([] { EXPECT_EQ(onepres.pressure_shown, 2958 % 200) << "the pressure's nine low bits"; })
      .click(kNavNext);
  EXPECT_EQ(run_one(1, 1, 1), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  const TestCapture c = saved(1);
  EXPECT_STREQ(c.output_label, "");
  EXPECT_EQ(+c.window_end, 2958);
}

TEST_F(OnePresTest, ScrollingStopsAtBothEndsWithOneBeep) {
  write_steps(1);
  write_pressure_capture(1, 300, [](int) { return 100; });
  const int before = host::headless::beep_count();
  auto beeps = [before] { return host::headless::beep_count() - before; };
  start_scripted();
  const ButtonDef* rows = onepres_review_buttons;
  InputScript s;
  s.wait_table(onepres_review_buttons)
      .then([&] {
        EXPECT_EQ(rows[kOneReviewFastForward].state, kButtonOff) << "at the newest sample";
        EXPECT_EQ(rows[kOneReviewSlowForward].state, kButtonOff);
        EXPECT_EQ(rows[kOneReviewFastBack].state, kButtonOn);
      })
      .then([] {
        // Back to the oldest sample, five at a time.
        capture_record.window_end = 3;
        capture_record.window_start = static_cast<std::int16_t>(3 - 296);
      })
      .click(ev::kFastBack)
      .then([&] {
        EXPECT_EQ(+capture_record.window_end, 0);
        EXPECT_EQ(rows[kOneReviewSlowBack].state, kButtonOff) << "the other back row hidden";
        EXPECT_EQ(rows[kOneReviewFastForward].state, kButtonOn);
        EXPECT_EQ(beeps(), 0) << "something moved";
      })
      .click(ev::kSlowBack)
      .then([&] { EXPECT_EQ(beeps(), 1) << "nothing moved: one beep"; })
      .click(kNavExit);
  EXPECT_EQ(run_one(1, 1, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
}

TEST_F(OnePresTest, DoOverDeletesTheFileAndRunsTheStepAgain) {
  write_steps(1);
  write_pressure_capture(1, 2960, [](int) { return 100; });
  start_scripted();
  InputScript s;
  s.wait_table(onepres_review_buttons)
      .click(kNavDoOver)
      .wait_table(onepres_live_buttons)
      .then([this] { EXPECT_FALSE(root.exists(file_of_step(1))); })
      .click(kNavExit);
  EXPECT_EQ(run_one(1, 1, 1), kNavExit);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_FALSE(root.exists(file_of_step(1)));
}

struct RefusedCase {
  const char* what;
  std::function<void(OnePresStepRecord&)> tweak;
  const char* said;
};

// Each refused before the module hears of the step: no set-up, no cuff command.
TEST_F(OnePresTest, RecordsWhoseProbeTargetOrLimitCannotBeSentAreRefused) {
  const RefusedCase cases[] = {
      {"probe 7", [](OnePresStepRecord& r) { r.probe = 7; }, "its probe 7 is no pressure-step probe."},
      {"probe 0", [](OnePresStepRecord& r) { r.probe = 0; }, "its probe 0 is no pressure-step probe."},
      {"probe -1", [](OnePresStepRecord& r) { r.probe = -1; }, "its probe -1 is no pressure-step probe."},
      {"inflate target", [](OnePresStepRecord& r) { r.inflate_target = 300; }, "its cuff target 300 is out of range."},
      {"deflate target", [](OnePresStepRecord& r) { r.deflate_target = -1; }, "its cuff target -1 is out of range."},
      {"limit", [](OnePresStepRecord& r) { r.pressure_limit = 256; }, "its pressure limit 256 is out of range."},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> boxes;
    host::set_debug_sink([&](std::string_view line) {
      if (line.starts_with("message_box - ")) boxes.emplace_back(line);
    });
    write_steps(2, [&c](OnePresStepRecord& r, int i) {
      if (i == 1) c.tweak(r);
    });
    start_scripted();
    InputScript s;
    s.answer_message(kIdOk);
    EXPECT_EQ(run_one(1, 2, 2), kNavFailed);
    host::set_debug_sink(nullptr);
    EXPECT_SCRIPT_DONE(s);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::string("message_box - : Study step 2 cannot be run:\r") + c.said);
    // The frame's stop on opening, and on leaving; nothing between.
    for (int b : scripted_bytes()) EXPECT_EQ(b, 0) << testing::PrintToString(scripted_bytes());
    EXPECT_FALSE(root.exists(file_of_step(2)));
    close_module_port();
    host::attach_serial_peer(1, nullptr);
    scripted.received.clear();
  }
}

// "Brachial" in the side-and-site field makes Set Output take digits only; the
// same word in the record's later fields does not.
TEST_F(OnePresTest, OnlyTheSiteFieldMakesTheOutputDigitsOnly) {
  struct Case {
    const char* site;
    std::size_t later_at;  // where "Brachial" is written past the field; 0 none
    bool digits_only;
  };
  const Case cases[] = {{"Brachial", 0, true}, {"Ankle", 32, false}, {"Ankle", 0, false}, {"Brachial Left", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    StudyRecord rec {};
    auto r = q7test::onepres_step("RIGHT ", c.site);
    std::memcpy(rec.bytes, &r, sizeof r);
    if (c.later_at) std::memcpy(rec.bytes + c.later_at, "Brachial", 8);
    EXPECT_EQ(site_takes_digits_only(rec), c.digits_only);
  }
}

// Set Output opens the keyboard with Caps Lock on, four characters at most, its
// letter keys only where the site is no "Brachial" one; ACCEPT keeps the text as
// the output label, EXIT leaves the label as it was.
TEST_F(OnePresTest, SetOutputIsTypedOnTheKeyboard) {
  struct Case {
    const char* site;
    std::vector<int> keys;  // the keyboard's key codes pressed
    int leave;              // 0 ACCEPT, 1 EXIT
    bool letters;
    const char* label;
  };
  const Case cases[] = {
      {"Ankle", {'A', '1', '2'}, 0, true, "A12"},
      {"Brachial", {'1', '2', '0', '5', '9'}, 0, false, "1205"},
      {"Ankle", {'7'}, 1, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site + std::string(" ") + c.label);
    write_steps(1, [&](OnePresStepRecord& r, int) { set_text(r.site, c.site); });
    write_pressure_capture(1, 300, [](int) { return 100; });
    bios_kbd_flags = 0;
    start_scripted();
    InputScript s;
    s.wait_table(onepres_review_buttons)
        .click(onepres_event::kSetOutput)
        .wait_background("set_bkgd")
        .then([&] {
          EXPECT_NE(peek_bios(0, 0x417) & kCapsLockFlag, 0) << "Caps Lock switched on";
          for (ButtonDef* row = current_button_table(); row->left != -1; ++row) {
            if (row->code >= 'A' && row->code <= 'Z') {
              EXPECT_EQ(row->state, c.letters ? kButtonOn : kButtonOff) << row->label;
            }
          }
        });
    for (int key : c.keys) s.click(key);
    s.click(c.leave)
        .wait_table(onepres_review_buttons)
        .then([&] { EXPECT_STREQ(capture_record.output_label, c.label); })
        .click(kNavNext);
    EXPECT_EQ(run_one(1, 1, 1), kNavPastLast);
    EXPECT_SCRIPT_DONE(s);
    EXPECT_STREQ(saved(1).output_label, c.label);
  }
}

// End opens the location picker; the capture is kept under the step picked there.
TEST_F(OnePresTest, EndPicksTheSiteTheCaptureIsKeptUnder) {
  write_steps(2, [](OnePresStepRecord& r, int i) { set_text(r.site, i == 0 ? "Ankle" : "Toe"); });
  write_pressure_capture(1, 300, [](int) { return 100; });
  start_scripted();
  InputScript s;
  s.wait_table(onepres_review_buttons)
      .key(host::kVkEnd)
      .wait_table(location_picker_buttons)
      .click(picker_event::kDown)
      .click(picker_event::kOk)
      .wait_table(onepres_review_buttons)
      .then([] {
        EXPECT_EQ(onepres.frame->current, 2);
        EXPECT_EQ(+capture_record.sample_count, 300) << "the capture stays in the review";
      })
      .click(kNavNext);
  EXPECT_EQ(run_one(1, 2, 1), kNavPastLast);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(+saved(2).sample_count, 300) << "kept under the picked step";
  EXPECT_FALSE(root.exists(file_of_step(1))) << "and leaves the step it was taken under";
  EXPECT_EQ(static_cast<std::int16_t>(peek_comm_word(0, 0x4F0)), 3);
}

}  // namespace
