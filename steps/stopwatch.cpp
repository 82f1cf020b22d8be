#include "steps/stopwatch.h"

// Until the stopwatch is built no step shows one, so there is nothing to advance.
void get_stopwatch() {}
void reset_stopwatch() {}
