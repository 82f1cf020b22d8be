/*
 * Turns the stored export records into delimited text in two stages. Per-patient calls go through
 * the frame's patient walk with DELIMEX's hooks, while the END call reads the whole record file,
 * picks the first output's name, and runs each record through the templates it selects. One
 * outputs object serves every record, so a file switch made by one template still holds for the
 * next. The record file is deleted only once the outputs have been committed.
 */
#include "exchange/delimex/delimex.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "exchange/delimex/delim_template.h"
#include "exchange/frame/export_call.h"
#include "exchange/frame/export_record.h"
#include "exchange/frame/patient_walk.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "dispatch/program_dispatch.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"

namespace {

constexpr const char* kDefaultName = "VELMORA";
constexpr const char* kOutputExtension = ".ASC";
constexpr const char* kTemplatePrefix = "C:\\PROGRAMS\\DELIM";
constexpr const char* kTemplateExtension = ".CFG";

// The number a name starts with, up to its first '.'; 0 for none.
long leading_digits(std::string_view name) {
  long n = 0;
  for (char c : name) {
    if (c == '.' || !std::isdigit(static_cast<unsigned char>(c))) break;
    // The cap stops a long run of digits from overflowing; "12.ASC" gives 12 and "VELMORA.ASC"
    // gives 0.
    n = std::min(n * 10 + (c - '0'), 1000000L);
  }
  return n;
}

// One above the highest number in use, not the first gap: 3.ASC and 12.ASC give 13, and a folder
// with no numbered names gives 1.
long next_number(std::string_view out, bool folders) {
  long highest = 0;
  const std::string pattern = std::string(out) + (folders ? "*.*" : std::string("*") + kOutputExtension);
  for (const host::DirEntry& e : host::find_entries(pattern))
    if (e.is_dir == folders) highest = std::max(highest, leading_digits(e.name));
  return highest + 1;
}

}  // namespace

DelimFirstOutput delim_first_output(std::string_view out, std::uint16_t code) {
  const bool numbered = code & kExportNumbered, subfolder = code & kExportSubfolder;
  const std::string stem = numbered ? std::to_string(next_number(out, subfolder)) : std::string(kDefaultName);
  DelimFirstOutput first {std::string(out), stem + kOutputExtension};
  if (subfolder) first.folder += stem + "\\";
  return first;
}

int delimex_end_phase(std::string_view out, std::uint16_t code) {
  const auto db = host::read_file(host::host_path(kExportDbPath));
  if (!db) return kResultNoData;
  const DelimFirstOutput first = delim_first_output(out, code);
  // Made after the name is chosen, since numbering looks at existing subfolders, and before
  // start(), which opens the first output inside it.
  if (code & kExportSubfolder) host::make_dirs(host::host_path(first.folder));
  DelimFileOutputs outputs(first.folder, (code & kExportFromStart) != 0);
  if (!outputs.start(first.name)) return kResultNoData;
  const std::string data_folder(text_of(hardware_setup.data_folder));
  const std::size_t size = kDelimexRecord.size;
  // Each template is read once for the whole phase, when a record first selects it.
  std::array<std::optional<std::optional<std::vector<std::uint8_t>>>, kExportTemplates> templates;
  // Only whole records are expanded: at 20695 bytes each, a 41400-byte file yields two and its
  // last 10 bytes are ignored.
  for (std::size_t at = 0; at + size <= db->size(); at += size) {
    const std::span<const std::uint8_t> record(db->data() + at, size);
    for (int i = 0; i < kExportTemplates; ++i) {
      if (record[kExportSelectionAt + static_cast<std::size_t>(i)] == 0) continue;
      auto& tmpl = templates[static_cast<std::size_t>(i)];
      // The outer optional means "not tried yet" and the inner one "no such file", so a missing
      // template is looked for once and then skipped for every later record.
      if (!tmpl) tmpl = host::read_file(host::host_path(kTemplatePrefix + std::to_string(i) + kTemplateExtension));
      if (!*tmpl) continue;
      const DelimRecordFields fields(record, data_folder);
      expand_delim_template(**tmpl, fields, outputs);
    }
  }
  // The records stay when an output could not be written: a full disk is no export.
  if (!outputs.finish()) {
    host::debug_printf("delimex - END: the outputs in %s could not be written", first.folder.c_str());
    return kResultFileError;
  }
  host::remove_file(host::host_path(kExportDbPath));
  host::debug_printf("delimex - END: %d records into %s%s", static_cast<int>(db->size() / size), first.folder.c_str(),
                     first.name.c_str());
  return 0;
}

int delimex_export(int argc, char** argv) {
  ExportCall call;
  if (check_export_arguments(argc, argv, kDelimexPatientLimit, call) != 0) return kResultInternalError;
  if (call.end) return delimex_end_phase(call.out, call.code);
  ExportWork work;
  begin_export_work(work, call, kDelimexRecord);
  return export_patient_phase(work, kDelimexHooks);
}
