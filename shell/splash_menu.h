// The splash screen and the main menu.
#pragma once

#include <cstdint>

// 1 when the operator chose "Exit to Windows", else 0.
std::int16_t run_splash_menu();
