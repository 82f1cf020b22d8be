// The programmer's own serial port code, just enough for the bootloader request:
// open a COM port the way the instrument does (9600 baud, 8N1, raw, no flow
// control, DTR and RTS on, reads that never wait, not shared), write a byte, close.
#pragma once

#include <termios.h>

struct CommPortSlot {
  int fd = -1;  // -1: empty
  termios saved{};
};

// 0 when the port is open in the slot; 1 when it cannot be opened, the slot empty.
int OpenCommPort(CommPortSlot& slot, int port);
// 0 when the byte went out, 1 when it did not within the write timeout.
int WriteCommByte(CommPortSlot& slot, unsigned char byte);
// Puts the port's settings back, closes it and empties the slot.
void CloseCommPort(CommPortSlot& slot);

// Write timeout for n bytes: 500 ms a byte and 1000 ms besides.
constexpr int CommWriteTimeoutMs(int bytes) { return 500 * bytes + 1000; }
