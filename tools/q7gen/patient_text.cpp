/*
 * Turns a line-by-line description of a patient into the bytes of its files: a page header, an
 * identification capture and a capture for each step. patient_from_text sorts the parsed lines
 * into a Patient and its Steps, where lines before the first "step" describe the patient and later
 * ones the step last opened. Once the lines are in, it fills the study-labelled header fields,
 * checks the steps against each other's settings, and only then builds output. step_file makes one
 * capture in a fixed order: plain fields, traces, window, symptoms, then the optional spectral
 * block. The later stages read or overwrite what the earlier ones wrote.
 */
#include "tools/q7gen/patient_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "records/page_file.h"
#include "kit/fixed_text.h"
#include "records/study_file.h"
#include "steps/patient_info_fields.h"
#include "records/test_capture.h"
#include "tools/q7gen/text_format.h"
#include "tools/q7sim/physiology.h"

namespace q7gen {
namespace {

// Seconds per sample by sweep rate, as the live screens sample: units of 1/592 s.
constexpr int kSampleUnits[] = {150, 75, 30, 15, 6};
// At sweep rate 4 a sample lasts 6/592 s, so 600 samples lower the cuff by 3 * 599 * 6 / 592,
// about 18.2 mmHg.
constexpr double kDeflationPerSecond = 3.0;  // mmHg/s of a pressure step's cuff

// Selects the formula in draw_traces. With kNone that function is not called, so both channels
// stay zero and a given cuff pressure is not recorded either.
enum class Trace { kNone, kDoppler, kPpg, kPvr, kPressure };

// A TIMER step's marked symptom: the reading when it was marked, its side and
// site, and the clock time (by default, the capture time less the rest of the
// walk that the stopwatch's final reading tells).
struct Symptom {
  // At most five characters, as set_symptom enforces. An empty reading without a time means the
  // slot is unused, and put_symptoms skips it.
  std::string reading;
  int side = 0;
  int site = 0;
  // Unset means put_symptoms works the time out from the two readings.
  std::optional<std::int64_t> time;
};

// One "step =" section with its defaults. Negative or empty values stand for "not given" and are
// resolved when the file is built, because they depend on fields that may come later in the
// section, such as samples.
struct Step {
  int number = 0;
  // The line of the "step =" entry, kept so that checks made after parsing can still point at a
  // place in the text.
  int line = 0;
  Trace trace = Trace::kNone;
  double heart_rate = 70.0;
  double amplitude = 100.0;
  int baseline = 64;
  int samples = 600;
  int window = -1;  // -1: min(samples, 296)
  // A number here wins over ends_at_systolic, since window_end_of tests it first.
  int window_end = -1;  // -1: the last sample
  bool ends_at_systolic = false;
  int gain = 5;
  int sweep_rate = 4;
  int probe = 16;
  int mark1 = -1;
  int mark2 = -1;
  // The steady pressure written to the second channel, or the starting pressure when the trace is
  // kPressure. For kPvr it also scales the pulse through pvr_pickup.
  double cuff = 0.0;
  double systolic = 120.0;
  int module_value = 0;
  std::string output_label;
  std::string result;
  // Unset means 60 s per step number after the patient's creation time: step 3 of a patient
  // created at 1211200000 gets 1211200180.
  std::optional<std::int64_t> captured;
  int flags = 0;
  std::string spectral;  // "", "colour" or "grey"
  // Unset means the patient's study. An optional keeps a name typed as empty apart from one not
  // given.
  std::optional<std::string> study_name;
  // 0 means the step number seeds the heart clock, so steps differ from each other yet come out
  // the same on each run.
  std::uint32_t seed = 0;
  Symptom symptoms[4];
};

// The patient-information fields 4 to 8, as typed: rows 3 to 7 of the screen's table.
constexpr int kFirstStudyField = 4, kLastStudyField = 8;
// Turns a field number into its row of the patient-information table: field 4 lands on
// kFieldLeftLine4, field 5 on the row after it.
constexpr int kFieldRowOffset = kFieldLeftLine4 - kFirstStudyField;

// What the lines before the first step give. The header is filled in place and written out whole
// as the page file, so a text not given stays zero. A number of 0 or an empty study_name means the
// required line was missing.
struct Patient {
  int number = 0;
  std::string study_name;
  std::int64_t created = 0;
  std::string page_name;
  PageHeader header {};
  bool lines_given = false;  // left_line4, right_line1 .. right_line4
  // Indexed by field number less 4. An unset entry takes the study's default, while one typed as
  // "" stays empty.
  std::optional<std::string> fields[kLastStudyField - kFirstStudyField + 1];
  // Line of the first fieldN entry, for error messages. 0 means there was none and the study file
  // is not needed.
  int fields_line = 0;
  std::vector<Step> steps;
};

// Copies the object's memory as it lies, so the layout of the record type is the file format.
std::vector<std::uint8_t> bytes_of(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return {b, b + n};
}

// Rounds to the nearest whole number and holds it to the 16-bit range before the cast, so that a
// large amplitude flattens at the limit instead of wrapping round to the other sign.
std::int16_t sample(double v) { return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

// The trace's two channels, sample by sample from the simulated patient.
void draw_traces(const Step& s, TestCapture& c) {
  // draw_spectrum builds its clock from the same rate and seed, which is what keeps the beats of
  // the spectrum under those of the trace.
  q7sim::HeartClock clock(s.heart_rate, s.seed != 0 ? s.seed : static_cast<std::uint32_t>(s.number));
  const double dt = kSampleUnits[std::clamp(s.sweep_rate, 0, 4)] / 592.0;
  // The arterial pressure swings between 65 % of systolic and systolic, so 120 gives 78 to 120.
  const double diastolic = s.systolic * 0.65;
  // Zero-filled at full capture length, so samples past s.samples are written as 0.
  std::vector<std::int16_t> ch1(kCaptureSamples, 0), ch2(kCaptureSamples, 0);
  for (int i = 0; i < s.samples; ++i) {
    const double t = i * dt;
    const double tau = clock.since_beat(t);
    // Time since the beat before the latest one. PPG and PVR add that pulse's remaining tail to
    // the new pulse, so the curve does not jump where a beat begins before the last has died away.
    const double tail = tau + clock.previous_length();
    double v = 0.0, pressure = s.cuff;
    switch (s.trace) {
      case Trace::kDoppler: v = q7sim::doppler_velocity(tau); break;
      case Trace::kPpg: v = q7sim::ppg_volume(tau) + q7sim::ppg_volume(tail); break;
      case Trace::kPvr: v = (q7sim::pvr_volume(tau) + q7sim::pvr_volume(tail)) * q7sim::pvr_pickup(s.cuff); break;
      case Trace::kPressure: {
        // The cuff falls with time but stops at 0. Its value also goes to the second channel,
        // where window_end_of looks for the systolic crossing.
        pressure = std::max(0.0, s.cuff - kDeflationPerSecond * t);
        const double arterial = diastolic + (s.systolic - diastolic) * q7sim::arterial_shape(tau);
        // The flow signal is the Doppler pulse scaled by how much passes the cuff at this moment's
        // arterial and cuff pressures.
        v = q7sim::doppler_velocity(tau) * q7sim::flow_past_cuff(arterial, pressure);
        break;
      }
      case Trace::kNone: break;
    }
    // With baseline 64 and amplitude 120, v = 1 is stored as 184. A negative amplitude turns the
    // trace upside down.
    ch1[static_cast<std::size_t>(i)] = sample(s.baseline + s.amplitude * v);
    ch2[static_cast<std::size_t>(i)] = sample(pressure);
  }
  // The record is packed: its sample arrays are filled as bytes.
  std::memcpy(c.channel1, ch1.data(), sizeof c.channel1);
  // Rounded to whole mmHg by sample(). The comparisons with the systolic pressure elsewhere round
  // the same way and must stay in step with this.
  std::memcpy(c.channel2, ch2.data(), sizeof c.channel2);
}

// A spectrum that follows the Doppler velocity: the envelopes at the peak and
// mean frequency, levels bright near the mean and fading towards the peak.
void draw_spectrum(const Step& s, SpectralBlock& b) {
  // Colour gives 0x17 and grey 0x07.
  b.display_flags = static_cast<std::uint8_t>(0x07 | (s.spectral == "colour" ? 0x10 : 0));
  q7sim::HeartClock clock(s.heart_rate, s.seed != 0 ? s.seed : static_cast<std::uint32_t>(s.number));
  const double dt = kSampleUnits[std::clamp(s.sweep_rate, 0, 4)] / 592.0;
  for (int c = 0; c < s.samples; ++c) {
    const double v = std::clamp(q7sim::doppler_velocity(clock.since_beat(c * dt)), 0.0, 1.0);
    // A velocity of 1 gives peak 148 and mean 96, and a velocity of 0 gives 8 and 6. The mean is
    // clamped to the peak, so the second envelope cannot rise above the first.
    const int peak = std::clamp(static_cast<int>(std::lround(8 + 140 * v)), 1, kSpectralBins);
    const int mean = std::clamp(static_cast<int>(std::lround(6 + 90 * v)), 1, peak);
    b.raster[kSpectralEnvelopeA + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(peak);
    b.raster[kSpectralEnvelopeB + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(mean);
    std::uint8_t* column = b.raster + kSpectralLevels + kSpectralColumnBytes * static_cast<std::size_t>(c);
    for (int bin = 0; bin < peak && bin < kSpectralBins; ++bin) {
      // Falls with distance from the mean in integer steps. With mean 96 and peak 148, bin 96 gets
      // 15, bin 0 gets 15 - 1152 / 148 = 8 and bin 147 gets 15 - 612 / 148 = 11. The floor of 1
      // keeps bins below the peak apart from the empty ones above it.
      const int level = std::clamp(15 - 12 * std::abs(bin - mean) / std::max(peak, 1), 1, 15);
      // Two bins share a byte, the even one in the low four bits. The OR relies on the block
      // having been zeroed by the caller.
      column[bin / 2] |= static_cast<std::uint8_t>(bin % 2 == 0 ? level : level << 4);
    }
  }
}

// The seconds of an "mm:ss" reading.
std::optional<int> reading_seconds(std::string_view r) {
  // Other shapes, the empty string included, give no value, and put_symptoms then leaves the
  // capture time as it is. Seconds above 59 are accepted and simply added: "00:75" is 75.
  if (r.size() != 5 || r[2] != ':') return std::nullopt;
  for (std::size_t i : {0, 1, 3, 4})
    if (r[i] < '0' || r[i] > '9') return std::nullopt;
  return ((r[0] - '0') * 10 + (r[1] - '0')) * 60 + (r[3] - '0') * 10 + (r[4] - '0');
}

// TIMER's symptoms where its test file keeps them: the clock time of each mark in
// the first channel's bytes (every 20 from the start), the side and site in the
// second channel's first words, the readings after the stopwatch's own.
void put_symptoms(const Step& s, TestCapture& c) {
  // Must run after the traces, the result and the capture time are in place, because it writes
  // over parts of the first three arrays and counts back from the time.
  auto* bytes = reinterpret_cast<std::uint8_t*>(&c);
  const auto final_reading = reading_seconds(s.result);
  for (int i = 0; i < 4; ++i) {
    const Symptom& y = s.symptoms[i];
    if (y.reading.empty() && !y.time) continue;
    std::int64_t time = c.capture_time;
    if (y.time) time = *y.time;
    else if (const auto at = reading_seconds(y.reading); at && final_reading) time -= *final_reading - *at;
    const auto t = static_cast<std::int32_t>(time);
    std::memcpy(bytes + offsetof(TestCapture, channel1) + 20 * i, &t, sizeof t);
    // Side in the high byte, site in the low one: side 2, site 1 is stored as 0x0201.
    const auto word = static_cast<std::int16_t>(y.side << 8 | y.site);
    std::memcpy(bytes + offsetof(TestCapture, channel2) + 2 * i, &word, sizeof word);
    // Slots of ten bytes from byte 10 of the result, so symptom2 starts at byte 20. A longer
    // result text is overwritten there.
    std::memcpy(bytes + offsetof(TestCapture, result) + 10 + 10 * i, y.reading.data(), y.reading.size());
  }
}

// The window's last sample: given, the last one, or where a deflating cuff
// reaches the systolic pressure (where the operator finds the flow returning).
int window_end_of(const Step& s, const TestCapture& c) {
  // Guards the lines below, which would otherwise give -1 for an empty capture.
  if (s.samples == 0) return 0;
  if (s.window_end >= 0) return std::min(s.window_end, s.samples - 1);
  // For a cuff of 130 and a systolic of 120 at sweep rate 4, sample 312 still rounds to 121 and
  // sample 313 is the first at 120, so the window ends at 313. patient_from_text has already
  // refused steps that do not get that low.
  if (s.ends_at_systolic)
    for (int i = 0; i < s.samples; ++i)
      if (c.channel2[i] <= std::lround(s.systolic)) return i;
  return s.samples - 1;
}

// Builds the file "<step>.<patient>" from a zeroed record, so whatever is not set here is written
// as 0. Expects a step that passed the checks in patient_from_text.
PatientFile step_file(const Patient& p, const Step& s) {
  TestCapture c {};
  set_text(c.study_name, s.study_name.value_or(p.study_name));
  c.flags = static_cast<std::uint8_t>(s.flags | (s.spectral.empty() ? 0 : kCaptureSpectral));
  c.sample_count = static_cast<std::int16_t>(s.samples);
  c.baseline = static_cast<std::int16_t>(s.baseline);
  c.mark1 = static_cast<std::int16_t>(s.mark1);
  c.mark2 = static_cast<std::int16_t>(s.mark2);
  c.gain = static_cast<std::int16_t>(s.gain);
  c.sweep_rate = static_cast<std::int16_t>(s.sweep_rate);
  c.module_value = static_cast<std::int16_t>(s.module_value);
  c.probe = static_cast<std::int16_t>(s.probe);
  set_text(c.output_label, s.output_label);
  // Copying one byte less than the field leaves the record's zero at the end as terminator.
  std::memcpy(c.result, s.result.data(), std::min(s.result.size(), sizeof c.result - 1));
  c.capture_time = static_cast<std::int32_t>(s.captured.value_or(p.created + 60LL * s.number));
  if (s.trace != Trace::kNone) draw_traces(s, c);
  const int window = s.window < 0 ? std::min(s.samples, 296) : s.window;
  // Needs the second channel, so it comes after draw_traces.
  c.window_end = static_cast<std::int16_t>(window_end_of(s, c));
  // The start is the sample before the first one shown. With 600 samples the end is 599 and the
  // start 303, which shows 304 to 599, that is 296 samples. When the window reaches back past the
  // beginning, the start stops at -1.
  c.window_start = static_cast<std::int16_t>(s.samples > 0 ? std::max(c.window_end - window, -1) : -1);
  put_symptoms(s, c);
  PatientFile f {std::to_string(s.number) + "." + std::to_string(p.number), bytes_of(&c, sizeof c)};
  if (!s.spectral.empty()) {
    auto block = std::make_unique<SpectralBlock>();
    // draw_spectrum sets just the columns it draws and ORs the levels in, so the rest has to be
    // zero first.
    std::memset(block.get(), 0, sizeof *block);
    draw_spectrum(s, *block);
    const auto more = bytes_of(block.get(), sizeof *block);
    // The block follows directly on the capture record, and kCaptureSpectral in the flags
    // announces it.
    f.bytes.insert(f.bytes.end(), more.begin(), more.end());
  }
  return f;
}

// For fixed header arrays. N is the array's size, and one place is kept for the terminating zero,
// so a text of N characters is refused rather than cut.
template <std::size_t N>
bool header_text(char (&field)[N], const std::string& value, std::string& e) {
  const auto text = unquote(value);
  if (!text || text->size() >= N) {
    e = "expected a quoted text of at most " + std::to_string(N - 1) + " characters";
    return false;
  }
  set_text(field, *text);
  return true;
}

// Both limits are inclusive. On failure out keeps its old value and e gets the message, to which
// patient_from_text adds the line number.
bool number_in(const std::string& value, long long low, long long high, long long& out, std::string& e) {
  const auto n = parse_number(value);
  if (!n || *n < low || *n > high) {
    e = "expected a number " + std::to_string(low) + ".." + std::to_string(high);
    return false;
  }
  out = *n;
  return true;
}

bool set_int(int& field, const std::string& value, long long low, long long high, std::string& e) {
  long long n = 0;
  if (!number_in(value, low, high, n, e)) return false;
  field = static_cast<int>(n);
  return true;
}

// Goes through number_in, so the field takes whole numbers, though it is stored as a double for
// the trace formulas.
bool set_real(double& field, const std::string& value, double low, double high, std::string& e) {
  long long n = 0;
  if (!number_in(value, static_cast<long long>(low), static_cast<long long>(high), n, e)) return false;
  field = static_cast<double>(n);
  return true;
}

bool set_quoted(std::string& field, const std::string& value, std::size_t max, std::string& e) {
  const auto text = unquote(value);
  if (!text || text->size() > max) {
    e = "expected a quoted text of at most " + std::to_string(max) + " characters";
    return false;
  }
  field = *text;
  return true;
}

// "<reading> <side> <site> [<clock time>]": "01:30" 2 1
bool set_symptom(Symptom& y, const std::string& v, std::string& e) {
  // Set before the checks so that any of the early returns carries it, and cleared once the line
  // is accepted. The symptom itself is not touched until the checks have passed.
  e = "a symptom takes a quoted mm:ss reading, a side 0..3, a site 0..7 and optionally its clock time";
  const std::size_t close = v.find('"', 1);
  if (v.empty() || v[0] != '"' || close == std::string::npos) return false;
  const auto reading = unquote(v.substr(0, close + 1));
  const auto numbers = parse_numbers(v.substr(close + 1));
  if (!reading || reading->size() > 5 || !numbers || numbers->size() < 2 || numbers->size() > 3) return false;
  const long long side = (*numbers)[0], site = (*numbers)[1];
  if (side < 0 || side > 3 || site < 0 || site > 7) return false;
  y.reading = *reading;
  y.side = static_cast<int>(side);
  y.site = static_cast<int>(site);
  if (numbers->size() == 3) y.time = (*numbers)[2];
  e.clear();
  return true;
}

// Stores one line into the step and checks it alone. Rules that link fields, such as window
// against samples, wait for patient_from_text, since the lines may come in any order.
bool set_step_field(Step& s, const Line& l, std::string& e) {
  const std::string& k = l.key;
  const std::string& v = l.value;
  if (k == "trace") {
    static const std::pair<const char*, Trace> kTraces[] = {{"none", Trace::kNone},
                                                            {"doppler", Trace::kDoppler},
                                                            {"ppg", Trace::kPpg},
                                                            {"pvr", Trace::kPvr},
                                                            {"pressure", Trace::kPressure}};
    for (const auto& [name, t] : kTraces)
      if (v == name) {
        s.trace = t;
        return true;
      }
    e = "trace is none, doppler, ppg, pvr or pressure";
    return false;
  }
  if (k == "spectral") {
    if (v != "colour" && v != "grey" && v != "no") {
      e = "spectral is colour, grey or no";
      return false;
    }
    // "no" is kept as the empty string, the same as a step without the line.
    s.spectral = v == "no" ? "" : v;
    return true;
  }
  if (k == "heart_rate") return set_real(s.heart_rate, v, 20, 240, e);
  if (k == "amplitude") return set_real(s.amplitude, v, -2000, 2000, e);
  if (k == "baseline") return set_int(s.baseline, v, -32768, 32767, e);
  if (k == "samples") return set_int(s.samples, v, 0, kCaptureSamples, e);
  if (k == "window") return set_int(s.window, v, 0, kCaptureSamples, e);
  if (k == "window_end") {
    if (v == "systolic") {
      s.ends_at_systolic = true;
      return true;
    }
    return set_int(s.window_end, v, 0, kCaptureSamples - 1, e);
  }
  // The digit picks the slot, symptom1 being index 0. Other digits fall through to the
  // unknown-field error.
  if (k.size() == 8 && k.starts_with("symptom") && k[7] >= '1' && k[7] <= '4') return set_symptom(s.symptoms[k[7] - '1'], v, e);
  if (k == "gain") return set_int(s.gain, v, -32768, 32767, e);
  if (k == "sweep_rate") return set_int(s.sweep_rate, v, 0, 4, e);
  if (k == "probe") return set_int(s.probe, v, -32768, 32767, e);
  if (k == "mark1") return set_int(s.mark1, v, -32768, 32767, e);
  if (k == "mark2") return set_int(s.mark2, v, -32768, 32767, e);
  if (k == "cuff") return set_real(s.cuff, v, 0, 400, e);
  if (k == "systolic") return set_real(s.systolic, v, 20, 400, e);
  if (k == "module_value") return set_int(s.module_value, v, -32768, 32767, e);
  if (k == "flags") return set_int(s.flags, v, 0, 255, e);
  if (k == "seed") {
    long long n = 0;
    if (!number_in(v, 0, 0xFFFFFFFFLL, n, e)) return false;
    s.seed = static_cast<std::uint32_t>(n);
    return true;
  }
  if (k == "captured") {
    long long n = 0;
    if (!number_in(v, -2147483648LL, 2147483647LL, n, e)) return false;
    s.captured = n;
    return true;
  }
  if (k == "output_label") return set_quoted(s.output_label, v, 4, e);
  if (k == "result") return set_quoted(s.result, v, 129, e);
  if (k == "study_name") {
    std::string name;
    if (!set_quoted(name, v, kStudyNameSize - 1, e)) return false;
    s.study_name = name;
    return true;
  }
  e = "unknown step field '" + k + "'";
  return false;
}

// Takes the lines before the first step. A patient field placed after a step goes to
// set_step_field instead and is refused there unless a step has the same key.
bool set_patient_field(Patient& p, const Line& l, std::string& e) {
  const std::string& k = l.key;
  const std::string& v = l.value;
  PageHeader& h = p.header;
  if (k == "patient") return set_int(p.number, v, 1, 999, e);
  if (k == "study") {
    int number = 0;
    if (!set_int(number, v, 1, 99999999, e)) return false;
    char name[kStudyNameSize];
    // The study is held by its file name, which is both what the captures store and what
    // read_study is asked for.
    study_file_name(name, std::to_string(number));
    p.study_name = name;
    return true;
  }
  if (k == "created") {
    long long n = 0;
    if (!number_in(v, -2147483648LL, 2147483647LL, n, e)) return false;
    p.created = n;
    return true;
  }
  if (k == "page_name") return set_quoted(p.page_name, v, 12, e);
  if (k == "name") return header_text(h.name, v, e);
  if (k == "id") return header_text(h.id, v, e);
  if (k == "exam_date") return header_text(h.exam_date, v, e);
  // Only noted here. The clash with fieldN lines is reported at the end, whichever of the two came
  // first.
  if (k.starts_with("left_line") || k.starts_with("right_line")) p.lines_given = true;
  if (k == "left_line4") return header_text(h.left_line4, v, e);
  if (k == "right_line1") return header_text(h.right_line1, v, e);
  if (k == "right_line2") return header_text(h.right_line2, v, e);
  if (k == "right_line3") return header_text(h.right_line3, v, e);
  if (k == "right_line4") return header_text(h.right_line4, v, e);
  if (k.size() == 6 && k.starts_with("field") && k[5] >= '0' + kFirstStudyField && k[5] <= '0' + kLastStudyField) {
    std::string value;
    if (!set_quoted(value, v, kPatientInfoTextSize - 1, e)) return false;
    p.fields[k[5] - '0' - kFirstStudyField] = value;
    if (p.fields_line == 0) p.fields_line = l.number;
    return true;
  }
  e = "unknown patient field '" + k + "'";
  return false;
}

// The study's end record: the last record the readers take, when it is one.
bool study_end_record(const std::vector<std::uint8_t>& bytes, StudyEndRecord& out) {
  if (bytes.size() < kStudyRecordSize) return false;
  StudyRecord header;
  std::memcpy(header.bytes, bytes.data(), kStudyRecordSize);
  const int count = study_step_count(header);
  // Record 0 is the header, so steps start at 1. The size test stops at the last whole record when
  // the file is shorter than its step count says.
  for (int i = 1; i <= count && static_cast<std::size_t>(i + 1) * kStudyRecordSize <= bytes.size(); ++i) {
    // The first byte of a record is its type.
    if (bytes[static_cast<std::size_t>(i) * kStudyRecordSize] != kRecordEnd) continue;
    StudyRecord rec;
    std::memcpy(rec.bytes, bytes.data() + static_cast<std::size_t>(i) * kStudyRecordSize, kStudyRecordSize);
    out = record_as<StudyEndRecord>(rec);
    return true;
  }
  return false;
}

// Fields 4 to 8 stored as the patient-information screen stores them for the
// study: a field not typed takes its default, a value is cut to what its line
// leaves behind the label, and a line with a value carries the label in front.
bool put_study_fields(Patient& p, const StudyReader& read_study, std::string& e) {
  std::vector<std::uint8_t> study;
  StudyEndRecord end {};
  if (!read_study || !read_study(p.study_name, study)) {
    e = "fields 4 to 8 take their labels from the study, and " + p.study_name + " was not found";
    return false;
  }
  if (!study_end_record(study, end)) {
    e = p.study_name + " has no end record with the patient-information fields";
    return false;
  }
  PatientInfoFields fields;
  // A working copy, so that one patient's study does not alter the shared table. The end record
  // goes on after the reset, otherwise its labels and defaults would be lost.
  std::copy(std::begin(patient_info_fields), std::end(patient_info_fields), fields);
  reset_patient_info_fields(fields);
  apply_study_end_record(fields, end);
  for (int n = kFirstStudyField; n <= kLastStudyField; ++n) {
    const PatientInfoField& f = fields[n + kFieldRowOffset];
    const std::optional<std::string>& typed = p.fields[n - kFirstStudyField];
    // A text typed as "" counts as typed and suppresses the default.
    std::string value = typed ? *typed : f.has_default ? std::string(text_of(f.default_text)) : std::string();
    const std::string_view label = patient_info_label(f);
    // The label's length is taken off even where the line does not carry it in front. A capacity
    // of 30 and a label of 5 leave 25 characters for the value.
    const int room = std::max(f.capacity - static_cast<int>(label.size()), 0);
    value.resize(std::min(value.size(), static_cast<std::size_t>(room)));
    // An empty value gives an empty line, with no label standing alone.
    const std::string line = value.empty() || !f.prefix ? value : std::string(label) + value;
    set_patient_info_text(p.header, f, std::string_view(line).substr(0, static_cast<std::size_t>(std::max<int>(f.capacity, 0))));
  }
  return true;
}

}  // namespace

// Returns false with a message at the first problem. The output is cleared and filled after the
// last check, so a failed call leaves the caller's list as it was.
bool patient_from_text(std::string_view text, std::vector<PatientFile>& out, std::string& error,
                       const StudyReader& read_study) {
  std::vector<Line> lines;
  if (!parse_lines(text, lines, error)) return false;
  Patient p;
  for (const Line& l : lines) {
    std::string e;
    bool ok = true;
    if (l.key == "step") {
      Step s;
      s.line = l.number;
      ok = set_int(s.number, l.value, 1, 32767, e);
      // Added even if the number was bad, which does no harm as the call then ends below.
      p.steps.push_back(s);
    } else if (!p.steps.empty()) {
      ok = set_step_field(p.steps.back(), l, e);
    } else {
      ok = set_patient_field(p, l, e);
    }
    if (!ok) {
      error = "line " + std::to_string(l.number) + ": " + e;
      return false;
    }
  }
  if (p.number == 0 || p.study_name.empty()) {
    error = "a patient needs its number (patient = N) and its study (study = S)";
    return false;
  }
  // Done after the whole text is read, because the study line may follow the field lines.
  if (p.fields_line != 0) {
    // The message for the first half of the test below. put_study_fields replaces it when it fails
    // itself.
    std::string e = "give the header lines either as fields (field4 .. field8) or as lines, not both";
    if (p.lines_given || !put_study_fields(p, read_study, e)) {
      error = "line " + std::to_string(p.fields_line) + ": " + e;
      return false;
    }
  }
  for (const Step& s : p.steps) {
    // The same default as in step_file, and the two must agree. It cannot exceed the sample count,
    // so this refuses only a window typed too large, such as 300 of 200 samples.
    const int window = s.window < 0 ? std::min(s.samples, 296) : s.window;
    if (window > s.samples) {
      error = "line " + std::to_string(s.line) + ": step " + std::to_string(s.number) + " shows more samples than it has";
      return false;
    }
    if (s.ends_at_systolic) {
      const double dt = kSampleUnits[std::clamp(s.sweep_rate, 0, 4)] / 592.0;
      // The pressure at the last sample, computed and rounded as draw_traces does, so a step that
      // passes is sure to have a crossing for window_end_of. A cuff of 150 over 600 samples at
      // rate 4 ends near 132 and is refused for a systolic of 120.
      const double last = s.cuff - kDeflationPerSecond * (s.samples - 1) * dt;
      if (s.trace != Trace::kPressure || std::lround(std::max(last, 0.0)) > std::lround(s.systolic)) {
        error = "line " + std::to_string(s.line) + ": step " + std::to_string(s.number) +
                "'s cuff does not deflate to its systolic pressure within its samples";
        return false;
      }
    }
    if (!s.spectral.empty() && s.trace != Trace::kDoppler) {
      error = "line " + std::to_string(s.line) + ": only a Doppler step has a spectrum";
      return false;
    }
  }

  out.clear();
  out.push_back({p.page_name.empty() ? std::to_string(p.number) + ".PDF" : p.page_name,
                 bytes_of(&p.header, sizeof p.header)});
  // The identification file is a capture record with nothing but the study name and the creation
  // time, under step number 0.
  TestCapture id {};
  set_text(id.study_name, p.study_name);
  id.capture_time = static_cast<std::int32_t>(p.created);
  out.push_back({"0." + std::to_string(p.number), bytes_of(&id, sizeof id)});
  for (const Step& s : p.steps) out.push_back(step_file(p, s));
  return true;
}

}  // namespace q7gen
