// The multiport serial adapter, driven through its library "cdrvxd32"
// (libcdrvxd32.so), which is loaded at run time. A link whose IRQ field in
// setup.hdw is non-zero uses an adapter port.
//
// The library is looked for, in this order: host.ini [paths] cdrvxd32 (a file; a
// relative path is taken from the instrument root), libcdrvxd32.so beside the
// program, in <program folder>/../lib/q7win (an installation), and the loader's
// search path by that name.
#pragma once

#include <cstdint>
#include <string>

// The wrappers' result when the library is not loaded or lacks the function.
inline constexpr int kWcscMissing = 54;
inline constexpr int kWcscInitAttempts = 41;
inline constexpr std::uint32_t kWcscInitRetryMs = 500;

// Adapter port handles of the three links; negative when not open.
extern std::int32_t module_wcsc_port;
extern std::int32_t touch_wcsc_port;
extern std::int32_t ir_wcsc_port;

enum class WcscLink { kModule, kTouch, kIrRemote };

// 1 when the adapter is ready or no link needs it, 0 when it failed (a message has
// been shown, or the library could not be loaded). Loads the library when needed
// and retries the adapter's initialisation for about 20 seconds.
int init_wcsc();
// Opens an adapter port: IRQ 14 or below an ISA port at that I/O address; 15 and
// above a PCI port from c:\studies\pci.hdw. The handle, or a negative result after
// a message box.
std::int32_t open_wcsc_port(std::uint16_t port, std::int8_t irq);
// Releases the library at program exit.
void free_wcsc_library();
bool wcsc_library_loaded();
// Where the library is looked for first (see above).
std::string wcsc_library_path();

// The library's functions, each looked up by name at each call; kWcscMissing when
// the library or the function is not there (-kWcscMissing for the open, whose
// non-negative results are handles).
int wcsc_init();
std::int32_t wcsc_open_port(std::uint32_t d, std::uint16_t port, std::uint16_t a, std::uint16_t b, std::uint16_t c,
                            std::uint16_t kind, std::uint32_t reserved);
int wcsc_put_byte(std::int32_t handle, std::uint8_t byte);
int wcsc_get_byte(std::int32_t handle, std::uint8_t& byte);
int wcsc_set_port_characteristics(std::int32_t handle, std::uint16_t v1, std::uint16_t v2, std::uint16_t v3,
                                  std::uint16_t v4, std::uint16_t v5);
int wcsc_cleanup(std::int32_t handle);

// Byte transfer of a link over its adapter port. Receive: the byte, or 0xFFFF when
// none waits or on an error (the module link reports errors in a message box).
// Send and close report failures in the link's message box.
std::uint16_t wcsc_receive_byte(WcscLink link, std::int32_t handle);
void wcsc_send_byte(WcscLink link, std::int32_t handle, std::uint8_t byte);
void wcsc_close_port(WcscLink link, std::int32_t handle);
