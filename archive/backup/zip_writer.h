// The backup's zip writer: one zip open at a time, entries deflated at level 9,
// the central directory held in memory so that the last entry can be taken out
// again and the size the zip would have if closed now is always known. The
// writer's log is c:\temp\backup.log.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr const char* kBackupLogPath = "c:\\temp\\backup.log";

// Codes of zip_open_new_file_in_zip (and so of zip_add_archive_file).
inline constexpr int kZipErrno = -1;
inline constexpr int kZipParamError = -102;
inline constexpr int kZipInternalError = -104;
inline constexpr int kZipCloseError = -105;

// Entry names longer than this are refused, so that a central header spans at
// most two blocks of the chain.
inline constexpr std::size_t kZipNameMax = 255;

// Closes (finishes) a zip still open, then opens `path` (a DOS path) as a new zip.
// An existing file is only ever replaced: `create` false on an existing file
// fails and leaves it alone. 0 or -1.
int zip_open_backup(std::string_view path, bool create);

// Adds archive page `number` of Archive Path 1 as the entry "<n>[.<ext>]";
// `path_out` gets the source's DOS path. A source that cannot be read whole, or
// an entry that cannot be written whole, leaves no entry behind. 0 or a code.
int zip_add_archive_file(int number, std::string& path_out);

// method 0 (stored) or 8 (deflate); level 0..9. 0 or a code.
int zip_open_new_file_in_zip(std::string_view name, const char* password, int method, int level);
int zip_write_in_file_in_zip(std::span<const std::uint8_t> bytes);
int zip_close_file_in_zip();

// Takes the most recently added entry out again; once per entry. 0, or non-zero
// when there is no zip open, nothing to take out or the file cannot be cut.
int zip_remove_last_entry();

// Finishes and closes the open zip: 0 (also when none is open) or -1.
int zip_close_backup();

// The size the open zip would have if closed now; 0 when none is open.
std::uint64_t zip_projected_size();

// Appends to the backup log, creating it owner read and write; failures ignored.
void backup_log(std::string_view text);

// True when the DOS path can be opened for reading.
bool file_exists(std::string_view path);

// Whether a size or offset fits its 32-bit field; sizes that do not are refused
// rather than stored as all 0xFF, which no reader understands without zip64.
constexpr bool fits_zip_field(std::uint64_t value) { return value <= 0xFFFFFFFEu; }

// Test seam for failing-drive tests: called before each read of a source with
// the bytes read so far; a non-zero errno fails that read. Null removes it.
using ZipSourceReadHook = int (*)(std::uint64_t offset);
void set_zip_source_read_hook(ZipSourceReadHook hook);
