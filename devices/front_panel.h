// The front panel on the digital I/O lines: the 14-key keypad behind two row
// selects, the stepped volume counter, the port access beneath them (a port back
// end from host.ini [dio], or the SUSI library's lines), and the keypad test
// screen.
#pragma once

#include <cstdint>

#include "kit/buttons.h"

// DIO types of the hardware record.
inline constexpr int kDioPort = 0;
inline constexpr int kDioLpt = 1;
inline constexpr int kDioSusi = 2;

// The shadow of the output lines: bits 0..1 row select, 2 volume count, 3 volume
// reset (both idle high).
extern std::uint8_t dio_out_byte;
// Set when the port grant was refused: inputs read "no key", outputs are skipped.
extern int dio_unavailable;

// Input codes to hard-key ids: [bank offset (0 or 16) + code]; -1 no key, 0x100
// confirm before reporting.
inline constexpr std::int16_t kKeypadConfirm = 0x100;
extern const std::int16_t keypad_map[32];

std::uint8_t inportb(std::uint16_t port);
void outportb(std::uint16_t port, std::uint8_t value);
void open_dio_driver();
// The four input lines, active low: 15 = no key.
int read_dio_in();
void write_dio_out();
// A hard-key id 1..14, or -1 when nothing is to be reported.
int read_keypad();
// Sets the volume counter to step n (-15..15).
void pulse_volume(int n);

// SUSI state: -1 not tried, 0 failed, 1 ready.
extern std::int8_t susi_state;
int susi_read_inputs();
void susi_write_outputs(std::int16_t value);
void susi_close();

// The keypad test screen of the Diagnostics menu.
void run_keypad_test();

// Back to the state at start-up (the scan, the shadow byte, the grant, SUSI), for
// tests.
void reset_front_panel();

extern ButtonDef keypad_test_buttons[];
