// The serial touch screen and the IR remote control.
#pragma once

#include <cstdint>

void open_touch_port();
void close_touch_port();
void poll_touch();
// The pen flag (0 = up) and the calibrated point; only in full screen.
std::int16_t get_touch_state(std::int16_t* x, std::int16_t* y);
// 0 ready, 1 failed.
std::int16_t open_ir_port();
void close_ir_port();
// A remote key code 1..31, 0, or 0xFFFF for none.
std::uint16_t read_ir_key();
void unread_ir_key(std::int16_t code);
