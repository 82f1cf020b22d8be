/*
 * Collects the export folder's page files into a fixed list, expands and sends each one once, then
 * runs the list screen until EXIT. dicom_end_phase stores the folder, code and hooks in end_state
 * before anything else, because the sending and log functions take them from there.
 * process_dicom_file does the work for one entry: template expansion, sender, last log line,
 * status. An entry's row is both its picture and its only record of patient and title, so a retry
 * reads them back out of the row text.
 */
#include "exchange/dicom/dicom_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "exchange/dicom/dicom_send.h"
#include "exchange/frame/export_record.h"
#include "records/page_file.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/file_search.h"
#include "kit/fixed_text.h"
#include "kit/input.h"
#include "kit/word_wrap.h"

// The codes 100 to 104 come back from wait_button and are told apart in dicom_end_phase's switch;
// a code changed here has to change there too.
ButtonDef dicom_list_buttons[] = {
    {1, 430, 430, 639, 479, BUTTON_LABEL("EXIT"), kKeyEsc, 104, 17},
    {1, 0, 370, 210, 420, BUTTON_LABEL("\x18"), kKeyUp, 100, 19},
    {1, 0, 430, 210, 479, BUTTON_LABEL("\x19"), kKeyDown, 101, 20},
    {1, 215, 370, 425, 420, BUTTON_LABEL("STATUS"), 's', 103, 12},
    {1, 215, 430, 425, 479, BUTTON_LABEL("RETRY"), 'r', 102, 13},
    BUTTON_TABLE_END,
};

// The second area covers all that lies above the EXIT bar and gives the same code, so a touch
// anywhere leaves the log.
ButtonDef dicom_log_buttons[] = {
    {1, 0, 370, 639, 479, BUTTON_LABEL("EXIT"), kKeyEsc, 104, 17},
    {2, 0, 0, 639, 369, BUTTON_LABEL(""), 0, 104, 0},
    BUTTON_TABLE_END,
};

// Any key, character, touch or panel key goes on.
ButtonDef dicom_wait_buttons[] = {
    {2, 0, 0, 639, 479, BUTTON_LABEL(""), 0, 1, 0},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyEnter, 1, 13},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyEsc, 1, 17},
    BUTTON_TABLE_END,
};

DicomList dicom_list;

namespace {

// Packed colours: the low byte is the background, the high byte the text.
constexpr std::uint16_t kRowColours = 0x0010;
constexpr std::uint16_t kSelectedColours = 0x0C10;
constexpr std::uint16_t kArrowColours = 0x0D10;
constexpr int kFirstRowY = 29;
constexpr int kRowStep = 14;
// With a step of 14 the up arrow fills 15 to 28, between the rule at 14 and the first row at 29;
// the down arrow fills 351 to 364, above the rule at 366.
constexpr int kUpArrowY = 15;
constexpr int kDownArrowY = kFirstRowY + kRowStep * kDicomVisibleRows;  // 351
constexpr int kLogLines = 24;  // the last line's prompt stays above the button
constexpr int kLogColumns = 80;
constexpr char kSeparator = static_cast<char>(0xB3);

// Valid from the first statement of dicom_end_phase on; `out` is joined directly with file names,
// so it has to end in its separator.
struct EndState {
  std::string out;
  std::uint8_t code = 0;
  DicomEndHooks hooks {};
} end_state;

std::string padded(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

// 29 + 1 + 29 + 1 + 20 = 80 characters whatever the lengths given: set_row copies exactly
// kDicomRowChars bytes and counts on this.
std::string display_row(std::string_view name, std::string_view title, std::string_view status) {
  return padded(name, 29) + kSeparator + padded(title, 29) + kSeparator + padded(status, 20);
}

// Takes a column back out of the row without its padding: name at 0, title at 30. A text that was
// cut to 29 characters stays cut.
std::string row_field(const DicomListEntry& e, std::size_t at, std::size_t width) {
  std::string s(e.row + at, width);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void set_row(int index, std::string_view name, std::string_view title, std::string_view status) {
  DicomListEntry& e = dicom_list.entries[index];
  const std::string row = display_row(name, title, status);
  std::memcpy(e.row, row.data(), kDicomRowChars);
  e.row[kDicomRowChars] = 0;
  if (!status.empty()) host::debug_printf("dicom - row %d: %s", index, std::string(status.substr(0, 20)).c_str());
}

// The colours stay set after the call; later drawing that does not set its own uses them.
void put_colours(std::string_view text, int y, int column, std::uint16_t packed) {
  set_colors(packed);
  put_text(text, y, column, fill_colour, text_colour);
}

// The patient's name and ID from the page's header, bounded.
void header_fields(const std::string& name, std::string& patient, std::string& id) {
  patient.clear();
  id.clear();
  // A file that is missing or shorter than a header leaves both texts empty, and the page is still
  // processed.
  const auto bytes = host::read_file(host::host_path(end_state.out + name), kPageHeaderSize);
  if (!bytes || bytes->size() < kPageHeaderSize) return;
  PageHeader header {};
  page_header_from_bytes(*bytes, header);
  patient = text_of(header.name);
  id = text_of(header.id);
}

std::string base_of(const char* name) {
  const std::string n = name;
  // "12.vlx" gives "12"; a name shorter than four characters gives an empty base.
  return n.substr(0, n.size() >= 4 ? n.size() - 4 : 0);
}

void console_print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  // Without the flush a text with no line end could sit in the buffer while the sender runs.
  std::fflush(stdout);
}

void wait_any_key() {
  note_new_screen();
  for (;;) {
    const std::int16_t r = wait_button_norepeat(dicom_wait_buttons);
    // A negative result is no press, so the wait goes on; the end of the program also ends it.
    if (r >= 0 || !is_running()) break;
  }
  wait_release_norepeat(dicom_wait_buttons);
}

void arrow_line(int y, char arrow, bool shown) {
  if (!shown) {
    // A blank row wipes an arrow drawn before the list was scrolled.
    put_colours(display_row("", "", ""), y, 0, kRowColours);
    return;
  }
  std::string line;
  for (int i = 0; i < kDicomRowChars; ++i) line.push_back(i % 2 ? arrow : ' ');
  // Arrows stand in the odd columns, and 29 and 59 are odd: the separators replace two of them and
  // keep the column lines unbroken.
  line[29] = kSeparator;
  line[59] = kSeparator;
  // Background and text colours exchanged.
  put_text(line, y, 0, kArrowColours >> 8, kArrowColours & 0xFF);
}

void move_selection(int step) {
  DicomList& l = dicom_list;
  if (l.count == 0) return;
  const int to = l.selected + step;
  if (to < 0 || to >= l.count) return;
  // Drawn while `first` still has its old value, so that the old row loses its highlight at the
  // place where it stands on the screen.
  draw_dicom_unselected_row(l.selected);
  l.selected = to;
  while (l.selected < l.first) {
    --l.first;
    draw_dicom_list();
  }
  // With 30 pages, first 0 and selected 22, a step down selects 23; 23 >= 0 + 23, so first becomes
  // 1 and rows 1 to 23 show.
  while (l.selected >= l.first + kDicomVisibleRows) {
    ++l.first;
    draw_dicom_list();
  }
  draw_dicom_selected_row(l.selected);
}

}  // namespace

std::string dicom_template_error_text(int code) {
  switch (code) {
    case kDicomInternalError: return "Internal error.";
    case kDicomNoPatient: return "No patient name, etc...";
    case kDicomNoWaveforms: return "No waveforms or pressures.";
    case kDicomFileError: return "File error.";
    default: break;
  }
  // A negative code is an errno with its sign changed: -2 gives "DOS-2:" and the system's text for
  // error 2.
  if (code < 0) {
    char text[96];
    std::snprintf(text, sizeof text, "DOS%d:%s", code, std::strerror(-code));
    return text;
  }
  return "Internal error.";
}

void draw_dicom_selected_row(int index) {
  const DicomList& l = dicom_list;
  // A row scrolled out of view or past the count draws nothing, so callers need no check of their
  // own. With first 2, index 5 is drawn at 29 + 14 * 3 = 71.
  if (index < l.first || index >= l.first + kDicomVisibleRows || index >= l.count) return;
  put_colours(std::string_view(l.entries[index].row, kDicomRowChars), kFirstRowY + kRowStep * (index - l.first), 0,
              kSelectedColours);
}

void draw_dicom_unselected_row(int index) {
  const DicomList& l = dicom_list;
  if (index < l.first || index >= l.first + kDicomVisibleRows || index >= l.count) return;
  put_colours(std::string_view(l.entries[index].row, kDicomRowChars), kFirstRowY + kRowStep * (index - l.first), 0,
              kRowColours);
}

void draw_dicom_list() {
  const DicomList& l = dicom_list;
  // Places past the last page are painted blank to remove what stood there. The string has to
  // outlive the loop, since the rows are only views of it.
  const std::string blank = display_row("", "", "");
  for (int i = 0; i < kDicomVisibleRows; ++i) {
    const int index = l.first + i;
    const std::string_view row =
        index < l.count ? std::string_view(l.entries[index].row, kDicomRowChars) : std::string_view(blank);
    put_colours(row, kFirstRowY + kRowStep * i, 0, kRowColours);
  }
  draw_dicom_selected_row(l.selected);
  const bool above = l.first > 0;
  // Exactly 23 pages fit without an arrow: 0 + 23 < 23 is false.
  const bool below = l.first + kDicomVisibleRows < l.count;
  arrow_line(kUpArrowY, 0x18, above);
  arrow_line(kDownArrowY, 0x19, below);
  set_colors(kRowColours);
  host::debug_printf("dicom - list first %d selected %d up %d down %d", l.first, l.selected, above ? 1 : 0,
                     below ? 1 : 0);
}

void draw_dicom_screen() {
  set_colors(kRowColours);
  clear_screen();
  put_colours(display_row("NAME", "TYPE", "STATUS"), 0, 0, kRowColours);
  // Uses the text colour left by the put_colours call just above, so the rules match the rows.
  line_colour = text_colour;
  draw_line(0, 14, 639, 14);
  draw_line(0, 366, 639, 366);
  draw_buttons(dicom_list_buttons);
  draw_dicom_list();
  put_colours("VELMORA", 384, 62, kRowColours);
  put_colours("DICOM", 397, 63, kRowColours);
}

void process_dicom_file(int index, bool retry) {
  DicomListEntry& e = dicom_list.entries[index];
  const bool console = (end_state.code & kDicomConsole) != 0;
  std::string patient, id, title;
  int rc = 0;
  if (retry) {
    // Both texts are copied out before set_row writes over the row. A retry does not call the
    // expansion hook; rc stays 0 and it goes straight to sending.
    patient = row_field(e, 0, 29);
    title = row_field(e, 30, 29);
    set_row(index, patient, title, "Retrying, wait...");
    draw_dicom_list();
  } else {
    // The hook also fills in the title; with no hook set the page ends as an internal error and is
    // not sent.
    rc = end_state.hooks.expand_templates ? end_state.hooks.expand_templates(end_state.out, e.name, title)
                                          : kDicomInternalError;
    header_fields(e.name, patient, id);
    if (console) {
      console_print("Processing...\nName: " + patient + "\nI.D.: " + id + "\nType: " + title + "\n\n");
    } else {
      set_colors(kRowColours);
      clear_screen();
      put_colours("Processing...", 15, 0, kRowColours);
      put_colours("Name:", 30, 0, kRowColours);
      put_colours(patient, 30, 7, kRowColours);
      put_colours("I.D.:", 45, 0, kRowColours);
      put_colours(id, 45, 7, kRowColours);
      put_colours("Type:", 60, 0, kRowColours);
      put_colours(title, 60, 7, kRowColours);
    }
  }

  if (rc != 0) {
    const std::string text = dicom_template_error_text(rc);
    // "ERR:" and 16 characters make up the 20 of the status column.
    set_row(index, patient, title, "ERR:" + padded(text, 16));
    if (console) {
      console_print("Processing failed:...\n" + text + "\n");
    } else {
      put_colours("Processing failed:", 90, 0, kRowColours);
      put_colours(text, 90, 19, kRowColours);
    }
  } else {
    // A sender that leaves no log must not show an earlier send's line.
    host::remove_file(host::host_path(end_state.out + base_of(e.name) + ".log"));
    // The program's events are not read while the sender runs: what the screen
    // says about it must be on the display before.
    present_rect(0, 0, surface_width, surface_height);
    host::show_now();
    const int r = launch_velmdcm(end_state.out, e.name, end_state.code);
    std::string status;
    if (r != 0) {
      // A sender that failed is described by its result alone; the log is looked at only after a
      // 0.
      status = dos_status(r);
    } else if (const auto line = read_last_log_line(host::host_path(end_state.out + base_of(e.name) + ".log"))) {
      status = *line;
    } else {
      // Only for a log that cannot be read. A log that is there but holds no text gives an empty
      // status instead.
      status = "ERR:no log file";
    }
    status = status.substr(0, 20);
    set_row(index, patient, title, status);
    if (retry) {
      draw_dicom_list();
    } else if (console) {
      console_print("Processing complete.\n" + status + "\n");
    } else {
      put_colours("Processing complete.", 90, 0, kRowColours);
      put_colours(status, 115, 0, kRowColours);
    }
  }

  // A retry never stops for a key: its result shows in the list, to which the operator returns.
  if ((end_state.code & kDicomWaitKey) && !retry) {
    if (console) console_print("Press any key to continue...\n");
    else put_colours("Press any key to continue...", 130, 0, kRowColours);
    wait_any_key();
  }
}

std::vector<std::string> dicom_log_rows(std::string_view log) {
  // A carriage return goes back to column 0 and a line feed one row down in the
  // same column; a character past the last column goes on in the next row,
  // with the word it belongs to.
  std::vector<std::string> rows(1);
  std::size_t column = 0;
  for (const char c : log) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.emplace_back();
    } else {
      const char shown = static_cast<unsigned char>(c) < 32 ? ' ' : c;
      if (column == kLogColumns) {
        // The pending character goes into the break as well, which is why it is not written again
        // below; the text carried over sets the column where writing goes on.
        std::string next = break_row_at_word(rows.back(), shown);
        column = next.size();
        rows.push_back(std::move(next));
        continue;
      }
      std::string& row = rows.back();
      // After a bare line feed the column is kept, so the new row is filled with blanks up to it:
      // "ab\ncd" gives "ab" and "  cd". After a carriage return the old characters are written
      // over: "abc\rX" gives "Xbc".
      if (row.size() <= column) row.resize(column + 1, ' ');
      row[column++] = shown;
    }
  }
  return rows;
}

bool show_dicom_log(int index) {
  // Read before the screen is cleared, so that a page without a log leaves the list standing.
  const auto log = read_log_tail(host::host_path(end_state.out + base_of(dicom_list.entries[index].name) + ".log"));
  if (!log) return false;
  set_colors(kRowColours);
  clear_screen();
  draw_buttons(dicom_log_buttons);
  // The last rows when the log is longer than the screen: its status is at the end.
  const std::vector<std::string> rows = dicom_log_rows(*log);
  // Compared before subtracting because the sizes are unsigned. 30 rows start at row 6.
  const std::size_t first = rows.size() > kLogLines ? rows.size() - kLogLines : 0;
  int y = 0;
  for (std::size_t r = first; r < rows.size(); ++r, y += kRowStep) put_colours(rows[r], y, 0, kRowColours);
  // y is already one step past the last row. With 24 rows it is 336, and the prompt lands at 346,
  // above the button at 370.
  put_colours("Touch exit to continue...", y - kRowStep + 24, 0, kRowColours);
  note_new_screen();
  for (;;) {
    const std::int16_t r = wait_button(dicom_log_buttons);
    if (r >= 0 || !is_running()) break;
  }
  wait_release(dicom_log_buttons);
  return true;
}

int dicom_end_phase(const std::string& out, std::uint8_t code, const DicomEndHooks& hooks) {
  end_state = {out, code, hooks};
  // The phase's screens lay their texts from the top row down: on the plain tile,
  // not under the title bar of the screen that called it, whose picture comes
  // back when the phase ends.
  const std::string caller_background = current_background_name();
  restore_default_background();
  // Called on both ways out of the event loop; an empty name means there is no picture to load.
  const auto back_to_caller = [&] {
    if (!caller_background.empty()) load_background(caller_background);
  };
  DicomList& l = dicom_list;
  l.count = 0;
  FileSearchRecord search;
  // The search stops once the fixed array is full; further pages are neither listed nor sent.
  for (int found = find_first_file(out + "*.vlx", search, 0); found == 0 && l.count < kDicomListMax;
       found = find_next_file(search)) {
    if ((search.attributes & kAttrDirectory) || !is_dicom_page_name(search.name)) continue;
    DicomListEntry& e = l.entries[l.count];
    // The count has not moved yet, so a name that does not fit leaves its entry to be used by the
    // next file.
    if (!copy_short_name(e.name, search.name)) continue;
    // Clears a row that an earlier phase may have left in the global list.
    set_row(l.count, "", "", "");
    ++l.count;
  }
  find_close(search);
  // The list is complete and the search closed before the first send, so files written by sending
  // cannot change what is listed.
  for (int i = 0; i < l.count; ++i) process_dicom_file(i, false);

  l.selected = 0;
  l.first = 0;
  draw_dicom_screen();
  for (;;) {
    const std::int16_t event = wait_button(dicom_list_buttons);
    // Leaving because the program ends keeps kExportDbPath; only EXIT deletes it.
    if (!is_running()) break;
    if (event < 0) continue;
    switch (event) {
      case 100:
      // A held arrow button reports its code with the repeat flag and goes on moving the
      // selection.
      case 100 + kRepeatFlag:
        move_selection(-1);
        break;
      case 101:
      case 101 + kRepeatFlag:
        move_selection(1);
        break;
      case 102:
        wait_release(dicom_list_buttons);
        if (l.count == 0) break;
        host::remove_file(host::host_path(out + base_of(l.entries[l.selected].name) + ".log"));
        process_dicom_file(l.selected, true);
        draw_dicom_screen();
        break;
      case 103:
        wait_release(dicom_list_buttons);
        if (l.count == 0) break;
        // The list is drawn again only if the log view has covered it.
        if (show_dicom_log(l.selected)) draw_dicom_screen();
        break;
      case 104:
        wait_release(dicom_list_buttons);
        host::remove_file(host::host_path(kExportDbPath));
        back_to_caller();
        return 0;
      default:
        break;
    }
  }
  back_to_caller();
  return 0;
}
