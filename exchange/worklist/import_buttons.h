// The worklist screen's query buttons as configured in C:\PROGRAMS\impbtns.dat:
// a small tag language of BUTTON elements holding USERINPUT prompts. The parser
// never gives up on a bad file; it reports each problem as an 80-byte warning
// record into the import folder's import.err and keeps what it could read.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

inline constexpr int kImportButtonCount = 3;  // IDs 1..3
inline constexpr int kImportInputCount = 10;  // input IDs 0..9
inline constexpr std::size_t kImportPromptMax = 80;
inline constexpr std::size_t kImportValueMax = 127;

struct ImportUserInput {
  std::string disallow;
  std::string default_value;
  std::string prompt;
  int maxlength = 80;
  bool required = false;
};

struct ImportButton {
  long position = 0;  // offset in impbtns.dat just after the BUTTON tag
  std::string text;
  bool enabled = false;
  std::int32_t auto_minutes = 0;  // negative: run once at start
  int id = 0;
  std::array<std::unique_ptr<ImportUserInput>, kImportInputCount> inputs;
};

// The next button of `file`, or nullptr at its end when no BUTTON tag was found.
// Warnings go to `errors` as 80-byte records.
std::unique_ptr<ImportButton> parse_import_button(std::FILE* file, std::FILE* errors);

void free_import_button(std::unique_ptr<ImportButton>& button);

// What load_import_buttons leaves for the worklist screen.
struct ImportButtonSet {
  std::array<std::unique_ptr<ImportButton>, kImportButtonCount> buttons;  // by ID - 1
  bool warnings = false;
  int auto_id = -1;  // the one button with a non-zero AUTO period, or -1
};

// Empties `dest` (when the folder check allows it) and C:\TEMP, then reads
// C:\PROGRAMS\impbtns.dat into `set`, appending warnings to <dest>import.err.
// 0 when the file cannot be opened, else 1.
int load_import_buttons(const std::string& dest, ImportButtonSet& set);

// An 80-byte record: `text` cut or padded with blanks.
std::string import_err_record(std::string_view text);
