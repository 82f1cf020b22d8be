/*
 * Cuts one fixed-size record out of the bytes of import.dat and hands its text out in pieces.
 */
#include "dispatch/import_record.h"

#include <cstring>

int import_record_from_bytes(std::span<const std::uint8_t> file, int n, ImportRecord& out) {
  if (n < 1 || n > kImportRecordCount) return kImportRecordBad;
  const std::size_t at = static_cast<std::size_t>(n - 1) * kImportRecordSize;
  // Record 2 takes bytes 4920 to 9839, so the file must hold 9840 bytes and byte 9839 must be 0.
  if (file.size() < at + kImportRecordSize || file[at + kImportRecordSize - 1] != 0) return kImportRecordBad;
  std::memcpy(out.text, file.data() + at, kImportRecordSize);
  return kImportRecordRead;
}

int next_import_piece(const ImportRecord& record, std::size_t& position, char* out) {
  int n = 0;
  while (n < kImportPieceSize && position < kImportRecordSize && record.text[position] != '\0')
    out[n++] = record.text[position++];
  out[n] = '\0';
  return n;
}
