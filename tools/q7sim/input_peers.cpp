/*
 * Produces the timed byte streams of a touch screen and an infrared remote. Presses, lifts and
 * control lines change a device's state; advance() turns the elapsed time into packets in out_,
 * each byte stamped with its due time, and deliver() hands them out one by one. Times passed to
 * one peer must come from the same clock, and the control lines use host::micros(). Faults are
 * mixed in while packets are built and queued, so the reader meets them as part of the ordinary
 * stream.
 */
#include "tools/q7sim/input_peers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/clock.h"

namespace q7sim {

namespace {

constexpr std::uint64_t kSplitGapUs = 15'000;
constexpr std::uint64_t kNoiseEveryUs = 50'000;

// The words are views into line, so they must not outlive its text. Carriage return counts as a
// blank, so a line ending in CR LF leaves no stray character on its last word.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The whole word must be a number, so "12x" fails. On failure out is untouched, which lets callers
// keep their defaults.
bool to_int(std::string_view text, int lo, int hi, int& out) {
  int v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Maps raw to logical, truncating towards zero: with offset 100 and scale 2500, raw 500 gives 400
// * 2500 / 10000 = 100.
std::int32_t forward(int raw, std::int16_t offset, std::int16_t scale) {
  return static_cast<std::int16_t>((std::int32_t {static_cast<std::int16_t>(raw)} - offset) * std::int32_t {scale} / 10000);
}

}  // namespace

// Advances first, so that packets falling due since the last call are queued before the front is
// looked at.
int InputPeer::deliver(std::uint64_t now_us) {
  advance(now_us);
  if (out_.empty() || out_.front().at_us > now_us) return -1;
  const std::uint8_t b = out_.front().byte;
  out_.pop_front();
  sent_.push_back(static_cast<char>(b));
  return b;
}

std::uint64_t InputPeer::next_event_us() const { return out_.empty() ? UINT64_MAX : out_.front().at_us; }

void InputPeer::queue_packet(std::uint64_t at_us, const std::string& bytes) {
  // Bytes never overtake those queued before them.
  if (!out_.empty()) at_us = std::max(at_us, out_.back().at_us);
  // Without the split fault half equals the size, so no byte is delayed. With it, a 3-byte packet
  // sends one byte on time and two after the gap, and a single byte is delayed as a whole.
  const std::size_t half = faults_.split ? bytes.size() / 2 : bytes.size();
  for (std::size_t i = 0; i < bytes.size(); ++i)
    out_.push_back({at_us + (i >= half ? kSplitGapUs : 0), static_cast<std::uint8_t>(bytes[i])});
}

void InputPeer::maybe_noise(std::uint64_t now_us) {
  // A late call yields one noise byte, not one for each interval missed.
  if (!faults_.noise || now_us - last_noise_us_ < kNoiseEveryUs) return;
  last_noise_us_ = now_us;
  // A byte between packets (it queues behind them) that is no header, lift or
  // remote lead, and not the remote's 0 either, which would release its key.
  queue_packet(now_us, std::string(1, static_cast<char>(8 * (1 + random_() % 10))));
}

std::string InputPeer::apply_fault_line(std::string_view what, std::string_view state) {
  if (what == "checksum" && state.empty()) {
    ++faults_.bad_checksums;
    return "ok";
  }
  const bool on = state == "on";
  if (!on && state != "off") return "error: fault " + std::string(what) + " on|off";
  if (what == "noise") faults_.noise = on;
  else if (what == "split") faults_.split = on;
  else return "error: no fault " + std::string(what);
  return "ok";
}

TouchScreenPeer::TouchScreenPeer(TouchController type, std::array<std::int16_t, 4> calibration)
    : type_(type), calibration_(calibration) {}

// Inverts forward() by a guess and a short search, because truncation can put the guess one off.
// With offset 0 and scale 3000, logical 10 gives a guess of 33, which maps to 9; the next try, 34,
// maps to 10 and is returned. A scale of 0 has no inverse and gives 0.
std::array<int, 2> TouchScreenPeer::raw_for(int x, int y) const {
  const int limit = type_ == TouchController::kDynapro ? 1023 : 4095;
  auto solve = [limit](int logical, std::int16_t offset, std::int16_t scale) {
    if (scale == 0) return 0;
    const double guess = offset + logical * 10000.0 / scale;
    int best = std::clamp(static_cast<int>(guess), 0, limit);
    // The nearest raw value that maps back onto the point, if one does.
    for (int d = 0; d <= 3; ++d) {
      for (int r : {best + d, best - d}) {
        if (r >= 0 && r <= limit && forward(r, offset, scale) == logical) return r;
      }
    }
    return best;
  };
  return {solve(x, calibration_[0], calibration_[1]), solve(y, calibration_[2], calibration_[3])};
}

std::string TouchScreenPeer::packet(bool touching) const {
  std::string p;
  if (type_ == TouchController::kDynapro) {
    if (!touching) return std::string(1, static_cast<char>(0x80));
    // The first byte alone has its top bit set, which marks the start of a packet. It carries the
    // high three bits of x and y, and the next two bytes the low seven of each: raw 133, 192 goes
    // out as C9 05 40.
    p.push_back(static_cast<char>(0xC0 | (((raw_x_ >> 7) & 7) << 3) | ((raw_y_ >> 7) & 7)));
    p.push_back(static_cast<char>(raw_x_ & 0x7F));
    p.push_back(static_cast<char>(raw_y_ & 0x7F));
    return p;
  }
  // The y axis runs the other way on the wire, so raw 0 is sent as 4095.
  const int wire_y = 4095 - raw_y_;
  p = {'U', 'T', static_cast<char>(touching ? 0x01 : 0x04), static_cast<char>(raw_x_ & 0xFF),
       static_cast<char>(raw_x_ >> 8), static_cast<char>(wire_y & 0xFF), static_cast<char>(wire_y >> 8), 0, 0};
  unsigned sum = 0;
  // The sum leaves out the leading 'U'. A touch at raw 0, 4095 sums to 0x54 + 0x01 = 0x55 and
  // carries the checksum 0x54.
  for (std::size_t i = 1; i < p.size(); ++i) sum += static_cast<std::uint8_t>(p[i]);
  // The program takes a packet whose checksum is its sum less one; a sum of 0
  // mod 256 has no such checksum, so byte 7 (which it ignores) moves it off 0.
  if ((sum & 0xFF) == 0) {
    p[7] = 1;
    ++sum;
  }
  p.push_back(static_cast<char>((sum & 0xFF) - 1));
  return p;
}

void TouchScreenPeer::send(bool touching, std::uint64_t at_us) {
  std::string p = packet(touching);
  // Dynapro packets have no checksum, so for them the count of pending faults stays as it is.
  if (faults_.bad_checksums > 0 && type_ == TouchController::kElotouch) {
    --faults_.bad_checksums;
    p.back() = static_cast<char>(p.back() + 1);
  }
  queue_packet(at_us, p);
}

void TouchScreenPeer::press_raw(int x, int y, std::uint64_t now_us) {
  // Reports due before this press must be queued first, while raw_x_ and raw_y_ still hold the old
  // point.
  advance(now_us);
  raw_x_ = x;
  raw_y_ = y;
  down_ = true;
  lift_at_us_ = UINT64_MAX;
  send(true, now_us);
  last_report_us_ = now_us;
  next_report_us_ = now_us + kReportUs;
}

void TouchScreenPeer::press(int x, int y, std::uint64_t now_us) {
  const auto raw = raw_for(x, y);
  press_raw(raw[0], raw[1], now_us);
}

void TouchScreenPeer::lift(std::uint64_t now_us) {
  advance(now_us);
  if (!down_) return;
  down_ = false;
  next_report_us_ = UINT64_MAX;
  lift_at_us_ = UINT64_MAX;
  send(false, now_us);
}

void TouchScreenPeer::tap(int x, int y, std::uint32_t hold_ms, std::uint64_t now_us) {
  press(x, y, now_us);
  // Must follow press(), which clears any planned lift.
  lift_at_us_ = now_us + std::uint64_t {hold_ms} * 1000;
}

void TouchScreenPeer::advance(std::uint64_t now_us) {
  now_us_ = std::max(now_us_, now_us);
  // Not run for so long (a busy machine), the tap may already have been taken as
  // lifted: late reports would touch a second time, so it ends here, silent. The
  // program lifts the pen after the silence, even if it reads the press only now.
  if (down_ && lift_at_us_ != UINT64_MAX && now_us >= last_report_us_ + kStarvedUs) {
    down_ = false;
    next_report_us_ = lift_at_us_ = UINT64_MAX;
  }
  // Replays missed events in time order, a lift winning a tie with a report. A tap at 0 held 30 ms
  // and next advanced at 35 ms queues a report stamped 20 ms and a lift stamped 30 ms.
  while (down_ && std::min(next_report_us_, lift_at_us_) <= now_us) {
    if (lift_at_us_ <= next_report_us_) {
      const std::uint64_t at = lift_at_us_;
      down_ = false;
      next_report_us_ = lift_at_us_ = UINT64_MAX;
      send(false, at);
      break;
    }
    send(true, next_report_us_);
    // Takes the current time, not the planned one: a late report can reach the program only now,
    // so the silence is measured from here.
    last_report_us_ = now_us;
    next_report_us_ += kReportUs;
  }
  maybe_noise(now_us);
}

std::string TouchScreenPeer::apply_line(std::string_view line) {
  auto w = words(line);
  if (w.empty()) return "";
  const std::uint64_t now = host::micros();
  const std::string_view verb = w[0];
  if (verb == "status") {
    char text[96];
    std::snprintf(text, sizeof text, "pen %s raw %d %d", down_ ? "down" : "up", raw_x_, raw_y_);
    return text;
  }
  if (verb == "lift" && w.size() == 1) {
    lift(now);
    return "ok";
  }
  if (verb == "fault" && (w.size() == 2 || w.size() == 3)) return apply_fault_line(w[1], w.size() == 3 ? w[2] : "");
  if (verb == "tap" || verb == "press" || verb == "move") {
    std::size_t i = 1;
    const bool raw = i < w.size() && w[i] == "raw";
    if (raw) ++i;
    int x = 0, y = 0, ms = 150;
    const int limit = raw ? 4095 : 1279;
    if (w.size() < i + 2 || !to_int(w[i], 0, limit, x) || !to_int(w[i + 1], 0, limit, y))
      return "error: " + std::string(verb) + " [raw] X Y";
    // The time is read only when exactly one word follows the point; otherwise ms keeps its 150,
    // and further words are refused below.
    if (verb == "tap" && w.size() == i + 3 && !to_int(w[i + 2], 1, 60000, ms)) return "error: tap time 1..60000 ms";
    if (w.size() > i + (verb == "tap" ? 3 : 2)) return "error: too many words";
    const auto point = raw ? std::array<int, 2> {x, y} : raw_for(x, y);
    // A move goes through press_raw() like a press, so it also cancels the planned lift of a tap,
    // and the pen then stays down until a lift or another tap ends it.
    if (verb == "move" && !down_) return "error: move while the pen is up";
    press_raw(point[0], point[1], now);
    if (verb == "tap") lift_at_us_ = now + static_cast<std::uint64_t>(ms) * 1000;
    return "ok";
  }
  return "error: not understood: " + std::string(line);
}

// Sends a lead byte, the code shifted up by three, and its complement: code 5 gives FF 28 D7. The
// checksum fault flips the lowest bit of the last byte, making it D6.
void IrRemotePeer::send_key(std::uint64_t at_us) {
  const int v = held_ << 3;
  int w = 255 - v;
  if (faults_.bad_checksums > 0) {
    --faults_.bad_checksums;
    w ^= 1;
  }
  queue_packet(at_us, {static_cast<char>(0xFF), static_cast<char>(v), static_cast<char>(w)});
}

void IrRemotePeer::press(int code, std::uint64_t now_us) {
  advance(now_us);
  held_ = code & 31;
  release_at_us_ = UINT64_MAX;
  send_key(now_us);
  next_repeat_us_ = now_us + kRepeatUs;
}

// Queues no bytes of its own: letting go shows on the line as the end of the repeats.
void IrRemotePeer::release(std::uint64_t now_us) {
  advance(now_us);
  held_ = 0;
  next_repeat_us_ = release_at_us_ = UINT64_MAX;
}

void IrRemotePeer::tap(int code, std::uint32_t hold_ms, std::uint64_t now_us) {
  press(code, now_us);
  release_at_us_ = now_us + std::uint64_t {hold_ms} * 1000;
}

void IrRemotePeer::advance(std::uint64_t now_us) {
  now_us_ = std::max(now_us_, now_us);
  // Zero in held_ means no key, which ends the loop. A release wins a tie with a repeat: held 150
  // ms, a key is sent at 0, 60 and 120 ms; held 120 ms, only at 0 and 60.
  while (held_ && std::min(next_repeat_us_, release_at_us_) <= now_us) {
    if (release_at_us_ <= next_repeat_us_) {
      held_ = 0;
      next_repeat_us_ = release_at_us_ = UINT64_MAX;
      break;
    }
    send_key(next_repeat_us_);
    next_repeat_us_ += kRepeatUs;
  }
  maybe_noise(now_us);
}

std::string IrRemotePeer::apply_line(std::string_view line) {
  auto w = words(line);
  if (w.empty()) return "";
  const std::uint64_t now = host::micros();
  const std::string_view verb = w[0];
  if (verb == "status") return held_ ? "key " + std::to_string(held_) + " held" : "no key held";
  if (verb == "release" && w.size() == 1) {
    release(now);
    return "ok";
  }
  if (verb == "fault" && (w.size() == 2 || w.size() == 3)) return apply_fault_line(w[1], w.size() == 3 ? w[2] : "");
  int code = 0, ms = 150;
  if ((verb == "key" || verb == "press") && w.size() >= 2) {
    if (!to_int(w[1], 1, 31, code)) return "error: a key code is 1..31";
    if (verb == "press" && w.size() == 2) {
      press(code, now);
      return "ok";
    }
    // A bad hold time fails this test and falls through to the general error below.
    if (verb == "key" && (w.size() == 2 || (w.size() == 3 && to_int(w[2], 1, 60000, ms)))) {
      tap(code, static_cast<std::uint32_t>(ms), now);
      return "ok";
    }
  }
  return "error: not understood: " + std::string(line);
}

// The peer is held by reference and must outlive this object.
AttachedInputPeer::AttachedInputPeer(int com_number, InputPeer& peer) : com_number_(com_number), peer_(peer) {
  host::attach_serial_peer(com_number_, this);
}

// Detaches, so that the host is not left with a pointer to a destroyed object.
AttachedInputPeer::~AttachedInputPeer() { host::attach_serial_peer(com_number_, nullptr); }

int AttachedInputPeer::deliver_byte() { return peer_.deliver(host::micros()); }

}  // namespace q7sim
