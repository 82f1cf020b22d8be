#include "devices/front_panel.h"

// Until the DIO drivers are built, the front panel reads as no key pressed and
// the volume counter is not driven.
void open_dio_driver() {}
int read_keypad() { return -1; }
void pulse_volume(int) {}
void susi_close() {}
