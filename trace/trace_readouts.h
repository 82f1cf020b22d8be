// The small readouts and indicators the step screens share: the gain scale, the
// pressure readout, the scaled and alignment readouts and the cc indicators. Each
// readout keeps its last value with the caller and redraws only when it changes.
#pragma once

#include <string>

// "glbl_scale_" + the gain's factor ("d50", "d75", "1", "1d5", ... "16"); any gain
// outside 0..10 shows "d50".
std::string gain_scale_bitmap(int gain);
// The gain-scale bitmap at (x, y), 35 x 26. The byte is not used.
void draw_gain_scale(int gain, int unused, int x, int y);

// Three characters, the number right-aligned with leading blanks, and a NUL.
// Values outside 0..999 are shown as their nearest end, so the text never grows.
void format_three_digits(char (&buffer)[4], int value);

// A non-empty text replaces the number; otherwise the value (or the over-range
// bitmap above the limit) is drawn when it differs from the last one. With the
// unit flag the mmHg bitmap follows. x and y both 0 put the box at (442, 117).
void draw_pressure_readout(const char* text, int value, int& last_value, int limit, int x, int y, int unit_flag);

// The value clipped to 2692 and shown as thousandths of it, "999" at the top.
void draw_scaled_readout(int value, int& last_value, int x, int y);
// Its three characters.
void scaled_readout_digits(int value, char (&digits)[4]);
// The value or "OVR" above the limit, and below it "OVR" above high, "UND" below
// low or a blank; the second line only when its character changes.
void draw_alignment_readout(int value, int high, int low, int& last_value, int& last_flag, int limit, int x, int y);

// The cc indicator of side 1 (RIGHT) or 2 (LEFT) on or off.
void draw_cc_indicator(int side, int on);
// Lights the indicator of the larger of the two sides' values when it exceeds the
// smaller by more than 15 % of it, and switches the other side's off.
void update_cc_indicators(int right_value, int left_value);
// The 15 % margin of a value, rounded half up.
int cc_margin(int smaller);
