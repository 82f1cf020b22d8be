// The symptoms of a TIMER capture: each one's side and site choice (bits 8..9
// and 0..2 of its word in the second channel) and their names, which the TIMER
// screen shows and the page builder prints.
#pragma once

#include <string_view>

#include "records/test_capture.h"

// The side (0 RIGHT, 1 LEFT, 2 BOTH, 3 stored but unnamed) and site (0..7) of
// symptom i (0..3); 0 for another i.
int symptom_side(const TestCapture& capture, int i);
int symptom_site(const TestCapture& capture, int i);
// Their names; "" for the side 3 and site 7 that have none.
std::string_view symptom_side_name(int side);
std::string_view symptom_site_name(int side, int site);
