/*
 * Starts the sender program for one page and turns what comes of it into a short status.
 * launch_velmdcm derives the base name and time text, runs the program and folds the outcome into
 * one integer: -errno for a failed start or a timeout, otherwise the exit code. The caller gives a
 * non-zero result to dos_status and after a 0 reads the log through read_last_log_line.
 */
#include "exchange/dicom/dicom_send.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exchange/page_exports/export_common.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/window.h"

// Ten minutes, in milliseconds.
int velmdcm_timeout_ms = 600'000;

bool is_dicom_page_name(std::string_view name) {
  constexpr std::size_t kMaxDigits = 8;  // the name and its NUL fit the list's 13-byte field
  if (name.size() < 5 || name.size() > kMaxDigits + 4) return false;
  const std::string_view digits = name.substr(0, name.size() - 4);
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  const std::string_view ext = name.substr(name.size() - 4);
  // Setting bit 0x20 turns an ASCII capital into its small letter: 'V' 0x56 becomes 0x76.
  return ext[0] == '.' && (ext[1] | 0x20) == 'v' && (ext[2] | 0x20) == 'l' && (ext[3] | 0x20) == 'x';
}

std::string dicom_time_text(std::uint32_t t) {
  char text[32];
  // Years count from 1980 and seconds are stored halved: a year field of 44 prints 2024, a seconds
  // field of 5 prints 10.
  std::snprintf(text, sizeof text, "%04lu%02lu%02lu%02lu%02lu%02lu", static_cast<unsigned long>((t >> 25) + 1980),
                static_cast<unsigned long>((t >> 21) & 0x0F), static_cast<unsigned long>((t >> 16) & 0x1F),
                static_cast<unsigned long>((t >> 11) & 0x1F), static_cast<unsigned long>((t >> 5) & 0x3F),
                static_cast<unsigned long>((t & 0x1F) * 2));
  return text;
}

std::string last_log_line(std::string_view bytes) {
  std::string last, current;
  for (char c : bytes) {
    if (c == '\r' || c == '\n') {
      // Empty lines are passed over, so the LF of a CR LF pair does not replace the line just
      // found.
      if (!current.empty()) last = std::move(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // A last line without a line end counts too.
  if (!current.empty()) last = std::move(current);
  return last;
}

std::optional<std::string> read_log_tail(const std::string& path) {
  const auto stamp = host::file_stamp(path);
  if (!stamp) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(stamp->size > 0 ? stamp->size : 0);
  // A log of 70000 bytes is read from 4464 on, so the tail may begin in the middle of a line.
  const std::uint64_t from = size > kLogTail ? size - kLogTail : 0;
  const auto bytes = host::read_file_at(path, from, static_cast<std::size_t>(size - from));
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<std::string> read_last_log_line(const std::string& path) {
  const auto tail = read_log_tail(path);
  if (!tail) return std::nullopt;
  return last_log_line(*tail);
}

std::string dos_status(int result) {
  char text[96];
  // An exit code has no error text of its own: pairing it with one would mislead.
  if (result < 0) std::snprintf(text, sizeof text, "ERM:DOS%d:%s", result, std::strerror(-result));
  else std::snprintf(text, sizeof text, "ERM:DOS%d:failed", result);
  // For -2 ten characters are left for the error text: "ERM:DOS-2:No such fi".
  return std::string(text).substr(0, 20);
}

int launch_velmdcm(const std::string& out, const std::string& name, std::uint8_t code) {
  const std::string base = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
  std::uint32_t when = 0;
  // A .tim that is missing or shorter than 4 bytes leaves the time at 0; the page is still sent.
  if (const auto tim = host::read_file(host::host_path(out + base + ".tim"), 16); tim && tim->size() >= 4)
    when = host::get_le32(tim->data());
  const std::string time_text = dicom_time_text(when);

  const std::string sender = host::host_path(kVelmdcmPath);
  // Opened only to find out whether the sender can be read; a failure returns before the window is
  // minimised.
  const int fd = ::open(sender.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  ::close(fd);

  // Never through a shell, console mode included: the name would become part of a
  // command line.
  const MinimisedWhile minimised(code);
  host::debug_printf("dicom - sender %s %s%s", base.c_str(), time_text.c_str(),
                     host::window_minimised() ? " (window minimised)" : "");
  const host::BoundedRun run =
      host::run_program_in(sender, {sender, base, time_text}, host::host_path(out), velmdcm_timeout_ms);
  if (run.timed_out) return -ETIMEDOUT;
  if (run.start_error != 0) return -run.start_error;
  return run.exit_code;
}
