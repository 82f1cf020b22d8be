// The END phase of the DICOM export: every page of the export folder is expanded
// and sent in turn, then a list shows each page's sending status; the operator
// reads a page's log (STATUS) or sends it again (RETRY) until EXIT.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/frame/export_call.h"
#include "kit/buttons.h"

inline constexpr int kDicomListMax = 50;
inline constexpr int kDicomVisibleRows = 23;
inline constexpr int kDicomRowChars = 80;

// One page of the list: its file name and its display row (name 29, 0xB3, study
// title 29, 0xB3, status 20).
struct DicomListEntry {
  char name[13];
  char row[kDicomRowChars + 1];
};
static_assert(sizeof(DicomListEntry) == 94);

struct DicomList {
  DicomListEntry entries[kDicomListMax];
  int count = 0;
  int selected = 0;
  int first = 0;
};
extern DicomList dicom_list;

// Template error codes and their texts.
inline constexpr int kDicomInternalError = 1;
inline constexpr int kDicomNoPatient = 9;
inline constexpr int kDicomNoWaveforms = 10;
inline constexpr int kDicomFileError = 11;
// The text of a template error code (a negative code is -errno).
std::string dicom_template_error_text(int code);

// What the END phase needs from the export frame: the template expansion for one
// page into <out><B>.txt, giving the study title of the page's records.
struct DicomEndHooks {
  int (*expand_templates)(const std::string& out, const std::string& name, std::string& study_title);
};

// Export Code bits of the END phase.
inline constexpr std::uint8_t kDicomWaitKey = kExportKeyWait;
inline constexpr std::uint8_t kDicomConsole = kExportConsole;

// The END phase over the DOS folder `out`: 0 after EXIT, which deletes
// C:\TEMP\DELIMDB. Its screens are drawn on the plain tile; the caller's
// background picture is loaded again when it ends.
int dicom_end_phase(const std::string& out, std::uint8_t code, const DicomEndHooks& hooks);

void process_dicom_file(int index, bool retry);
void draw_dicom_screen();
void draw_dicom_list();
void draw_dicom_selected_row(int index);
void draw_dicom_unselected_row(int index);
// The page's log in the log view until a press; false (nothing drawn) when it
// has none.
bool show_dicom_log(int index);
// The rows the log view shows a log's text in: 80 columns, a longer line going
// on in the next row rather than cut, broken between words where it has a
// blank; control characters other than CR and LF as blanks.
std::vector<std::string> dicom_log_rows(std::string_view log);

extern ButtonDef dicom_list_buttons[];
extern ButtonDef dicom_log_buttons[];
extern ButtonDef dicom_wait_buttons[];
