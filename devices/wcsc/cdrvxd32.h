// The multiport serial adapter's library, libcdrvxd32.so: six plain C functions,
// loaded by name at run time. Each adapter port is a handle (0 or more; negative
// results are errors).
//
// Ports: WCSCVxDOpenPort(0, io_address, irq, 0, 0, 0, 0) opens an ISA port by its
// I/O address (0x3F8, 0x2F8, 0x3E8, 0x2E8 are /dev/ttyS0..3); a sixth argument of
// 0x1000 opens a PCI port from its pci.hdw record (d, key, a, b, c). host.ini's
// [adapter] section can name the device of any port:
//   isa_03f8 = /dev/ttyUSB0        ISA port by its I/O address (4 hex digits)
//   pci_0001_00a0 = /dev/ttyS4     PCI port by its key and value a
//   pci_0001 = /dev/ttyS4          PCI port by its key alone
// PCI ports have no default device.
#pragma once

#include <cstdint>

#define CDRVXD32_EXPORT extern "C" __attribute__((visibility("default")))

// 0 when the adapter is ready.
CDRVXD32_EXPORT int WCSCVxDInit(void);
// A port handle, or a negative error.
CDRVXD32_EXPORT std::int32_t WCSCVxDOpenPort(std::uint32_t d, std::uint16_t port, std::uint16_t a, std::uint16_t b,
                                             std::uint16_t c, std::uint16_t kind, std::uint32_t reserved);
// The number of bytes taken (count at most 1 is sent per call by the links);
// negative on error.
CDRVXD32_EXPORT int WCSCVxDPutPacket(std::int32_t handle, int count, const std::uint8_t* bytes);
// The number of bytes delivered, 0 when none waits; negative on error. Never waits.
CDRVXD32_EXPORT int WCSCVxDGetPacket(std::int32_t handle, int count, std::uint8_t* bytes);
// Line settings: baud code (0 50, 1 110, 2 300, 3 600, 4 1200, 5 2400, 6 4800,
// 7 9600, 8 19200, 9 38400), parity (0 none, 1 odd, 2 even), data bits code (0..3
// for 5..8 bits), stop bits code (0 one, 1 two), line flags (bit 2 DTR and RTS on).
// 0 when done.
CDRVXD32_EXPORT int WCSCVxDSetPortCharacteristics(std::int32_t handle, std::uint16_t baud_code,
                                                  std::uint16_t parity, std::uint16_t data_bits,
                                                  std::uint16_t stop_bits, std::uint16_t flags);
// 0 when the port was closed.
CDRVXD32_EXPORT int WCSCVxDCleanup(std::int32_t handle);
