#include "platform/window.h"

namespace host {
namespace {
bool g_caps_lock = false;
}

bool caps_lock_on() { return g_caps_lock; }

void send_caps_lock_press() { g_caps_lock = !g_caps_lock; }

}  // namespace host
