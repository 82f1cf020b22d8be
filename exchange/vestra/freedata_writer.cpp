/*
 * Turns a patient's captured tests into the bytes of a marked stream, held in memory. The waveform
 * writer appends a run of samples and then its header at once, while the pressure stores only fill
 * slots and add no bytes. write_pressure_blocks turns the filled slots into printed tables, so it
 * has to run after the last store. An escape byte followed by a code separates runs, headers and
 * blocks, which is why sample data goes through write_freedata_byte and plain text does not.
 */
#include "exchange/vestra/freedata_writer.h"

#include <initializer_list>

#include "exchange/vestra/freedata.h"
#include "exchange/vestra/vestra_tables.h"
#include "kit/fixed_text.h"

namespace {

// Every header ends with the same texts: the data system dates its own records.
constexpr std::string_view kHeaderTail = "DATE:12/13/94\rTIME:04:38 PM  \rFAC.:Facility\r\r\r";

// Name indexes of the TEST lines.
constexpr int kNameToePressures = 0, kNameAbi = 1, kNameRefill = 2, kNameDoppler = 5, kNameToeWave = 6;
constexpr int kNameFingerPressures = 7, kNamePneumo = 8, kNameFingerWave = 9, kNameSegmental = 10, kNamePpg = 11;
constexpr int kNamePostEx = 87, kNameImpotence = 111, kNamePostExer = 122;

// Appends the text without escaping, so the text itself must not hold the escape byte.
void text(VestraPatientStream& s, std::string_view t) { s.bytes.insert(s.bytes.end(), t.begin(), t.end()); }
// The code must differ from kFreeDataLiteral, or the pair would read as an escaped data byte.
void mark(VestraPatientStream& s, std::uint8_t code) {
  s.bytes.push_back(kFreeDataEscape);
  s.bytes.push_back(code);
}

// Fits a channel value into one byte: values under 256 keep their low eight bits, 256 becomes 255,
// and 257 or more becomes 0. A value of -1 therefore gives 255.
std::uint8_t sample_byte(int v) {
  if (v < 256) return static_cast<std::uint8_t>(v & 0xFF);
  return v == 256 ? 255 : 0;
}

// The TEST name of a type, or -1 for a type that has none. For types 5 and 9 the location decides:
// loc is zero-based, so export bytes 64 to 73 give the finger name, 24 to 33 the toe name, and
// other locations the general one.
int test_name_for(int type, int loc) {
  switch (type) {
    case 1: case 8: return kNamePneumo;
    case 5: case 9:
      if (loc >= 63 && loc <= 72) return kNameFingerWave;
      if (loc >= 23 && loc <= 32) return kNameToeWave;
      return kNamePpg;
    case 6: return kNameDoppler;
    case 12: return kNameRefill;
    default: return -1;
  }
}

// One line of a pressure block: each "%3s" replaced by the next slot's text.
void block_line(VestraPatientStream& s, std::string_view format, std::initializer_list<int> slots) {
  auto slot = slots.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // With slots {0, 7} the first "%3s" takes slot 0 and the second slot 7. An empty slot prints
    // three blanks, so the columns keep their width. Once the list is used up, a further "%3s"
    // would be copied as it stands.
    if (format.substr(i, 3) == "%3s" && slot != slots.end()) {
      const std::string& t = s.slots[static_cast<std::size_t>(*slot++)];
      text(s, t.empty() ? std::string_view("   ") : std::string_view(t));
      // The loop's own step adds the third character of the placeholder.
      i += 2;
    } else {
      s.bytes.push_back(static_cast<std::uint8_t>(format[i]));
    }
  }
}

// Both ends count: (0, 13) looks at fourteen slots.
bool any_set(const VestraPatientStream& s, int first, int last) {
  for (int i = first; i <= last; ++i)
    if (!s.slots[static_cast<std::size_t>(i)].empty()) return true;
  return false;
}

void block_header(VestraPatientStream& s, int name) {
  mark(s, kFreeDataPressures);
  text(s, "I.D.:");
  text(s, s.id);
  text(s, "\rTEST:");
  write_vestra_name(s, name);
  text(s, "\r");
  text(s, kHeaderTail);
  text(s, "RIGHT           LEFT\r\r");
}

}  // namespace

// A reader takes the escape byte as the start of a pair, so a bare sample of that value would
// swallow the byte after it. The added literal code marks it as data.
void write_freedata_byte(VestraPatientStream& s, std::uint8_t byte) {
  s.bytes.push_back(byte);
  if (byte == kFreeDataEscape) s.bytes.push_back(kFreeDataLiteral);
}

// An index outside the table appends nothing, which leaves the header field empty but in place.
void write_vestra_name(VestraPatientStream& s, int index) {
  if (index >= 0 && index < kVestraNameCount) text(s, kVestraNames[static_cast<std::size_t>(index)]);
}

// All refusals come before the first byte is appended, so a false result leaves the stream
// untouched. The run precedes its header, and the header's texts come from the same capture.
bool write_vestra_waveform(VestraPatientStream& s, int type, const TestCapture& test, std::uint8_t export_byte,
                           std::uint8_t gain_scale) {
  const int loc = export_byte - 1;
  const int name = test_name_for(type, loc);
  // A byte past the table names no location; the data system would take it as garbage.
  if (name < 0 || (test.flags & 0x01) || export_byte == 0 || loc >= kVestraNameCount) return false;
  const bool pvr = type == 1 || type == 8;
  mark(s, kFreeDataRun);
  // The baseline is shifted up by 128 to fit one unsigned byte: -28 is stored as 100. It directly
  // follows the run mark, ahead of the samples.
  s.bytes.push_back(static_cast<std::uint8_t>((test.baseline + 128) & 0xFF));
  int cuff = 0;
  // The window's start is left out and its end is included: start 100 and end 103 write samples
  // 101, 102 and 103.
  for (int i = test.window_start + 1; i <= test.window_end; ++i) {
    // A window may reach past the capture buffer; those positions are skipped, not padded.
    if (i < 0 || i >= kCaptureSamples) continue;
    write_freedata_byte(s, sample_byte(test.channel1[i]));
    // After the loop this holds the second channel at the last sample written, or 0 when none was.
    cuff = test.channel2[i];
  }
  mark(s, kFreeDataHeader);
  text(s, "I.D.:");
  text(s, s.id);
  text(s, "\rTEST:");
  write_vestra_name(s, name);
  text(s, "\rLOC.:");
  write_vestra_name(s, loc);
  text(s, "\rPRBE:");
  text(s, kVestraProbeTexts[static_cast<std::size_t>(vestra_probe_index(test.probe))]);
  text(s, "\rGAIN:");
  text(s, kVestraGainTexts[static_cast<std::size_t>(vestra_gain_index(test.gain, gain_scale))]);
  text(s, "\rSPD.:");
  text(s, kVestraSpeedTexts[static_cast<std::size_t>(vestra_speed_index(test.sweep_rate))]);
  text(s, "\r");
  // Only types 1 and 8 carry a PRES line, and a negative cuff value leaves it out.
  if (pvr && cuff >= 0) {
    text(s, "PRES:");
    text(s, std::to_string(cuff));
    text(s, "\r");
  }
  text(s, kHeaderTail);
  return true;
}

// This and the five writers below only fix the type number, which picks the TEST name and decides
// whether a PRES line may appear.
bool write_vestra_dualpvr(VestraPatientStream& s, const TestCapture& t, std::uint8_t b, std::uint8_t g) {
  return write_vestra_waveform(s, 1, t, b, g);
}
bool write_vestra_onepvr(VestraPatientStream& s, const TestCapture& t, std::uint8_t b, std::uint8_t g) {
  return write_vestra_waveform(s, 8, t, b, g);
}
bool write_vestra_dualppg(VestraPatientStream& s, const TestCapture& t, std::uint8_t b, std::uint8_t g) {
  return write_vestra_waveform(s, 5, t, b, g);
}
bool write_vestra_oneppg(VestraPatientStream& s, const TestCapture& t, std::uint8_t b, std::uint8_t g) {
  return write_vestra_waveform(s, 9, t, b, g);
}
bool write_vestra_doppler(VestraPatientStream& s, const TestCapture& t, std::uint8_t b, std::uint8_t g) {
  return write_vestra_waveform(s, 6, t, b, g);
}
bool write_vestra_vrt(VestraPatientStream& s, const TestCapture& t, std::uint8_t b, std::uint8_t g) {
  return write_vestra_waveform(s, 12, t, b, g);
}

// The result has exactly three characters whichever source it comes from. A stored slot is
// therefore never empty, and any_set relies on that to tell used slots from unused ones.
std::string vestra_pressure_text(const TestCapture& test) {
  std::string value(text_of(test.output_label).substr(0, 4));
  if (value.empty()) {
    const int end = test.window_end;
    // Without a label the value is the second channel at the window's end, or 0 when that end lies
    // outside the buffer.
    const int cuff = end >= 0 && end < kCaptureSamples ? test.channel2[end] : 0;
    value = cuff > 999 ? "***" : std::to_string(cuff);
  }
  // Four characters are taken so that a label with a leading blank keeps its digits: " 120"
  // becomes "120", while "1234" is cut to "123".
  if (value.size() > 3 && value[0] == ' ') value.erase(0, 1);
  value.resize(std::min<std::size_t>(value.size(), 3));
  // Short values are padded on the left, so "85" becomes " 85" and lines up in the printed column.
  return std::string(3 - value.size(), ' ') + value;
}

// Byte 128 fills slot 0 and byte 197 slot 69; 127 and 198 are refused. A second store to a slot
// replaces the first.
bool store_vestra_pressure(VestraPatientStream& s, const TestCapture& test, std::uint8_t export_byte) {
  const int slot = export_byte - kVestraFirstSlotByte;
  if (slot < 0 || slot >= kVestraPressureSlots) return false;
  s.slots[static_cast<std::size_t>(slot)] = vestra_pressure_text(test);
  return true;
}
bool store_vestra_onepres(VestraPatientStream& s, const TestCapture& t, std::uint8_t b) { return store_vestra_pressure(s, t, b); }
bool store_vestra_dualpres(VestraPatientStream& s, const TestCapture& t, std::uint8_t b) { return store_vestra_pressure(s, t, b); }

// The slots are read but not cleared, so a second call would append the same blocks again.
void write_pressure_blocks(VestraPatientStream& s) {
  // Slots 0 to 6 print on the right side and 7 to 13 on the left, so the two slots of a line lie
  // seven apart.
  if (any_set(s, 0, 13)) {
    block_header(s, kNameAbi);
    block_line(s, "  %3s  BRACHIAL  %3s\r\r\r", {0, 7});
    block_line(s, "  %3s HIGH THIGH %3s\r\r", {1, 8});
    block_line(s, "  %3s ABOVE KNEE %3s\r\r", {2, 9});
    block_line(s, "  %3s BELOW KNEE %3s\r\r", {3, 10});
    // A single ankle value on either side selects the one-line form, and slots 5, 6, 12 and 13 are
    // then not printed.
    if (!s.slots[4].empty() || !s.slots[11].empty()) {
      block_line(s, "  %3s   ANKLE    %3s\r\r\r", {4, 11});
    } else {
      block_line(s, "  %3s ANKLE P.T. %3s\r\r", {5, 12});
      block_line(s, "  %3s ANKLE D.P. %3s\r\r\r", {6, 13});
    }
  }
  if (any_set(s, 14, 23)) {
    block_header(s, kNameToePressures);
    block_line(s, "  %3s GREAT TOE  %3s\r\r", {14, 19});
    block_line(s, "  %3s   TOE 2    %3s\r\r", {15, 20});
    block_line(s, "  %3s   TOE 3    %3s\r\r", {16, 21});
    block_line(s, "  %3s   TOE 4    %3s\r\r", {17, 22});
    block_line(s, "  %3s   TOE 5    %3s\r\r\r", {18, 23});
  }
  if (any_set(s, 24, 31)) {
    block_header(s, kNameSegmental);
    block_line(s, "  %3s UPPER ARM  %3s\r\r", {24, 28});
    block_line(s, "  %3s  FOREARM   %3s\r\r", {25, 29});
    block_line(s, "  %3s   WRIST    %3s\r\r", {26, 30});
    block_line(s, "  %3s INDEX FING %3s\r\r\r", {27, 31});
  }
  if (any_set(s, 32, 41)) {
    block_header(s, kNameFingerPressures);
    block_line(s, "  %3s   THUMB    %3s\r\r", {32, 37});
    block_line(s, "  %3s INDEX FING %3s\r\r", {33, 38});
    block_line(s, "  %3s  FINGER 3  %3s\r\r", {34, 39});
    block_line(s, "  %3s  FINGER 4  %3s\r\r", {35, 40});
    block_line(s, "  %3s  FINGER 5  %3s\r\r\r", {36, 41});
  }
  if (any_set(s, 42, 53)) {
    block_header(s, kNameImpotence);
    block_line(s, "  %3s  BRACHIAL  %3s\r\r", {42, 48});
    block_line(s, "  %3s   PENILE   %3s\r\r", {43, 49});
    block_line(s, "  %3s   ANKLE    %3s\r\r", {44, 50});
    block_line(s, "  %3s BRA PST EX %3s\r\r", {45, 51});
    block_line(s, "  %3s PNL PST EX %3s\r\r", {46, 52});
    block_line(s, "  %3s ANK PST EX %3s\r\r\r", {47, 53});
  }
  if (any_set(s, 54, 69)) {
    // Slot 66 chooses between two layouts for the same group. When it is filled, each PER line
    // puts one of slots 66 to 69 before the two ankle values: PER2 prints slots 67, 56 and 62.
    // Otherwise the brachial pair and five ankle pairs are printed.
    if (!s.slots[66].empty()) {
      block_header(s, kNamePostExer);
      block_line(s, "PER1  %3s   %3s  %3s\r\r", {66, 55, 61});
      block_line(s, "PER2  %3s   %3s  %3s\r\r", {67, 56, 62});
      block_line(s, "PER3  %3s   %3s  %3s\r\r", {68, 57, 63});
      block_line(s, "PER4  %3s   %3s  %3s\r\r", {69, 58, 64});
    } else {
      block_header(s, kNamePostEx);
      block_line(s, "  %3s  BRACHIAL  %3s\r\r\r", {54, 60});
      block_line(s, "  %3s  ANKLE P1  %3s\r\r", {55, 61});
      block_line(s, "  %3s  ANKLE P2  %3s\r\r", {56, 62});
      block_line(s, "  %3s  ANKLE P3  %3s\r\r", {57, 63});
      block_line(s, "  %3s  ANKLE P4  %3s\r\r", {58, 64});
      block_line(s, "  %3s  ANKLE P5  %3s\r\r\r", {59, 65});
    }
  }
}
