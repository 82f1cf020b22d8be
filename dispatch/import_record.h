// import.dat: the worklist patient as fixed 4920-byte text records. Record n
// (1..63) starts at (n - 1) x 4920; the query program writes each text at the
// start of its record, NUL-terminated, and the record's last byte is always 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t kImportRecordSize = 4920;
inline constexpr int kImportRecordCount = 63;
inline constexpr int kImportPieceSize = 80;  // texts are handed out in pieces of at most this much

struct ImportRecord {
  char text[kImportRecordSize];
};
static_assert(sizeof(ImportRecord) == kImportRecordSize);

// Results of import_record_from_bytes.
inline constexpr int kImportRecordRead = 0;
inline constexpr int kImportRecordBad = -2;  // short, or its last byte is not 0

// Record n (1..63) of a file's bytes: taken only whole and ended by 0.
int import_record_from_bytes(std::span<const std::uint8_t> file, int n, ImportRecord& out);

// The next piece of a record's text from `position`: up to a NUL or 80 characters,
// copied to `out` (at least 81 bytes) and terminated; the position moves past
// them. Never reads past the record. Returns the number of characters copied.
int next_import_piece(const ImportRecord& record, std::size_t& position, char* out);
