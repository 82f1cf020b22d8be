// The simulated touch screen (either controller) and IR remote: each a device at
// the far end of a serial line, driven by control lines or by a test, producing
// the bytes its real counterpart sends. Both run on a clock given in
// microseconds (the host clock in-process, real time on a pseudo-terminal).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <string_view>

#include "platform/serial.h"

namespace q7sim {

// What a peer does with the faults it can show.
struct PeerFaults {
  bool noise = false;        // stray bytes between packets (about 20 a second)
  bool split = false;        // each packet arrives in two parts, 15 ms apart
  int bad_checksums = 0;     // this many next packets carry a wrong checksum (remote: a wrong complement)
};

class InputPeer {
 public:
  virtual ~InputPeer() = default;
  // One control line; the reply ("ok", a status, or what was wrong).
  virtual std::string apply_line(std::string_view line) = 0;
  // Brings the device up to `now_us`: queues what it sends by then.
  virtual void advance(std::uint64_t now_us) = 0;
  // The next byte due by `now_us`, or -1.
  int deliver(std::uint64_t now_us);
  // When the device next has something to send (UINT64_MAX: nothing planned).
  std::uint64_t next_event_us() const;
  PeerFaults& faults() { return faults_; }
  // Every byte it has sent, for tests.
  const std::string& sent() const { return sent_; }

 protected:
  void queue_packet(std::uint64_t at_us, const std::string& bytes);
  void maybe_noise(std::uint64_t now_us);
  std::string apply_fault_line(std::string_view what, std::string_view state);

  struct Due {
    std::uint64_t at_us;
    std::uint8_t byte;
  };
  std::deque<Due> out_;
  PeerFaults faults_;
  std::mt19937 random_ {7};
  std::uint64_t last_noise_us_ = 0;
  std::string sent_;
};

enum class TouchController { kDynapro, kElotouch };

class TouchScreenPeer final : public InputPeer {
 public:
  // calibration: x offset, x scale, y offset, y scale, as setup.hdw holds them;
  // logical points are turned into raw ones through them.
  TouchScreenPeer(TouchController type, std::array<std::int16_t, 4> calibration);

  // A raw point, or a logical one through the calibration.
  void press_raw(int x, int y, std::uint64_t now_us);
  void press(int x, int y, std::uint64_t now_us);
  void lift(std::uint64_t now_us);
  // Pressed now and lifted `hold_ms` later, or sooner (see kStarvedUs).
  void tap(int x, int y, std::uint32_t hold_ms, std::uint64_t now_us);
  bool pen_down() const { return down_; }
  // The raw point that gives logical (x, y) through the calibration.
  std::array<int, 2> raw_for(int x, int y) const;

  // "tap X Y [ms]", "press X Y", "move X Y", "lift", each point raw with "raw"
  // first ("tap raw 133 192"); "fault noise|split on|off", "fault checksum";
  // "status".
  std::string apply_line(std::string_view line) override;
  void advance(std::uint64_t now_us) override;

  // While touched the controller reports the point this often.
  static constexpr std::uint64_t kReportUs = 20'000;
  // A silence the program may take for a lift (it lifts after five empty 10 ms
  // polls), less a margin: a tap not run for this long ends, silent.
  static constexpr std::uint64_t kStarvedUs = 45'000;

 private:
  std::string packet(bool touching) const;
  void send(bool touching, std::uint64_t at_us);

  TouchController type_;
  std::array<std::int16_t, 4> calibration_;
  bool down_ = false;
  int raw_x_ = 0, raw_y_ = 0;
  std::uint64_t next_report_us_ = UINT64_MAX;
  std::uint64_t lift_at_us_ = UINT64_MAX;
  std::uint64_t last_report_us_ = 0;  // when the last pen-down packet was queued
  std::uint64_t now_us_ = 0;
};

class IrRemotePeer final : public InputPeer {
 public:
  // A key (code 1..31) goes down: its triple now and again every repeat while held.
  void press(int code, std::uint64_t now_us);
  void release(std::uint64_t now_us);
  void tap(int code, std::uint32_t hold_ms, std::uint64_t now_us);
  int held() const { return held_; }

  // "key N [ms]" (a press and its release), "press N", "release", "fault noise|
  // split on|off", "fault checksum" (a wrong complement), "status".
  std::string apply_line(std::string_view line) override;
  void advance(std::uint64_t now_us) override;

  static constexpr std::uint64_t kRepeatUs = 60'000;

 private:
  void send_key(std::uint64_t at_us);

  int held_ = 0;
  std::uint64_t next_repeat_us_ = UINT64_MAX;
  std::uint64_t release_at_us_ = UINT64_MAX;
  std::uint64_t now_us_ = 0;
};

// A peer attached to a COM number of this process for as long as this lives, on
// the host clock.
class AttachedInputPeer : public host::SerialPeer {
 public:
  AttachedInputPeer(int com_number, InputPeer& peer);
  ~AttachedInputPeer() override;
  AttachedInputPeer(const AttachedInputPeer&) = delete;
  AttachedInputPeer& operator=(const AttachedInputPeer&) = delete;
  void receive_byte(std::uint8_t) override {}
  int deliver_byte() override;

 private:
  int com_number_;
  InputPeer& peer_;
};

}  // namespace q7sim
