/*
 * Builds the list of files that the button tables and named bitmaps call for, then looks for each
 * one and words a message about those not found. The list is derived from the registered tables,
 * so a new row's bitmaps are checked without further upkeep. Only the first missing file is named;
 * the others are counted.
 */
#include "kit/program_files.h"

#include <cstring>
#include <set>

#include "platform/assets.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/buttons.h"
#include "kit/display.h"

namespace {

// The bitmap a row draws when on or greyed; a row switched off ("text|name")
// names the one it draws once switched on.
std::string_view row_bitmap(const ButtonDef& row) {
  // For a label such as "OK|name", where label_bitmap finds nothing, the part after the bar is
  // used.
  if (std::string_view name = label_bitmap(row.label); !name.empty()) return name;
  const char* bar = row.label ? std::strchr(row.label, '|') : nullptr;
  return bar ? std::string_view(bar + 1) : std::string_view {};
}

}  // namespace

std::vector<std::string> needed_program_files() {
  std::vector<std::string> files;
  std::set<std::string> seen;
  const auto add = [&](std::string file) {
    // The set filters duplicates while the vector keeps first-seen order. insert copies the
    // string, so it can still be moved afterwards.
    if (seen.insert(file).second) files.push_back(std::move(file));
  };
  add(kPrivateFontFile);
  // A negative left ends a table. Each name found stands for three files, with _n, _p and _g
  // appended.
  for (const ButtonTableEntry& t : button_tables())
    for (const ButtonDef* row = t.table; row->left >= 0; ++row)
      if (const std::string_view name = row_bitmap(*row); !name.empty())
        for (const char* look : {"_n", "_p", "_g"}) add(bitmap_file(std::string(name) + look));
  // These names are complete already and get no suffix.
  for (const NamedBitmap& b : named_bitmaps()) add(bitmap_file(b.name));
  return files;
}

std::string missing_program_files_text() {
  std::string first;
  int missing = 0;
  // The counter is tested before it goes up, so only the first missing file is kept.
  for (const std::string& file : needed_program_files())
    if (host::is_missing(host::program_file(file)) && missing++ == 0) first = file;
  if (missing == 0) return {};
  const std::string& assets = host::asset_folder();
  std::string text = "The program's file " + first + " is missing.\nIt is neither in " + host::current_dos_dir() +
                     " (" + host::host_path(host::current_dos_dir()) + ") nor " +
                     (assets.empty() ? std::string("where the program's own files are installed (no \"_bmp\" folder "
                                                   "beside the program or in its share/q7win)")
                                     : "among the program's own files (" + assets + ")") +
                     ".";
  if (missing > 1) text += "\n" + std::to_string(missing - 1) + " more of its files are missing too.";
  return text;
}
