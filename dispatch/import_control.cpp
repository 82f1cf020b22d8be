/*
 * Serves numbered requests about one imported patient, whose name, id and date are held in three
 * global texts filled from records 1 to 3 of import.dat. import_control first drops the read
 * position unless op -11 asks to go on, then refuses everything while the setup lacks either
 * import text, and only then picks a helper by number. Replacing the import files is followed by a
 * reload, so the globals do not go on describing the former files. Op n keeps its record in the
 * cursor, so the pieces after the first do not touch the file.
 */
#include "dispatch/import_control.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "records/patient_list.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/fixed_text.h"
#include "kit/folder_guard.h"
#include "kit/hardware_setup.h"
#include "kit/program_registry.h"

char import_name[30] = {};
char import_id[30] = {};
char import_date[21] = {};

namespace {

// The record op n read last, for op -11.
struct RecordCursor {
  // False until op n has read a whole record; import_control clears it at every op but -11.
  bool valid = false;
  std::size_t position = 0;
  ImportRecord record {};
};
RecordCursor cursor;

// A setup text field cut to `limit` characters.
template <std::size_t N>
std::string setup_text(const char (&field)[N], std::size_t limit) {
  return std::string(text_of(field).substr(0, limit));
}

std::string import_path() { return setup_text(hardware_setup.import_path, 63); }

// The folder text and the name are joined as they stand, so the configured Import Path has to end
// with its separator.
std::string import_file(const char* name) { return import_path() + name; }

void forget_imported_patient() {
  set_text(import_name, "");
  set_text(import_id, "");
  set_text(import_date, "");
}

// Record n of import.dat: 0, -1 when the file cannot be opened, -2 when the record
// is short or not ended by 0.
int read_record(int n, ImportRecord& out) {
  // Only the first n records are asked for: record 3 needs 3 x 4920 = 14760 bytes. A file that
  // ends earlier gives fewer bytes, which import_record_from_bytes turns into -2.
  const auto bytes = host::read_file(host::host_path(import_file("import.dat")),
                                     static_cast<std::size_t>(n) * kImportRecordSize);
  if (!bytes) return -1;
  return import_record_from_bytes(*bytes, n, out);
}

// A record's text within the first `size` bytes, terminated.
template <std::size_t N>
void take_text(char (&field)[N], const ImportRecord& r) {
  set_text(field, std::string_view(r.text, strnlen(r.text, N)));
}

int load_imported_patient() {
  // The old patient goes first and the three texts are set only after all three records were read,
  // so a failure at any record leaves no patient instead of a mix of two.
  forget_imported_patient();
  ImportRecord name {}, id {}, date {};
  for (auto [n, record] : {std::pair<int, ImportRecord*>{1, &name}, {2, &id}, {3, &date}})
    if (const int rc = read_record(n, *record); rc != 0) return rc;
  take_text(import_id, id);
  take_text(import_date, date);
  take_text(import_name, name);
  return 0;
}

// Replaces `to` with a copy of `from`; false when `from` cannot be read or the
// copy cannot be written.
bool copy_file(const std::string& from, const std::string& to) {
  const auto bytes = host::read_file(host::host_path(from));
  return bytes && host::write_file_atomic(host::host_path(to), *bytes) == 0;
}

// A copy that fails leaves no file behind: what was there belongs to another
// patient, whose texts would otherwise reach this patient's page and exports.
void copy_or_remove(const std::string& from, const std::string& to) {
  if (copy_file(from, to)) return;
  host::remove_file(host::host_path(to));
}

int take_patient_files(const char* page_name) {
  const std::string imported = import_file("IMPORT.DAT"), exported = import_file("EXPORT.DAT");
  // The name is spliced into paths: only "<N>.PDF" is taken.
  const int patient = page_file_patient(page_name);
  if (patient <= 0) {
    host::debug_printf("import_control - \"%s\" is no patient's page: the import folder's copies are removed",
                       page_name);
    host::remove_file(host::host_path(imported));
    host::remove_file(host::host_path(exported));
  } else {
    // Page 12.PDF gives the data folder followed by "12.", from which 12.imp and 12.exp are made.
    // The number is written out anew, so no text of page_name gets into a path.
    const std::string stem = std::string(text_of(hardware_setup.data_folder)) + std::to_string(patient) + ".";
    copy_or_remove(stem + "imp", imported);
    copy_or_remove(stem + "exp", exported);
  }
  return load_imported_patient();
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
         });
}

int run_worklist_import() {
  // The temp folder is emptied even when the checks below refuse to run the module.
  empty_temp_folder();
  const std::string control = setup_text(hardware_setup.import_control, 63);
  if (!starts_with_nocase(control, kWorklistImportPath)) {
    host::debug_printf("import_control - Import Control \"%s\" is not the worklist import", control.c_str());
    return -1;
  }
  const ProgramEntry module = find_program(kWorklistImportPath);
  if (!module) {
    host::debug_out("import_control - the worklist import module is not there");
    return -1;
  }
  // The strings own the writable characters argv points to, so they have to live until the module
  // returns. The text is cut to 20 characters before the quotes go on, making at most 22.
  std::string args[4] = {control, import_path(), std::to_string(hardware_setup.import_code),
                         "\"" + setup_text(hardware_setup.import_text, 20) + "\""};
  char* argv[5] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
  return module(4, argv) == -1 ? -1 : 0;
}

template <std::size_t N>
std::int16_t copy_out(char* buffer, const char (&field)[N]) {
  if (!buffer) return -1;
  const std::string_view text = text_of(field).substr(0, 29);
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return 0;
}

std::int16_t read_first_piece(int n, char* buffer) {
  if (!buffer) return -2;
  buffer[0] = '\0';
  if (import_name[0] == '\0') return -1;
  if (const int rc = read_record(n, cursor.record); rc != 0) return static_cast<std::int16_t>(rc);
  cursor.position = 0;
  cursor.valid = true;
  return static_cast<std::int16_t>(next_import_piece(cursor.record, cursor.position, buffer));
}

std::int16_t read_next_piece(char* buffer) {
  if (!buffer) return -2;
  // Without a record the answer is 0, the same as at a record's end, so a caller's read loop
  // simply stops.
  if (!cursor.valid) {
    buffer[0] = '\0';
    return 0;
  }
  return static_cast<std::int16_t>(next_import_piece(cursor.record, cursor.position, buffer));
}

void empty_out(char* buffer) {
  if (buffer) buffer[0] = '\0';
}

}  // namespace

std::int16_t import_control(int op, char* buffer) {
  // -11 reads on only from the record op n read last, nothing else.
  if (op != -11) cursor.valid = false;
  // This check comes before the op is looked at, so even an unknown op gives -1 here, and `buffer`
  // is left as it was.
  if (hardware_setup.import_path[0] == '\0' || hardware_setup.import_control[0] == '\0') return -1;

  if (op >= 1 && op <= kImportRecordCount) return read_first_piece(op, buffer);
  switch (op) {
    case -1:
    case -2:
      // Here and in -3 and -10 `buffer` is the caller's input, so it is not emptied first as in -4
      // to -7.
      if (!buffer) return -1;
      copy_file(import_file(op == -1 ? "IMPORT.DAT" : "EXPORT.DAT"), buffer);
      return 0;
    case -3:
      if (!buffer) return -1;
      return std::string_view(buffer).starts_with(text_of(import_name)) ? 0 : -1;
    case -4:
      empty_out(buffer);
      return static_cast<std::int16_t>(load_imported_patient());
    case -5:
      empty_out(buffer);
      return static_cast<std::int16_t>(run_worklist_import());
    case -6:
      empty_out(buffer);
      return import_name[0] != '\0' && host::read_file(host::host_path(import_file("import.dat")), 0) ? 0 : -1;
    case -7:
      empty_out(buffer);
      empty_configured_folder(import_path(), "import_control");
      forget_imported_patient();
      return 0;
    case -8: return copy_out(buffer, import_name);
    case -9: return copy_out(buffer, import_id);
    case -10:
      if (!buffer) return -1;
      return static_cast<std::int16_t>(take_patient_files(buffer));
    case -11: return read_next_piece(buffer);
    default: empty_out(buffer); return -2;
  }
}
