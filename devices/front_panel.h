// The front panel on the digital I/O lines: keypad and volume counter.
#pragma once

#include <cstdint>

void open_dio_driver();
// A hard-key id (low byte), or -1 when no key is down.
int read_keypad();
void pulse_volume(int steps);
void susi_close();
