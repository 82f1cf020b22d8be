/*
 * Simulates the module as two queues around one clock: bytes from the program wait in an inbox,
 * answers and packets in an outbox, each with the time it is due. advance() is the engine: it
 * handles queued bytes and fixed ticks in time order up to the caller's time, and both receive()
 * and deliver() run it first. A byte becomes download data, a command's value or a command; a tick
 * moves the cuffs and veins and, while streaming, samples the channels and sends packets. Handlers
 * work with the time of their event, not the caller's, so results do not hang on how often the
 * host calls. Signal noise and line faults draw from one seeded generator, so adding or reordering
 * draws changes what a given seed produces.
 */
#include "tools/q7sim/vascular_module.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numbers>

namespace q7sim {
namespace {

// The module's side is written apart from the program's command table and packet
// encoder (steps/module_commands.h) on purpose: tests against the simulator then
// check those instead of repeating them.
constexpr std::uint8_t kVersionQuery = 0x53;
// This is 82, which is also an output select: outside a download, execute() takes it as a request
// only straight after a version query that found an older version.
constexpr std::uint8_t kDownloadRequest = 0x52;
// The codes are not in one run: a code's place in the table is the volume, so 78 is volume 0, 56
// is 1 and 70 is 5. Sorting them would change the meaning.
constexpr std::array<std::uint8_t, 11> kVolumeCommands = {78, 56, 57, 58, 59, 70, 71, 72, 73, 74, 75};
// Gain steps 0..10 of a channel.
constexpr std::array<double, 11> kGain = {0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0};
// Pulse heights in counts at gain 1.
constexpr double kDopplerCounts = 30.0;
constexpr double kPpgCounts = 28.0;
constexpr double kPvrCounts = 26.0;
// The Doppler test oscillator's lower level above the baseline.
constexpr double kTestLevel = 32.0;
// A PVR cuff reports its pulse amplitude once it has stood still this long.
constexpr std::uint64_t kPvrSettleUs = 1'500'000;
// A cuff below this is empty: it reports nothing when it stops.
constexpr double kEmptyCuffMmhg = 5.0;
// The veins' part of a channel, in pulse heights: the PPG's dip after a calf pump
// at its deepest, the PVR trace's rise with a full limb.
constexpr double kVenousDip = 1.2;
// At gain 1 a full limb lifts the PVR trace by 1.5 x 26 = 39 counts, and the deepest dip moves the
// PPG by 1.2 x 28 = 33.6.
constexpr double kFillHeight = 1.5;
// With split packets, the second part comes this much later.
constexpr std::uint64_t kSplitPauseUs = 15'000;
// Random bytes a second on a noisy line.
constexpr double kNoiseBytesPerSecond = 40.0;

// Keep this in step with the cases of execute_value_command(). A two-byte command left out here
// would have its value run as a command; a one-byte command added here would swallow the byte
// after it.
bool takes_value(std::uint8_t c) {
  return c == 153 || c == 158 || c == 178 || c == 183 || (c >= 194 && c <= 197) || c == 204 || c == 205 || c == 208;
}

// Text beyond 127 characters is cut, not overrun. The attribute lets the compiler check the
// arguments against the format.
__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...) {
  char buf[128];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

}  // namespace

// Per-side arrays are filled RIGHT first, matching kRight = 0 and kLeft = 1. The module's
// generator gets a seed derived from the heart's by unsigned arithmetic that may wrap, so noise
// and beat jitter do not run through the same sequence.
VascularModule::VascularModule(const SimOptions& options)
    : options_(options),
      version_(options.version),
      cuffs_ {Cuff(options.transducer[kRight]), Cuff(options.transducer[kLeft])},
      limbs_ {VenousLimb(options.refill_s[kRight], options.outflow_s[kRight]),
              VenousLimb(options.refill_s[kLeft], options.outflow_s[kLeft])},
      heart_(options.heart_rate_bpm, options.seed),
      random_(options.seed * 2654435761u + 17u) {}

// A byte is ten bits on the line: at 9600 baud (10,000,000 + 4,800) / 9,600 gives 1042 us, rounded
// to nearest. Zero keeps the old rate, and bytes already queued keep their due times.
void VascularModule::set_baud(std::uint32_t baud) {
  if (baud > 0) byte_us_ = (10'000'000 + baud / 2) / baud;  // start, 8 data and stop bit
}

void VascularModule::apply_pressure(int side, std::optional<double> mmhg) {
  cuffs_[static_cast<std::size_t>(side)].apply_pressure(mmhg);
}

// Time is in seconds since the epoch, the same base update_channels() uses when it asks the limbs
// for their level. Both limbs start together.
void VascularModule::calf_pump() {
  const double t = static_cast<double>(now_us_ - epoch_us_) / 1e6;
  for (VenousLimb& limb : limbs_) limb.calf_pump(t);
}

void VascularModule::clear_logs() {
  byte_log_.clear();
  command_log_.clear();
}

// Worked out from the epoch each time, multiplying before dividing, so the rounding of one tick
// never adds up over a long run.
std::uint64_t VascularModule::tick_time(std::uint64_t tick) const {
  return epoch_us_ + tick * 1'000'000 / kTicksPerSecond;
}

// True while ticks must be run one by one. Whatever newly needs a tick to make progress has to be
// added here, or advance() will jump over it when the line is quiet.
bool VascularModule::busy() const {
  if (streaming_ || firmware_.active() || options_.faults.noise) return true;
  for (int s = 0; s < 2; ++s) {
    if (cuffs_[static_cast<std::size_t>(s)].moving() || channels_[static_cast<std::size_t>(s)].status_due_us) {
      return true;
    }
  }
  return false;
}

// The first advance() settles everything before this byte and, on the very first call, sets the
// clocks. With line timing a byte arrives one byte time after the later of now and the end of the
// byte before: two given at 0 us at 9600 baud arrive at 1042 and 2084. Without it the second
// advance() handles the byte at once.
void VascularModule::receive(std::uint8_t byte, std::uint64_t now_us) {
  advance(now_us);
  std::uint64_t arrival = std::max(now_us, now_us_);
  if (options_.line_timing) {
    arrival = std::max(arrival, in_free_us_) + byte_us_;
    in_free_us_ = arrival;
  }
  inbox_.push_back({byte, arrival});
  advance(now_us);
}

// Gives one byte per call, or -1 when none is due, so callers loop until it is negative. Only the
// front is looked at: bytes leave in the order they were sent, even if one behind is due sooner.
int VascularModule::deliver(std::uint64_t now_us) {
  advance(now_us);
  if (outbox_.empty() || outbox_.front().due_us > now_us_) return -1;
  const std::uint8_t b = outbox_.front().byte;
  outbox_.pop_front();
  return b;
}

void VascularModule::advance(std::uint64_t now_us) {
  // The first caller's time becomes tick 0, so the host clock may start anywhere.
  if (!started_) {
    started_ = true;
    epoch_us_ = now_us_ = in_free_us_ = out_free_us_ = now_us;
  }
  now_us = std::max(now_us, now_us_);
  for (;;) {
    // The largest time stands for an empty inbox, so the comparisons below pick the tick.
    const std::uint64_t t_in = inbox_.empty() ? UINT64_MAX : inbox_.front().due_us;
    if (!busy()) {
      // Nothing runs between bytes: skip the idle ticks.
      const std::uint64_t until = std::min(now_us, t_in);
      // The number of whole ticks up to that moment. The max() below keeps tick_ from going back
      // and running a tick twice. busy() is asked again on each round because a command may have
      // started something, or a tick finished it.
      const std::uint64_t k = (until - epoch_us_) * kTicksPerSecond / 1'000'000;
      tick_ = std::max(tick_, k);
    }
    const std::uint64_t t_tick = tick_time(tick_ + 1);
    if (std::min(t_in, t_tick) > now_us) break;
    // On a tie the byte goes first, so a command takes effect in the tick that falls at its
    // arrival.
    if (t_in <= t_tick) {
      const Pending p = inbox_.front();
      inbox_.pop_front();
      process_byte(p.byte, p.due_us);
    } else {
      ++tick_;
      tick(t_tick);
    }
  }
  // Set only after the loop: while events are handled now_us_ still holds the previous time, so
  // handlers must use the t they are given.
  now_us_ = now_us;
}

// Tells the host when to call again; UINT64_MAX means nothing is planned. An overdue output byte
// counts as due now, not in the past.
std::uint64_t VascularModule::next_event_us() const {
  std::uint64_t next = UINT64_MAX;
  if (!outbox_.empty()) next = std::max(outbox_.front().due_us, now_us_);
  if (!inbox_.empty()) next = std::min(next, inbox_.front().due_us);
  // Between these the module only moves its cuffs and filters, which advance()
  // catches up on: nobody needs to wake it for them.
  if (streaming_) {
    // With 3 ticks left at tick 100 the packet goes out at tick 103, as tick() counts down before
    // it tests. Unpaced, each tick may send one, so the next tick is the answer.
    const int ticks = options_.paced ? std::max(1, ticks_to_packet_) : 1;
    next = std::min(next, tick_time(tick_ + static_cast<std::uint64_t>(ticks)));
  }
  if (options_.faults.noise) next = std::min(next, tick_time(tick_ + 1));
  if (firmware_.active()) {
    // Time-outs are looked at on the module's ticks: the first one at or after the deadline.
    const std::uint64_t deadline = std::max(firmware_.next_deadline_us(), now_us_ + 1);
    // The division rounds down and can land a tick early; the loop moves on to the tick whose poll
    // can see the deadline passed.
    std::uint64_t k = (deadline - epoch_us_) * kTicksPerSecond / 1'000'000;
    while (tick_time(k) < deadline) ++k;
    next = std::min(next, tick_time(k));
  }
  return next;
}

// Each call takes a draw from the shared generator. Callers test the fault's flag first, so a
// fault that is off uses up no random numbers.
bool VascularModule::chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p; }

// The first note after an abandoned download carries that news in front of its own text. The flag
// is cleared even with no listener, so it cannot show up on a later byte. The text may view a
// temporary: a listener that keeps it must copy it.
void VascularModule::note(std::uint64_t t, std::uint8_t byte, std::string_view meaning) {
  if (left_download_) {
    left_download_ = false;
    if (listener_) listener_(ByteRecord {t, byte}, "not a block: download left unfinished; " + std::string(meaning));
    return;
  }
  if (listener_) listener_(ByteRecord {t, byte}, meaning);
}

// Queues a byte to end one byte time after the later of t and the line falling free: two sent at
// 1000 us with 1042 us a byte are due at 2042 and 3084. When the queue is full the new byte is
// dropped and counted before the line's time is moved, so a lost byte takes up no line time.
void VascularModule::send(std::uint8_t byte, std::uint64_t t) {
  if (options_.faults.no_answer) return;
  if (outbox_.size() >= kReceiveBufferSize) {
    ++lost_;
    return;
  }
  std::uint64_t due = t;
  if (options_.line_timing) {
    due = std::max(t, out_free_us_) + byte_us_;
    out_free_us_ = due;
  }
  outbox_.push_back({byte, due});
}

// ---- Bytes from the program ---------------------------------------------------

void VascularModule::process_byte(std::uint8_t byte, std::uint64_t t) {
  if (keep_logs_) byte_log_.push_back({t, byte});
  // The test also acts: leaves_download() ends the download when it returns true, and the byte
  // then goes on below as an ordinary one.
  if (firmware_.active() && !leaves_download(byte)) {
    process_download_byte(byte, t);
    return;
  }
  // After a command that takes a value the next byte is that value whatever it is: 178 then 83
  // sets the RIGHT baseline to 83 and asks for no version.
  if (awaiting_value_) {
    const std::uint8_t command = *awaiting_value_;
    awaiting_value_.reset();
    execute(command, byte, t);
    return;
  }
  if (takes_value(byte)) {
    awaiting_value_ = byte;
    download_armed_ = false;
    note(t, byte, command_meaning(byte) + ", value follows");
    return;
  }
  // -1 marks a command without a value, since 0 is a valid value.
  execute(byte, -1, t);
}

// Where a block must begin, only a block number (or 0x52, which starts over) can
// come, and at the end only the program's 0xAA. Anything else there means the
// program is not downloading any more (it started again in mid-download, say): the
// download ends unfinished and the byte is a command, so a version query is
// answered rather than taken as block data.
bool VascularModule::leaves_download(std::uint8_t byte) {
  // Inside a block any byte value can be data, so leaving is considered only where a block or the
  // end byte is expected.
  if (firmware_.frame_bytes() != 0) return false;
  if (firmware_.ending() ? byte == kAllBlocksReceived : byte < kFirmwareBlocks || byte == kDownloadRequest) {
    return false;
  }
  firmware_.abandon();
  left_download_ = true;
  return true;
}

void VascularModule::process_download_byte(std::uint8_t byte, std::uint64_t t) {
  if (firmware_.between_blocks() && byte == kDownloadRequest) {
    send(start_download(t), t);
    note(t, byte, "download request again: asking for block 0");
    return;
  }
  // Read before take(), which may move the count on: it tells a block's first byte, its number,
  // from the data after it.
  const int position = firmware_.frame_bytes();
  bool completed = false;
  const std::optional<std::uint8_t> answer = firmware_.take(byte, t, completed);
  if (answer) send(*answer, t);
  // Tested before the answers, so the end of the download is noted as such whatever take()
  // returned. From here a version query reports the image's version, which is not older than
  // itself, and so no longer arms a download.
  if (completed) {
    version_ = options_.image_version;
    ++downloads_;
    note(t, byte, format("end of download acknowledged: now version %d", version_));
  } else if (answer && *answer == kAllBlocksReceived) {
    note(t, byte, "block complete: all blocks received, 0xAA sent");
  } else if (answer) {
    note(t, byte, format("block complete: asking for block %d", *answer));
  } else if (position == 0) {
    note(t, byte, format("download block %d begins", byte));
  } else {
    note(t, byte, "download data");
  }
}

// Returns the byte to send. The damage is handed over once and the option cleared, so starting
// again does not damage the block a second time.
std::uint8_t VascularModule::start_download(std::uint64_t t) {
  if (options_.faults.corrupt_block >= 0) {
    firmware_.corrupt_next(options_.faults.corrupt_block);
    options_.faults.corrupt_block = -1;
  }
  return firmware_.start(t);
}

void VascularModule::execute(std::uint8_t command, int value, std::uint64_t t) {
  // Every command disarms the download, and only a version query arms it again, so 0x52 must be
  // the very next command. The old state is kept for that case.
  const bool armed = download_armed_;
  download_armed_ = false;
  if (keep_logs_) command_log_.push_back({t, command, static_cast<std::int16_t>(value)});
  if (value >= 0) {
    // The command byte was noted when it came; this note belongs to the value byte and tells what
    // was set.
    note(t, static_cast<std::uint8_t>(value), execute_value_command(command, value));
    return;
  }

  Channel& right = channels_[kRight];
  Channel& left = channels_[kLeft];
  // Clearing primed restarts the filter from the new mode's first sample, so the old signal's
  // level does not bleed into it.
  const auto set_mode = [this, &right](Channel& c, ChannelMode m) {
    c.mode = m;
    c.primed = false;
    // The test oscillator feeds the RIGHT channel's Doppler input: setting that
    // channel up again ends the test.
    if (&c == &right) test_oscillator_ = false;
  };
  // Taken up front as the usual text; the version query and the download request replace it with
  // what really happened.
  std::string meaning = command_meaning(command);
  switch (command) {
    case 0:
      // Stops new packets only: bytes already in the outbox still go out.
      streaming_ = false;
      test_oscillator_ = false;
      for (Cuff& c : cuffs_) {
        if (c.pressure() > 0.0 || c.moving()) c.vent();
      }
      break;
    case kVersionQuery:
      send(version_, t);
      // A module at version 3 with an image at 5 answers 3 and is armed; at 5 it answers 5 and
      // 0x52 stays an output select.
      download_armed_ = version_ < options_.image_version;
      meaning = format("version query: answered %d", version_);
      if (download_armed_) meaning += " (older than the image: 0x52 now asks for a download)";
      break;
    case kDownloadRequest:
      if (armed) {
        send(start_download(t), t);
        meaning = "download request: asking for block 0";
      } else {
        output_select_ = command;
      }
      break;
    // The level stays the one last chosen by 4 or 5.
    case 3: test_oscillator_ = true; break;
    case 4:
    case 5:
      // The alignment screen sends 4 and 5 after its mode commands and takes its
      // first reference before it sends 3: a state switches the oscillator on.
      test_oscillator_ = true;
      test_state_ = command;
      break;
    // RIGHT codes lie 25 above their LEFT ones (17 and 42, 24 and 49, gains from 6 and from 31);
    // the cuff movements lie 6 apart (84 and 90).
    case 17: set_mode(left, ChannelMode::kPpg); break;
    case 19: set_mode(left, ChannelMode::kPvr); break;
    case 21: set_mode(left, ChannelMode::kDoppler); break;
    case 22: set_mode(left, ChannelMode::kBpAlignment); break;
    case 42: set_mode(right, ChannelMode::kPpg); break;
    case 44: set_mode(right, ChannelMode::kPvr); break;
    case 46: set_mode(right, ChannelMode::kDoppler); break;
    case 47: set_mode(right, ChannelMode::kBpAlignment); break;
    case 23: left.inverted = false; break;
    case 24: left.inverted = true; break;
    case 48: right.inverted = false; break;
    case 49: right.inverted = true; break;
    case 20:
    case 45:
    case 98: output_select_ = command; break;
    case 61: case 62: case 63: case 64: case 65:
      sweep_rate_ = command - 61;
      streaming_ = true;
      // The first packet comes a full interval after the command, and the unprimed channels drop
      // samples summed before it.
      ticks_to_packet_ = kTicksPerPacket[static_cast<std::size_t>(sweep_rate_)];
      right.primed = left.primed = false;
      break;
    // These only set a movement going or end it; the pressure changes in tick(), which busy()
    // keeps running while a cuff moves.
    case 90: cuffs_[kRight].inflate_to_target(); break;
    case 92: cuffs_[kRight].inflate_held(); break;
    case 93: cuffs_[kRight].stop_inflating(); break;
    case 91: cuffs_[kRight].deflate_to_target(); break;
    case 94: cuffs_[kRight].deflate_held(); break;
    case 95: cuffs_[kRight].stop_deflating(); break;
    case 84: cuffs_[kLeft].inflate_to_target(); break;
    case 86: cuffs_[kLeft].inflate_held(); break;
    case 87: cuffs_[kLeft].stop_inflating(); break;
    case 85: cuffs_[kLeft].deflate_to_target(); break;
    case 88: cuffs_[kLeft].deflate_held(); break;
    case 89: cuffs_[kLeft].stop_deflating(); break;
    default:
      // The ranges keep the gain within 0..10, the size of kGain: 36 gives RIGHT step 5, a gain of
      // 3. A code that matches nothing here changes no setting but is still logged and noted.
      if (command >= 6 && command <= 16) {
        left.gain = command - 6;
      } else if (command >= 31 && command <= 41) {
        right.gain = command - 31;
      } else if (auto v = std::find(kVolumeCommands.begin(), kVolumeCommands.end(), command);
                 v != kVolumeCommands.end()) {
        volume_ = static_cast<int>(v - kVolumeCommands.begin());
      }
      break;
  }
  note(t, command, meaning);
}

std::string VascularModule::execute_value_command(std::uint8_t command, int value) {
  switch (command) {
    case 153: channels_[kLeft].baseline = value; return format("LEFT baseline %d", value);
    case 178: channels_[kRight].baseline = value; return format("RIGHT baseline %d", value);
    case 158: cuffs_[kLeft].set_target(value); return format("LEFT cuff target %d mmHg", value);
    case 183: cuffs_[kRight].set_target(value); return format("RIGHT cuff target %d mmHg", value);
    case 194: cuffs_[kRight].set_calibration_offset(value); return format("RIGHT pressure offset %d", value);
    case 195: cuffs_[kRight].set_calibration_span(value); return format("RIGHT pressure span %d", value);
    case 196: cuffs_[kLeft].set_calibration_offset(value); return format("LEFT pressure offset %d", value);
    case 197: cuffs_[kLeft].set_calibration_span(value); return format("LEFT pressure span %d", value);
    case 204: cuffs_[kRight].set_limit(value); return format("RIGHT pressure limit %d mmHg", value);
    case 205: cuffs_[kLeft].set_limit(value); return format("LEFT pressure limit %d mmHg", value);
    case 208:
      // One byte sets both filters: 0x3A gives RIGHT 10, which is 40 Hz with the second stage, and
      // LEFT 3, which is 20 Hz.
      channels_[kRight].filter = value & 0x0F;
      channels_[kLeft].filter = value >> 4;
      channels_[kRight].primed = channels_[kLeft].primed = false;
      return format("filters: RIGHT %d, LEFT %d", value & 0x0F, value >> 4);
    default: return "value";
  }
}

// Text only, with no effect on the module. Its ranges and codes repeat those of execute(), so a
// command changed there needs its text changed here.
std::string VascularModule::command_meaning(std::uint8_t c) {
  if (c >= 6 && c <= 16) return format("LEFT gain %d", c - 6);
  if (c >= 31 && c <= 41) return format("RIGHT gain %d", c - 31);
  if (c >= 61 && c <= 65) return format("sweep rate %d: streaming", c - 61);
  if (auto v = std::find(kVolumeCommands.begin(), kVolumeCommands.end(), c); v != kVolumeCommands.end()) {
    return format("volume %d", static_cast<int>(v - kVolumeCommands.begin()));
  }
  switch (c) {
    case 0: return "stop: streaming off, cuffs vented";
    case 3: return "Doppler test oscillator on";
    case 4: return "Doppler test oscillator on, state 4 (lower level)";
    case 5: return "Doppler test oscillator on, state 5 (higher level)";
    case 17: return "LEFT channel PPG";
    case 19: return "LEFT channel PVR";
    case 21: return "LEFT channel Doppler";
    case 22: return "LEFT channel pressure transducer";
    case 42: return "RIGHT channel PPG";
    case 44: return "RIGHT channel PVR";
    case 46: return "RIGHT channel Doppler";
    case 47: return "RIGHT channel pressure transducer (alignment packets)";
    case 23: return "LEFT invert off";
    case 24: return "LEFT invert on";
    case 48: return "RIGHT invert off";
    case 49: return "RIGHT invert on";
    case 20: return "output select: first pair, output 1";
    case 45: return "output select: first pair, output 2";
    case 82: return "output select: second pair, output 1";
    case 98: return "output select: second pair, output 2";
    case 83: return "version query";
    case 90: return "RIGHT cuff: inflate to target";
    case 92: return "RIGHT cuff: inflate while held";
    case 93: return "RIGHT cuff: stop inflating";
    case 91: return "RIGHT cuff: deflate to target";
    case 94: return "RIGHT cuff: deflate while held";
    case 95: return "RIGHT cuff: stop deflating";
    case 84: return "LEFT cuff: inflate to target";
    case 86: return "LEFT cuff: inflate while held";
    case 87: return "LEFT cuff: stop inflating";
    case 85: return "LEFT cuff: deflate to target";
    case 88: return "LEFT cuff: deflate while held";
    case 89: return "LEFT cuff: stop deflating";
    case 153: return "LEFT baseline";
    case 178: return "RIGHT baseline";
    case 158: return "LEFT cuff target";
    case 183: return "RIGHT cuff target";
    case 194: return "RIGHT pressure offset";
    case 195: return "RIGHT pressure span";
    case 196: return "LEFT pressure offset";
    case 197: return "LEFT pressure span";
    case 204: return "RIGHT pressure limit";
    case 205: return "LEFT pressure limit";
    case 208: return "channel filters";
    default: return "accepted, no effect";
  }
}

// ---- The module's clock -------------------------------------------------------

void VascularModule::tick(std::uint64_t t) {
  // Cuffs and veins move before the channels are sampled and the packet is built, so a packet
  // shows the pressures of its own tick.
  constexpr double dt = 1.0 / kTicksPerSecond;
  for (int s = 0; s < 2; ++s) {
    const auto i = static_cast<std::size_t>(s);
    Cuff& cuff = cuffs_[i];
    cuff.step(dt);
    // Whether it reached its target or was held there, a PVR cuff that stands
    // still reports what it picks up.
    const bool moving = cuff.moving();
    // Only the tick on which the cuff comes to rest sets the time: one that stops at 10 s reports
    // in the first packet at or after 11.5 s. The old state must be compared before it is
    // overwritten below.
    if (cuff_moving_[i] && !moving && cuff.pressure() > kEmptyCuffMmhg && channels_[i].mode == ChannelMode::kPvr)
      channels_[i].status_due_us = t + kPvrSettleUs;
    cuff_moving_[i] = moving;
    limbs_[i].step(dt, cuff.pressure(), options_.diastolic[i]);
  }
  if (firmware_.active()) {
    if (auto request = firmware_.poll(t)) send(*request, t);
  }
  // Sharing the rate out over the ticks gives about 40 bytes a second. It stands before the
  // streaming test because noise is on the line even when no packets are.
  if (options_.faults.noise && chance(kNoiseBytesPerSecond / kTicksPerSecond)) {
    send(static_cast<std::uint8_t>(random_() & 0xFF), t);
  }
  // The heart is not moved while nothing streams; since_beat() runs through the missed beats at
  // the next sample.
  if (!streaming_) return;
  update_channels(t);
  if (options_.paced) {
    if (--ticks_to_packet_ <= 0) {
      emit_packet(t);
      ticks_to_packet_ = kTicksPerPacket[static_cast<std::size_t>(sweep_rate_)];
    }
  } else if (!options_.line_timing || out_free_us_ < tick_time(tick_ + 1)) {
    // Unpaced: the next packet follows as soon as the line is free.
    emit_packet(t);
  }
}

void VascularModule::update_channels(std::uint64_t t) {
  const double seconds = static_cast<double>(t - epoch_us_) / 1e6;
  since_beat_ = heart_.since_beat(seconds);
  const double tau = since_beat_;
  const double previous = heart_.previous_length();
  // Adds the tail of the beat before: at 70 beats a minute a beat lasts about 0.86 s, so 0.05 s
  // into one the earlier shape is read at about 0.91 s.
  const auto beat = [tau, previous](double (*shape)(double)) { return shape(tau) + shape(tau + previous); };
  std::array<double, 2> flow {};
  for (int s = 0; s < 2; ++s) {
    const auto i = static_cast<std::size_t>(s);
    const double arterial = options_.diastolic[i] +
                            (options_.systolic[i] - options_.diastolic[i]) * std::min(1.0, beat(arterial_shape));
    // With the cuff at 105 mmHg nothing passes up to 101, half at 105 and all from 109, so flow
    // comes in bursts around each pressure peak. Both sides are worked out before the channels,
    // since the Doppler needs both.
    flow[i] = flow_past_cuff(arterial, cuffs_[i].pressure());
  }

  for (int s = 0; s < 2; ++s) {
    const auto i = static_cast<std::size_t>(s);
    Channel& c = channels_[i];
    double x = c.baseline;
    // With a baseline of 20 and the default step, state 4 gives 52 and state 5 gives 20 + 32 + 64
    // = 116. Neither inversion nor noise is added.
    if (c.mode == ChannelMode::kDoppler && test_oscillator_) {
      // The oscillator is fed in after the gain stage: its two levels are a fixed
      // step apart whatever the gain.
      x += kTestLevel + (test_state_ == 5 ? options_.doppler_test_step : 0.0);
    } else {
      double signal = 0.0;
      double counts = 0.0;
      switch (c.mode) {
        case ChannelMode::kDoppler:
          // One probe, downstream of whichever cuff is being used.
          signal = beat(doppler_velocity) * flow[kRight] * flow[kLeft];
          // Scaled by the signal itself, so it vanishes when a cuff stops the flow and only the
          // steady noise added below remains.
          signal += 0.06 * std::abs(signal) * noise_(random_);
          counts = kDopplerCounts;
          break;
        case ChannelMode::kPpg:
          // Breathing moves the blood volume too, as long as blood gets there.
          signal = (beat(ppg_volume) + 0.04 * std::sin(2.0 * std::numbers::pi * seconds / 4.5)) * flow[i] +
                   kVenousDip * limbs_[i].ppg_level(seconds);
          counts = kPpgCounts;
          break;
        case ChannelMode::kPvr:
          // The pulse fades with the pickup: none from an empty cuff, full at 60 mmHg and about
          // 0.74 at 120. The limb's filling is added apart from it, as a slow rise.
          signal = beat(pvr_volume) * pvr_pickup(cuffs_[i].pressure()) + kFillHeight * limbs_[i].filling();
          counts = kPvrCounts;
          break;
        case ChannelMode::kNone:
        case ChannelMode::kBpAlignment: break;
      }
      const double gain = kGain[static_cast<std::size_t>(c.gain)];
      // Inversion mirrors the signal about the baseline, not the baseline itself: a PPG signal of
      // 0.5 at gain 2 and baseline 100 gives 128, or 72 inverted, before noise.
      x += (c.inverted ? -1.0 : 1.0) * gain * counts * signal + 0.4 * noise_(random_);
    }
    // The channel's filter: code 2..7 a low pass from 40 Hz down to 1.25 Hz, the
    // second bank (bit 3) with a second stage.
    const int cutoff = c.filter & 7;
    // Starts both stages at the first sample; from zero a slow filter would creep up to the
    // baseline for the first part of the trace.
    if (!c.primed) {
      c.stage1 = c.stage2 = x;
      c.sum = 0.0;
      c.summed = 0;
      c.primed = true;
    }
    if (cutoff >= 2) {
      // Each code halves the frequency: 2 is 40 Hz, 5 is 40 / 8 = 5 Hz, 7 is 40 / 32 = 1.25 Hz.
      // Codes 0 and 1 pass the signal unfiltered.
      const double hz = 40.0 / static_cast<double>(1 << (cutoff - 2));
      const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * hz / kTicksPerSecond);
      c.stage1 += a * (x - c.stage1);
      c.stage2 = (c.filter & 8) ? c.stage2 + a * (c.stage1 - c.stage2) : c.stage1;
    } else {
      c.stage1 = c.stage2 = x;
    }
    // stage2 holds the output in every case, with one stage, two or none, so the sum need not know
    // the filter.
    c.sum += c.stage2;
    ++c.summed;
  }
}

int VascularModule::channel_sample(int side) {
  // The mean over the packet's interval, so that slow sweeps do not alias the pulses.
  Channel& c = channels_[static_cast<std::size_t>(side)];
  // With nothing summed the filter's last output stands in, which also avoids dividing by zero.
  const double mean = c.summed > 0 ? c.sum / c.summed : c.stage2;
  c.sum = 0.0;
  c.summed = 0;
  const long v = std::lround(mean);
  // Codes just past the 0..255 range, so they cannot be mistaken for a level; the packet's two
  // 7-bit halves carry 256 as 2 and 0.
  if (v > 255) return 256;  // above the strip
  if (v < 0) return 257;    // below it
  return static_cast<int>(v);
}

std::uint16_t VascularModule::channel_value(int side, std::uint64_t t) {
  Channel& c = channels_[static_cast<std::size_t>(side)];
  // A status replaces the sample in one packet and is cleared. If the channel has left PVR
  // meanwhile it is dropped and the sample goes out as usual.
  if (c.status_due_us && *c.status_due_us <= t) {
    c.status_due_us.reset();
    if (c.mode == ChannelMode::kPvr) {
      // The pulse amplitude the cuff picks up at its pressure, as a status value.
      const double amplitude = options_.pvr_amplitude[static_cast<std::size_t>(side)] *
                               pvr_pickup(cuffs_[static_cast<std::size_t>(side)].pressure());
      // The samples it displaced are thrown away, so the next packet's mean covers only its own
      // interval.
      c.sum = 0.0;
      c.summed = 0;
      // Bit 13 marks a status and the clamp keeps the amplitude out of it: 520 at 60 mmHg is sent
      // as 0x2208. The result fits the 14 bits a packet has for a channel.
      return static_cast<std::uint16_t>(0x2000 | std::clamp(static_cast<int>(std::lround(amplitude)), 0, 0x1FFF));
    }
  }
  return static_cast<std::uint16_t>(channel_sample(side));
}

void VascularModule::emit_packet(std::uint64_t t) {
  // The RIGHT channel's mode alone decides the packet type for both sides: in alignment both
  // values are raw transducer counts.
  const bool alignment = channels_[kRight].mode == ChannelMode::kBpAlignment;
  const unsigned type = alignment ? 1 : 0;
  const unsigned aux1 = static_cast<unsigned>(cuffs_[kRight].reported_mmhg());
  const unsigned aux2 = static_cast<unsigned>(cuffs_[kLeft].reported_mmhg());
  std::array<unsigned, 2> values {};
  for (int s = 0; s < 2; ++s) {
    if (alignment) {
      const long raw = kRawCountBase + std::lround(cuffs_[static_cast<std::size_t>(s)].raw_counts() +
                                                   0.5 * noise_(random_));
      values[static_cast<std::size_t>(s)] = static_cast<unsigned>(std::clamp(raw, 0L, 0x3FFFL));
    } else {
      values[static_cast<std::size_t>(s)] = channel_value(s, t);
    }
  }
  // Only the first byte has its top bit set, which lets a reader find where a packet starts. It
  // also carries bits 7 and 8 of both pressures: RIGHT 200 and LEFT 130 give 0x85, 72 and 2.
  const std::array<std::uint8_t, 7> bytes = {
      static_cast<std::uint8_t>(0x80 | (type << 4) | ((aux2 >> 7) & 3) << 2 | ((aux1 >> 7) & 3)),
      static_cast<std::uint8_t>(aux1 & 0x7F),
      static_cast<std::uint8_t>(aux2 & 0x7F),
      static_cast<std::uint8_t>((values[0] >> 7) & 0x7F),
      static_cast<std::uint8_t>(values[0] & 0x7F),
      static_cast<std::uint8_t>((values[1] >> 7) & 0x7F),
      static_cast<std::uint8_t>(values[1] & 0x7F)};
  ++packets_;

  const Faults& f = options_.faults;
  // One to three bytes with the top bit clear, so they look like data and not like a header.
  if (f.stray_bytes && chance(0.08)) {
    const int n = 1 + static_cast<int>(random_() % 3);
    for (int i = 0; i < n; ++i) send(static_cast<std::uint8_t>(random_() & 0x7F), t);
  }
  std::size_t length = bytes.size();
  // Cut to 1..6 bytes: the rest is never sent and the next header comes early.
  if (f.header_in_packet && chance(0.08)) length = 1 + random_() % 6;
  std::array<std::uint8_t, 7> line = bytes;
  // Any of the seven may be hit, the header included, and the new value may have its top bit set.
  if (f.noise && chance(0.15)) line[random_() % line.size()] = static_cast<std::uint8_t>(random_() & 0xFF);
  std::size_t split = length;
  // Both parts get at least one byte; a length of 1 is left whole, as the remainder would then be
  // taken by zero. With a split of 3, bytes 0 to 2 are sent at t and the rest no earlier than 15
  // ms later.
  if (f.split_packets && length > 1) split = 1 + random_() % (length - 1);
  for (std::size_t i = 0; i < length; ++i) send(line[i], i < split ? t : t + kSplitPauseUs);
}

}  // namespace q7sim
