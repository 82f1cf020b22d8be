/*
 * Simulates the panel's keys and volume counter at the level of port bytes. Presses and taps fill
 * a list of held keys; reading the input port combines that list with the row select bits last
 * written to the output port, and writing the output port steps or clears the counter on falling
 * edges. Text control lines end in the same public calls that tests make directly. Key timing
 * comes from tick_ms(), and a tap ends only when the input port is next read.
 */
#include "platform/front_panel_sim.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "platform/clock.h"

namespace host {

namespace {

// Name, id, bank, code. A code is unique only within its bank: 3 is GAIN-DOWN in bank 1 and VOL-UP
// in bank 2. Ids run from 1 to 14 without gaps.
constexpr SimFrontPanel::Key kKeys[] = {
    {"INF", 1, 1, 14},      {"DEF", 2, 1, 7},       {"BASE-UP", 3, 1, 13}, {"BASE-DOWN", 4, 1, 12},
    {"GAIN-UP", 5, 1, 11},  {"GAIN-DOWN", 6, 1, 3}, {"VOL-UP", 7, 2, 3},   {"VOL-DOWN", 8, 2, 7},
    {"BACK", 9, 2, 11},     {"NEXT", 10, 2, 9},     {"INV", 11, 2, 12},    {"PROBE", 12, 2, 10},
    {"CAP", 13, 2, 14},     {"SIDE", 14, 2, 13},
};

constexpr std::uint8_t kCountLine = 0x04;
constexpr std::uint8_t kResetLine = 0x08;

bool same_text(std::string_view a, std::string_view b) {
  // The sizes are compared first, as std::equal would otherwise read past a shorter `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The words are views into `line`, which has to outlive them.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

bool to_number(std::string_view text, long& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be the number: "13x" fails, though `out` may have been changed by then.
  return ec == std::errc {} && end == text.data() + text.size();
}

const SimFrontPanel::Key* key_of(int id) {
  for (const SimFrontPanel::Key& k : kKeys)
    if (k.id == id) return &k;
  return nullptr;
}

// A two-line code with only its lowest low line still down.
int one_line_of(int code) {
  // Works on the inverted code, where a set bit is a line pulled low. Code 12 gives low = 3, whose
  // lowest bit is 1, so the result is 14; code 3 gives low = 12, lowest bit 4, result 11.
  const int low = ~code & 15;
  if ((low & (low - 1)) == 0) return code;  // one line or none: no bounce to show
  return 15 & ~(low & -low);
}

}  // namespace

std::span<const SimFrontPanel::Key> SimFrontPanel::keys() { return kKeys; }

const SimFrontPanel::Key* SimFrontPanel::find_key(std::string_view id_or_name) {
  // Text that reads as a number is taken as an id only and is not tried as a name.
  if (long id = 0; to_number(id_or_name, id)) return id >= 1 && id <= 14 ? key_of(static_cast<int>(id)) : nullptr;
  for (const Key& k : kKeys)
    if (same_text(k.name, id_or_name)) return &k;
  // The panel's printed names with their dots ("INF.", "CAP.").
  if (!id_or_name.empty() && id_or_name.back() == '.') return find_key(id_or_name.substr(0, id_or_name.size() - 1));
  return nullptr;
}

void SimFrontPanel::press(int id) {
  if (!key_of(id)) return;
  // Dropping an earlier entry keeps one per key and restarts its bounce time.
  release(id);
  held_.push_back({id, tick_ms(), 0, false});
}

void SimFrontPanel::release(int id) {
  std::erase_if(held_, [id](const Held& h) { return h.id == id; });
}

void SimFrontPanel::release_all() { held_.clear(); }

void SimFrontPanel::tap(int id, std::uint32_t hold_ms) {
  if (!key_of(id)) return;
  release(id);
  const std::uint32_t now = tick_ms();
  held_.push_back({id, now, now + hold_ms, true});
}

void SimFrontPanel::expire_taps() {
  const std::uint32_t now = tick_ms();
  // The signed difference survives the tick counter's wrap: with release_ms 5 and now 0xFFFFFFFE
  // it is -7, so the key stays down. It holds for taps shorter than 2^31 ms.
  std::erase_if(held_, [now](const Held& h) { return h.timed && static_cast<std::int32_t>(now - h.release_ms) >= 0; });
}

std::uint8_t SimFrontPanel::read_input() {
  expire_taps();
  // 0 selects no row and lets every key through, 1 or 2 lets that bank through, and 3 matches no
  // bank, so no key is seen.
  const int row = output_ & 3;
  const std::uint32_t now = tick_ms();
  int lines = 15;
  for (const Held& h : held_) {
    const Key* k = key_of(h.id);
    if (!k || (row != 0 && row != k->bank)) continue;
    const bool bouncing = now - h.pressed_ms < bounce_ms_;
    // Low lines win, as on shared wires: INF (14) and BASE-UP (13) held together read 12, the code
    // of BASE-DOWN.
    lines &= bouncing ? one_line_of(k->code) : k->code;
  }
  if (!lpt_) return static_cast<std::uint8_t>(0xF0 | lines);
  // No key gives 15, so 0xF0 ^ 0x80 | 0x08 = 0x78; INF alone gives 14 and reads 0x68.
  return static_cast<std::uint8_t>(((lines << 4) ^ 0x80) | 0x08);  // bit 3: the error line, idle high
}

void SimFrontPanel::write_output(std::uint8_t value) {
  const std::uint8_t before = output_;
  output_ = value;
  // Logged even when the value is unchanged, so the log shows each write and not just the edges.
  writes_.push_back(value);
  // The counter steps on the falling edge of its line and clears on the reset line's.
  if ((before & kResetLine) && !(value & kResetLine)) {
    ++reset_pulses_;
    volume_ = 0;
  }
  // Counts only while the new value keeps the reset line high; a write that drops both lines
  // clears the counter and does not step it.
  if ((before & kCountLine) && !(value & kCountLine) && (value & kResetLine)) {
    ++count_pulses_;
    volume_ = (volume_ + 1) & 63;
  }
}

// Clears the log and pulse counts only; the volume, the output byte and the held keys stay.
void SimFrontPanel::clear_log() {
  writes_.clear();
  count_pulses_ = 0;
  reset_pulses_ = 0;
}

std::string SimFrontPanel::status() const {
  std::string held;
  // Does not expire taps, so a tap whose time is up is still listed until read_input() runs.
  for (const Held& h : held_) {
    if (const Key* k = key_of(h.id)) held += std::string(held.empty() ? "" : ",") + k->name;
  }
  char text[160];
  std::snprintf(text, sizeof text, "volume %d resets %d counts %d output 0x%02X held %s", volume_, reset_pulses_,
                count_pulses_, output_, held.empty() ? "none" : held.c_str());
  return text;
}

std::string SimFrontPanel::apply_line(std::string_view line) {
  const std::vector<std::string_view> w = words(line);
  if (w.empty()) return "";
  const std::string_view verb = w[0];
  if (same_text(verb, "status")) return status();
  // Without a key, "release" lets go of everything; with one it is handled further down.
  if (same_text(verb, "release") && w.size() == 1) {
    release_all();
    return "ok";
  }
  if (same_text(verb, "bounce") && w.size() == 2) {
    long ms = 0;
    if (!to_number(w[1], ms) || ms < 0 || ms > 1000) return "error: bounce wants 0..1000 ms";
    set_bounce_ms(static_cast<std::uint32_t>(ms));
    return "ok";
  }
  if (same_text(verb, "wiring") && w.size() == 2) {
    if (same_text(w[1], "lpt")) set_lpt_wiring(true);
    else if (same_text(w[1], "port")) set_lpt_wiring(false);
    else return "error: wiring is lpt or port";
    return "ok";
  }
  // A known key followed by too many words matches none of the inner cases and falls through to
  // the last error.
  if ((same_text(verb, "press") || same_text(verb, "release") || same_text(verb, "tap")) && w.size() >= 2) {
    const Key* k = find_key(w[1]);
    if (!k) return "error: no key " + std::string(w[1]);
    if (same_text(verb, "press") && w.size() == 2) {
      press(k->id);
      return "ok";
    }
    if (same_text(verb, "release") && w.size() == 2) {
      release(k->id);
      return "ok";
    }
    if (same_text(verb, "tap") && w.size() <= 3) {
      long ms = 150;
      if (w.size() == 3 && (!to_number(w[2], ms) || ms < 1 || ms > 60000)) return "error: tap wants 1..60000 ms";
      tap(k->id, static_cast<std::uint32_t>(ms));
      return "ok";
    }
  }
  return "error: not understood: " + std::string(line);
}

}  // namespace host
