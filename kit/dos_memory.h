// The few bytes of DOS low memory the built-in programs still use: the BIOS
// keyboard flags (Caps Lock) and the step word through which a step program tells
// the study runner where it stopped.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t kCapsLockFlag = 0x40;

extern std::uint8_t bios_kbd_flags;

// 0000:0417 only; every other address reads 0.
std::uint8_t peek_bios(std::uint16_t segment, std::uint16_t offset);
// 0000:0417 only: when the Caps Lock bit differs, a Caps Lock press and release
// are sent to the system; the flag byte changes when that press arrives.
void poke_bios(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
// 0000:04F0 only; every other address reads 0xFFFF and ignores writes.
void poke_comm_word(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);
std::uint16_t peek_comm_word(std::uint16_t segment, std::uint16_t offset);

// Sets the flag byte from the real Caps Lock state.
void read_caps_lock();
// Inverts the Caps Lock state through poke_bios.
void toggle_caps_lock();
// Called by the window layer when a Caps Lock press arrives.
void note_caps_lock_press();
