// The byte link to the vascular module, over the transport setup.hdw selects: none
// when the module is not present, an adapter port when Vascular IRQ is non-zero,
// else COM port Vascular Port (1 to 9; any other number leaves the link silent).
// The transport is decided afresh at every call.
#pragma once

#include <cstdint>

// The last code given to select_outputs: bits 0..2 the first output pair, bits
// 3..5 the second; 1 and 2 name the two outputs of a pair.
extern std::uint16_t output_code;

// Output-select command bytes.
inline constexpr std::uint8_t kSelectFirstPair1 = 20;
inline constexpr std::uint8_t kSelectFirstPair2 = 45;
inline constexpr std::uint8_t kSelectSecondPair1 = 82;
inline constexpr std::uint8_t kSelectSecondPair2 = 98;

// 0 ready (or nothing to open), 1 failed after the transport's message (and, for a
// COM port, "Failed to Open Vascular COM port, exiting.").
std::int16_t open_module_port();
void close_module_port();
void send_module_byte(std::uint8_t byte);
// The next received byte, or 0xFFFF when none waits (or no link). Never waits.
std::uint16_t read_module_byte();
// Reads until no byte waits.
void flush_module_input();
// The reader cannot act before `bytes` more have come (the rest of a live
// packet): the program's waits end on the module's line only once they are
// there. A byte sent and a flush put it back to one, since an answer may be
// shorter.
void expect_module_bytes(int bytes);
// Stores the code and, with AUTO cuff select on, sends the pairs' select bytes.
void select_outputs(std::uint16_t code);
// Switch a pair to its other output (the stored code is left as it is).
void select_other_output_low();
void select_other_output_high();
