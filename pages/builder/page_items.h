// What the page generators share: the fields of the record being walked, text
// items placed by their alignment, colours from formulas, and times counted from
// the exam's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class TextAlign : std::uint8_t { kLeft, kRight, kCentre };

// A record's alignment byte: 1 right (the text ends at x), 2 centred on x, else left.
TextAlign text_align(std::uint8_t byte);

// The advance of one character in a style's font: 25 for font 1, 18 for font 2,
// else 30.
int text_advance(std::uint8_t style);

// Where a text of `length` characters placed at x by its alignment begins (it may
// be negative).
int aligned_x(int x, std::size_t length, int advance, TextAlign align);

// Appends a text item and its string. A text that would take the items and pool
// past what readers take is left out (false).
bool append_text_item(int x, int y, std::uint8_t style, std::string_view text);
// The same placed by its alignment in the style's advance, never left of 0.
bool append_aligned_text(int x, int y, std::uint8_t style, std::string_view text, TextAlign align);

// A colour formula's value truncated toward zero and held to 0..7.
int formula_colour(std::string_view formula);

// Fields of the record in the builder's record buffer; texts end at their NUL or
// at the end of their field.
std::uint8_t record_u8(std::size_t at);
std::int16_t record_s16(std::size_t at);
std::string_view record_text(std::size_t at, std::size_t size);
// A text of the capture buffer, within its field.
std::string_view capture_text(std::size_t at, std::size_t size);

// Whole seconds from the exam's start to `time`; 0 when either is 0 or less.
long long seconds_since_exam(std::int32_t time);
// Evaluates "<name>=<seconds>", which sets a user variable (tm, ti).
void assign_seconds(std::string_view name, long long seconds);
