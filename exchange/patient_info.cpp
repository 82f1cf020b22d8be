#include "exchange/patient_info.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/import_control.h"
#include "records/page_file.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "dispatch/program_dispatch.h"
#include "kit/dos_memory.h"
#include "kit/dos_services.h"
#include "kit/draw.h"
#include "kit/field_line.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/keyboard_rows.h"
#include "kit/message_box.h"
#include "steps/patient_info_fields.h"
#include "steps/temp_patients.h"

// The screen's keys come first: key searches stop at the keyboard's first row,
// which has no binding.
ButtonDef patient_info_buttons[] = {
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyEnter, kInfoAccept, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyPageDown, kInfoAccept, kHardNext},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyEsc, kInfoExit, 0},
    {1, 221, 408, 363, 479, BUTTON_LABEL("Back^glbl_back"), kKeyPageUp, kInfoPrevious, kHardBack},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyRight, kInfoRight, 20},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyLeft, kInfoLeft, 19},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyInsert, kInfoInsert, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyBackspace, kInfoBackspace, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyDelete, kInfoDelete, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyHome, kInfoHome, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyEnd, kInfoEnd, 0},
    SET_BKGD_KEYBOARD_ROWS,
    BUTTON_TABLE_END,
};

namespace {

constexpr int kPreviousRow = 3;
constexpr int kLastField = kPatientInfoFieldCount - 1;
constexpr std::size_t kComparedBytes = 245;  // the mark and every patient text field

// One line of 16-pixel cells at y 52, grey text on the background.
constexpr FieldLineLayout kInfoLayout {16, 52, 17, 16, 14};

constexpr FieldKey kInfoKeys[] = {
    {kInfoAccept, FieldAction::kReturn},
    {kInfoExit, FieldAction::kReturn},
    {kInfoPrevious, FieldAction::kReturn},
    {kInfoRight, FieldAction::kRight},
    {kInfoLeft, FieldAction::kLeft},
    {kInfoInsert, FieldAction::kToggleInsert},
    {kInfoCaps, FieldAction::kToggleCaps},
    {kInfoBackspace, FieldAction::kBackspace},
    {kRepeatFlag + kInfoBackspace, FieldAction::kBackspace},
    {kInfoDelete, FieldAction::kDelete},
    {kInfoClear, FieldAction::kClear},
    {kInfoHome, FieldAction::kHome},
    {kInfoEnd, FieldAction::kEnd},
};

// The file as the screen found it, to tell whether anything changed.
std::optional<PageHeader> saved_header;
// An imported patient was loaded when the screen opened.
bool imported = false;

std::string data_folder() { return std::string(text_of(hardware_setup.data_folder)); }
std::string patient_file(const char* extension) {
  return data_folder() + current_patient_text + extension;
}

PatientInfoField& field(int row) { return patient_info_fields[row]; }

// A text cut to what the field's line leaves for its value.
std::string_view fit_value(const PatientInfoField& f, std::string_view text) {
  const int room = f.capacity - static_cast<int>(patient_info_label(f).size());
  return text.substr(0, std::min(text.size(), static_cast<std::size_t>(std::max(room, 0))));
}

void set_value(const PatientInfoField& f, std::string_view text) {
  set_patient_info_text(patient_header, f, fit_value(f, text));
}

// The text of the carry-over field whose label is `label`, if any.
std::optional<std::string_view> carried_value(const StudyEndRecord& c, std::string_view label) {
  if (label.empty()) return std::nullopt;
  if (label == text_of(c.field4_label)) return text_of(c.field4_default);
  if (label == text_of(c.field6_label)) return text_of(c.field6_default);
  if (label == text_of(c.field7_label)) return text_of(c.field7_default);
  if (label == text_of(c.field8_label)) return text_of(c.field8_default);
  return std::nullopt;
}

void fill_field(int row, const StudyEndRecord* carry_over) {
  PatientInfoField& f = field(row);
  char text[kImportPieceSize + 1] = {};
  const int read = import_control(row + 1, text);
  if (carry_over) f.enabled = 0;
  if (f.import) {
    if (imported && read >= 0 && text[0] != '\0') {
      set_value(f, text);
      if (!f.editable_without_import) f.enabled = 0;
      return;
    }
    if (f.editable_without_import) f.enabled = 1;
  }
  const auto carried = carry_over ? carried_value(*carry_over, text_of(f.label)) : std::nullopt;
  if (carried)
    set_value(f, *carried);
  else if (f.has_default)
    set_value(f, text_of(f.default_text));
}

// The first field to edit from c: c itself when it can be visited, else the next
// one forward; from the last field backward. -1 when there is none.
int visitable_from(int c) {
  if (c > kLastField) return -1;
  for (; c < kLastField; ++c)
    if (field(c).enabled) return c;
  for (c = kLastField; c >= 0; --c)
    if (field(c).enabled) return c;
  return -1;
}

// Whether the whole screen must be drawn before the next field: at opening and
// after a message covered it.
bool screen_drawn = false;

// Back is there on every field but the first.
void set_previous_key(int c) {
  ButtonDef* previous = &patient_info_buttons[kPreviousRow];
  if (c == 0)
    disable_button(previous);
  else
    enable_button(previous);
}

// The whole screen once; from field to field only the line and Back change, so
// that the dispatcher does not take each field for a new screen and drop what is
// typed right after the field before was accepted.
void draw_screen(int c) {
  set_previous_key(c);
  if (!screen_drawn) {
    fill_colour = kColourBackground;
    clear_screen();
    draw_status_text("Patient Data");
    draw_buttons(patient_info_buttons);
    screen_drawn = true;
    return;
  }
  const ButtonDef& previous = patient_info_buttons[kPreviousRow];
  fill_rect_colour(previous.left, previous.top, previous.right + 1, previous.bottom + 1, kColourBackground);
  draw_button_normal(&patient_info_buttons[kPreviousRow]);
  fill_rect_colour(0, kInfoLayout.top, 640, kInfoLayout.top + kInfoLayout.height, kColourBackground);
}

// Edits field c; the editor's result.
std::int16_t edit_field(int c) {
  PatientInfoField& f = field(c);
  host::debug_printf("patient information - field %d", c);
  draw_screen(c);
  set_field_line(patient_info_label(f), patient_info_value(patient_header, f), f.capacity);
  field_line.cursor = std::max(field_line.start, std::min(field_line.length, f.capacity - 1));
  draw_field_text(kInfoLayout);
  const std::int16_t r = run_field_line({patient_info_buttons, kInfoLayout, kInfoKeys, false});
  // A release of ACCEPT reads as another accept: it must not reach the next field.
  wait_release_norepeat(patient_info_buttons);
  set_patient_info_text(patient_header, f, field_line_value());
  return r;
}

// The fields from `c` until EXIT (1) or past the last (0).
int edit_fields(int c) {
  bool forced = false;  // Back stops on a field even when it cannot be visited
  for (;;) {
    if (!forced) c = visitable_from(c);
    if (c < 0) return 0;
    forced = false;
    const std::int16_t r = edit_field(c);
    if (r == kInfoExit) return 1;
    if (r == kInfoPrevious) {
      c = std::max(c - 1, 0);
      while (c > 1 && !field(c).enabled) --c;
      forced = true;
      continue;
    }
    for (++c; c <= kLastField && !field(c).enabled; ++c) {
    }
    if (c > kLastField) return 0;
  }
}

// The header as it is stored: the study's lines with their labels in front.
PageHeader stored_header() {
  PageHeader out = patient_header;
  for (const PatientInfoField& f : patient_info_fields) {
    if (!f.prefix) continue;
    const std::string value(patient_info_text(out, f));
    if (value.empty()) {
      set_patient_info_text(out, f, "");
    } else {
      const std::string line = std::string(patient_info_label(f)) + value;
      const std::size_t capacity = static_cast<std::size_t>(std::max<int>(f.capacity, 0));
      set_patient_info_text(out, f, std::string_view(line).substr(0, capacity));
    }
  }
  return out;
}

// The imported patient's files go with this patient when the name is theirs.
void keep_import_files(const PageHeader& out) {
  if (!imported) return;
  std::string name(text_of(out.name));
  if (import_control(-3, name.data()) != 0) return;
  std::string exp = patient_file(".exp"), imp = patient_file(".imp");
  import_control(-2, exp.data());
  import_control(-1, imp.data());
}

}  // namespace

void load_patient_info(const StudyEndRecord* carry_over) {
  imported = import_control(-6, nullptr) == 0;
  saved_header.reset();
  std::memset(&patient_header, 0, sizeof patient_header);
  const auto bytes = host::read_file(host::host_path(patient_file(".PDF")), kPageHeaderSize);
  if (bytes && bytes->size() == kPageHeaderSize) {
    page_header_from_bytes(*bytes, patient_header);
    sanitize_page_header_texts(patient_header);
    saved_header = patient_header;
    for (const PatientInfoField& f : patient_info_fields)
      if (f.prefix) set_patient_info_text(patient_header, f, std::string(patient_info_value(patient_header, f)));
    if (!carry_over) return;
  }
  format_date_time(field(kFieldExamDate).default_text);
  field(kFieldExamDate).has_default = true;
  for (int row = 0; row < kPatientInfoFieldCount; ++row) fill_field(row, carry_over);
  if (imported) {
    char text[30] = {};
    if (import_control(-8, text) == 0) set_patient_info_text(patient_header, field(kFieldName), text);
    if (import_control(-9, text) == 0) set_patient_info_text(patient_header, field(kFieldId), text);
  }
}

int patient_info_screen(int start) {
  load_background("set_bkgd");
  screen_drawn = false;
  saved_header.reset();
  if (start == -1) {
    field(kFieldName).editable_without_import = 0;
    field(kFieldId).editable_without_import = 0;
    load_patient_info(&patient_info_carry_over);
  } else {
    load_patient_info(nullptr);
  }
  int c = std::clamp(start, 0, kLastField);
  if (hardware_setup.caps_lock == 0 && !(peek_bios(0, 0x417) & kCapsLockFlag)) toggle_caps_lock();
  field_line.insert = 0;

  for (;;) {
    const int result = edit_fields(c);
    const PageHeader out = stored_header();
    if (saved_header) {
      const bool same = std::memcmp(&*saved_header, &out, kComparedBytes) == 0;
      saved_header.reset();
      if (same) {
        patient_header = out;
        return result;
      }
    }
    keep_import_files(out);
    const int error = write_page_header_file(patient_file(".PDF"), out);
    if (error == 0) {
      patient_header = out;
      host::debug_printf("patient information - %s written", patient_file(".PDF").c_str());
      return result;
    }
    host::debug_printf("patient information - %s not written: %s", patient_file(".PDF").c_str(), std::strerror(error));
    // The operator's typing stays on the screen until the header is written.
    message_box("The patient data could not be saved.\rCheck the drive, then accept again.", "Patient Data", kMbOk);
    screen_drawn = false;
    if (!is_running() || visitable_from(kLastField) < 0) return result;
    c = kLastField;
  }
}
