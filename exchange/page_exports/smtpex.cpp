/*
 * Mails exported pages in two phases. Each patient call copies the page under a numbered .vlx name
 * and appends a text block to c:\smtp\text. The "END" call runs the sender named in dosmtp.bat and
 * shows what it left in c:\smtp\out until the operator leaves the screen. The phases share nothing
 * in memory, only these files.
 */
#include <cstdio>
#include <string>

#include "exchange/page_exports/export_common.h"
#include "exchange/page_exports/outside_command.h"
#include "exchange/page_exports/page_exports.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/buttons.h"
#include "kit/draw.h"
#include "kit/input.h"

ButtonDef mail_results_buttons[] = {
    {1, 0, 0, 639, 49, BUTTON_LABEL("Exit"), 'e', 1, 13},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyEsc, 1, 0},
    BUTTON_TABLE_END,
};

namespace {

constexpr int kConsoleColumns = 80;
constexpr std::size_t kBatchFileLimit = 499;

std::string cut(std::string_view text, std::size_t width) { return std::string(text.substr(0, width)); }

void show_line(int row, const std::string& text) {
  for (std::size_t i = 0; i < text.size() && i < kConsoleColumns; ++i)
    put_console_char(row, static_cast<int>(i), text[i], kColourBackground, 15);
  host::debug_printf("smtpex - line %d: %s", row, text.c_str());
}

void show_mail_results(int rc) {
  fill_colour = kColourBackground;
  clear_screen();
  show_line(4, "Send Email Complete.  Results follow:");
  // With a failed command the output file is not opened; just the two error lines appear.
  if (rc != 0) {
    show_line(5, "MAIL Send Error!");
    show_line(6, "DOS Error!");
  } else if (const auto out = host::read_file(host::host_path("c:\\smtp\\out")); !out) {
    show_line(5, "DOS Error!");
  } else {
    const auto lines = mail_results_layout(std::string_view(reinterpret_cast<const char*>(out->data()), out->size()));
    for (std::size_t i = 0; i < lines.size(); ++i) show_line(kMailResultsFirstLine + static_cast<int>(i), lines[i]);
  }
  draw_buttons(mail_results_buttons);
  while (wait_button(mail_results_buttons) != 1) {
  }
  // The release is awaited and pending input drained so that the press which closed this screen
  // does not act on the next one.
  wait_release(mail_results_buttons);
  drain_input(mail_results_buttons);
}

int send_mail(std::uint8_t code) {
  int rc = 0;
  {
    // The inner block ends this object's life before show_mail_results, so the window is back
    // before the results are drawn in it.
    const MinimisedWhile minimised(code);
    const auto batch = host::read_file(host::host_path("c:\\programs\\dosmtp.bat"), kBatchFileLimit);
    // Without the batch file nothing is run and no results screen appears; the caller just gets
    // -1.
    if (!batch) return -1;
    // The batch line names its program relative to c:\programs\. With the prefix added,
    // host_command_line recognises the first word: "mailer -q" becomes the quoted host path of
    // mailer followed by -q.
    const std::string line =
        "c:\\programs\\" + std::string(first_line(std::string_view(reinterpret_cast<const char*>(batch->data()),
                                                                    batch->size())));
    rc = outside_runners.command(host_command_line(line), outside_program_env());
  }
  show_mail_results(rc);
  return rc;
}

}  // namespace

std::string mail_text_block(std::string_view output_name, std::string_view name, std::string_view type,
                            std::string_view date) {
  return "Filename: " + std::string(output_name) + ".vlx\r\n" + "Name: " + cut(name, 29) + "\r\n" +
         "Type: " + cut(type, 29) + "\r\n" + "Date: " + cut(date, 20) + "\r\n\r\n\r\n";
}

std::vector<std::string> mail_results_layout(std::string_view output) {
  std::vector<std::string> lines(1);
  const std::size_t most = kMailResultsLastLine - kMailResultsFirstLine + 1;
  for (char ch : output) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      if (lines.size() == most) break;
      lines.emplace_back();
      continue;
    }
    // Carriage returns are dropped here, so a CR LF pair counts as one line break. Tabs vanish
    // too.
    if (c < 0x20 || c == 0x7F) continue;
    // A full line wraps only when another printable character comes, so exactly 80 characters
    // followed by a line feed do not leave an empty row.
    if (lines.back().size() == kConsoleColumns) {
      if (lines.size() == most) break;
      lines.emplace_back();
    }
    lines.back() += ch;
  }
  // Output ending in a line feed has opened one empty line too many. Empty output gives an empty
  // list.
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

int smtpex_export(int argc, char** argv) {
  ExportStart start;
  if (const int rc = export_common_start(argc, argv, start); rc != 0) return rc;
  if (start.end) return send_mail(start.code);
  std::string name;
  if (const int rc = output_name(start.code, start.patient, start.folder, name); rc != 0) return rc;
  // What a call killed while copying left in the folder.
  host::remove_stale_temporaries(host::host_path(start.folder), true);
  // The copy comes before the text block, so a failed copy leaves no block naming a file that is
  // not there.
  if (copy_file_whole(page_file_path(start.stem), start.folder + name + ".vlx") != 0) return kExportBadArguments;
  // When exinfo is shorter than 81 bytes the fields are empty, and the block still goes out with
  // its labels.
  const ExportInfoFields info = read_export_info(81);
  const std::string block = mail_text_block(name, info.name, info.type, info.date);
  const std::vector<std::uint8_t> bytes(block.begin(), block.end());
  // All of the block or none of it: the sender mails what it finds.
  if (host::append_file_whole(host::host_path("c:\\smtp\\text"), bytes) != 0) return kExportNoAppend;
  return 0;
}
