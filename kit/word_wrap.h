// Lines broken between words, as the program's messages and its console views
// (a sender's log, a query program's output) show text longer than a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A line that has filled its width, and `next` that would begin the next line:
// the index of the blank that ends the line (`next` itself, at line.size(), when
// it is a blank; else the line's last blank). That blank is dropped with the
// break and what follows it moves down ahead of `next`. npos when neither is a
// blank: a word longer than a line is split before `next`.
std::size_t word_break_at(std::string_view line, char next);

// Ends a full `row` before `next` where word_break_at says: `row` keeps what
// stays on it; the result is what the next row begins with (`next` included,
// unless it was the blank the break dropped).
std::string break_row_at_word(std::string& row, char next);
