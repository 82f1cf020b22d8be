#include "pages/print_queue.h"

// Until printing is built there is no printer and the queue never has work.
int select_printer() { return 0; }
void close_printer() {}
void step_print_queue() {}
