// The print screen: queues pages of the shared patient list for printing.
#pragma once

// Returns after EXIT or after a print action.
void run_print_screen();
