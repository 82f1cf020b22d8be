#include "shell/input.h"

#include "platform/clock.h"

namespace {
int g_running = 1;
ButtonDef* g_current = nullptr;
int g_input_state = kInputIdle;
int g_repeat_mode = kRepeatNormal;
}  // namespace

void stop_running() { g_running = 0; }
int is_running() { return g_running; }
ButtonDef* current_button_table() { return g_current; }
int current_input_state() { return g_input_state; }
int current_repeat_mode() { return g_repeat_mode; }

// Until the dispatcher pumps the window, a pass only lets time go by.
void poll_input(int) { host::sleep_ms(1); }
