#include "devices/touch_remote.h"

// Until the touch and remote decoders are built, the instrument runs without a
// serial touch screen and without a remote: nothing opens, nothing is reported.
void open_touch_port() {}
void close_touch_port() {}
void poll_touch() {}

std::int16_t get_touch_state(std::int16_t* x, std::int16_t* y) {
  if (x) *x = 0;
  if (y) *y = 0;
  return 0;
}

std::int16_t open_ir_port() { return 0; }
void close_ir_port() {}
std::uint16_t read_ir_key() { return 0xFFFF; }
void unread_ir_key(std::int16_t) {}
