// Outside tools that read back what the program wrote (Ghostscript, poppler,
// qpdf, the Python decoders): run through the shell with every argument quoted.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace q7test {

// 'text' for the shell, with each ' written as '\''.
inline std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a program, its output and errors together into `output`; its exit status
// as pclose gives it (0 when it succeeded).
inline int run_tool(const std::vector<std::string>& argv, std::string& output) {
  std::string command;
  for (const std::string& a : argv) command += shell_quoted(a) + " ";
  command += "2>&1";
  output.clear();
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) output.append(buffer, n);
  return ::pclose(p);
}

// The lines a decoder prints on its standard output, without their '\n'; its
// errors go to the test's log. One that cannot run or does not exit 0 fails the test.
inline std::vector<std::string> output_lines(const std::vector<std::string>& argv) {
  std::string command;
  for (const std::string& a : argv) command += shell_quoted(a) + " ";
  std::vector<std::string> lines;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << command;
    return lines;
  }
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
  EXPECT_EQ(::pclose(p), 0) << command;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// The value of the line "<name>: value" of pdfinfo's answer, without the padding;
// empty when no line starts with that name.
inline std::string pdfinfo_field(const std::string& info, const std::string& name) {
  const std::string key = name + ":";
  std::size_t at = info.starts_with(key) ? 0 : info.find("\n" + key);
  if (at == std::string::npos) return {};
  if (at != 0) ++at;
  const std::size_t from = info.find_first_not_of(' ', at + key.size());
  if (from == std::string::npos) return {};
  return info.substr(from, info.find('\n', from) - from);
}

}  // namespace q7test
