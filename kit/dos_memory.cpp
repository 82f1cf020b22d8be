/*
 * Stands in for two low-memory locations with ordinary variables. A Caps Lock change written
 * through poke_bios is not stored: it is sent as a key press, and note_caps_lock_press updates the
 * byte when that press arrives.
 */
#include "kit/dos_memory.h"

#include "platform/window.h"

std::uint8_t bios_kbd_flags = 0;

namespace {
std::uint16_t g_step_word = 0;

bool is_kbd_flags(std::uint16_t segment, std::uint16_t offset) { return segment == 0 && offset == 0x417; }
bool is_step_word(std::uint16_t segment, std::uint16_t offset) { return segment == 0 && offset == 0x4F0; }
}  // namespace

std::uint8_t peek_bios(std::uint16_t segment, std::uint16_t offset) {
  return is_kbd_flags(segment, offset) ? bios_kbd_flags : 0;
}

void poke_bios(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  if (!is_kbd_flags(segment, offset)) return;
  // Only the Caps Lock bit counts. With 0x40 stored, writing 0x00 sends a press, while 0x41
  // differs in another bit and does nothing.
  if ((value ^ bios_kbd_flags) & kCapsLockFlag) host::send_caps_lock_press();
}

void poke_comm_word(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  if (is_step_word(segment, offset)) g_step_word = value;
}

std::uint16_t peek_comm_word(std::uint16_t segment, std::uint16_t offset) {
  return is_step_word(segment, offset) ? g_step_word : 0xFFFF;
}

void read_caps_lock() { bios_kbd_flags = host::caps_lock_on() ? kCapsLockFlag : 0; }

void toggle_caps_lock() {
  poke_bios(0, 0x417, static_cast<std::uint8_t>(peek_bios(0, 0x417) ^ kCapsLockFlag));
}

// The key press sets the whole byte, whatever its other bits held.
void note_caps_lock_press() { bios_kbd_flags = (bios_kbd_flags & kCapsLockFlag) ? 0 : kCapsLockFlag; }
