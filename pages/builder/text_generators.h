// The generators of pressure entries, texts, graphics, lines, notes and timed
// symptoms (their record types and emit_ functions are in generators.h), and the
// parts of them other code and the tests reach.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/symptom_names.h"
#include "records/test_capture.h"

// Where a text record's import text comes from: the import control service's
// record operation (the text of import record n in the buffer, at least 81
// bytes, and its length, or a negative value without import data).
using ImportRecordSource = std::int16_t (*)(int record, char* buffer);
extern ImportRecordSource page_import_record;

// The value a pressure entry shows: the capture's output label (its first four
// characters), else the cuff pressure where the window ends ("***" from 1000
// on), which is then written into the label.
std::string pressure_entry_value(TestCapture& capture);

// A text record's literal text merged with its import record by the record's
// merge mode (bits 6..7 of its import byte): 0 import then literal, 1 literal
// then import, 2 import alone, 3 import when there is one, else the literal; at
// most 79 characters of import text and of a merge. The literal alone when the
// record names no import record or none is available.
std::string text_with_import(std::string_view literal, std::uint8_t import);

// Symptom i (0..3) of a TIMER record, for the capture in the capture buffer: 0,
// or 1 when the record is refused.
int emit_symptom_line(int loaded, int i);
