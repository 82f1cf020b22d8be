// The programmer's waits. Tests put a virtual clock in place of the real sleep so
// the bootloader retries run at once and their spacing can still be checked.
#pragma once

#include <functional>

void SleepMilliseconds(unsigned milliseconds);

using SleepFunction = std::function<void(unsigned milliseconds)>;
// An empty function restores the real sleep.
void SetSleepFunction(SleepFunction sleep);
