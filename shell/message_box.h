// Modal panels drawn with the screen kit in place of the system's dialogs: the
// message box, the "Are you sure?" panel and the on-screen keyboard.
#pragma once

#include <string_view>

// Flags of message_box (low four bits).
inline constexpr unsigned kMbOk = 0;           // one wide OK
inline constexpr unsigned kMbOkCancel = 1;     // Cancel and OK
inline constexpr unsigned kMbRetryCancel = 5;  // Retry and Cancel
inline constexpr unsigned kMbNoButtons = 6;    // draw only, return at once

// Results.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdRetry = 4;

// Shows `text` (up to five lines of 40 characters; carriage returns break lines)
// under `title` (none when null) and waits for a button: 1 OK, 2 Cancel, 4 Retry.
// Every message is also written to the debug output as "message_box - <title>: <text>".
int message_box(std::string_view text, const char* title, unsigned flags);

// 1 YES, 0 NO.
int confirm_yes_no();
