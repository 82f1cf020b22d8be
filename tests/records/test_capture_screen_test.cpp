// What the operator is told when a capture cannot be saved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/debug.h"
#include "kit/dos_services.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/message_box.h"
#include "records/test_capture.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"

namespace {

// Adds nothing of its own; the root folder checked below comes from the base fixture.
struct TestFileWrite : q7test::ScreenTest {};

TEST_F(TestFileWrite, FailedWriteIsReportedToTheOperator) {
  TestFileKey key;
  key.patient = 3;
  set_text(key.study_name, "00000012.sty");
  TestCapture c {};
  set_text(c.study_name, "00000012.sty");
  // The folder does not exist, so the file cannot be created and the write returns 4.
  set_text(hardware_setup.data_folder, "C:\\MISSING\\");

  std::vector<std::string> messages;
  host::set_debug_sink([&](std::string_view m) { messages.emplace_back(m); });
  q7test::InputScript script;
  // The answer is queued before the write, because the message box asks for it during that call.
  script.answer_message(kIdOk);
  EXPECT_EQ(write_test_capture(key, 7, c), 4);
  // The sink refers to the local vector, so it is removed before the vector is examined or goes
  // away.
  host::set_debug_sink({});
  EXPECT_SCRIPT_DONE(script);
  bool told = false;
  for (const auto& m : messages) told |= m.find("Error writing test file 7.3.") != std::string::npos;
  EXPECT_TRUE(told);
  EXPECT_STREQ(message_text, "Error writing test file 7.3.");
  EXPECT_FALSE(root.exists("c/missing/7.3"));

  // A write that works says nothing.
  messages.clear();
  set_text(hardware_setup.data_folder, "C:\\DATA\\");
  host::set_debug_sink([&](std::string_view m) { messages.emplace_back(m); });
  EXPECT_EQ(write_test_capture(key, 7, c), 0);
  host::set_debug_sink({});
  // Other debug lines may appear; only a trace of a message box would mean that the operator was
  // interrupted.
  for (const auto& m : messages) EXPECT_EQ(m.find("message_box"), std::string::npos) << m;
}

}  // namespace
