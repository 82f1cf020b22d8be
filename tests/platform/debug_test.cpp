/*
 * Checks that debug text, formatted or plain, reaches the installed sink in order, and stops once
 * an empty sink replaces it, before the captured vector goes away.
 */
#include "platform/debug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Debug, SinkReceivesFormattedMessages) {
  std::vector<std::string> seen;
  host::set_debug_sink([&](std::string_view m) { seen.emplace_back(m); });
  host::debug_printf("%s - ERROR: unknown pressed button state %d", "winButton", 7);
  host::debug_out("plain");
  host::set_debug_sink({});
  host::debug_out("not seen");
  EXPECT_EQ(seen, (std::vector<std::string>{"winButton - ERROR: unknown pressed button state 7", "plain"}));
}

}  // namespace
