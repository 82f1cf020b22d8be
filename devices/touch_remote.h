// The serial touch screen and the IR remote control: their links, the two touch
// controllers' packet decoders, the calibration into logical pixels, and the
// remote's key triples.
#pragma once

#include <cstdint>

// Touch Type bits 0..1.
inline constexpr int kTouchDynapro = 0;   // 3-byte packets, 2400 baud
inline constexpr int kTouchElotouch = 1;  // 10-byte packets

// The decoders' shared state; only one controller type is active. Touch
// calibration reads raw_x, raw_y and pen directly.
struct TouchDecoder {
  std::uint8_t index = 0;
  std::uint8_t header = 0;
  std::uint16_t data = 0;  // DYNAPRO: the kept X byte; ELOTOUCH: the running sum
  std::uint8_t status = 0;
  std::uint8_t x_low = 0, x_high = 0, y_low = 0, y_high = 0;
  std::int16_t raw_x = 0, raw_y = 0;
  std::int16_t x = 0, y = 0;  // calibrated, logical pixels
  std::int16_t pen = 0;
  std::int16_t empty_polls = 0;
};
extern TouchDecoder touch_decoder;

// What the last poll published.
struct TouchPoint {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::int16_t pen = 0;
};
extern TouchPoint touch_point;

// A poll that finds no byte this many times in a row lifts the pen.
inline constexpr int kTouchEmptyPollsToLift = 5;

// Raw controller values to logical pixels through touch_calibration.
std::int16_t calibrate_touch_x(std::int16_t raw_x);
std::int16_t calibrate_touch_y(std::int16_t raw_y);
// One received byte, the decoder's index already advanced.
void decode_dynapro_byte(std::uint8_t b);
void decode_elotouch_byte(std::uint8_t b);

void open_touch_port();
void close_touch_port();
// The 10 ms timer's work: drains the touch link and publishes touch_point.
void poll_touch();
// The pen flag (0 = up) and the calibrated point; only in full screen.
std::int16_t get_touch_state(std::int16_t* x, std::int16_t* y);

// 0 ready, 1 failed.
std::int16_t open_ir_port();
void close_ir_port();
// A remote key code 1..31, 0, or 0xFFFF for none.
std::uint16_t read_ir_key();
void unread_ir_key(std::int16_t code);
