// The printer and the background print queue.
#pragma once

#include <cstdint>

// Chooses and opens the printer and halts the queue; the printer status.
int select_printer();
void close_printer();
// One step of the queue; called on every pass of wait_button.
void step_print_queue();
