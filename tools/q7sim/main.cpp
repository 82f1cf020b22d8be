// q7sim: the simulated vascular module on a pseudo-terminal (see --help).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "tools/q7sim/cli.h"
#include "tools/q7sim/input_peers.h"
#include "tools/q7sim/vascular_module.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

// The terminal pair: the module writes to and reads from the master side; q7win
// opens the device. Holding the device open keeps its raw settings and lets the
// master be read before q7win has come.
struct Pty {
  int master = -1;
  int device = -1;
  std::string path;
};

bool open_pty(Pty& pty) {
  pty.master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (pty.master < 0 || ::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0) return false;
  char name[128];
  if (::ptsname_r(pty.master, name, sizeof name) != 0) return false;
  pty.path = name;
  pty.device = ::open(name, O_RDWR | O_NOCTTY);
  if (pty.device < 0) return false;
  termios t {};
  if (::tcgetattr(pty.device, &t) != 0) return false;
  ::cfmakeraw(&t);  // no echo: the module must never read back its own bytes
  if (::tcsetattr(pty.device, TCSANOW, &t) != 0) return false;
  ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK);
  return true;
}

// Started with standard input, output or error closed, the pseudo-terminal would
// take that number: the module's bytes would be read as control lines, or the
// device's name written to the line. /dev/null stands in for a closed one.
void fill_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

void write_image(const std::string& path, const q7sim::VascularModule& module) {
  std::vector<std::uint8_t> bytes;
  bytes.push_back(module.version());
  bytes.insert(bytes.end(), module.firmware().image().begin(), module.firmware().image().end());
  if (const int err = host::write_file_atomic(path, bytes); err != 0) {
    std::fprintf(stderr, "q7sim: cannot write %s: %s\n", path.c_str(), std::strerror(err));
  }
}

// A touch screen or the remote on the terminal: what it sends goes out when due;
// what the program sends is read and dropped; control lines drive it.
int serve_input_peer(q7sim::InputPeer& peer, Pty& pty) {
  std::string control;
  bool stdin_open = true;
  bool quit = false;
  std::vector<std::uint8_t> out;
  while (!g_stop && !quit) {
    const std::uint64_t now = host::micros();
    std::uint8_t in[256];
    while (::read(pty.master, in, sizeof in) > 0) {
    }
    for (int b; (b = peer.deliver(now)) >= 0;) out.push_back(static_cast<std::uint8_t>(b));
    if (!out.empty()) {
      const ssize_t n = ::write(pty.master, out.data(), out.size());
      if (n > 0) out.erase(out.begin(), out.begin() + n);
    }
    const std::uint64_t next = peer.next_event_us();
    std::uint64_t wait_us = next == UINT64_MAX ? 200'000 : (next > now ? next - now : 0);
    // A held pen or key plans its next report only as time passes.
    wait_us = std::min<std::uint64_t>(wait_us, out.empty() ? 10'000 : 2'000);
    pollfd fds[2] = {{pty.master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const timespec timeout {0, static_cast<long>(wait_us) * 1000};
    if (::ppoll(fds, stdin_open ? 2 : 1, &timeout, nullptr) <= 0) continue;
    if (stdin_open && (fds[1].revents & (POLLNVAL | POLLERR))) {
      stdin_open = false;
      continue;
    }
    if (stdin_open && (fds[1].revents & (POLLIN | POLLHUP))) {
      char buf[256];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) {
        stdin_open = false;
        continue;
      }
      control.append(buf, static_cast<std::size_t>(n));
      for (std::size_t eol; (eol = control.find('\n')) != std::string::npos;) {
        const std::string line = control.substr(0, eol);
        control.erase(0, eol + 1);
        if (line == "quit") {
          quit = true;
          break;
        }
        const std::string reply = peer.apply_line(line);
        if (!reply.empty()) {
          std::printf("%s\n", reply.c_str());
          std::fflush(stdout);
        }
      }
    }
  }
  ::close(pty.device);
  ::close(pty.master);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  fill_standard_descriptors();
  q7sim::CliOptions cli;
  std::string error;
  if (!q7sim::parse_arguments(argc, argv, cli, error)) {
    std::fprintf(stderr, "q7sim: %s\n", error.c_str());
    return 2;
  }
  if (cli.help) {
    std::fputs(q7sim::help_text(), stdout);
    return 0;
  }

  std::FILE* log = nullptr;
  if (!cli.log_path.empty()) {
    log = std::fopen(cli.log_path.c_str(), "w");
    if (!log) {
      std::fprintf(stderr, "q7sim: cannot write %s: %s\n", cli.log_path.c_str(), std::strerror(errno));
      return 1;
    }
    std::setvbuf(log, nullptr, _IOLBF, 0);
  }

  Pty pty;
  if (!open_pty(pty)) {
    std::fprintf(stderr, "q7sim: no pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  if (cli.print_device) {
    std::printf("%s\n", pty.path.c_str());
  } else {
    std::fprintf(stderr, "q7sim: serving %s\n", pty.path.c_str());
  }
  std::fflush(stdout);

  struct sigaction sa {};
  sa.sa_handler = on_signal;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // Started in the background from a terminal, it must not be stopped for reading
  // its control lines: the read then fails and the control input counts as closed.
  ::signal(SIGTTIN, SIG_IGN);
  ::signal(SIGTTOU, SIG_IGN);

  if (cli.peer == "remote") {
    q7sim::IrRemotePeer remote;
    return serve_input_peer(remote, pty);
  }
  if (!cli.peer.empty()) {
    q7sim::TouchScreenPeer touch(
        cli.peer == "dynapro" ? q7sim::TouchController::kDynapro : q7sim::TouchController::kElotouch, cli.calibration);
    return serve_input_peer(touch, pty);
  }

  q7sim::VascularModule module(cli.sim);
  module.keep_logs(false);  // a long run would hold every byte; the log file has them
  const std::uint64_t start = host::micros();
  if (log) {
    module.set_listener([log, start](const q7sim::VascularModule::ByteRecord& r, std::string_view meaning) {
      std::fprintf(log, "%12.6f  %02X  %.*s\n", static_cast<double>(r.time_us - start) / 1e6, r.byte,
                   static_cast<int>(meaning.size()), meaning.data());
    });
  }

  std::vector<std::uint8_t> out;  // bytes due on the line that the terminal has not taken yet
  std::string control;
  bool stdin_open = true;
  bool quit = false;
  int downloads = 0;
  // The module's clock: real time, or ahead of it while a flood keeps the line full.
  std::uint64_t now = 0;
  constexpr std::size_t kFloodBacklog = 4096;
  while (!g_stop && !quit) {
    now = std::max(now, host::micros());
    std::uint8_t in[256];
    for (ssize_t n; (n = ::read(pty.master, in, sizeof in)) > 0;) {
      for (ssize_t i = 0; i < n; ++i) module.receive(in[i], now);
    }
    module.advance(now);
    for (int b; (b = module.deliver(now)) >= 0;) {
      if (out.size() < 65536) out.push_back(static_cast<std::uint8_t>(b));
    }
    while (cli.flood && module.streaming() && out.size() < kFloodBacklog) {
      const std::uint64_t next = module.next_event_us();
      if (next == UINT64_MAX) break;
      now = std::max(now, next);
      module.advance(now);
      for (int b; (b = module.deliver(now)) >= 0;) out.push_back(static_cast<std::uint8_t>(b));
    }
    if (!out.empty()) {
      const ssize_t n = ::write(pty.master, out.data(), out.size());
      if (n > 0) out.erase(out.begin(), out.begin() + n);
    }
    if (module.downloads_completed() != downloads) {
      downloads = module.downloads_completed();
      if (!cli.image_path.empty()) write_image(cli.image_path, module);
    }

    const std::uint64_t next = module.next_event_us();
    std::uint64_t wait_us = next == UINT64_MAX ? 200'000 : (next > now ? next - now : 0);
    if (!out.empty()) wait_us = std::min<std::uint64_t>(wait_us, 2'000);
    wait_us = std::min<std::uint64_t>(wait_us, 200'000);
    // A flood waits for the terminal to take more; otherwise bytes still to go are
    // offered again after a short pause.
    if (cli.flood && !out.empty()) wait_us = 200'000;
    const short master_events = cli.flood && !out.empty() ? POLLIN | POLLOUT : POLLIN;
    pollfd fds[2] = {{pty.master, master_events, 0}, {STDIN_FILENO, POLLIN, 0}};
    const timespec timeout {static_cast<time_t>(wait_us / 1'000'000), static_cast<long>(wait_us % 1'000'000) * 1000};
    if (::ppoll(fds, stdin_open ? 2 : 1, &timeout, nullptr) <= 0) continue;
    if (stdin_open && (fds[1].revents & (POLLNVAL | POLLERR))) {
      // Nothing will ever come, and polling it again would return at once.
      stdin_open = false;
      continue;
    }
    if (stdin_open && (fds[1].revents & (POLLIN | POLLHUP))) {
      char buf[256];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) {
        stdin_open = false;
        continue;
      }
      control.append(buf, static_cast<std::size_t>(n));
      for (std::size_t eol; (eol = control.find('\n')) != std::string::npos;) {
        const std::string reply = q7sim::apply_control_line(module, control.substr(0, eol), quit);
        control.erase(0, eol + 1);
        if (!reply.empty()) {
          std::printf("%s\n", reply.c_str());
          std::fflush(stdout);
        }
      }
    }
  }
  if (log) std::fclose(log);
  ::close(pty.device);
  ::close(pty.master);
  return 0;
}
