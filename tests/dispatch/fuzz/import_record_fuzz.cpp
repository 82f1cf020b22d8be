// import.dat comes from the worklist query program: any bytes, read record by
// record and handed out in pieces, must stay within the record and end every
// piece.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "dispatch/import_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  for (int n = 0; n <= kImportRecordCount + 1; ++n) {
    ImportRecord record;
    if (import_record_from_bytes(file, n, record) != kImportRecordRead) continue;
    std::size_t position = 0, total = 0;
    char piece[kImportPieceSize + 1];
    for (int i = 0; i < 70; ++i) {
      const int copied = next_import_piece(record, position, piece);
      if (copied < 0 || copied > kImportPieceSize || std::strlen(piece) != static_cast<std::size_t>(copied)) std::abort();
      total += static_cast<std::size_t>(copied);
      if (position >= kImportRecordSize || total >= kImportRecordSize) std::abort();
      if (copied == 0) break;
    }
  }
  return 0;
}
