// Which test a step of an export uses: the step it refers to, the same
// measurement on the patient's closest other page, or its own. Loads into
// work.test; no test file is ever written.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "exchange/frame/export_work.h"

// 1 when a whole test was loaded into work.test (its indices made safe, unless
// the current record is a notes or TIMER step, whose files keep other values
// there), else 0 with work.test cleared. s is the step, r its reference byte,
// c the study's step count; work.record is step s's record.
int find_previous_test(ExportWork& work, int s, int r, int c);
// The same, and the newest MS-DOS time of a step's own test file read whole is
// kept in work.newest_dos_time.
int find_previous_test_dated(ExportWork& work, int s, int r, int c);
// <data><r>.<page> into work.test; page becomes 0 when it is missing or short.
void read_step_test_file(ExportWork& work, int r, int& page);

// A time as MS-DOS packs it in local time: seconds / 2, minutes << 5, hours << 11,
// day << 16, month << 21, years since 1980 << 25. Times before 1980 give
// 1980-01-01 00:00, times after 2107 2107-12-31 23:59:58.
std::uint32_t dos_packed_time(std::time_t t);
// The packed write time of a file, 0 when it cannot be looked at.
std::uint32_t get_dos_file_time(const std::string& dos_path);
