// The main window's procedure: every message of the one window comes here.
#pragma once

#include "platform/window.h"

void main_window_proc(const host::Message& msg);
