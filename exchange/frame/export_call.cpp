/*
 * Checks a module's four arguments and fills an ExportCall from them, returning 0 or the internal
 * error result.
 */
#include "exchange/frame/export_call.h"

#include <string_view>

#include "records/patient_list.h"
#include "exchange/page_exports/export_common.h"
#include "dispatch/program_dispatch.h"

int check_export_arguments(int argc, char** argv, int limit, ExportCall& out) {
  // Reset first, so a refused call leaves only defaults behind.
  out = ExportCall {};
  if (argc != 4 || !argv || !argv[1] || !argv[2] || !argv[3]) return kResultInternalError;
  const std::string_view stem = argv[1];
  if (stem == "END") {
    out.end = true;
  } else {
    const int n = parse_patient_number(stem);
    if (n < 1 || n >= limit) return kResultInternalError;
    out.patient = n;
    out.patient_text = std::to_string(n);
  }
  out.out = argv[2];
  // Only the low 16 bits count: 65537 leaves 1.
  out.code = static_cast<std::uint16_t>(leading_number(argv[3]) & 0xFFFF);
  return 0;
}
