// Placeholders for the generators that put panels, pressure entries, texts,
// graphics, lines, notes and symptoms on the page. Until they are written each
// produces nothing and returns 0, so that a page is built with its header, its
// formulas evaluated and its blocks, and without measurements.
#include "pages/builder/generators.h"

int emit_pvr_panel() { return 0; }
int emit_ppg_panel() { return 0; }
int emit_doppler_panel() { return 0; }
int emit_pressure_entry() { return 0; }
int emit_dual_pressure_entry() { return 0; }
int emit_text_field() { return 0; }
int emit_graphic_item() { return 0; }
int emit_vector_lines() { return 0; }
int emit_note_text(int) { return 0; }
int emit_thermo_text(int) { return 0; }
int emit_timer_symptoms(int) { return 0; }
