// Reviewing a step never puts its capture at risk: the test file stays on disk
// while it is reviewed, a kill at any point of the write-back leaves the old or
// the new capture, and a full disk leaves the old one with the operator told.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/files.h"
#include "kit/message_box.h"
#include "tests/steps/doppler/doppler_fixture.h"
#include "tests/support/script.h"

namespace {

using q7test::DopplerTest;
using q7test::InputScript;
using Bytes = std::vector<std::uint8_t>;

struct ReviewWriteBack : DopplerTest {
  void SetUp() override {
    DopplerTest::SetUp();
    q7test::StudyBuilder b;
    b.add(q7test::doppler_step("RIGHT ", "Common Carotid"));
    write_study(b);
    start_scripted();
  }
  void TearDown() override {
    host::set_write_hook(nullptr);
    DopplerTest::TearDown();
  }
  // The review scrolled one sample back, so the written capture differs from the
  // file it was read from.
  void review_and_leave(InputScript& s) {
    s.wait_table(doppler_review_buttons).click(doppler_event::kSlowBack).click(kNavNext);
  }
};

TEST_F(ReviewWriteBack, AKillAtAnyPointOfTheWriteBackLeavesTheOldOrTheNewCapture) {
  for (host::WritePoint point : {host::WritePoint::Opened, host::WritePoint::Written, host::WritePoint::Synced,
                                 host::WritePoint::Renamed}) {
    SCOPED_TRACE(static_cast<int>(point));
    write_capture(1, 100, 99);
    const Bytes old_file = root.read(file_of_step(1));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      host::set_write_hook([point](const std::string& path, host::WritePoint at) {
        if (at == point && path.ends_with("/1.1")) ::raise(SIGKILL);
        return 0;
      });
      InputScript s;
      review_and_leave(s);
      run(1, 1, 1);
      ::_exit(3);  // the kill never came
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the write-back never reached the point";
    const Bytes now = root.read(file_of_step(1));
    ASSERT_EQ(now.size(), kTestCaptureSize) << "the capture is gone";
    if (point == host::WritePoint::Renamed) {
      EXPECT_NE(now, old_file) << "renamed: the new capture";
      EXPECT_EQ(+saved(1).window_end, 98);
    } else {
      EXPECT_EQ(now, old_file) << "before the rename: the old capture";
    }
  }
}

TEST_F(ReviewWriteBack, AFullDiskLeavesTheOldCaptureAndSaysSo) {
  write_capture(1, 100, 99);
  const Bytes old_file = root.read(file_of_step(1));
  std::vector<std::string> boxes;
  host::set_debug_sink([&](std::string_view line) {
    if (line.starts_with("message_box - ")) boxes.emplace_back(line);
  });
  host::set_write_hook(
      [](const std::string&, host::WritePoint at) { return at == host::WritePoint::Written ? ENOSPC : 0; });
  InputScript s;
  review_and_leave(s);
  s.answer_message(kIdOk);
  run(1, 1, 1);
  host::set_debug_sink(nullptr);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(root.read(file_of_step(1)), old_file);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "message_box - : Error writing test file 1.1.");
}

}  // namespace
