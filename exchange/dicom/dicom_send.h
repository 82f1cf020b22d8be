// Starting the DICOM sender for one page of the export folder and reading what it
// left: the time text of the page's .tim, the start itself, the last line of its
// log and the status texts of the sending list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kVelmdcmPath = "C:\\PROGRAMS\\VELMDCM.EXE";

// Only these page names are listed and sent: digits and ".vlx" in any case. The
// export folder may be shared, and the name becomes the sender's argument and the
// names of the hand-off files.
bool is_dicom_page_name(std::string_view name);

// "yyyymmddhhmmss" of a packed DOS date and time; 0 gives "1980" and ten zeros.
std::string dicom_time_text(std::uint32_t dos_time);

// The last kLogTail bytes of a log (its status is at the end: a long log is never
// read whole); nothing when the file cannot be read.
inline constexpr std::size_t kLogTail = 64 * 1024;
std::optional<std::string> read_log_tail(const std::string& host_path);
// The last non-empty line of a log's tail (CR or LF ends a line).
std::optional<std::string> read_last_log_line(const std::string& host_path);
// The same over bytes already read.
std::string last_log_line(std::string_view bytes);

// The status of a sender that did not return 0: a start error (-errno) with its
// text, an exit code without one; cut to 20 characters.
std::string dos_status(int result);

// The time a hung sender is given before it is stopped (then -ETIMEDOUT).
extern int velmdcm_timeout_ms;

// Runs the sender for page `name` (e.g. "12.vlx") of the DOS folder `out` with
// the arguments B and the time text, in that folder, and waits for it: its exit
// code, or -errno when it cannot be started. With Export Code bit 0x80 the window
// is minimised meanwhile.
int launch_velmdcm(const std::string& out, const std::string& name, std::uint8_t code);
