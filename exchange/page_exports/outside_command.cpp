/*
 * Turns configured DOS command lines into text for the host's shell. A command has its program
 * word or its %1 to %4 values replaced by single-quoted text, and is run with the environment
 * built here. Whatever else the line holds goes through unquoted, so the shell still interprets
 * it.
 */
#include "exchange/page_exports/outside_command.h"

#include <cstdlib>
#include <strings.h>

#include "platform/paths.h"

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
    // opens them again: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string_view first_line(std::string_view text) {
  const std::size_t end = text.find_first_of("\r\n");
  return end == std::string_view::npos ? text : text.substr(0, end);
}

std::string host_command_line(std::string_view line) {
  constexpr std::string_view kPrograms = "c:\\programs\\";
  // A line holding nothing beyond the prefix names no program and stays as written.
  if (line.size() <= kPrograms.size() || strncasecmp(line.data(), kPrograms.data(), kPrograms.size()) != 0)
    return std::string(line);
  const std::size_t end = line.find_first_of(" \t");
  const std::string_view word = line.substr(0, end);
  std::string out = shell_quote(host::host_path(word));
  if (end != std::string_view::npos) out += line.substr(end);
  return out;
}

std::string expand_viewer_command(std::string_view line, const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '%' && i + 1 < line.size() && line[i + 1] >= '1' && line[i + 1] <= '4') {
      const std::size_t k = static_cast<std::size_t>(line[i + 1] - '1');
      // A placeholder without a value becomes '', an empty word, so the arguments after it keep
      // their places.
      out += shell_quote(k < values.size() ? values[k] : std::string());
      ++i;
      continue;
    }
    out += line[i];
  }
  return out;
}

std::vector<std::string> outside_program_env() {
  std::string path = host::host_path("C:\\PROGRAMS");
  // An empty PATH counts as unset and gets the two system folders.
  if (const char* inherited = std::getenv("PATH"); inherited && *inherited) path += std::string(":") + inherited;
  else path += ":/usr/bin:/bin";
  return {"PATH=" + path, "Q7_ROOT=" + host::root()};
}

std::string host_folder_path(std::string_view dos_folder) {
  std::string out = host::host_path(dos_folder);
  // The slash is added only when missing, so a file name can be appended directly.
  if (!dos_folder.empty() && dos_folder.back() == '\\' && (out.empty() || out.back() != '/')) out += '/';
  return out;
}
