// The record types of a study and what the page builders make of each: the step
// records (a measured step, whose capture the record uses, possibly another
// step's through its reference byte), the page records (texts, graphics, lines),
// the formulas record and the end record. One table, looked up by type.
#pragma once

#include <cstdint>

// A generator puts its record on the page, reading the record and (for a step
// record) its capture from the builder's state; 0, or 1 to end the build. Only
// the notes, THERMO and TIMER generators look at `loaded` (1 when the step's data
// was loaded); the others run only when it was.
using PageGenerator = int (*)(int loaded);

enum class PageRecordRole : std::uint8_t {
  kStep,      // a measured step
  kPage,      // text, graphic or lines
  kFormulas,  // three formulas evaluated for their variables
  kEnd,       // ends the walk
};

struct PageRecordKind {
  std::uint8_t type;
  PageRecordRole role;
  std::int16_t reference_at;  // step records: the reference byte's offset; -1 when the step is always its own
  bool runs_without_data;     // step records whose generator also runs when no data was loaded
  PageGenerator generate;     // null for the formulas and end records
};

// The kind of a record type; null for a type the builders do not know.
const PageRecordKind* page_record_kind(std::uint8_t type);

int emit_pvr_panel();
int emit_ppg_panel();
int emit_doppler_panel();
int emit_pressure_entry();
int emit_dual_pressure_entry();
int emit_text_field();
int emit_graphic_item();
int emit_vector_lines();
int emit_note_text(int loaded);
int emit_thermo_text(int loaded);
int emit_timer_symptoms(int loaded);
