// The system data editor ("Edit System Data"): 48 settings of setup.hdw, one
// text line at a time, on the field line editor; EXIT saves the record.
#pragma once

#include <cstdint>

// How a row's value is kept in the record.
enum class SystemDataKind : std::uint8_t {
  kText,     // the record's own character field
  kDecByte,  // a byte shown as signed decimal
  kHexByte,  // a byte shown as lower-case hexadecimal
  kHexWord,  // a 16-bit word shown as lower-case hexadecimal
};

struct SystemDataField {
  std::int16_t x;             // 328 in every row; not read by the editor
  std::int16_t y;             // 30 in every row; not read by the editor
  const char* label;          // ends in ": "
  char* value;                // the record's text field, or a number's text
  const char* default_text;   // replaces an empty value; "" when there is none
  std::int16_t width;         // label and value together
  std::uint16_t flags;        // 0x0100 in every row; not read by the editor
  std::int16_t reserved;
  SystemDataKind kind;
  std::uint16_t offset;       // where the value lives in setup.hdw
};

inline constexpr int kSystemDataRows = 48;
extern SystemDataField system_data_fields[kSystemDataRows];

// Edits the rows until EXIT, then stores the numbers and saves setup.hdw.
void edit_system_data();
