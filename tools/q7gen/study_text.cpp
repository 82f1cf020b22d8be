/*
 * Turns a study file into editable text and back, driven by one table of record kinds that pairs a
 * name and type byte with a default mark and a field list. Writing picks a kind from each record's
 * first byte, except for the header, which is known by its position, and prints what differs from
 * fresh_record. Reading starts each record from the same fresh_record and applies the lines that
 * follow. Both directions must therefore agree on the defaults, or values left out of the text
 * would come back changed. Step count and checksums are filled in last, unless the text states
 * them.
 */
#include "tools/q7gen/study_text.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <map>

#include "records/study_file.h"
#include "tools/q7gen/text_format.h"

namespace q7gen {
namespace {

constexpr std::size_t kRecord = kStudyRecordSize;
// The checksum takes the last two bytes of the 300-byte record, low byte first. It is no field of
// the tables; both directions handle it separately.
constexpr std::size_t kChecksumAt = 298;

// The offsets come from DopplerStepRecord but are joined to the other step layouts and to thermo,
// so those must begin with the same three members. The timer lists its own.
FieldTable step_common() {
  return {
      Q7GEN_FIELD(DopplerStepRecord, mark),
      Q7GEN_FIELD(DopplerStepRecord, side),
      Q7GEN_FIELD(DopplerStepRecord, site),
  };
}

// Taken from TextPageRecord and shared by the text, graphic, formulas and lines kinds, whose
// layouts must agree on these two members.
FieldTable page_common() {
  return {Q7GEN_FIELD(TextPageRecord, mark), Q7GEN_FIELD(TextPageRecord, name)};
}

// Takes `a` by value, so the common table can be extended without touching the caller's copy.
FieldTable join(FieldTable a, const FieldTable& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Byte 0 has no entry here. A header where it is not zero still survives, because bytes that no
// field covers go out as "raw" lines.
FieldTable header_fields() {
  using R = StudyHeaderRecord;
  return {Q7GEN_FIELD(R, mark), Q7GEN_FIELD(R, title), Q7GEN_FIELD(R, step_count), Q7GEN_FIELD(R, format),
          Q7GEN_FIELD(R, record_size)};
}

FieldTable end_fields() {
  using R = StudyEndRecord;
  return {Q7GEN_FIELD(R, mark),           Q7GEN_FIELD(R, field5_default), Q7GEN_FIELD(R, field4_label),
          Q7GEN_FIELD(R, field4_default), Q7GEN_FIELD(R, field6_label),   Q7GEN_FIELD(R, field6_default),
          Q7GEN_FIELD(R, field7_label),   Q7GEN_FIELD(R, field7_default), Q7GEN_FIELD(R, field8_label),
          Q7GEN_FIELD(R, field8_default), Q7GEN_FIELD_AS(R, field_flags_a, Hex8), Q7GEN_FIELD(R, page_length),
          Q7GEN_FIELD_AS(R, field_flags_b, Hex8)};
}

// filter_code is forced to hex here, while the PPG and PVR tables show it in the form its member
// type gives.
FieldTable doppler_fields() {
  using R = DopplerStepRecord;
  return join(step_common(),
              {Q7GEN_FIELD_AS(R, panel_letter, Char), Q7GEN_FIELD(R, panel_x), Q7GEN_FIELD(R, panel_y),
               Q7GEN_FIELD_AS(R, probe_flags, Hex8), Q7GEN_FIELD(R, probe), Q7GEN_FIELD(R, gain_scale),
               Q7GEN_FIELD_AS(R, gain_flags, Hex8), Q7GEN_FIELD(R, gain), Q7GEN_FIELD(R, sweep_rate),
               Q7GEN_FIELD_AS(R, baseline_flags, Hex8), Q7GEN_FIELD(R, baseline), Q7GEN_FIELD_AS(R, filter_code, Hex8),
               Q7GEN_FIELD_AS(R, volume_flags, Hex8), Q7GEN_FIELD(R, volume), Q7GEN_FIELD(R, trace_width),
               Q7GEN_FIELD(R, first_column), Q7GEN_FIELD(R, label1), Q7GEN_FIELD(R, label2),
               Q7GEN_FIELD(R, output_code), Q7GEN_FIELD(R, export_field), Q7GEN_FIELD(R, switch_off),
               Q7GEN_FIELD_AS(R, legacy, Hex8), Q7GEN_FIELD_AS(R, stopwatch, Hex8)});
}

// Also the starting point for oneppg and vrt: a field added here appears in both, unless their
// calls to with_reference drop it.
FieldTable dualppg_fields() {
  using R = DualPpgStepRecord;
  return join(step_common(),
              {Q7GEN_FIELD_AS(R, panel_letter, Char), Q7GEN_FIELD(R, panel_x), Q7GEN_FIELD(R, panel_y),
               Q7GEN_FIELD(R, gain_scale), Q7GEN_FIELD_AS(R, gain_flags, Hex8), Q7GEN_FIELD(R, gain),
               Q7GEN_FIELD(R, sweep_rate), Q7GEN_FIELD_AS(R, baseline_flags, Hex8), Q7GEN_FIELD(R, baseline),
               Q7GEN_FIELD(R, filter_code), Q7GEN_FIELD(R, trace_width), Q7GEN_FIELD(R, first_column),
               Q7GEN_FIELD(R, label1), Q7GEN_FIELD(R, label2), Q7GEN_FIELD(R, output_code), Q7GEN_FIELD(R, export_field),
               Q7GEN_FIELD(R, switch_off), Q7GEN_FIELD_AS(R, stopwatch, Hex8)});
}

FieldTable dualpres_fields() {
  using R = DualPresStepRecord;
  return join(step_common(),
              {Q7GEN_FIELD_AS(R, entry_letter, Char), Q7GEN_FIELD(R, entry_x), Q7GEN_FIELD(R, entry_y),
               Q7GEN_FIELD_AS(R, options, Hex8), Q7GEN_FIELD(R, inflate_mode), Q7GEN_FIELD(R, inflate_target),
               Q7GEN_FIELD(R, deflate_mode), Q7GEN_FIELD(R, deflate_target), Q7GEN_FIELD(R, gain_scale),
               Q7GEN_FIELD_AS(R, gain_flags, Hex8), Q7GEN_FIELD(R, gain), Q7GEN_FIELD(R, sweep_rate),
               Q7GEN_FIELD_AS(R, baseline_flags, Hex8), Q7GEN_FIELD(R, baseline), Q7GEN_FIELD(R, pressure_limit),
               Q7GEN_FIELD(R, output_code), Q7GEN_FIELD(R, export_field), Q7GEN_FIELD(R, switch_off),
               Q7GEN_FIELD_AS(R, legacy, Hex8), Q7GEN_FIELD_AS(R, stopwatch, Hex8)});
}

// Also the starting point for onepvr, so a change here reaches that kind too.
FieldTable dualpvr_fields() {
  using R = DualPvrStepRecord;
  return join(step_common(),
              {Q7GEN_FIELD_AS(R, panel_letter, Char), Q7GEN_FIELD(R, panel_x), Q7GEN_FIELD(R, panel_y),
               Q7GEN_FIELD(R, cuff_mode), Q7GEN_FIELD(R, target), Q7GEN_FIELD(R, pressure_low),
               Q7GEN_FIELD(R, pressure_high), Q7GEN_FIELD(R, value_low), Q7GEN_FIELD(R, value_high),
               Q7GEN_FIELD(R, pressure_limit), Q7GEN_FIELD(R, deflate_mode), Q7GEN_FIELD(R, gain_scale),
               Q7GEN_FIELD_AS(R, gain_flags, Hex8), Q7GEN_FIELD(R, gain), Q7GEN_FIELD(R, sweep_rate),
               Q7GEN_FIELD_AS(R, baseline_flags, Hex8), Q7GEN_FIELD(R, baseline), Q7GEN_FIELD(R, filter_code),
               Q7GEN_FIELD(R, trace_width), Q7GEN_FIELD(R, first_column), Q7GEN_FIELD(R, label1),
               Q7GEN_FIELD(R, label2), Q7GEN_FIELD(R, alt_target), Q7GEN_FIELD(R, output_code),
               Q7GEN_FIELD(R, export_field), Q7GEN_FIELD(R, switch_off), Q7GEN_FIELD_AS(R, stopwatch, Hex8)});
}

FieldTable onepres_fields() {
  using R = OnePresStepRecord;
  return join(step_common(),
              {Q7GEN_FIELD_AS(R, entry_letter, Char), Q7GEN_FIELD(R, entry_x), Q7GEN_FIELD(R, entry_y),
               Q7GEN_FIELD_AS(R, entry_flags, Hex8), Q7GEN_FIELD_AS(R, probe_flags, Hex8), Q7GEN_FIELD(R, probe),
               Q7GEN_FIELD(R, inflate_mode), Q7GEN_FIELD(R, inflate_target), Q7GEN_FIELD(R, deflate_mode),
               Q7GEN_FIELD(R, deflate_target), Q7GEN_FIELD(R, gain_scale), Q7GEN_FIELD_AS(R, gain_flags, Hex8),
               Q7GEN_FIELD(R, gain), Q7GEN_FIELD(R, sweep_rate), Q7GEN_FIELD_AS(R, baseline_flags, Hex8),
               Q7GEN_FIELD(R, baseline), Q7GEN_FIELD_AS(R, filter_setting, Hex8), Q7GEN_FIELD_AS(R, volume_flags, Hex8),
               Q7GEN_FIELD(R, volume), Q7GEN_FIELD(R, pressure_limit), Q7GEN_FIELD_AS(R, cuff, Hex8),
               Q7GEN_FIELD(R, output_code), Q7GEN_FIELD(R, export_field), Q7GEN_FIELD(R, switch_off),
               Q7GEN_FIELD_AS(R, legacy, Hex8), Q7GEN_FIELD_AS(R, stopwatch, Hex8)});
}

// A table without the named fields, and with an export byte at `export_at` and
// a reference byte at `reference`: the waveform types that no step program runs
// take their data from the step their reference byte names, kept where the
// program's layout has other fields.
FieldTable with_reference(FieldTable table, std::initializer_list<std::string_view> without, std::size_t export_at,
                          std::size_t reference) {
  // Erasing has to come before the additions, because the new entries reuse the names
  // "export_field" and "switch_off" and would be removed as well. A dropped name that is not added
  // again, such as "stopwatch", leaves its bytes to the "raw" lines.
  std::erase_if(table, [&](const RecordField& f) {
    return std::find(without.begin(), without.end(), f.name) != without.end();
  });
  table.push_back({"export_field", export_at, 1, FieldKind::U8});
  // The reference byte keeps the name "switch_off". The study check reads the same offsets for
  // types 8, 9 and 12, so the two places have to change together.
  table.push_back({"switch_off", reference, 1, FieldKind::U8});
  return table;
}

FieldTable onepvr_fields() {
  // Everything shifts by one byte against the PVR program's layout: 211 is the switch-off byte
  // there but the export byte here, and the reference follows at 212.
  return with_reference(dualpvr_fields(), {"export_field", "switch_off", "stopwatch"}, 211, 212);
}
FieldTable oneppg_fields() {
  return with_reference(dualppg_fields(), {"export_field", "switch_off", "stopwatch"}, 195, 196);
}
// The same base table as oneppg, but the two bytes lie four further on, at 199 and 200.
FieldTable vrt_fields() { return with_reference(dualppg_fields(), {"export_field", "switch_off", "stopwatch"}, 199, 200); }

// Starts with its own mark and title instead of the side and site that the other steps share.
FieldTable timer_fields() {
  using R = TimerStepRecord;
  FieldTable t = {Q7GEN_FIELD(R, mark),          Q7GEN_FIELD(R, title),
                  Q7GEN_FIELD(R, x),             Q7GEN_FIELD(R, y),
                  Q7GEN_FIELD_AS(R, style, Hex8), Q7GEN_FIELD(R, caption),
                  Q7GEN_FIELD_AS(R, flags, Hex8), Q7GEN_FIELD_AS(R, buttons, Hex8),
                  Q7GEN_FIELD_AS(R, stopwatch_setup, Hex8), Q7GEN_FIELD(R, start_value),
                  Q7GEN_FIELD(R, formula),       Q7GEN_FIELD(R, alarms),
                  Q7GEN_FIELD_AS(R, symptom_style, Hex8)};
  // Offsets in this table count from the start of one TimerSymptom; add_fields moves them to their
  // place in the record.
  const FieldTable symptom = {Q7GEN_FIELD_AS(TimerSymptom, flags, Hex8), Q7GEN_FIELD(TimerSymptom, x),
                              Q7GEN_FIELD(TimerSymptom, y), Q7GEN_FIELD(TimerSymptom, text),
                              Q7GEN_FIELD(TimerSymptom, formula)};
  // The names count from 1 and the offsets from 0: i = 2 places the third block, two block sizes
  // in, and names its x field "symptom3_x".
  for (std::size_t i = 0; i < 4; ++i)
    add_fields(t, symptom, offsetof(R, symptoms) + i * sizeof(TimerSymptom), "symptom" + std::to_string(i + 1) + "_");
  return t;
}

FieldTable lineedit_fields() {
  using R = LineEditStepRecord;
  return join(step_common(),
              {Q7GEN_FIELD(R, x), Q7GEN_FIELD(R, y), Q7GEN_FIELD_AS(R, flags, Hex8), Q7GEN_FIELD_AS(R, caption_style, Hex8),
               Q7GEN_FIELD(R, label), Q7GEN_FIELD(R, max_length), Q7GEN_FIELD_AS(R, note_style, Hex8),
               Q7GEN_FIELD(R, default_value), Q7GEN_FIELD(R, paragraph), Q7GEN_FIELD(R, switch_off),
               Q7GEN_FIELD(R, export_field), Q7GEN_FIELD_AS(R, import, Hex8)});
}

FieldTable text_fields() {
  using R = TextPageRecord;
  return join(page_common(),
              {Q7GEN_FIELD(R, x), Q7GEN_FIELD(R, y), Q7GEN_FIELD_AS(R, style, Hex8), Q7GEN_FIELD(R, condition),
               Q7GEN_FIELD(R, colour), Q7GEN_FIELD(R, mode), Q7GEN_FIELD(R, text), Q7GEN_FIELD(R, format),
               Q7GEN_FIELD(R, align), Q7GEN_FIELD(R, export_field), Q7GEN_FIELD_AS(R, import, Hex8)});
}

FieldTable graphic_fields() {
  using R = GraphicPageRecord;
  return join(page_common(),
              {Q7GEN_FIELD(R, x), Q7GEN_FIELD(R, y), Q7GEN_FIELD(R, file), Q7GEN_FIELD(R, mirror),
               Q7GEN_FIELD(R, mirror_gap), Q7GEN_FIELD(R, kind), Q7GEN_FIELD(R, w), Q7GEN_FIELD(R, h),
               Q7GEN_FIELD(R, source_x), Q7GEN_FIELD(R, source_y), Q7GEN_FIELD(R, source_w), Q7GEN_FIELD(R, source_h),
               Q7GEN_FIELD(R, condition), Q7GEN_FIELD(R, export_field)});
}

// formula1 is entered by hand because Q7GEN_FIELD would take the member's full size. The text
// would then cover the export byte as well, and check_table does not allow fields to overlap.
FieldTable formula_fields() {
  using R = FormulaPageRecord;
  // The export byte is formula1's last byte: a formula is read within its first 80.
  return join(page_common(), {{"formula1", offsetof(R, formula1), 80, FieldKind::Text},
                              {"export_field", offsetof(R, formula1) + 80, 1, FieldKind::U8},
                              Q7GEN_FIELD(R, formula2), Q7GEN_FIELD(R, formula3)});
}

FieldTable lines_fields() {
  using R = LinesPageRecord;
  FieldTable t = join(page_common(), {Q7GEN_FIELD(R, condition)});
  // One PageLine with offsets from its own start, placed twice below, so that the second line's x1
  // becomes "line2_x1".
  const FieldTable line = {Q7GEN_FIELD(PageLine, thickness), Q7GEN_FIELD(PageLine, colour),
                           Q7GEN_FIELD_AS(PageLine, markers, Hex8), Q7GEN_FIELD(PageLine, clip_left),
                           Q7GEN_FIELD(PageLine, clip_top), Q7GEN_FIELD(PageLine, clip_right),
                           Q7GEN_FIELD(PageLine, clip_bottom), Q7GEN_FIELD(PageLine, x1),
                           Q7GEN_FIELD(PageLine, y1), Q7GEN_FIELD(PageLine, x2), Q7GEN_FIELD(PageLine, y2)};
  for (std::size_t i = 0; i < 2; ++i)
    add_fields(t, line, offsetof(R, lines) + i * sizeof(PageLine), "line" + std::to_string(i + 1) + "_");
  return t;
}

FieldTable thermo_fields() {
  using R = ThermoPageRecord;
  return join(step_common(),
              {Q7GEN_FIELD(R, x), Q7GEN_FIELD(R, y), Q7GEN_FIELD_AS(R, flags, Hex8), Q7GEN_FIELD_AS(R, style, Hex8),
               Q7GEN_FIELD(R, formula1), Q7GEN_FIELD(R, colour), Q7GEN_FIELD(R, format), Q7GEN_FIELD(R, export_field),
               Q7GEN_FIELD(R, switch_off), Q7GEN_FIELD(R, formula2)});
}

// The common starting point of reading and writing. Changing a default here changes what existing
// texts mean, since a field missing from the text takes its value from this record.
std::vector<std::uint8_t> fresh_record(const StudyRecordKind& k) {
  std::vector<std::uint8_t> r(kRecord, 0);
  if (k.type >= 0) r[0] = static_cast<std::uint8_t>(k.type);
  r[1] = k.mark;
  // The header has no type byte to set. Its size word 300 is 0x012C, stored as 2C 01; the comma
  // keeps both assignments under the condition.
  if (k.type < 0) r[36] = kRecord & 0xFF, r[37] = kRecord >> 8;  // record size word
  return r;
}

// A type without a kind of its own: only its mark is named.
StudyRecordKind generic_kind(int type) {
  // The empty name makes the callers show the type number instead. Apart from the mark, the
  // contents of such a record travel as "raw" lines.
  return {"", type, 0, {Q7GEN_FIELD(StudyHeaderRecord, mark)}};
}

std::uint16_t stored_checksum(std::span<const std::uint8_t> r) {
  return static_cast<std::uint16_t>(r[kChecksumAt] | r[kChecksumAt + 1] << 8);
}

// The span of fixed length is built without a check, so `r` must hold at least kRecord bytes.
std::uint16_t computed_checksum(std::span<const std::uint8_t> r) {
  return study_record_sum(std::span<const std::uint8_t, kRecord>(r.data(), kRecord));
}

void put_checksum(std::span<std::uint8_t> r, std::uint16_t sum) {
  r[kChecksumAt] = static_cast<std::uint8_t>(sum & 0xFF);
  r[kChecksumAt + 1] = static_cast<std::uint8_t>(sum >> 8);
}

}  // namespace

const std::vector<StudyRecordKind>& study_record_kinds() {
  // Built once on first use and kept for the life of the program, so pointers into it stay valid.
  // The header must stay first, because study_to_text takes the front entry for record 0. Its type
  // of -1 matches no type byte, so a later record cannot be taken for a header.
  static const std::vector<StudyRecordKind> kinds = {
      {"header", -1, 0, header_fields()},
      {"dualpvr", 1, 1, dualpvr_fields()},
      {"onepres", 2, 1, onepres_fields()},
      {"text", kRecordText, 0, text_fields()},
      {"graphic", kRecordGraphic, 0, graphic_fields()},
      {"dualppg", 5, 1, dualppg_fields()},
      {"doppler", 6, 1, doppler_fields()},
      {"formulas", kRecordFormulas, 0, formula_fields()},
      {"onepvr", 8, 1, onepvr_fields()},
      {"oneppg", 9, 1, oneppg_fields()},
      {"lineedit", 10, 1, lineedit_fields()},
      {"dualpres", 11, 1, dualpres_fields()},
      {"vrt", 12, 1, vrt_fields()},
      {"thermo", 14, 1, thermo_fields()},
      {"timer", 16, 1, timer_fields()},
      {"lines", kRecordLines, 0, lines_fields()},
      {"end", kRecordEnd, 0, end_fields()},
  };
  return kinds;
}

const StudyRecordKind* study_kind_by_name(std::string_view name) {
  for (const StudyRecordKind& k : study_record_kinds())
    if (name == k.name) return &k;
  return nullptr;
}

const StudyRecordKind* study_kind_by_type(int type) {
  for (const StudyRecordKind& k : study_record_kinds())
    if (k.type == type) return &k;
  return nullptr;
}

// Works in two passes: the lines fill a list of pending records, then counts and checksums are
// completed and the bytes joined. `out` is cleared only after the last line is accepted, so a
// failed parse leaves it as it was.
bool study_from_text(std::string_view text, std::vector<std::uint8_t>& out, std::string& error) {
  std::vector<Line> lines;
  if (!parse_lines(text, lines, error)) return false;
  // The flags remember which derived values the text gave itself, so that the final pass does not
  // replace them.
  struct Pending {
    StudyRecordKind kind;
    std::vector<std::uint8_t> bytes;
    bool checksum_given = false;
    bool count_given = false;
  };
  std::vector<Pending> records;
  std::optional<long long> file_size;
  for (const Line& l : lines) {
    const std::string where = "line " + std::to_string(l.number) + ": ";
    if (l.key == "record") {
      // Names are tried before numbers. "record = 5" is accepted too, but gives a generic record
      // of type 5 with only its mark named, not the field list of "dualppg".
      const StudyRecordKind* k = study_kind_by_name(l.value);
      StudyRecordKind kind;
      if (k) {
        kind = *k;
      } else if (auto n = parse_number(l.value); n && *n >= 0 && *n <= 255) {
        kind = generic_kind(static_cast<int>(*n));
      } else {
        error = where + "unknown record kind '" + l.value + "'";
        return false;
      }
      // One comparison covers both mistakes: a first record that is not the header, and a header
      // anywhere later.
      if (records.empty() != (kind.type < 0)) {
        error = where + (records.empty() ? "the first record is the header" : "only the first record is the header");
        return false;
      }
      records.push_back({kind, fresh_record(kind)});
      continue;
    }
    if (records.empty()) {
      // Accepted only ahead of the first record. The limit of 300000 bytes, 1000 records, bounds
      // the resize at the end.
      if (l.key == "file_size") {
        file_size = parse_number(l.value);
        if (!file_size || *file_size < 0 || *file_size > 300 * 1000) {
          error = where + "file_size takes a size in bytes";
          return false;
        }
        continue;
      }
      error = where + "'" + l.key + "' before the first record";
      return false;
    }
    // The reference is taken anew for each line, since adding a record may move the list's
    // storage.
    Pending& rec = records.back();
    std::string e;
    // "raw" and "checksum" are handled before the field lookup, so a field with either name could
    // not be reached.
    if (l.key == "raw") {
      if (!set_raw(rec.bytes, l.value, e)) {
        error = where + e;
        return false;
      }
      continue;
    }
    if (l.key == "checksum") {
      auto n = parse_number(l.value);
      if (!n || *n < 0 || *n > 65535) {
        error = where + "checksum takes a 16-bit number";
        return false;
      }
      put_checksum(rec.bytes, static_cast<std::uint16_t>(*n));
      // Only this line protects a stored sum. Bytes 298 and 299 set through a "raw" line are
      // overwritten by the computed checksum.
      rec.checksum_given = true;
      continue;
    }
    const RecordField* f = find_field(rec.kind.fields, l.key);
    if (!f) {
      error = where + "unknown field '" + l.key + "' in a " +
              (rec.kind.name[0] ? std::string(rec.kind.name) : "type " + std::to_string(rec.kind.type)) + " record";
      return false;
    }
    if (!set_field(*f, rec.bytes, l.value, e)) {
      error = where + e;
      return false;
    }
    // A stated count is kept even when it disagrees with the number of records, so a file with a
    // wrong count can be reproduced.
    if (rec.kind.type < 0 && l.key == "step_count") rec.count_given = true;
  }
  // The header does not count itself: four records give a step count of 3. A text without records
  // skips this and produces no record bytes.
  if (!records.empty() && !records[0].count_given) {
    const auto n = static_cast<std::uint16_t>(records.size() - 1);
    records[0].bytes[32] = static_cast<std::uint8_t>(n & 0xFF);
    records[0].bytes[33] = static_cast<std::uint8_t>(n >> 8);
  }
  out.clear();
  for (Pending& r : records) {
    // The sum has to wait until the step count is in place, since that changes the header's bytes.
    if (!r.checksum_given) put_checksum(r.bytes, computed_checksum(r.bytes));
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  }
  // Cuts the last record short or pads with zeros: a size of 650 with three records shortens 900
  // bytes to 650.
  if (file_size) out.resize(static_cast<std::size_t>(*file_size), 0);
  return true;
}

std::string study_to_text(std::span<const std::uint8_t> bytes) {
  std::string out = "# study file\n";
  // Rounds up so that a partial last record is shown too: 650 bytes give 949 / 300 = 3 records.
  // Empty input gives 0 and leaves just the heading.
  const std::size_t count = (bytes.size() + kRecord - 1) / kRecord;
  // Has to be written before the records, the only place where study_from_text accepts it.
  if (bytes.size() % kRecord) out += "file_size = " + std::to_string(bytes.size()) + "\n";
  for (std::size_t i = 0; i < count; ++i) {
    // A short last record is filled up with zeros; with 650 bytes, the third takes the remaining
    // 50. The file_size line lets the reader cut the filling off again.
    std::vector<std::uint8_t> rec(kRecord, 0);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i * kRecord),
                std::min(kRecord, bytes.size() - i * kRecord), rec.begin());
    StudyRecordKind kind;
    if (i == 0) {
      kind = study_record_kinds().front();
    } else if (const StudyRecordKind* k = study_kind_by_type(rec[0])) {
      kind = *k;
    } else {
      kind = generic_kind(rec[0]);
    }
    std::vector<std::uint8_t> base = fresh_record(kind);
    // The base gets the count that study_from_text would fill in, so "step_count" appears only
    // when the file disagrees: with four records, a stored 3 is left out and a stored 5 is
    // written.
    if (i == 0) {
      const auto n = static_cast<std::uint16_t>(count - 1);
      base[32] = static_cast<std::uint8_t>(n & 0xFF);
      base[33] = static_cast<std::uint8_t>(n >> 8);
    }
    out += "\nrecord = " + (kind.name[0] ? std::string(kind.name) : std::to_string(kind.type)) + "\n";
    // Ending at the checksum keeps its two bytes out of the "raw" lines.
    dump_fields(out, kind.fields, rec, base, kChecksumAt);
    // A matching sum is left out and computed again on reading, so edited records get a fresh one.
    // A wrong sum is written down, which lets a damaged file come back byte for byte.
    if (stored_checksum(rec) != computed_checksum(rec))
      out += "checksum = " + std::to_string(stored_checksum(rec)) + "\n";
  }
  return out;
}

}  // namespace q7gen
