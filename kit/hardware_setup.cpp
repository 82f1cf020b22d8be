/*
 * Moves the configuration record between setup.hdw and memory as one raw block, so a byte's offset
 * in the file is its offset in the struct. A load copies what the file has, fills the rest from
 * the built-in defaults, rewrites a short or absent file, and then puts back the values that
 * belong to this run. The volume and touch calibration also live in separate run-time variables;
 * load_setup sets them, and save_setup takes only the volume back. The field table describes the
 * same bytes for code that walks the record.
 */
#include "kit/hardware_setup.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/fixed_text.h"

HardwareSetup hardware_setup {};
HardwareSetup* const setup = &hardware_setup;
std::int16_t run_time_volume = 0;
std::int16_t touch_calibration[4] = {};
std::int16_t touch_calibration_fifth = 0;

namespace {

HardwareSetup make_defaults() {
  // Starts from all zeros, so a field not set below defaults to 0 or an empty text.
  HardwareSetup d {};
  d.right_bp_offset = 128;
  d.right_bp_span = 128;
  d.left_bp_offset = 128;
  d.left_bp_span = 128;
  set_text(d.print_control, "+");
  set_text(d.data_entry, "1");
  d.vascular_port = 0x2F8;
  d.vascular_irq = 3;
  d.touch_port = 0x3F8;
  d.touch_irq = 4;
  // Type 2 means no controller, so poll_input keeps the touch timer from waking the program until
  // the setting is changed.
  d.touch_type = 2;
  d.ir_remote_port = 0x2F8;
  d.ir_remote_irq = 3;
  set_text(d.archive_path_1, "C:\\ARCHIVE\\");
  set_text(d.archive_ext_2, "VLX");
  d.start_menu = 3;
  d.inflate_delay = 20;
  d.deflate_delay = 20;
  d.spectral_mute_switch = 1;
  set_text(d.import_button, "Import");
  set_text(d.import_text, "Other Text");
  set_text(d.export_button, "Export");
  set_text(d.button_color, "0");
  return d;
}

// Offset and width are taken from the struct itself and cannot drift from it; the type is given by
// hand and is not checked by the assertion below.
#define Q7_FIELD(name, type) \
  SetupField { #name, offsetof(HardwareSetup, name), sizeof(HardwareSetup::name), SetupFieldType::type }

// Entries must follow the order of the struct's declaration, or fields_tile_record fails the
// build.
constexpr std::array kFields = {
    Q7_FIELD(volume_word, S16),
    Q7_FIELD(touch_calibration, Words),
    Q7_FIELD(right_bp_offset, U8),
    Q7_FIELD(right_bp_span, U8),
    Q7_FIELD(left_bp_offset, U8),
    Q7_FIELD(left_bp_span, U8),
    Q7_FIELD(print_control, Text),
    Q7_FIELD(data_entry, Text),
    Q7_FIELD(vascular_port, U16),
    Q7_FIELD(vascular_irq, S8),
    Q7_FIELD(dio_type, S8),
    Q7_FIELD(dio_out_port, U16),
    Q7_FIELD(dio_in_port, U16),
    Q7_FIELD(touch_port, U16),
    Q7_FIELD(touch_irq, S8),
    Q7_FIELD(touch_type, S8),
    Q7_FIELD(view_printout, S8),
    Q7_FIELD(printout_in, S8),
    Q7_FIELD(ir_remote_port, U16),
    Q7_FIELD(ir_remote_irq, S8),
    Q7_FIELD(ir_remote_enabled, S8),
    Q7_FIELD(auto_cuff_select, S8),
    Q7_FIELD(initial_run, Text),
    Q7_FIELD(archive_path_1, Text),
    Q7_FIELD(archive_ext_1, Text),
    Q7_FIELD(archive_path_2, Text),
    Q7_FIELD(archive_ext_2, Text),
    Q7_FIELD(start_menu, S8),
    Q7_FIELD(vascular_module_present, S8),
    Q7_FIELD(export_code_1, U8),
    Q7_FIELD(exp_control_1, Text),
    Q7_FIELD(former_export_path, Text),
    Q7_FIELD(inflate_delay, S8),
    Q7_FIELD(deflate_delay, S8),
    Q7_FIELD(caps_lock, S8),
    Q7_FIELD(shut_down_run, Text),
    Q7_FIELD(spectral_module_present, S8),
    Q7_FIELD(export_path_1, Text),
    Q7_FIELD(spectral_mute_switch, S8),
    Q7_FIELD(import_control, Text),
    Q7_FIELD(import_path, Text),
    Q7_FIELD(import_button, Text),
    Q7_FIELD(import_code, U8),
    Q7_FIELD(import_text, Text),
    Q7_FIELD(export_button, Text),
    Q7_FIELD(export_name_1, Text),
    Q7_FIELD(export_name_2, Text),
    Q7_FIELD(export_code_2, U8),
    Q7_FIELD(exp_control_2, Text),
    Q7_FIELD(export_path_2, Text),
    Q7_FIELD(button_color, Text),
    Q7_FIELD(data_folder, Text),
    Q7_FIELD(options, U8),
    Q7_FIELD(reserved, U8),
    Q7_FIELD(facility_name, Text),
};
#undef Q7_FIELD

// The table covers the record without gaps or overlaps.
constexpr bool fields_tile_record() {
  std::size_t at = 0;
  for (const SetupField& f : kFields) {
    // Each field must start where the one before ended: volume_word takes bytes 0 and 1, so
    // touch_calibration must be at 2. A field left out of the table shows up here or, if it is the
    // last, in the final size comparison.
    if (f.offset != at) return false;
    at += f.width;
  }
  return at == sizeof(HardwareSetup);
}
static_assert(fields_tile_record());

constexpr std::size_t kFormerPathOffset = offsetof(HardwareSetup, former_export_path);
constexpr std::size_t kFormerPathSize = sizeof(HardwareSetup::former_export_path);
constexpr std::size_t kExportPath1Offset = offsetof(HardwareSetup, export_path_1);

// The first n bytes of rec are already valid; the rest is completed here. Export Path 1 starts at
// 0x170, exactly where the older layout ends, so a record of that size or less has no bytes of its
// own for it.
void fill_defaults(HardwareSetup& rec, std::size_t n) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(&rec);
  const auto* d = reinterpret_cast<const std::uint8_t*>(&default_setup());
  // This must come before the copy below: with n = 0x110 the former path is only partly from the
  // file, and its tail has to be filled first.
  for (std::size_t i = n; i < kOldSetupLayoutSize; ++i) bytes[i] = d[i];
  if (n <= kOldSetupLayoutSize) {
    // The older layout kept its export path at 0x10D; carry it into Export Path 1.
    std::memcpy(bytes + kExportPath1Offset, bytes + kFormerPathOffset, kFormerPathSize);
    // The carried path takes 31 bytes, 0x170 to 0x18E, so defaults resume at 0x18F. That byte is
    // zero in the defaults, which ends even a path that fills all 31.
    for (std::size_t i = kExportPath1Offset + kFormerPathSize; i < sizeof rec; ++i) bytes[i] = d[i];
  } else {
    for (std::size_t i = n; i < sizeof rec; ++i) bytes[i] = d[i];
  }
}

}  // namespace

std::span<const SetupField> setup_fields() { return kFields; }

const HardwareSetup& default_setup() {
  // Built on the first call and kept for the life of the program, so the reference stays valid.
  static const HardwareSetup d = make_defaults();
  return d;
}

void fill_setup_defaults(std::size_t from) { fill_defaults(hardware_setup, from); }

void terminate_setup_texts(HardwareSetup& rec) {
  auto* bytes = reinterpret_cast<char*>(&rec);
  // Zeroes the last byte of each text whatever it held, so a 64-byte field keeps at most 63
  // characters and the 2-byte ones a single character.
  for (const SetupField& f : kFields)
    if (f.type == SetupFieldType::Text) bytes[f.offset + f.width - 1] = '\0';
}

std::size_t setup_from_bytes(HardwareSetup& out, std::span<const std::uint8_t> bytes) {
  // Input longer than the record is cut to 856 bytes, and the surplus is ignored.
  const std::size_t n = std::min(bytes.size(), sizeof out);
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (n > 0) std::memcpy(&out, bytes.data(), n);
  if (n < sizeof out) fill_defaults(out, n);
  return n;
}

namespace {

void keep_damaged_setup(const std::vector<std::uint8_t>& bytes) {
  const std::string bad = host::host_path(kSetupFilePath) + ".bad";
  // A failure here is only logged, so loading goes on with the defaults.
  if (int err = host::write_file_atomic(bad, bytes); err != 0)
    host::debug_printf("load_setup - ERROR: cannot keep the damaged setup.hdw as %s (%s)", bad.c_str(),
                       std::strerror(err));
  else
    host::debug_printf("load_setup - setup.hdw is %zu bytes, not %zu: kept as %s, the rest takes the defaults",
                       bytes.size(), sizeof(HardwareSetup), bad.c_str());
}

}  // namespace

namespace {
bool run_time_export_path = false;
}  // namespace

void keep_run_time_export_path(bool keep) { run_time_export_path = keep; }

void load_setup() {
  // Both paths are set aside first because setup_from_bytes overwrites the whole record.
  char saved_folder[sizeof hardware_setup.data_folder];
  std::memcpy(saved_folder, hardware_setup.data_folder, sizeof saved_folder);
  char saved_export[sizeof hardware_setup.export_path_1];
  std::memcpy(saved_export, hardware_setup.export_path_1, sizeof saved_export);

  const auto file = host::read_file(host::host_path(kSetupFilePath), sizeof hardware_setup);
  std::span<const std::uint8_t> bytes;
  if (file) bytes = *file;
  // With no file the span is empty, n is 0 and the whole record becomes the defaults.
  const std::size_t n = setup_from_bytes(hardware_setup, bytes);
  // Needed before save_setup below, which copies run_time_volume into the record and would
  // otherwise write the previous volume over the one just loaded.
  run_time_volume = hardware_setup.volume_word;
  if (n < sizeof hardware_setup) {
    // A short file still holds what the operator set (calibration, printer,
    // exports); keep it for the service engineer before the defaults replace it.
    if (file) keep_damaged_setup(*file);
    if (int err = save_setup(); err != 0)
      host::debug_printf("load_setup - ERROR: cannot write setup.hdw (%s)", std::strerror(err));
  }
  terminate_setup_texts(hardware_setup);

  run_time_volume = hardware_setup.volume_word;
  std::copy_n(hardware_setup.touch_calibration, 4, touch_calibration);
  touch_calibration_fifth = hardware_setup.touch_calibration[4];
  // Restored only after the save above, so a rewritten file does not receive this run's folder or
  // export path from here.
  std::memcpy(hardware_setup.data_folder, saved_folder, sizeof saved_folder);
  if (run_time_export_path) std::memcpy(hardware_setup.export_path_1, saved_export, sizeof saved_export);
}

int write_default_setup_if_missing() {
  const std::string path = host::host_path(kSetupFilePath);
  // Any existing file is left alone, even a short one; load_setup completes that. The record in
  // memory is not touched either way.
  if (!host::is_missing(path)) return 0;
  const std::string folder = host::host_path(host::dos_dir_part(kSetupFilePath));
  if (int err = host::make_dirs(folder); err != 0) return err;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&default_setup());
  const int err = host::write_file_atomic(path, {bytes, sizeof(HardwareSetup)});
  if (err == 0) host::debug_printf("write_default_setup_if_missing - no setup.hdw: wrote the defaults to %s", path.c_str());
  return err;
}

int save_setup() {
  // The run-time volume is the current one, so it replaces the record's copy before the bytes are
  // written. Calibration has no such step: a change must be made in the record itself to be saved.
  hardware_setup.volume_word = run_time_volume;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&hardware_setup);
  return host::write_file_atomic(host::host_path(kSetupFilePath), {bytes, sizeof hardware_setup});
}
