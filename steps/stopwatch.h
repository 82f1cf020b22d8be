// The program's one stopwatch.
#pragma once

void get_stopwatch();
void reset_stopwatch();
