// COM ports as byte pipes for the instrument's serial links ("com%i:", the device
// that host.ini gives that number). The port a link uses and what its bytes mean
// belong to the link.
#pragma once

#include <cstdint>

#include "platform/serial.h"

// One slot per link; empty when the link has no COM port open.
extern host::SerialPort module_com;
extern host::SerialPort touch_com;
extern host::SerialPort ir_com;

// What a read returns when no byte waits.
inline constexpr std::uint16_t kNoByteWaiting = 0xFFFF;

// Opens and configures "com<n>:" (9600 baud, 8N1, raw, DTR and RTS on) in the slot,
// closing what the slot held. 0 on success; 1 after a message box when the port
// cannot be opened, configured or set (a port that opened stays in the slot until
// its link closes it).
int open_com_port(host::SerialPort& slot, int port_number);
void close_com_port(host::SerialPort& slot);
// The next received byte, or kNoByteWaiting at once when none waits or the slot
// is empty.
std::uint16_t read_com_byte(host::SerialPort& slot);
// Sends one byte; nothing when the slot is empty. The outcome is not reported.
void write_com_byte(host::SerialPort& slot, std::uint8_t byte);
// Changes the line speed of an open port (the touch screen runs at 2400 baud);
// 0 done, 1 failed.
int set_com_port_baud(host::SerialPort& slot, std::uint32_t baud);
