// The simulated vascular module, byte for byte: it takes the program's command
// bytes (some with a value byte), streams live packets while a sweep rate is set,
// runs two cuffs, answers the firmware version query and takes a firmware
// download. Time is given by the caller (microseconds, never going backwards), so
// the same model runs under a test's virtual clock and on a real line.
//
// The line is modelled both ways: at 9600 baud a byte takes about 1.04 ms, so a
// byte the program writes reaches the module that much later (behind the bytes
// before it), and the module's bytes reach the program as fast as the line
// carries them. Without line timing every byte arrives at once.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tools/q7sim/cuff.h"
#include "tools/q7sim/firmware_receiver.h"
#include "tools/q7sim/physiology.h"
#include "tools/q7sim/sim_options.h"

namespace q7sim {

class VascularModule {
 public:
  // The module's clock: 592 ticks a second; a packet every 150, 75, 30, 15 or 6
  // ticks at sweep rates 0 to 4.
  static constexpr std::uint32_t kTicksPerSecond = 592;
  static constexpr std::array<int, 5> kTicksPerPacket = {150, 75, 30, 15, 6};
  // Raw transducer counts travel in the alignment packets above this value.
  static constexpr int kRawCountBase = 6144;
  // Bytes the program's end of the line holds before new ones are lost.
  static constexpr std::size_t kReceiveBufferSize = 4096;

  enum class ChannelMode { kNone, kDoppler, kPpg, kPvr, kBpAlignment };

  struct Channel {
    ChannelMode mode = ChannelMode::kNone;
    int gain = 2;  // 0..10
    int baseline = 128;
    bool inverted = false;
    int filter = 0;  // the channel's nibble of command 208
    double stage1 = 0.0;
    double stage2 = 0.0;
    bool primed = false;
    double sum = 0.0;  // filtered values since the last packet: each sample is their mean
    int summed = 0;
    std::optional<std::uint64_t> status_due_us;  // a PVR status value to send
  };

  struct ByteRecord {
    std::uint64_t time_us;  // when the byte had fully reached the module
    std::uint8_t byte;
  };

  struct CommandRecord {
    std::uint64_t time_us;
    std::uint8_t command;
    std::int16_t value;  // -1: the command has no value byte
  };

  // One line per received byte: its time, the byte and what the module made of it.
  using Listener = std::function<void(const ByteRecord& record, std::string_view meaning)>;

  explicit VascularModule(const SimOptions& options = {});

  // The program wrote a byte at now_us.
  void receive(std::uint8_t byte, std::uint64_t now_us);
  // The next byte that has reached the program by now_us, or -1.
  int deliver(std::uint64_t now_us);
  // Runs the module up to now_us.
  void advance(std::uint64_t now_us);
  // When the module next has something to do or to deliver (UINT64_MAX: nothing
  // until the program sends a byte).
  std::uint64_t next_event_us() const;
  void set_baud(std::uint32_t baud);

  // What the module has seen and done.
  const std::vector<ByteRecord>& byte_log() const { return byte_log_; }
  const std::vector<CommandRecord>& command_log() const { return command_log_; }
  void clear_logs();
  void keep_logs(bool keep) { keep_logs_ = keep; }
  void set_listener(Listener listener) { listener_ = std::move(listener); }

  bool streaming() const { return streaming_; }
  int sweep_rate() const { return sweep_rate_; }
  std::uint8_t version() const { return version_; }
  const Cuff& cuff(int side) const { return cuffs_[static_cast<std::size_t>(side)]; }
  const Channel& channel(int side) const { return channels_[static_cast<std::size_t>(side)]; }
  int volume() const { return volume_; }
  int output_select() const { return output_select_; }
  const FirmwareReceiver& firmware() const { return firmware_; }
  int downloads_completed() const { return downloads_; }
  std::uint64_t packets_sent() const { return packets_; }
  std::uint64_t bytes_lost() const { return lost_; }
  std::uint64_t heartbeats() const { return heart_.beats(); }

  // Changes while running (the simulator's control lines, tests).
  Faults& faults() { return options_.faults; }
  void set_version(std::uint8_t version) { version_ = version; }
  void set_image_version(std::uint8_t version) { options_.image_version = version; }
  void apply_pressure(int side, std::optional<double> mmhg);
  // The patient's systolic pressure on one side from now on (after exercise it
  // falls in a diseased leg and comes back over minutes).
  void set_systolic(int side, double mmhg) { options_.systolic[static_cast<std::size_t>(side)] = mmhg; }
  double systolic(int side) const { return options_.systolic[static_cast<std::size_t>(side)]; }
  double diastolic(int side) const { return options_.diastolic[static_cast<std::size_t>(side)]; }
  // The patient does a calf-pump manoeuvre now: five dorsiflexions, after which
  // each side's PPG level refills in its refill time.
  void calf_pump();
  const VenousLimb& limb(int side) const { return limbs_[static_cast<std::size_t>(side)]; }

  // What a command byte means to the module, for logs and help.
  static std::string command_meaning(std::uint8_t command);

 private:
  struct Pending {
    std::uint8_t byte;
    std::uint64_t due_us;
  };

  std::uint64_t tick_time(std::uint64_t tick) const;
  bool busy() const;
  void process_byte(std::uint8_t byte, std::uint64_t t);
  bool leaves_download(std::uint8_t byte);
  void process_download_byte(std::uint8_t byte, std::uint64_t t);
  std::uint8_t start_download(std::uint64_t t);
  void execute(std::uint8_t command, int value, std::uint64_t t);
  std::string execute_value_command(std::uint8_t command, int value);
  void tick(std::uint64_t t);
  void update_channels(std::uint64_t t);
  int channel_sample(int side);
  std::uint16_t channel_value(int side, std::uint64_t t);
  void emit_packet(std::uint64_t t);
  void send(std::uint8_t byte, std::uint64_t t);
  void note(std::uint64_t t, std::uint8_t byte, std::string_view meaning);
  bool chance(double p);

  SimOptions options_;
  std::uint8_t version_;
  std::uint64_t byte_us_ = 1042;

  bool started_ = false;
  std::uint64_t epoch_us_ = 0;
  std::uint64_t now_us_ = 0;
  std::uint64_t tick_ = 0;

  std::deque<Pending> inbox_;
  std::uint64_t in_free_us_ = 0;
  std::deque<Pending> outbox_;
  std::uint64_t out_free_us_ = 0;

  std::optional<std::uint8_t> awaiting_value_;
  bool download_armed_ = false;
  bool left_download_ = false;  // the byte being processed ended a download
  FirmwareReceiver firmware_;
  int downloads_ = 0;

  bool streaming_ = false;
  int sweep_rate_ = 4;
  int ticks_to_packet_ = 0;
  std::array<Channel, 2> channels_ {};
  std::array<Cuff, 2> cuffs_;
  std::array<bool, 2> cuff_moving_ {};  // at the last tick: a cuff that stops reports its PVR value
  std::array<VenousLimb, 2> limbs_;
  bool test_oscillator_ = false;
  int test_state_ = 4;
  int volume_ = 0;
  int output_select_ = 0;

  HeartClock heart_;
  double since_beat_ = 0.0;
  std::mt19937 random_;
  std::normal_distribution<double> noise_ {0.0, 1.0};

  std::vector<ByteRecord> byte_log_;
  std::vector<CommandRecord> command_log_;
  bool keep_logs_ = true;
  Listener listener_;
  std::uint64_t packets_ = 0;
  std::uint64_t lost_ = 0;
};

}  // namespace q7sim
