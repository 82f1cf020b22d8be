/*
 * Copies a page file into the output folder as a .vlx file, then launches what the code's flag
 * bits ask for. The shared start and output_name settle the code, folder and name first, and an
 * error from either is returned as it is. The copy comes before the launches, because the viewer
 * is handed the copy's path.
 */
#include <string>

#include "exchange/page_exports/export_common.h"
#include "exchange/page_exports/outside_command.h"
#include "exchange/page_exports/page_exports.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t kViewerCommandLimit = 1999;

}  // namespace

int velmvex_export(int argc, char** argv) {
  ExportStart start;
  if (const int rc = export_common_start(argc, argv, start); rc != 0) return rc;
  if (start.end) return 0;
  std::string name;
  if (const int rc = output_name(start.code, start.patient, start.folder, name); rc != 0) return rc;
  const MinimisedWhile minimised(start.code);
  const std::string copy = start.folder + name + ".vlx";
  if (copy_file_whole(page_file_path(start.stem), copy) != 0) return kExportBadArguments;
  int result = 0;
  if (start.code & kCodeStartViewer)
    result = outside_runners.program({host::host_path("C:\\PROGRAMS\\VELMVIEW"), host::host_path(copy)});
  // A viewer start that gives anything but 0 skips the command; with no viewer asked for, result
  // is still 0 here.
  if ((start.code & kCodeViewerCommand) && result == 0) {
    const auto text = host::read_file(host::host_path("C:\\PROGRAMS\\VELMVIEW.CMD"), kViewerCommandLimit);
    if (text) {
      const std::string_view line = first_line(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
      const std::string command =
          expand_viewer_command(line, {start.stem, host_folder_path(start.folder), argv[3], name});
      outside_runners.command(host_command_line(command), outside_program_env());  // its result is not the export's
    }
  }
  return result;
}
