// The 300-byte records of a study file, one layout per record type. The step
// programs, the page builders and q7gen all read and write them through these.
// All integers little-endian; texts NUL-padded. Fields that the step program and
// the page builder share sit at the same offset under one name.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kStudyRecordSize = 300;

// Every record: byte 0 the record type, byte 1 the step mark (1 in a step
// record), bytes 298..299 the checksum.
#pragma pack(push, 1)

struct StudyHeaderRecord {
  std::uint8_t type;             // not used in the header
  std::uint8_t mark;
  char title[30];                // shown on the end-of-study screen
  std::int16_t step_count;       // records after the header; readers cap it at 200
  std::int16_t format;           // 0
  std::int16_t record_size;      // 300
  std::uint8_t reserved_38[260];
  std::uint16_t checksum;
};

// Closes the step list; carries the study's patient-information fields.
struct StudyEndRecord {
  std::uint8_t type;             // 255
  std::uint8_t mark;
  char field5_default[30];
  char field4_label[41];
  char field4_default[41];
  char field6_label[30];
  char field6_default[30];
  char field7_label[30];
  char field7_default[30];
  char field8_label[30];
  char field8_default[30];
  std::uint8_t field_flags_a;
  std::int16_t page_length;      // copied to the page header, read by no one
  std::uint8_t field_flags_b;
  std::uint16_t checksum;
};

// Test type 6. The step program reads bytes 0..203; the page builder the panel.
struct DopplerStepRecord {
  std::uint8_t type;
  std::uint8_t mark;
  char side[6];                  // "RIGHT " or " LEFT "
  char site[24];
  std::uint8_t panel_letter;     // 'A'..'L'
  std::int16_t panel_x;
  std::int16_t panel_y;
  std::uint8_t probe_flags;      // setting group; bit 2 invert, bit 3 command 5, bit 4 command 4
  std::int8_t probe;             // 15 or 16 (legacy 18, 19)
  std::uint8_t gain_scale;       // gain-scale kind, the page's gain text row
  std::uint8_t gain_flags;
  std::int8_t gain;
  std::int8_t sweep_rate;
  std::uint8_t baseline_flags;   // setting group; bit 2 baseline line; the panel's flags
  std::int16_t baseline;
  std::uint8_t filter_code;
  std::uint8_t volume_flags;
  std::int8_t volume;
  std::int16_t trace_width;
  std::int16_t first_column;
  char label1[72];               // panel label templates
  char label2[72];
  std::int8_t output_code;
  std::uint8_t export_field;   // export: field number or location code
  std::uint8_t switch_off;       // non-zero: not run; the page takes that step's data
  std::uint8_t legacy;           // bit 0: fixed up on reading
  std::uint8_t reserved_201[2];
  std::uint8_t stopwatch;        // bit 0: show the stopwatch
  std::uint8_t reserved_204[94];
  std::uint16_t checksum;
};

// Test type 5, RIGHT/LEFT record pairs. The program reads bytes 0..196.
struct DualPpgStepRecord {
  std::uint8_t type;
  std::uint8_t mark;
  char side[6];
  char site[24];
  std::uint8_t panel_letter;
  std::int16_t panel_x;
  std::int16_t panel_y;
  std::uint8_t gain_scale;
  std::uint8_t gain_flags;
  std::int8_t gain;
  std::int8_t sweep_rate;
  std::uint8_t baseline_flags;
  std::int16_t baseline;
  std::int8_t filter_code;       // 4 bits, sent in command 208
  std::int16_t trace_width;
  std::int16_t first_column;
  char label1[72];
  char label2[72];
  std::int8_t output_code;
  std::uint8_t export_field;
  std::uint8_t switch_off;
  std::uint8_t stopwatch;        // RIGHT record
  std::uint8_t reserved_197[101];
  std::uint16_t checksum;
};

// Test type 11, record pairs with two cuffs. The program reads bytes 0..60.
struct DualPresStepRecord {
  std::uint8_t type;
  std::uint8_t mark;
  char side[6];
  char site[24];
  std::uint8_t entry_letter;     // 'A'..'Z'
  std::int16_t entry_x;
  std::int16_t entry_y;
  std::uint8_t options;          // bits 0..2 entry flags; 3 marks; 4 armed capture; 5 interval as output
  std::int8_t inflate_mode;      // 1: only while held
  std::int16_t inflate_target;   // RIGHT record's, for both cuffs
  std::int8_t deflate_mode;      // non-zero: only while held
  std::int16_t deflate_target;
  std::uint8_t gain_scale;
  std::uint8_t gain_flags;
  std::int8_t gain;
  std::int8_t sweep_rate;
  std::uint8_t baseline_flags;
  std::int16_t baseline;
  std::uint8_t reserved_51;
  std::int16_t pressure_limit;
  std::int8_t output_code;
  std::uint8_t export_field;
  std::uint8_t switch_off;
  std::uint8_t legacy;           // no effect in this program
  std::uint8_t reserved_58[2];
  std::uint8_t stopwatch;
  std::uint8_t reserved_61[237];
  std::uint16_t checksum;
};

// Test type 1, record pairs with two PVR cuffs. The program reads bytes 0..212.
struct DualPvrStepRecord {
  std::uint8_t type;
  std::uint8_t mark;
  char side[6];
  char site[24];
  std::uint8_t panel_letter;
  std::int16_t panel_x;
  std::int16_t panel_y;
  std::int8_t cuff_mode;         // 1 held; 2 target from alt_target; else from target
  std::int16_t target;
  std::int16_t pressure_low;     // page: flag the pressure outside these
  std::int16_t pressure_high;
  std::int16_t value_low;        // page: flag the module value outside these
  std::int16_t value_high;
  std::int16_t pressure_limit;
  std::int8_t deflate_mode;
  std::uint8_t gain_scale;
  std::uint8_t gain_flags;
  std::int8_t gain;
  std::int8_t sweep_rate;
  std::uint8_t baseline_flags;
  std::int16_t baseline;
  std::int8_t filter_code;
  std::int16_t trace_width;
  std::int16_t first_column;
  char label1[72];
  char label2[72];
  std::int16_t alt_target;
  std::int8_t output_code;
  std::uint8_t export_field;
  std::uint8_t switch_off;
  std::uint8_t stopwatch;        // RIGHT record
  std::uint8_t reserved_213[85];
  std::uint16_t checksum;
};

// Test type 2, one cuff. The program reads bytes 0..65.
struct OnePresStepRecord {
  std::uint8_t type;
  std::uint8_t mark;
  char side[6];
  char site[24];
  std::uint8_t entry_letter;
  std::int16_t entry_x;
  std::int16_t entry_y;
  std::uint8_t entry_flags;      // bits 0..2: box, left-aligned, hidden
  std::uint8_t probe_flags;
  std::int8_t probe;             // 5 PPG RIGHT, 6 PPG LEFT, 15, 16 Doppler
  std::int8_t inflate_mode;
  std::int16_t inflate_target;
  std::int8_t deflate_mode;
  std::int16_t deflate_target;
  std::uint8_t gain_scale;
  std::uint8_t gain_flags;
  std::int8_t gain;
  std::int8_t sweep_rate;
  std::uint8_t baseline_flags;
  std::int16_t baseline;
  std::uint8_t filter_setting;
  std::uint8_t volume_flags;
  std::int8_t volume;
  std::int16_t pressure_limit;
  std::uint8_t cuff;             // bit 0 RIGHT cuff; bit 1 pressure from aux2
  std::int8_t output_code;
  std::uint8_t export_field;
  std::uint8_t switch_off;
  std::uint8_t legacy;
  std::uint8_t reserved_63[2];
  std::uint8_t stopwatch;
  std::uint8_t reserved_66[232];
  std::uint16_t checksum;
};

// One symptom line of a TIMER record (46 bytes).
struct TimerSymptom {
  std::uint8_t flags;            // page: bit 0 below the previous line, 1 time, 2..3 label mode
  std::int16_t x;
  std::int16_t y;
  char text[31];                 // byte 15 stands for the side, byte 16 for the site
  char formula[10];
};

// Test type 16. The program reads bytes 0..287.
struct TimerStepRecord {
  std::uint8_t type;
  std::uint8_t mark;
  char title[30];
  std::int16_t x;
  std::int16_t y;
  std::uint8_t style;            // bit 7: right-align the reading
  char caption[31];
  std::uint8_t flags;            // screen: bit 0 "Time:"; page: bit 1 reading, bits 2..3 caption mode
  std::uint8_t buttons;          // bits 0..3 Start, Reset, Pause, CAPTURE; 4..7 symptom lines
  std::uint8_t stopwatch_setup;
  std::int16_t start_value;      // seconds
  char formula[10];
  std::uint16_t alarms[10];      // bits 0..12 second, 13 set, 14..15 kind
  std::uint8_t symptom_style;
  TimerSymptom symptoms[4];
  std::uint8_t reserved_288[10];
  std::uint16_t checksum;
};

// Test type 10: a notes line for the editor and for the page.
struct LineEditStepRecord {
  std::uint8_t type;
  std::uint8_t mark;
  char side[6];
  char site[24];
  std::int16_t x;                // also the label width: the value starts at column x / 30 + 1
  std::int16_t y;
  std::uint8_t flags;            // bits 0..1 line attribute and page mode; bit 2 below the previous note
  std::uint8_t caption_style;
  char label[81];
  std::int8_t max_length;        // 0: the line cannot be edited
  std::uint8_t note_style;
  char default_value[81];
  std::uint8_t paragraph;        // 1 first line, 3 last line
  std::uint8_t switch_off;
  std::uint8_t export_field;
  std::uint8_t import;           // bits 0..5 import record, 6..7 fill mode
  std::uint8_t reserved_206[92];
  std::uint16_t checksum;
};

// Page record type 3.
struct TextPageRecord {
  std::uint8_t type;
  std::uint8_t mark;
  char name[30];                 // the author's name for the record; nothing reads it
  std::int16_t x;
  std::int16_t y;
  std::uint8_t style;
  char condition[80];
  char colour[80];
  std::uint8_t mode;             // 0 literal text, else a value formula
  char text[80];
  char format[10];
  std::uint8_t align;            // 1 right, 2 centred
  std::uint8_t export_field;
  std::uint8_t import;
  std::uint8_t reserved_291[7];
  std::uint16_t checksum;
};

// Page record type 4.
struct GraphicPageRecord {
  std::uint8_t type;
  std::uint8_t mark;
  char name[30];
  std::int16_t x;
  std::int16_t y;
  char file[13];
  std::uint8_t mirror;
  std::int16_t mirror_gap;
  std::uint8_t kind;             // must be 0
  std::int16_t w;
  std::int16_t h;
  std::int16_t source_x;
  std::int16_t source_y;
  std::int16_t source_w;
  std::int16_t source_h;
  char condition[80];
  std::uint8_t export_field;
  std::uint8_t reserved_146[152];
  std::uint16_t checksum;
};

// Page record type 7: formulas evaluated for their variables only.
struct FormulaPageRecord {
  std::uint8_t type;
  std::uint8_t mark;
  char name[30];
  char formula1[81];
  char formula2[80];
  char formula3[80];
  std::uint8_t reserved_273[25];
  std::uint16_t checksum;
};

// One line of a lines record (121 bytes).
struct PageLine {
  char thickness[6];
  char colour[6];
  std::uint8_t markers;
  std::int16_t clip_left;
  std::int16_t clip_top;
  std::int16_t clip_right;
  std::int16_t clip_bottom;
  char x1[25];
  char y1[25];
  char x2[25];
  char y2[25];
};

// Page record type 20: two lines.
struct LinesPageRecord {
  std::uint8_t type;
  std::uint8_t mark;
  char name[30];
  char condition[21];
  PageLine lines[2];
  std::uint8_t reserved_295[3];
  std::uint16_t checksum;
};

// Test type 14 (no step program): a text from another step's result.
struct ThermoPageRecord {
  std::uint8_t type;
  std::uint8_t mark;
  char side[6];
  char site[24];
  std::int16_t x;
  std::int16_t y;
  std::uint8_t flags;            // bit 0 left-aligned, bit 1 no text
  std::uint8_t style;
  char formula1[80];
  char colour[80];
  char format[10];
  std::uint8_t reserved_208[45];
  std::uint8_t export_field;
  std::uint8_t switch_off;
  char formula2[43];
  std::uint16_t checksum;
};

#pragma pack(pop)

#define Q7_RECORD_AT(R, field, at) static_assert(offsetof(R, field) == (at), #R "." #field)

static_assert(sizeof(StudyHeaderRecord) == kStudyRecordSize);
Q7_RECORD_AT(StudyHeaderRecord, title, 2);
Q7_RECORD_AT(StudyHeaderRecord, step_count, 32);
Q7_RECORD_AT(StudyHeaderRecord, format, 34);
Q7_RECORD_AT(StudyHeaderRecord, record_size, 36);
Q7_RECORD_AT(StudyHeaderRecord, checksum, 298);

static_assert(sizeof(StudyEndRecord) == kStudyRecordSize);
Q7_RECORD_AT(StudyEndRecord, field5_default, 2);
Q7_RECORD_AT(StudyEndRecord, field4_label, 32);
Q7_RECORD_AT(StudyEndRecord, field4_default, 73);
Q7_RECORD_AT(StudyEndRecord, field6_label, 114);
Q7_RECORD_AT(StudyEndRecord, field6_default, 144);
Q7_RECORD_AT(StudyEndRecord, field7_label, 174);
Q7_RECORD_AT(StudyEndRecord, field7_default, 204);
Q7_RECORD_AT(StudyEndRecord, field8_label, 234);
Q7_RECORD_AT(StudyEndRecord, field8_default, 264);
Q7_RECORD_AT(StudyEndRecord, field_flags_a, 294);
Q7_RECORD_AT(StudyEndRecord, page_length, 295);
Q7_RECORD_AT(StudyEndRecord, field_flags_b, 297);

static_assert(sizeof(DopplerStepRecord) == kStudyRecordSize);
Q7_RECORD_AT(DopplerStepRecord, side, 2);
Q7_RECORD_AT(DopplerStepRecord, site, 8);
Q7_RECORD_AT(DopplerStepRecord, panel_letter, 32);
Q7_RECORD_AT(DopplerStepRecord, panel_x, 33);
Q7_RECORD_AT(DopplerStepRecord, panel_y, 35);
Q7_RECORD_AT(DopplerStepRecord, probe_flags, 37);
Q7_RECORD_AT(DopplerStepRecord, probe, 38);
Q7_RECORD_AT(DopplerStepRecord, gain_scale, 39);
Q7_RECORD_AT(DopplerStepRecord, gain_flags, 40);
Q7_RECORD_AT(DopplerStepRecord, gain, 41);
Q7_RECORD_AT(DopplerStepRecord, sweep_rate, 42);
Q7_RECORD_AT(DopplerStepRecord, baseline_flags, 43);
Q7_RECORD_AT(DopplerStepRecord, baseline, 44);
Q7_RECORD_AT(DopplerStepRecord, filter_code, 46);
Q7_RECORD_AT(DopplerStepRecord, volume_flags, 47);
Q7_RECORD_AT(DopplerStepRecord, volume, 48);
Q7_RECORD_AT(DopplerStepRecord, trace_width, 49);
Q7_RECORD_AT(DopplerStepRecord, first_column, 51);
Q7_RECORD_AT(DopplerStepRecord, label1, 53);
Q7_RECORD_AT(DopplerStepRecord, label2, 125);
Q7_RECORD_AT(DopplerStepRecord, output_code, 197);
Q7_RECORD_AT(DopplerStepRecord, switch_off, 199);
Q7_RECORD_AT(DopplerStepRecord, export_field, 198);
Q7_RECORD_AT(DopplerStepRecord, legacy, 200);
Q7_RECORD_AT(DopplerStepRecord, stopwatch, 203);
Q7_RECORD_AT(DopplerStepRecord, checksum, 298);

static_assert(sizeof(DualPpgStepRecord) == kStudyRecordSize);
Q7_RECORD_AT(DualPpgStepRecord, panel_letter, 32);
Q7_RECORD_AT(DualPpgStepRecord, gain_scale, 37);
Q7_RECORD_AT(DualPpgStepRecord, gain_flags, 38);
Q7_RECORD_AT(DualPpgStepRecord, gain, 39);
Q7_RECORD_AT(DualPpgStepRecord, sweep_rate, 40);
Q7_RECORD_AT(DualPpgStepRecord, baseline_flags, 41);
Q7_RECORD_AT(DualPpgStepRecord, baseline, 42);
Q7_RECORD_AT(DualPpgStepRecord, filter_code, 44);
Q7_RECORD_AT(DualPpgStepRecord, trace_width, 45);
Q7_RECORD_AT(DualPpgStepRecord, first_column, 47);
Q7_RECORD_AT(DualPpgStepRecord, label1, 49);
Q7_RECORD_AT(DualPpgStepRecord, label2, 121);
Q7_RECORD_AT(DualPpgStepRecord, output_code, 193);
Q7_RECORD_AT(DualPpgStepRecord, switch_off, 195);
Q7_RECORD_AT(DualPpgStepRecord, export_field, 194);
Q7_RECORD_AT(DualPpgStepRecord, stopwatch, 196);
Q7_RECORD_AT(DualPpgStepRecord, checksum, 298);

static_assert(sizeof(DualPresStepRecord) == kStudyRecordSize);
Q7_RECORD_AT(DualPresStepRecord, entry_letter, 32);
Q7_RECORD_AT(DualPresStepRecord, options, 37);
Q7_RECORD_AT(DualPresStepRecord, inflate_mode, 38);
Q7_RECORD_AT(DualPresStepRecord, inflate_target, 39);
Q7_RECORD_AT(DualPresStepRecord, deflate_mode, 41);
Q7_RECORD_AT(DualPresStepRecord, deflate_target, 42);
Q7_RECORD_AT(DualPresStepRecord, gain_scale, 44);
Q7_RECORD_AT(DualPresStepRecord, gain_flags, 45);
Q7_RECORD_AT(DualPresStepRecord, gain, 46);
Q7_RECORD_AT(DualPresStepRecord, sweep_rate, 47);
Q7_RECORD_AT(DualPresStepRecord, baseline_flags, 48);
Q7_RECORD_AT(DualPresStepRecord, baseline, 49);
Q7_RECORD_AT(DualPresStepRecord, pressure_limit, 52);
Q7_RECORD_AT(DualPresStepRecord, output_code, 54);
Q7_RECORD_AT(DualPresStepRecord, switch_off, 56);
Q7_RECORD_AT(DualPresStepRecord, export_field, 55);
Q7_RECORD_AT(DualPresStepRecord, legacy, 57);
Q7_RECORD_AT(DualPresStepRecord, stopwatch, 60);
Q7_RECORD_AT(DualPresStepRecord, checksum, 298);

static_assert(sizeof(DualPvrStepRecord) == kStudyRecordSize);
Q7_RECORD_AT(DualPvrStepRecord, cuff_mode, 37);
Q7_RECORD_AT(DualPvrStepRecord, target, 38);
Q7_RECORD_AT(DualPvrStepRecord, pressure_low, 40);
Q7_RECORD_AT(DualPvrStepRecord, pressure_high, 42);
Q7_RECORD_AT(DualPvrStepRecord, value_low, 44);
Q7_RECORD_AT(DualPvrStepRecord, value_high, 46);
Q7_RECORD_AT(DualPvrStepRecord, pressure_limit, 48);
Q7_RECORD_AT(DualPvrStepRecord, deflate_mode, 50);
Q7_RECORD_AT(DualPvrStepRecord, gain_scale, 51);
Q7_RECORD_AT(DualPvrStepRecord, gain_flags, 52);
Q7_RECORD_AT(DualPvrStepRecord, gain, 53);
Q7_RECORD_AT(DualPvrStepRecord, sweep_rate, 54);
Q7_RECORD_AT(DualPvrStepRecord, baseline_flags, 55);
Q7_RECORD_AT(DualPvrStepRecord, baseline, 56);
Q7_RECORD_AT(DualPvrStepRecord, filter_code, 58);
Q7_RECORD_AT(DualPvrStepRecord, trace_width, 59);
Q7_RECORD_AT(DualPvrStepRecord, first_column, 61);
Q7_RECORD_AT(DualPvrStepRecord, label1, 63);
Q7_RECORD_AT(DualPvrStepRecord, label2, 135);
Q7_RECORD_AT(DualPvrStepRecord, alt_target, 207);
Q7_RECORD_AT(DualPvrStepRecord, output_code, 209);
Q7_RECORD_AT(DualPvrStepRecord, switch_off, 211);
Q7_RECORD_AT(DualPvrStepRecord, export_field, 210);
Q7_RECORD_AT(DualPvrStepRecord, stopwatch, 212);
Q7_RECORD_AT(DualPvrStepRecord, checksum, 298);

static_assert(sizeof(OnePresStepRecord) == kStudyRecordSize);
Q7_RECORD_AT(OnePresStepRecord, entry_letter, 32);
Q7_RECORD_AT(OnePresStepRecord, entry_flags, 37);
Q7_RECORD_AT(OnePresStepRecord, probe_flags, 38);
Q7_RECORD_AT(OnePresStepRecord, probe, 39);
Q7_RECORD_AT(OnePresStepRecord, inflate_mode, 40);
Q7_RECORD_AT(OnePresStepRecord, inflate_target, 41);
Q7_RECORD_AT(OnePresStepRecord, deflate_mode, 43);
Q7_RECORD_AT(OnePresStepRecord, deflate_target, 44);
Q7_RECORD_AT(OnePresStepRecord, gain_scale, 46);
Q7_RECORD_AT(OnePresStepRecord, gain_flags, 47);
Q7_RECORD_AT(OnePresStepRecord, gain, 48);
Q7_RECORD_AT(OnePresStepRecord, sweep_rate, 49);
Q7_RECORD_AT(OnePresStepRecord, baseline_flags, 50);
Q7_RECORD_AT(OnePresStepRecord, baseline, 51);
Q7_RECORD_AT(OnePresStepRecord, filter_setting, 53);
Q7_RECORD_AT(OnePresStepRecord, volume_flags, 54);
Q7_RECORD_AT(OnePresStepRecord, volume, 55);
Q7_RECORD_AT(OnePresStepRecord, pressure_limit, 56);
Q7_RECORD_AT(OnePresStepRecord, cuff, 58);
Q7_RECORD_AT(OnePresStepRecord, output_code, 59);
Q7_RECORD_AT(OnePresStepRecord, switch_off, 61);
Q7_RECORD_AT(OnePresStepRecord, export_field, 60);
Q7_RECORD_AT(OnePresStepRecord, legacy, 62);
Q7_RECORD_AT(OnePresStepRecord, stopwatch, 65);
Q7_RECORD_AT(OnePresStepRecord, checksum, 298);

static_assert(sizeof(TimerSymptom) == 46);
static_assert(sizeof(TimerStepRecord) == kStudyRecordSize);
Q7_RECORD_AT(TimerStepRecord, title, 2);
Q7_RECORD_AT(TimerStepRecord, x, 32);
Q7_RECORD_AT(TimerStepRecord, y, 34);
Q7_RECORD_AT(TimerStepRecord, style, 36);
Q7_RECORD_AT(TimerStepRecord, caption, 37);
Q7_RECORD_AT(TimerStepRecord, flags, 68);
Q7_RECORD_AT(TimerStepRecord, buttons, 69);
Q7_RECORD_AT(TimerStepRecord, stopwatch_setup, 70);
Q7_RECORD_AT(TimerStepRecord, start_value, 71);
Q7_RECORD_AT(TimerStepRecord, formula, 73);
Q7_RECORD_AT(TimerStepRecord, alarms, 83);
Q7_RECORD_AT(TimerStepRecord, symptom_style, 103);
Q7_RECORD_AT(TimerStepRecord, symptoms, 104);
static_assert(offsetof(TimerStepRecord, symptoms) + offsetof(TimerSymptom, text) == 109);
static_assert(offsetof(TimerStepRecord, symptoms) + 3 * sizeof(TimerSymptom) + offsetof(TimerSymptom, text) == 247);
Q7_RECORD_AT(TimerStepRecord, checksum, 298);

static_assert(sizeof(LineEditStepRecord) == kStudyRecordSize);
Q7_RECORD_AT(LineEditStepRecord, x, 32);
Q7_RECORD_AT(LineEditStepRecord, y, 34);
Q7_RECORD_AT(LineEditStepRecord, flags, 36);
Q7_RECORD_AT(LineEditStepRecord, caption_style, 37);
Q7_RECORD_AT(LineEditStepRecord, label, 38);
Q7_RECORD_AT(LineEditStepRecord, max_length, 119);
Q7_RECORD_AT(LineEditStepRecord, note_style, 120);
Q7_RECORD_AT(LineEditStepRecord, default_value, 121);
Q7_RECORD_AT(LineEditStepRecord, paragraph, 202);
Q7_RECORD_AT(LineEditStepRecord, switch_off, 203);
Q7_RECORD_AT(LineEditStepRecord, export_field, 204);
Q7_RECORD_AT(LineEditStepRecord, import, 205);
Q7_RECORD_AT(LineEditStepRecord, checksum, 298);

static_assert(sizeof(TextPageRecord) == kStudyRecordSize);
Q7_RECORD_AT(TextPageRecord, x, 32);
Q7_RECORD_AT(TextPageRecord, y, 34);
Q7_RECORD_AT(TextPageRecord, style, 36);
Q7_RECORD_AT(TextPageRecord, condition, 37);
Q7_RECORD_AT(TextPageRecord, colour, 117);
Q7_RECORD_AT(TextPageRecord, mode, 197);
Q7_RECORD_AT(TextPageRecord, text, 198);
Q7_RECORD_AT(TextPageRecord, format, 278);
Q7_RECORD_AT(TextPageRecord, align, 288);
Q7_RECORD_AT(TextPageRecord, import, 290);
Q7_RECORD_AT(TextPageRecord, checksum, 298);
Q7_RECORD_AT(TextPageRecord, export_field, 289);

static_assert(sizeof(GraphicPageRecord) == kStudyRecordSize);
Q7_RECORD_AT(GraphicPageRecord, x, 32);
Q7_RECORD_AT(GraphicPageRecord, y, 34);
Q7_RECORD_AT(GraphicPageRecord, file, 36);
Q7_RECORD_AT(GraphicPageRecord, mirror, 49);
Q7_RECORD_AT(GraphicPageRecord, mirror_gap, 50);
Q7_RECORD_AT(GraphicPageRecord, kind, 52);
Q7_RECORD_AT(GraphicPageRecord, w, 53);
Q7_RECORD_AT(GraphicPageRecord, h, 55);
Q7_RECORD_AT(GraphicPageRecord, source_x, 57);
Q7_RECORD_AT(GraphicPageRecord, source_y, 59);
Q7_RECORD_AT(GraphicPageRecord, source_w, 61);
Q7_RECORD_AT(GraphicPageRecord, source_h, 63);
Q7_RECORD_AT(GraphicPageRecord, condition, 65);
Q7_RECORD_AT(GraphicPageRecord, checksum, 298);
Q7_RECORD_AT(GraphicPageRecord, export_field, 145);

static_assert(sizeof(FormulaPageRecord) == kStudyRecordSize);
Q7_RECORD_AT(FormulaPageRecord, formula1, 32);
Q7_RECORD_AT(FormulaPageRecord, formula2, 113);
Q7_RECORD_AT(FormulaPageRecord, formula3, 193);
Q7_RECORD_AT(FormulaPageRecord, checksum, 298);

static_assert(sizeof(PageLine) == 121);
static_assert(sizeof(LinesPageRecord) == kStudyRecordSize);
Q7_RECORD_AT(LinesPageRecord, condition, 32);
Q7_RECORD_AT(LinesPageRecord, lines, 53);
static_assert(offsetof(LinesPageRecord, lines) + offsetof(PageLine, markers) == 65);
static_assert(offsetof(LinesPageRecord, lines) + offsetof(PageLine, clip_left) == 66);
static_assert(offsetof(LinesPageRecord, lines) + offsetof(PageLine, x1) == 74);
static_assert(offsetof(LinesPageRecord, lines) + offsetof(PageLine, y2) == 149);
static_assert(offsetof(LinesPageRecord, lines) + sizeof(PageLine) + offsetof(PageLine, thickness) == 174);
static_assert(offsetof(LinesPageRecord, lines) + sizeof(PageLine) + offsetof(PageLine, markers) == 186);
static_assert(offsetof(LinesPageRecord, lines) + sizeof(PageLine) + offsetof(PageLine, clip_bottom) == 193);
static_assert(offsetof(LinesPageRecord, lines) + sizeof(PageLine) + offsetof(PageLine, y2) == 270);
Q7_RECORD_AT(LinesPageRecord, checksum, 298);

static_assert(sizeof(ThermoPageRecord) == kStudyRecordSize);
Q7_RECORD_AT(ThermoPageRecord, x, 32);
Q7_RECORD_AT(ThermoPageRecord, flags, 36);
Q7_RECORD_AT(ThermoPageRecord, style, 37);
Q7_RECORD_AT(ThermoPageRecord, formula1, 38);
Q7_RECORD_AT(ThermoPageRecord, colour, 118);
Q7_RECORD_AT(ThermoPageRecord, format, 198);
Q7_RECORD_AT(ThermoPageRecord, switch_off, 254);
Q7_RECORD_AT(ThermoPageRecord, formula2, 255);
Q7_RECORD_AT(ThermoPageRecord, checksum, 298);
Q7_RECORD_AT(ThermoPageRecord, export_field, 253);

#undef Q7_RECORD_AT
