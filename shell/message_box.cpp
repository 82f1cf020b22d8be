#include "shell/message_box.h"

#include <string>

#include "platform/debug.h"

int message_box(std::string_view text, const char* title, unsigned flags) {
  host::debug_out("message_box - " + std::string(title ? title : "") + ": " + std::string(text));
  // Until the panel is drawn and waited on, answer as the operator most safely would.
  switch (flags & 0x0F) {
    case kMbRetryCancel: return kIdCancel;
    default: return kIdOk;
  }
}

int confirm_yes_no() { return 0; }
