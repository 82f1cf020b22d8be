// Erasing or formatting the diskette in A: or B: before a backup is copied to it.
// A quick erase rewrites the system area of a diskette already in the chosen
// format; a full format goes one cylinder per step so that the screen can show
// progress, and writes a new system area at the end.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The boot sector written by a full format (1.44 MB values; a 720 KB format
// patches its geometry fields).
extern const std::array<std::uint8_t, 512> DisketteBootSector;

// drive_density_mode: three characters, the drive 'A' or 'B', the density '1'
// (1.44 MB) or '7' (720 KB), the mode 'Q' quick erase or 'F' full format. 0 done
// (quick) or ready for the cylinder steps (full); 1 out of memory; 2 not such three
// characters; 3 no such drive; 4 cannot be opened or locked (also
// write-protected); 5 not formatted with that density (quick); 6 the drive does
// not take that density (full); -1 another failure (see the error text).
int prepare_diskette(std::string_view drive_density_mode);

// One cylinder of a full format: its progress (cylinder x 5 / 4 + 1, 101 after
// the last), 0 when there is nothing (more) to do, -1 on failure.
int format_diskette_cylinder();

// Writes the new system area after a full format whose 80 cylinders all went
// through; in every case closes the drive. A format that stopped early (cancel
// or error) gets its first sectors back as they were before it began. 0 or -1.
int finish_diskette_format();

// The last failure, "<tag>:<errno>:<text>", at most 40 characters.
std::string get_diskette_error_text();

// "%s:%lu:%s" (or ":%lu:%s" without a tag) cut to 40 characters.
std::string diskette_error_text(std::string_view tag, unsigned long code);
