// Every step filler of the three families over any study record and test: the
// sanitizers catch a read or write outside a slot, the samples or the header.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "exchange/frame/step_fillers.h"
#include "exchange/vestra/freedata_writer.h"
#include "pages/formula.h"

namespace {

constexpr std::uint8_t kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 20};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool sanitize = data[0] & 1;
  const int loaded = (data[0] >> 1) & 1;
  ++data;
  --size;
  static ExportWork work;
  for (std::uint8_t type : kTypes) {
    for (ExportFamily family : {ExportFamily::kDelimex, ExportFamily::kDicom, ExportFamily::kVestra}) {
      VestraPatientStream stream;
      work.vestra = family == ExportFamily::kVestra ? &stream : nullptr;
      reset_formula_variables();
      work.header = PageHeader {};
      work.record_out = ExportRecord(family == ExportFamily::kDicom ? kDicomRecord : kDelimexRecord);
      std::memset(work.record.bytes, 0, sizeof work.record.bytes);
      std::memcpy(work.record.bytes, data, std::min(size, sizeof work.record.bytes));
      work.record.bytes[0] = type;
      std::memset(&work.test, 0, sizeof work.test);
      if (size > sizeof work.record.bytes)
        std::memcpy(&work.test, data + sizeof work.record.bytes,
                    std::min(size - sizeof work.record.bytes, sizeof work.test));
      // The loader makes indices safe for every type but notes and TIMER.
      if (sanitize || (type != 10 && type != 16)) sanitize_capture_indices(work.test);
      work.call.patient_text = "999";
      work.exam_time = 1;
      const ExportFiller filler = export_filler(type, family);
      if (!filler && family == ExportFamily::kVestra) continue;  // a type VESTRA writes nothing for
      if (!filler) std::abort();
      const int result = filler(work, loaded);
      if (result != 0 && !(type == 10 && result == 1)) std::abort();
      const int f = work.record.bytes[export_step_bytes(type)->export_at < 0 ? 0 : export_step_bytes(type)->export_at];
      if (family == ExportFamily::kDelimex && type != 16 && type != 20) add_delimex_file_ref(work, f, 200);
      // Every slot keeps a terminator.
      for (int field = 1; field <= work.record_out.kind->slots; ++field)
        if (work.record_out.slot(field)[kExportSlotSize - 1] != 0) std::abort();
    }
  }
  return 0;
}
