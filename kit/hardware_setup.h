// The instrument's configuration record, kept whole in c:\studies\setup.hdw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#pragma pack(push, 1)
struct HardwareSetup {
  std::int16_t volume_word;              // front-panel volume steps
  std::int16_t touch_calibration[5];     // x offset, x scale, y offset, y scale, fifth word
  std::uint8_t right_bp_offset;
  std::uint8_t right_bp_span;
  std::uint8_t left_bp_offset;
  std::uint8_t left_bp_span;
  char print_control[64];                // printer name; empty or "+" = default printer
  char data_entry[2];                    // "1" small, "2" large, "3" touch
  std::uint16_t vascular_port;
  std::int8_t vascular_irq;              // non-zero: the multiport adapter
  std::int8_t dio_type;                  // 0 port, 1 LPT, 2 SUSI
  std::uint16_t dio_out_port;
  std::uint16_t dio_in_port;
  std::uint16_t touch_port;
  std::int8_t touch_irq;
  std::int8_t touch_type;                // bits 0-1 controller (2, 3 none), bits 2-3 height rule
  std::int8_t view_printout;             // bit 0: mono page viewing
  std::int8_t printout_in;               // 0 colour, 1 mono
  std::uint16_t ir_remote_port;
  std::int8_t ir_remote_irq;
  std::int8_t ir_remote_enabled;
  std::int8_t auto_cuff_select;
  char initial_run[31];
  char archive_path_1[31];
  char archive_ext_1[4];
  char archive_path_2[31];
  char archive_ext_2[4];
  std::int8_t start_menu;                // 0 P, 1 CP, 2 EXIT, 3 WINDOWS, 4 SHUTDOWN
  std::int8_t vascular_module_present;
  std::uint8_t export_code_1;            // bit 2: empty the export folder at exit
  char exp_control_1[64];
  char former_export_path[31];           // export path of files of 0x170 bytes or fewer
  std::int8_t inflate_delay;
  std::int8_t deflate_delay;
  std::int8_t caps_lock;                 // 0 always set Caps Lock, 1 leave it alone
  char shut_down_run[64];
  std::int8_t spectral_module_present;
  char export_path_1[64];
  std::int8_t spectral_mute_switch;
  char import_control[64];
  char import_path[64];
  char import_button[7];
  std::uint8_t import_code;
  char import_text[21];
  char export_button[7];
  char export_name_1[16];
  char export_name_2[16];
  std::uint8_t export_code_2;
  char exp_control_2[64];
  char export_path_2[64];
  char button_color[2];                  // "1" dark button colours
  char data_folder[64];                  // run-time data folder; never taken from the file
  std::uint8_t options;                  // options screen choices
  std::uint8_t reserved;
  char facility_name[30];
};
#pragma pack(pop)

static_assert(sizeof(HardwareSetup) == 856);
static_assert(offsetof(HardwareSetup, right_bp_offset) == 0x00C);
static_assert(offsetof(HardwareSetup, print_control) == 0x010);
static_assert(offsetof(HardwareSetup, data_entry) == 0x050);
static_assert(offsetof(HardwareSetup, vascular_port) == 0x052);
static_assert(offsetof(HardwareSetup, vascular_irq) == 0x054);
static_assert(offsetof(HardwareSetup, dio_type) == 0x055);
static_assert(offsetof(HardwareSetup, dio_out_port) == 0x056);
static_assert(offsetof(HardwareSetup, dio_in_port) == 0x058);
static_assert(offsetof(HardwareSetup, touch_port) == 0x05A);
static_assert(offsetof(HardwareSetup, touch_irq) == 0x05C);
static_assert(offsetof(HardwareSetup, touch_type) == 0x05D);
static_assert(offsetof(HardwareSetup, view_printout) == 0x05E);
static_assert(offsetof(HardwareSetup, printout_in) == 0x05F);
static_assert(offsetof(HardwareSetup, ir_remote_port) == 0x060);
static_assert(offsetof(HardwareSetup, ir_remote_irq) == 0x062);
static_assert(offsetof(HardwareSetup, ir_remote_enabled) == 0x063);
static_assert(offsetof(HardwareSetup, auto_cuff_select) == 0x064);
static_assert(offsetof(HardwareSetup, initial_run) == 0x065);
static_assert(offsetof(HardwareSetup, archive_path_1) == 0x084);
static_assert(offsetof(HardwareSetup, archive_ext_1) == 0x0A3);
static_assert(offsetof(HardwareSetup, archive_path_2) == 0x0A7);
static_assert(offsetof(HardwareSetup, archive_ext_2) == 0x0C6);
static_assert(offsetof(HardwareSetup, start_menu) == 0x0CA);
static_assert(offsetof(HardwareSetup, vascular_module_present) == 0x0CB);
static_assert(offsetof(HardwareSetup, export_code_1) == 0x0CC);
static_assert(offsetof(HardwareSetup, exp_control_1) == 0x0CD);
static_assert(offsetof(HardwareSetup, former_export_path) == 0x10D);
static_assert(offsetof(HardwareSetup, inflate_delay) == 0x12C);
static_assert(offsetof(HardwareSetup, deflate_delay) == 0x12D);
static_assert(offsetof(HardwareSetup, caps_lock) == 0x12E);
static_assert(offsetof(HardwareSetup, shut_down_run) == 0x12F);
static_assert(offsetof(HardwareSetup, spectral_module_present) == 0x16F);
static_assert(offsetof(HardwareSetup, export_path_1) == 0x170);
static_assert(offsetof(HardwareSetup, spectral_mute_switch) == 0x1B0);
static_assert(offsetof(HardwareSetup, import_control) == 0x1B1);
static_assert(offsetof(HardwareSetup, import_path) == 0x1F1);
static_assert(offsetof(HardwareSetup, import_button) == 0x231);
static_assert(offsetof(HardwareSetup, import_code) == 0x238);
static_assert(offsetof(HardwareSetup, import_text) == 0x239);
static_assert(offsetof(HardwareSetup, export_button) == 0x24E);
static_assert(offsetof(HardwareSetup, export_name_1) == 0x255);
static_assert(offsetof(HardwareSetup, export_name_2) == 0x265);
static_assert(offsetof(HardwareSetup, export_code_2) == 0x275);
static_assert(offsetof(HardwareSetup, exp_control_2) == 0x276);
static_assert(offsetof(HardwareSetup, export_path_2) == 0x2B6);
static_assert(offsetof(HardwareSetup, button_color) == 0x2F6);
static_assert(offsetof(HardwareSetup, data_folder) == 0x2F8);
static_assert(offsetof(HardwareSetup, options) == 0x338);
static_assert(offsetof(HardwareSetup, reserved) == 0x339);
static_assert(offsetof(HardwareSetup, facility_name) == 0x33A);

inline constexpr std::size_t kSetupFileSize = sizeof(HardwareSetup);
// Files of this size or shorter have the older layout: their export path was the
// 31-byte field at 0x10D.
inline constexpr std::size_t kOldSetupLayoutSize = 0x170;
inline constexpr const char* kSetupFilePath = "c:\\studies\\setup.hdw";

extern HardwareSetup hardware_setup;
extern HardwareSetup* const setup;

// Run-time copies made by load_setup: the front-panel volume (written back into
// the record by save_setup) and the touch calibration.
extern std::int16_t run_time_volume;
extern std::int16_t touch_calibration[4];
extern std::int16_t touch_calibration_fifth;

// One field of the record, for tools and checks that walk it.
enum class SetupFieldType { S8, U8, S16, U16, Text, Words };
struct SetupField {
  const char* name;
  std::size_t offset;
  std::size_t width;
  SetupFieldType type;
};
std::span<const SetupField> setup_fields();

// The built-in defaults, whole.
const HardwareSetup& default_setup();

void load_setup();
// The splash chooses this run's Export Path 1 (the USB drive's folder); from then
// on load_setup keeps it, as it keeps the data folder, so that a reload after a
// calibration does not send exports to the file's older folder.
void keep_run_time_export_path(bool keep);
// A root without setup.hdw gets the defaults written at once, before anything can
// stop the program: the file is the operator's from then on. 0 when the file was
// there or is written now, else the errno of the write.
int write_default_setup_if_missing();
// Returns 0, or the errno of a failed write; a failure leaves the old file whole.
int save_setup();
void fill_setup_defaults(std::size_t from);
// Loads a record from bytes (short input takes the defaults); load_setup reads
// the file through it. Returns the number of bytes taken from `bytes`.
std::size_t setup_from_bytes(HardwareSetup& out, std::span<const std::uint8_t> bytes);
// Ends every text field within its size.
void terminate_setup_texts(HardwareSetup& rec);
