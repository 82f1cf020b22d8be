// A simulated front panel on the DIO lines: the 14 keys wired to the four input
// lines behind two row selects, and the stepped volume counter on two output
// lines. Tests drive it in-process; the sim back end of dio.h reads control
// lines for it from outside (see apply_line).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class SimFrontPanel {
 public:
  struct Key {
    const char* name;  // as the control lines name it
    int id;            // hard-key id
    int bank;          // the row select that reaches it: 1 or 2
    int code;          // the input lines it pulls low (active low, 15 = none)
  };
  static std::span<const Key> keys();
  // The key of a hard-key id or a name (case does not matter); null when none.
  static const Key* find_key(std::string_view id_or_name);

  // Keys go down and up by hard-key id; unknown ids are ignored.
  void press(int id);
  void release(int id);
  void release_all();
  // Pressed now, let go `hold_ms` later (as the panel is next read after that).
  void tap(int id, std::uint32_t hold_ms);
  // A key that pulls two lines low closes one contact first: for this long after
  // its press it reads as that one line.
  void set_bounce_ms(std::uint32_t ms) { bounce_ms_ = ms; }
  // The parallel-port wiring: the lines arrive on status bits 4..7, bit 7 inverted.
  void set_lpt_wiring(bool on) { lpt_ = on; }

  // The input port as the program reads it now: with no row selected every key
  // reaches the lines, with one row only that bank's keys.
  std::uint8_t read_input();
  // The program wrote the output port.
  void write_output(std::uint8_t value);

  // The volume counter (0..63; it counts count-line pulses and wraps), and the
  // pulses seen on each line since the panel was made or cleared.
  int volume() const { return volume_; }
  int count_pulses() const { return count_pulses_; }
  int reset_pulses() const { return reset_pulses_; }
  std::uint8_t output() const { return output_; }
  const std::vector<std::uint8_t>& writes() const { return writes_; }
  void clear_log();

  // One control line: "press CAP", "press 13", "release 13", "release", "tap CAP
  // 200", "bounce 5", "wiring lpt|port", "status". The reply ("ok", the status, or
  // what was wrong).
  std::string apply_line(std::string_view line);
  std::string status() const;

 private:
  struct Held {
    int id;
    std::uint32_t pressed_ms;
    std::uint32_t release_ms;  // 0: until released
    bool timed;
  };
  void expire_taps();

  std::vector<Held> held_;
  std::uint32_t bounce_ms_ = 0;
  bool lpt_ = false;
  std::uint8_t output_ = 0x0C;
  int volume_ = 0;
  int count_pulses_ = 0;
  int reset_pulses_ = 0;
  std::vector<std::uint8_t> writes_;
};

}  // namespace host
