/*
 * Lets the operator walk through a table of settings, one line at a time, and writes the result
 * back into hardware_setup. Text rows point straight into that record, so an accepted line changes
 * it at once. Number rows are edited as text in number_texts and reach the record only after the
 * loop ends. edit_system_data therefore calls prepare_values first to fill the texts, has
 * take_line check each line as it is left, then runs store_number over the number rows and saves.
 * The offset in a row ties its text to its bytes in the record.
 */
#include "app/system_data_editor.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/debug.h"
#include "platform/little_endian.h"
#include "kit/draw.h"
#include "kit/field_line.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/message_box.h"

namespace {

// The numbers' texts while they are edited.
constexpr std::size_t kNumberTextSize = 12;
// A number row owns the slot whose index is given to NUMBER_ROW. Two rows given the same index
// would share one text and overwrite each other.
char number_texts[kSystemDataRows][kNumberTextSize];

// Label and value share one line, so the width counts both: "Touch Port: " has 12 characters and
// room for 8 more, which gives 20.
constexpr std::int16_t width_of(const char* label, int capacity) {
  return static_cast<std::int16_t>(std::char_traits<char>::length(label) + static_cast<std::size_t>(capacity));
}

}  // namespace

// The value points at the record's own field, so no copying back is needed. The offset is still
// filled in because value_size finds the field's size by it.
#define TEXT_ROW(label, member, capacity, default_text)                                                       \
  SystemDataField {                                                                                            \
    328, 30, label, hardware_setup.member, default_text, width_of(label, capacity), 0x0100, 0,                \
        SystemDataKind::kText, offsetof(HardwareSetup, member)                                                 \
  }
// The value points at the row's slot in number_texts, and the offset says where the binary number
// lives. The capacity must stay below kNumberTextSize, since take_line keeps at most 11
// characters; the largest here is 9.
#define NUMBER_ROW(row, label, member, kind, capacity, default_text)                                          \
  SystemDataField {                                                                                            \
    328, 30, label, number_texts[row], default_text, width_of(label, capacity), 0x0100, 0, SystemDataKind::kind, \
        offsetof(HardwareSetup, member)                                                                        \
  }

// The order here is the order in which the operator steps through the rows. When a row is
// inserted, renumber the NUMBER_ROW indexes after it and raise kSystemDataRows; a table shorter
// than that count would end in rows with null labels and values.
SystemDataField system_data_fields[kSystemDataRows] = {
    NUMBER_ROW(0, "Printout in (0-Color  1-Mono): ", printout_in, kDecByte, 8, "0"),
    NUMBER_ROW(1, "View Printout (0-Color  1-Mono): ", view_printout, kDecByte, 8, "0"),
    TEXT_ROW("Print Control: ", print_control, 63, ""),
    TEXT_ROW("Data Entry (1=small, 2=large, 3=touch: ", data_entry, 1, "1"),
    NUMBER_ROW(4, "Caps Lock (0-Always set  1-Leave Alone): ", caps_lock, kDecByte, 8, "0"),
    NUMBER_ROW(5, "Start Menu (0=P,1=CP,2=EXIT,3=WINDOWS,4-SHUTDOWN: ", start_menu, kDecByte, 1, "1"),
    NUMBER_ROW(6, "Touch Port: ", touch_port, kHexWord, 8, "0x3f8"),
    NUMBER_ROW(7, "Touch IRQ: ", touch_irq, kDecByte, 9, "11"),
    NUMBER_ROW(8, "Touch Type (0=DYNAPRO 1=ELOTOUCH): ", touch_type, kDecByte, 8, "0"),
    NUMBER_ROW(9, "DIO type (0=port 1=LPT 2=SUSI): ", dio_type, kDecByte, 1, "0"),
    NUMBER_ROW(10, "DIO OUT Port: ", dio_out_port, kHexWord, 8, "0x340"),
    NUMBER_ROW(11, "DIO IN Port: ", dio_in_port, kHexWord, 8, "0x340"),
    NUMBER_ROW(12, "Vascular Port: ", vascular_port, kHexWord, 8, "0x2e8"),
    NUMBER_ROW(13, "Vascular IRQ: ", vascular_irq, kDecByte, 8, "3"),
    NUMBER_ROW(14, "IR Remote Enabled (1-Yes, 0-No): ", ir_remote_enabled, kDecByte, 8, "0"),
    NUMBER_ROW(15, "IR Remote Port: ", ir_remote_port, kHexWord, 8, "0x2f8"),
    NUMBER_ROW(16, "IR Remote IRQ: ", ir_remote_irq, kDecByte, 8, "3"),
    NUMBER_ROW(17, "AUTO cuff select (1-Yes, 0-No): ", auto_cuff_select, kDecByte, 8, "0"),
    TEXT_ROW("Initial Run: ", initial_run, 30, ""),
    TEXT_ROW("Shut Down Run: ", shut_down_run, 63, ""),
    NUMBER_ROW(20, "Vascular Module Present (1-Yes, 0-No): ", vascular_module_present, kDecByte, 1, "1"),
    NUMBER_ROW(21, "Spectral Module Present (1-Yes, 0-No): ", spectral_module_present, kDecByte, 1, "1"),
    NUMBER_ROW(22, "Spectral Mute Switch (1-Active, 0-No): ", spectral_mute_switch, kDecByte, 1, "1"),
    TEXT_ROW("Button Color (0-Normal): ", button_color, 1, ""),
    TEXT_ROW("Archive Path 1: ", archive_path_1, 30, ""),
    TEXT_ROW("Archive Ext. 1: ", archive_ext_1, 3, ""),
    TEXT_ROW("Archive Path 2: ", archive_path_2, 30, ""),
    TEXT_ROW("Archive Ext. 2: ", archive_ext_2, 3, ""),
    TEXT_ROW("Export Button: ", export_button, 6, ""),
    TEXT_ROW("Exp. Control 1: ", exp_control_1, 63, ""),
    TEXT_ROW("Export Path 1: ", export_path_1, 63, ""),
    NUMBER_ROW(31, "Export Code 1: ", export_code_1, kDecByte, 6, ""),
    TEXT_ROW("Export Name 1: ", export_name_1, 15, ""),
    TEXT_ROW("Exp. Control 2: ", exp_control_2, 63, ""),
    TEXT_ROW("Export Path 2: ", export_path_2, 63, ""),
    NUMBER_ROW(35, "Export Code 2: ", export_code_2, kDecByte, 6, ""),
    TEXT_ROW("Export Name 2: ", export_name_2, 15, ""),
    TEXT_ROW("Import Control: ", import_control, 63, ""),
    TEXT_ROW("Import Path: ", import_path, 63, ""),
    NUMBER_ROW(39, "Import Code: ", import_code, kDecByte, 8, ""),
    TEXT_ROW("Import Button: ", import_button, 6, ""),
    TEXT_ROW("Import Text: ", import_text, 20, ""),
    NUMBER_ROW(42, "Inflate Delay: ", inflate_delay, kDecByte, 8, ""),
    NUMBER_ROW(43, "Deflate Delay: ", deflate_delay, kDecByte, 8, ""),
    NUMBER_ROW(44, "Right BP Offset: ", right_bp_offset, kHexByte, 8, "0xb0"),
    NUMBER_ROW(45, "Right BP Span: ", right_bp_span, kHexByte, 8, "0xb0"),
    NUMBER_ROW(46, "Left BP Offset: ", left_bp_offset, kHexByte, 8, "0xb0"),
    NUMBER_ROW(47, "Left BP Span: ", left_bp_span, kHexByte, 8, "0xb0"),
};
#undef TEXT_ROW
#undef NUMBER_ROW

namespace {

// The record seen as plain bytes, so that a row's offset can be added to it directly.
std::uint8_t* record_bytes() { return reinterpret_cast<std::uint8_t*>(&hardware_setup); }

bool is_number(const SystemDataField& f) { return f.kind != SystemDataKind::kText; }

int base_of(const SystemDataField& f) { return f.kind == SystemDataKind::kDecByte ? 10 : 16; }

// Bytes that may be written at f.value, terminator included. For a text this is the record field's
// width, not the row's capacity, because clearing and terminating must cover the whole field and
// no more.
std::size_t value_size(const SystemDataField& f) {
  if (is_number(f)) return kNumberTextSize;
  for (const SetupField& s : setup_fields())
    if (s.offset == f.offset) return s.width;
  // A text row whose offset is not among setup_fields() counts as one byte: it can hold only the
  // terminator, so nothing is written past a field of unknown size.
  return 1;
}

std::size_t label_length(const SystemDataField& f) { return std::strlen(f.label); }

// The record's number as the editor shows it, at most 10 characters.
void number_to_text(const SystemDataField& f, char* text) {
  // The size of 11 passed below leaves room for ten characters and the terminator, within the 12
  // bytes of a slot.
  const std::uint8_t* p = record_bytes() + f.offset;
  switch (f.kind) {
    // The byte is read as signed, so 0xC8 appears as -56 and not as 200.
    case SystemDataKind::kDecByte: std::snprintf(text, 11, "%d", static_cast<int>(static_cast<std::int8_t>(*p))); break;
    case SystemDataKind::kHexByte: std::snprintf(text, 11, "%x", static_cast<unsigned>(*p)); break;
    case SystemDataKind::kHexWord: std::snprintf(text, 11, "%x", static_cast<unsigned>(host::get_le16(p))); break;
    case SystemDataKind::kText: break;
  }
}

// The number a text stands for, as strtol reads it in the row's base ("0x" taken
// in hexadecimal, the first other character ends it, nothing gives 0); false when
// it does not fit the field.
bool text_to_number(const SystemDataField& f, const char* text, long& value) {
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  value = std::strtol(text, nullptr, base_of(f));
  if (errno == ERANGE) return false;
  switch (f.kind) {
    // Both readings of a byte are accepted: -1 and 255 are each stored as 0xFF, and the editor
    // shows either as -1 when it is next opened.
    case SystemDataKind::kDecByte: return value >= -128 && value <= 255;
    case SystemDataKind::kHexByte: return value >= 0 && value <= 0xFF;
    case SystemDataKind::kHexWord: return value >= 0 && value <= 0xFFFF;
    case SystemDataKind::kText: return true;
  }
  return true;
}

// These texts repeat the limits tested in text_to_number; change both together.
const char* range_text(const SystemDataField& f) {
  switch (f.kind) {
    case SystemDataKind::kDecByte: return "-128 to 255";
    case SystemDataKind::kHexByte: return "0 to ff (hexadecimal)";
    default: return "0 to ffff (hexadecimal)";
  }
}

// The result of the conversion needs no test here: the text either passed take_line or was made by
// number_to_text from the record itself.
void store_number(const SystemDataField& f) {
  long value = 0;
  text_to_number(f, f.value, value);
  std::uint8_t* p = record_bytes() + f.offset;
  // Low byte first, matching get_le16 in number_to_text: "3f8" is stored as 0xF8, then 0x03. The
  // mask also turns a negative number into its byte, -56 into 0xC8.
  p[0] = static_cast<std::uint8_t>(value & 0xFF);
  if (f.kind == SystemDataKind::kHexWord) p[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Runs each time the editor opens, so the number texts follow what the record holds now and not
// what was typed in an earlier session.
void prepare_values() {
  for (SystemDataField& f : system_data_fields) {
    if (is_number(f)) {
      std::memset(f.value, 0, kNumberTextSize);
      number_to_text(f, f.value);
    }
    const std::size_t size = value_size(f);
    // A text field filled to its last byte would have no terminator, and later string reads would
    // run into the next field. Such a field loses its last character here.
    f.value[size - 1] = '\0';
    // The default goes into the record itself: a blank Data Entry becomes "1" and is saved on exit
    // even if the operator never visits that row.
    if (f.value[0] == '\0') std::snprintf(f.value, size, "%s", f.default_text);
  }
}

// Keeps the value the operator left on the line; false, after telling the
// operator, for a number that does not fit its field.
bool take_line(SystemDataField& f) {
  const std::size_t size = value_size(f);
  // One byte is held back for the terminator, which the clearing below supplies.
  const std::string text(field_line_value().substr(0, size - 1));
  // The whole field is cleared, not just terminated, so that no tail of a longer old value stays
  // in the saved record.
  std::memset(f.value, 0, size);
  std::memcpy(f.value, text.data(), text.size());
  long number = 0;
  // The text has already been kept at this point, so a refused number is shown again for
  // correction and not replaced by the old one.
  if (!is_number(f) || text_to_number(f, text.c_str(), number)) return true;
  // The label loses its trailing colon and space for the message: "Touch IRQ: " becomes "Touch
  // IRQ".
  std::string name(f.label, label_length(f));
  while (!name.empty() && (name.back() == ' ' || name.back() == ':')) name.pop_back();
  host::debug_printf("edit_system_data - \"%s\" refused for %s", text.c_str(), name.c_str());
  message_box(name + "\rmust be from " + range_text(f) + ".", "Edit System Data", kMbOk);
  return false;
}

void draw_frame() { draw_field_editor_frame("Edit System Data"); }

}  // namespace

// Text changes are already in hardware_setup before the save, and the numbers join them just
// before it. If the save fails, the new values therefore remain in memory although the operator is
// told they were not saved.
void edit_system_data() {
  prepare_values();
  int row = 0;
  field_line.insert = 0;
  field_line.caps_shown = -1;
  draw_frame();
  for (;;) {
    SystemDataField& f = system_data_fields[row];
    host::debug_printf("edit_system_data - row %d: %s", row, f.label);
    set_field_line(f.label, f.value, f.width);
    draw_field_text(kSystemDataLayout);
    const std::int16_t r = edit_field_line();
    wait_release_norepeat(field_line_buttons);
    if (!take_line(f)) {
      // The row stays until its number fits; a program that is stopping keeps
      // the number the record has.
      if (!is_running()) {
        std::memset(f.value, 0, kNumberTextSize);
        number_to_text(f, f.value);
      } else {
        // The message box was drawn over the editor, so the frame is drawn again. The key that
        // ended the line is ignored: even EXIT does not leave while the number is refused.
        draw_frame();
        continue;
      }
    }
    if (r == kFieldExit) break;
    // Movement stops at both ends and does not wrap: back on row 0 stays on 0, next on row 47
    // stays on 47.
    if (r == kFieldBack) row = std::max(row - 1, 0);
    if (r == kFieldNext) row = std::min(row + 1, kSystemDataRows - 1);
    // f still refers to the row being left, although row has moved on. Its full width is erased,
    // as a shorter next line would leave the end of this one visible.
    for (int c = 0; c < f.width; ++c) erase_field_cell(kSystemDataLayout, c);
  }
  // Rows that were never visited are stored too. That is harmless because the conversion
  // round-trips: 0xC8 became "-56" and becomes 0xC8 again.
  for (const SystemDataField& f : system_data_fields)
    if (is_number(f)) store_number(f);
  if (const int error = save_setup(); error != 0) {
    host::debug_printf("edit_system_data - setup.hdw not saved: %s", std::strerror(error));
    message_box("The settings could not be saved.", "Edit System Data", kMbOk);
    return;
  }
  host::debug_out("edit_system_data - setup.hdw saved");
}
