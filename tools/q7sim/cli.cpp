/*
 * Turns text typed by a user into simulator settings: the argument list becomes a CliOptions, and
 * a control line becomes calls on a running VascularModule. parse_arguments walks the arguments
 * once, writing accepted values straight into out, and settles the version options only after the
 * loop because they depend on each other. apply_control_line splits one line into words, acts when
 * the command and its values fit, and answers with a short text. Both use the same strict number
 * and fault-name helpers, so a value with trailing characters is refused in either place.
 */
#include "tools/q7sim/cli.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

namespace q7sim {
namespace {

// A finite number: strtod also takes "nan" and "inf", which pass no range test.
bool to_number(std::string_view text, double& out) {
  const std::string s(text);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // The empty test is needed because strtod on "" converts nothing yet leaves end at the
  // terminator, which would pass as 0. The end test refuses leftovers such as "70bpm", and an
  // overflow such as "1e999" comes back infinite and is refused by isfinite.
  if (s.empty() || !end || *end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool to_int(std::string_view text, int lo, int hi, int& out) {
  int v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it can't use, so the pointer test refuses "5x"; an
  // empty text, a leading blank or plus sign, and a number too big for int give an error code
  // instead. Both bounds are allowed, and out keeps its old value on failure.
  if (ec != std::errc() || ptr != text.data() + text.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

// "R,L" into a pair of numbers.
bool to_pair(std::string_view text, std::array<double, 2>& out) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  // Everything after the first comma is the second number, so "132,126,1" fails on "126,1". out[0]
  // may already be set when the second half fails, so callers use the pair only after a true
  // result.
  return to_number(text.substr(0, comma), out[0]) && to_number(text.substr(comma + 1), out[1]);
}

// Sets or clears one flag by its option name and returns false for an unknown name, leaving f as
// it was. corrupt-block is not among the names because it takes a block number; both callers deal
// with it before coming here.
bool set_fault(Faults& f, std::string_view name, bool on) {
  if (name == "split") f.split_packets = on;
  else if (name == "stray") f.stray_bytes = on;
  else if (name == "header") f.header_in_packet = on;
  else if (name == "noise") f.noise = on;
  else if (name == "mute") f.no_answer = on;
  else return false;
  return true;
}

}  // namespace

const char* help_text() {
  // A raw string literal, so the text needs no escapes, but it ends at the first closing
  // parenthesis directly followed by a double quote; new text must not contain that pair. Ranges
  // quoted here are written by hand and have to follow the checks in parse_arguments and
  // apply_control_line.
  return R"(q7sim: the simulated vascular module, on a pseudo-terminal.

It opens a pseudo-terminal, prints the device that q7win should open, and plays
the module's side of the serial link until it is stopped (Ctrl-C, SIGTERM, or
"quit" on standard input). Point COM1 at it in host.ini ([com] 1 = /dev/pts/N) or
with Q7_COM_1=/dev/pts/N.

Usage: q7sim [options]

  --print-device        print only the device path on the first line of standard
                        output (otherwise "q7sim: serving <device>" goes to stderr)
  --version N           the firmware version the module reports (default 5)
  --image-version N     the version of the program's firmware image (byte 0 of
                        romv5.bin; default: the same as --version). The module
                        reports it after a completed download.
  --older, --newer      report one version below or above the image's (not
                        below 0 or above 255)
  --no-line-timing      answer at once; by default every byte takes its time on
                        a 9600-baud line (about 1.04 ms), as the program expects
                        when it flushes its input after a command
  --unpaced             stream packets back to back as fast as the line carries
                        them, instead of at the sweep rate (for fast tests)
  --flood               stream packets as fast as the program reads them: the
                        module's clock runs ahead of real time to keep the line
                        full (for speed measurements; implies --unpaced and
                        --no-line-timing)
  --heart-rate BPM      the patient's heart rate (default 70)
  --systolic R,L        systolic pressure under the RIGHT and LEFT cuff in mmHg
                        (default 132,126); --diastolic R,L (default 78,76)
  --transducer-right Z,K, --transducer-left Z,K
                        the cuff transducer's raw counts at 0 mmHg and counts
                        per mmHg (default 128,10: the record's default offset and
                        span bytes then read true)
  --pvr-amplitude R,L   the PVR status value of each cuff at its best pressure
                        (default 520,480)
  --doppler-step N      the channel difference between the two Doppler test
                        states (default 64: an aligned module)
  --refill R,L          venous refill time of each leg in seconds (default
                        25,25): after a calf pump ("calf-pump" below) the PPG
                        level is back within 10 % of its dip this long after
                        the pump ended
  --outflow R,L         venous outflow time of each leg in seconds (default
                        2.5,2.5): a PVR cuff held between venous (12 mmHg) and
                        diastolic pressure fills the limb (the trace rises over
                        a minute or so); once the cuff lets go, 90 % of that
                        filling is out in this time
  --fault NAME          inject a fault; repeat for several:
                          split          packets arrive in two parts
                          stray          stray data bytes between packets
                          header         packets cut short by the next header
                          noise          random bytes on the line, garbled packets
                          mute           the module sends nothing at all
                          corrupt-block=N  firmware block N arrives damaged once
  --seed N              seed of the patient's variability and of the faults
  --log FILE            write every byte received, with its time in seconds and
                        what the module made of it, one line each
  --received-image FILE after each completed download write the image received
                        (version byte and 8192 bytes: the layout of romv5.bin)
  --touch dynapro|elotouch
                        play a serial touch screen with that controller instead
                        of the module (DYNAPRO: 3-byte packets at 2400 baud;
                        ELOTOUCH: 10-byte packets); point the Touch Port's COM
                        number at it
  --calibration XO,XS,YO,YS
                        the touch calibration words of setup.hdw (default
                        0,10000,0,10000): logical points are sent as the raw
                        points that map onto them
  --remote              play the IR remote instead of the module
  --help                this text

The module's side of the protocol:
  Commands are single bytes; 153, 158, 178, 183, 194 to 197, 204, 205 and 208
  are followed by one value byte, which is never read as a command.
  61 to 65 set the sweep rate 0 to 4 and start the live packets: 7 bytes each,
  one every 150, 75, 30, 15 or 6 ticks of 1/592 s; 0 stops them and vents both
  cuffs. Channel 1 is RIGHT (or the only probe), channel 2 LEFT; aux1 and aux2
  carry the cuff pressures the module reads through its offset and span bytes
  (194 to 197). 42/17, 44/19, 46/21 put the RIGHT/LEFT channel into PPG, PVR or
  Doppler mode; 47/22 into the pressure-transducer mode of the alignment screen,
  whose packets are of type 1 and carry 6144 + the raw counts. Gain 31+g/6+g,
  baseline 178/153, invert 49/24 (off 48/23), filters 208. Cuffs: RIGHT 90
  inflate to target, 92 inflate while held, 93 stop, 91 deflate to target, 94
  deflate while held, 95 stop; LEFT 84, 86, 87, 85, 88, 89; targets 183/158,
  limits 204/205. A PVR cuff that has stood still for 1.5 s (at its target, or
  where a held inflation stopped) reports its pulse amplitude once as a status
  value (8192 + amplitude). Doppler test: 4 and 5
  switch the test oscillator on in one of its two states, whose channel values
  differ by --doppler-step; 3 switches it on as it is; 0 or a RIGHT channel
  mode command switches it off.

  0x53 ("S") asks for the firmware version; the module answers one byte.
  0x52 ("R") is both the second output pair's select byte (82) and the download
  request. The module takes it as a download request only right after it has
  answered a version query with a version older than the image's; anywhere else
  it is an output select. In a download the module answers 0 (send block 0),
  then asks for each block by its number, asks again for a block whose CRC-16
  is wrong, answers 0xAA when it has all 32, and after the program's 0xAA
  acknowledges with 0xAA and reports the image's version from then on. A 0x52
  between blocks starts the download over. Any other byte above 31 where a block
  should begin, or anything but 0xAA where the end is awaited, leaves the
  download unfinished and is taken as a command: a program started again in
  mid-download gets its version answer at once.

Control lines on standard input:
  pressure right|left MMHG   hold that cuff at a pressure from outside (the
                             alignment bench); "pressure right off" lets it go
  systolic right|left MMHG   the patient's systolic pressure on that side from
                             now on (a leg after exercise)
  calf-pump                  the patient does five dorsiflexions (5 s): both
                             legs' PPG levels dip, then refill
  fault NAME on|off          switch a fault (split, stray, header, noise, mute)
  fault corrupt-block N      damage block N of the next download once
  version N                  report another firmware version from now on
  status                     print the module's state
  quit                       stop

Control lines of the touch screen (--touch):
  tap X Y [MS]               touch a logical point for MS ms (default 150); not
                             run for 45 ms meanwhile, q7sim ends it there rather
                             than let it be read as two touches
  press X Y, move X Y, lift  touch, slide and let go; "raw" before X takes a
                             raw controller point ("tap raw 133 192")
  fault noise|split on|off   stray bytes between packets; packets in two parts
  fault checksum             the next packet carries a wrong checksum
  status                     the pen and its raw point

Control lines of the remote (--remote):
  key N [MS]                 press key code N (1..31) for MS ms (default 150):
                             its triple, repeated every 60 ms while held
  press N, release           hold a key, let it go
  fault noise|split on|off, fault checksum (a wrong complement), status
)";
}

bool parse_arguments(int argc, const char* const* argv, CliOptions& out, std::string& error) {
  // The choice is only noted in the loop and applied after it, so --older and --newer work
  // wherever they stand; if both are given, the last one counts.
  enum class Relative { kNone, kOlder, kNewer } relative = Relative::kNone;
  bool image_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Takes the argument after the current one by moving i, so the loop doesn't read it as an
    // option. Whatever follows is taken, even text starting with "--"; only the end of the list is
    // an error.
    const auto value = [&](std::string_view& v) {
      if (i + 1 >= argc) {
        error = std::string(a) + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    std::string_view v;
    int n = 0;
    double d = 0;
    if (a == "--help" || a == "-h") {
      // Parsing goes on after --help, so a bad argument elsewhere still makes the call fail.
      out.help = true;
    } else if (a == "--touch") {
      if (!value(v)) return false;
      if (v != "dynapro" && v != "elotouch") {
        error = "--touch is dynapro or elotouch";
        return false;
      }
      out.peer = std::string(v);
    } else if (a == "--remote") {
      out.peer = "remote";
    } else if (a == "--calibration") {
      if (!value(v)) return false;
      int words[4] = {};
      std::size_t start = 0;
      for (int k = 0; k < 4; ++k) {
        // The first three numbers end at a comma and the fourth takes the rest. Three numbers
        // alone leave no third comma to find, and a fifth makes the last text, such as "10000,5",
        // no integer. For "0,10000,0,10000" start moves through 0, 2, 8 and 10.
        const std::size_t comma = k < 3 ? v.find(',', start) : v.size();
        if (comma == std::string_view::npos || !to_int(v.substr(start, comma - start), -32768, 32767, words[k])) {
          error = "--calibration wants four numbers: x offset, x scale, y offset, y scale";
          return false;
        }
        start = comma + 1;
      }
      // All four are read before the first is stored, so a bad list leaves the calibration
      // unchanged. The casts lose nothing because to_int held each word to -32768..32767.
      for (int k = 0; k < 4; ++k) out.calibration[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(words[k]);
    } else if (a == "--print-device") {
      out.print_device = true;
    } else if (a == "--no-line-timing") {
      out.sim.line_timing = false;
    } else if (a == "--unpaced") {
      out.sim.paced = false;
    } else if (a == "--flood") {
      out.flood = true;
      // No option turns pacing or line timing back on, so --flood has the same effect before or
      // after --unpaced and --no-line-timing.
      out.sim.paced = false;
      out.sim.line_timing = false;
    } else if (a == "--older") {
      relative = Relative::kOlder;
    } else if (a == "--newer") {
      relative = Relative::kNewer;
    } else if (a == "--version" || a == "--image-version") {
      if (!value(v)) return false;
      if (!to_int(v, 0, 255, n)) {
        error = std::string(a) + ": a version is 0 to 255";
        return false;
      }
      if (a == "--version") {
        out.sim.version = static_cast<std::uint8_t>(n);
      } else {
        out.sim.image_version = static_cast<std::uint8_t>(n);
        // Remembered apart from the number, since every value from 0 to 255 is a valid image
        // version and none could stand for "not given".
        image_given = true;
      }
    } else if (a == "--heart-rate") {
      if (!value(v)) return false;
      if (!to_number(v, d) || d < 20 || d > 240) {
        error = "--heart-rate: 20 to 240 beats a minute";
        return false;
      }
      out.sim.heart_rate_bpm = d;
    } else if (a == "--refill" || a == "--outflow") {
      std::array<double, 2> pair {};
      if (!value(v)) return false;
      // Testing the smaller number against the lower bound and the larger against the upper covers
      // both legs: "0.2,25" fails on 0.2 and "25,700" on 700.
      if (!to_pair(v, pair) || std::min(pair[0], pair[1]) < 0.5 || std::max(pair[0], pair[1]) > 600) {
        error = std::string(a) + ": give RIGHT,LEFT, each 0.5 to 600 seconds";
        return false;
      }
      (a == "--refill" ? out.sim.refill_s : out.sim.outflow_s) = pair;
    } else if (a == "--systolic" || a == "--diastolic" || a == "--pvr-amplitude") {
      std::array<double, 2> pair {};
      if (!value(v)) return false;
      const double top = a == "--pvr-amplitude" ? 8191 : 300;  // a status value has 13 bits
      if (!to_pair(v, pair) || std::min(pair[0], pair[1]) < 0 || std::max(pair[0], pair[1]) > top) {
        error = std::string(a) + ": give RIGHT,LEFT, each 0 to " + (top > 300 ? "8191" : "300 mmHg");
        return false;
      }
      (a == "--systolic" ? out.sim.systolic : a == "--diastolic" ? out.sim.diastolic : out.sim.pvr_amplitude) = pair;
    } else if (a == "--transducer-right" || a == "--transducer-left") {
      std::array<double, 2> pair {};
      if (!value(v)) return false;
      if (!to_pair(v, pair) || pair[0] < 0 || pair[0] > 16383 || pair[1] <= 0 || pair[1] > 50) {
        error = std::string(a) + ": give ZERO,COUNTS_PER_MMHG (0 to 16383, above 0 to 50)";
        return false;
      }
      out.sim.transducer[a == "--transducer-right" ? kRight : kLeft] = Transducer {pair[0], pair[1]};
    } else if (a == "--doppler-step") {
      if (!value(v)) return false;
      if (!to_number(v, d) || d < 0 || d > 255) {
        error = "--doppler-step: 0 to 255";
        return false;
      }
      out.sim.doppler_test_step = d;
    } else if (a == "--fault") {
      if (!value(v)) return false;
      // The prefix with its '=' is 14 characters, so substr(14) is the block text:
      // "corrupt-block=7" gives "7", and a missing number gives an empty text that to_int refuses.
      // One block is kept, so a repeated option replaces the earlier one, while the named faults
      // add up.
      if (v.substr(0, 14) == "corrupt-block=") {
        if (!to_int(v.substr(14), 0, 31, n)) {
          error = "--fault corrupt-block=N: a block is 0 to 31";
          return false;
        }
        out.sim.faults.corrupt_block = n;
      } else if (!set_fault(out.sim.faults, v, true)) {
        error = "--fault: unknown fault " + std::string(v);
        return false;
      }
    } else if (a == "--seed") {
      if (!value(v)) return false;
      if (!to_int(v, 0, 0x7FFFFFFF, n)) {
        error = "--seed needs a number";
        return false;
      }
      out.sim.seed = static_cast<std::uint32_t>(n);
    } else if (a == "--log") {
      if (!value(v)) return false;
      out.log_path = v;
    } else if (a == "--received-image") {
      if (!value(v)) return false;
      out.image_path = v;
    } else {
      error = "unknown argument " + std::string(a) + " (see --help)";
      return false;
    }
  }
  // Must run before the relative steps below, which count from the image version. With --version 5
  // --older the image becomes 5 and the module reports 4; with --image-version 7 --newer it
  // reports 8, whatever --version said.
  if (!image_given) out.sim.image_version = out.sim.version;
  // One below 0 or above 255 would wrap round to the other end.
  if (relative == Relative::kOlder) {
    if (out.sim.image_version == 0) {
      error = "--older: no version is older than image version 0";
      return false;
    }
    out.sim.version = static_cast<std::uint8_t>(out.sim.image_version - 1);
  }
  if (relative == Relative::kNewer) {
    if (out.sim.image_version == 255) {
      error = "--newer: no version is newer than image version 255";
      return false;
    }
    out.sim.version = static_cast<std::uint8_t>(out.sim.image_version + 1);
  }
  return true;
}

// Returns the reply for the caller: empty for a blank line or quit, the state for status, "ok"
// when a command was carried out, and "? " with the line otherwise. quit is only ever set to true
// here, so the caller must start it at false.
std::string apply_control_line(VascularModule& module, std::string_view line, bool& quit) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> words;
  // quit and status look at the first word alone; the other commands need an exact word count, so
  // "calf-pump now" is refused. Extra blanks between words make no difference.
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return {};
  const std::string& verb = words[0];
  int n = 0;
  double d = 0;
  if (verb == "quit") {
    quit = true;
    return {};
  }
  if (verb == "status") {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "version %d, %s at sweep rate %d, %llu packets; cuffs RIGHT %d LEFT %d mmHg; %d downloads",
                  module.version(), module.streaming() ? "streaming" : "idle", module.sweep_rate(),
                  static_cast<unsigned long long>(module.packets_sent()), module.cuff(kRight).reported_mmhg(),
                  module.cuff(kLeft).reported_mmhg(), module.downloads_completed());
    return buf;
  }
  if (verb == "calf-pump" && words.size() == 1) {
    module.calf_pump();
    return "ok";
  }
  // The size test comes before words[1] is read, and n is used only after to_int accepted it, so
  // the cast to a byte loses nothing.
  if (verb == "version" && words.size() == 2 && to_int(words[1], 0, 255, n)) {
    module.set_version(static_cast<std::uint8_t>(n));
    return "ok";
  }
  if (verb == "pressure" && words.size() == 3 && (words[1] == "right" || words[1] == "left")) {
    const int side = words[1] == "right" ? kRight : kLeft;
    if (words[2] == "off") {
      // No value means no outside pressure, which differs from "pressure right 0": that asks for
      // the cuff to be held at 0 mmHg.
      module.apply_pressure(side, std::nullopt);
      return "ok";
    }
    // A value outside 0 to 400 has no error text of its own: control leaves this block, matches no
    // later verb and reaches the "?" reply with the module unchanged.
    if (to_number(words[2], d) && d >= 0 && d <= 400) {
      module.apply_pressure(side, d);
      return "ok";
    }
  }
  if (verb == "systolic" && words.size() == 3 && (words[1] == "right" || words[1] == "left")) {
    // The lower limit is asked of the module for this side, so it need not be the same for both
    // legs. With a diastolic pressure of 78, a systolic of 78 is refused and 78.5 accepted.
    const int side = words[1] == "right" ? kRight : kLeft;
    // Above the diastolic pressure, or the artery would never open or close.
    if (to_number(words[2], d) && d > module.diastolic(side) && d <= 300) {
      module.set_systolic(side, d);
      return "ok";
    }
  }
  if (verb == "fault" && words.size() == 3) {
    // corrupt-block takes a number where the others take on or off, so it is tried first. "fault
    // corrupt-block on" fails here and again in set_fault, which does not know that name, and ends
    // as "?".
    if (words[1] == "corrupt-block" && to_int(words[2], 0, 31, n)) {
      module.faults().corrupt_block = n;
      return "ok";
    }
    if ((words[2] == "on" || words[2] == "off") && set_fault(module.faults(), words[1], words[2] == "on")) {
      return "ok";
    }
  }
  // The shared exit for commands not carried out, whether the verb, the word count or a value was
  // wrong; it repeats the line as given, with its spacing.
  return "? " + std::string(line);
}

}  // namespace q7sim
