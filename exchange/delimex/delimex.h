// DELIMEX: patient results as delimited text laid out by templates. Each
// per-patient call collects the patient's fields and step results into the
// export record file; the END call expands the templates each record selects
// into the output folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The module entry: Exp. Control, the patient number or "END", Export Path,
// Export Code. 0, or 1, 9, 10, 11 as the dispatcher reads them.
int delimex_export(int argc, char** argv);

// Where the END call's first output goes: the DOS folder F switches open their
// files in (ending in '\'), and the first output's name in it. Export Code bit
// 0x08 numbers it <n>.ASC, one above the highest number of the folder's .ASC
// files (of its subfolders with bit 0x10); bit 0x10 puts it in a subfolder of
// the same name, which `make_folder` creates.
struct DelimFirstOutput {
  std::string folder;
  std::string name;
};
DelimFirstOutput delim_first_output(std::string_view out, std::uint16_t code);

// The END call: 0, or 10 when there is no export record file or the first
// output cannot be created (the record file is kept then).
int delimex_end_phase(std::string_view out, std::uint16_t code);
