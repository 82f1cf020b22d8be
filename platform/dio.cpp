/*
 * Gives access to the front panel's I/O lines through real ports or a simulated panel.
 * open_dio_ports records a grant, which later reads and writes check and which fixes their back
 * end until the ports are closed. With the simulated panel, a read first applies the lines waiting
 * in the control pipe, so their effect shows in the byte returned.
 */
#include "platform/dio.h"

#include <fcntl.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define Q7_HAS_PORT_IO 1
#else
#define Q7_HAS_PORT_IO 0
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/debug.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/wake_sources.h"

namespace host {

namespace {

struct Grant {
  bool open = false;
  DioBackEnd back_end = DioBackEnd::kPort;
  std::uint16_t in_port = 0;
  std::uint16_t out_port = 0;
};
Grant grant;

SimFrontPanel* attached_panel = nullptr;
SimFrontPanel& own_panel() {
  static SimFrontPanel panel;
  return panel;
}

// Real ports raise no event: while they are granted each wait is a 1 ms poll.
std::optional<PolledSource> port_polling;

std::string resolve(const std::string& path) {
  // An empty path stays empty, so callers can still tell that the setting is absent; a relative
  // one is placed under root().
  if (path.empty() || path[0] == '/') return path;
  return root() + "/" + path;
}

// The sim panel's control lines, from a named pipe that wakes the program's waits.
class ControlPipe final : public WakeSource {
 public:
  explicit ControlPipe(const std::string& path) {
    // Opened for reading and writing it never reads as closed when a writer leaves.
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // fd_ stays -1 after a failure, which turns serve() and the destructor into no-ops. The object
    // is kept all the same, so the open is not tried again until the ports are closed.
    if (fd_ < 0) {
      std::fprintf(stderr, "q7win: the front panel's control pipe %s: %s\n", path.c_str(), std::strerror(errno));
      return;
    }
    add_wake_source(this);
  }
  ~ControlPipe() override {
    if (fd_ < 0) return;
    remove_wake_source(this);
    ::close(fd_);
  }
  ControlPipe(const ControlPipe&) = delete;
  ControlPipe& operator=(const ControlPipe&) = delete;

  int wake_descriptor() const override { return fd_; }

  void serve(SimFrontPanel& panel) {
    if (fd_ < 0) return;
    char buf[256];
    // The descriptor does not block, so this takes what is there and stops when the pipe is empty.
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) pending_.append(buf, static_cast<std::size_t>(n));
    // Only whole lines are applied; an unfinished one waits for the next read. With "a\nb"
    // pending, "a" goes to the panel and "b" stays.
    for (std::size_t eol; (eol = pending_.find('\n')) != std::string::npos;) {
      const std::string reply = panel.apply_line(pending_.substr(0, eol));
      pending_.erase(0, eol + 1);
      if (!reply.empty()) answer(reply);
    }
    if (pending_.size() > 4096) pending_.clear();  // no line ends: nothing to keep
  }

 private:
  static void answer(const std::string& reply) {
    debug_printf("front panel - %s", reply.c_str());
    const std::string path = resolve(setting_or("dio", "reply", ""));
    if (path.empty()) return;
    // Appended and closed for each reply, so that a reader outside sees it at once and earlier
    // answers remain.
    if (std::FILE* f = std::fopen(path.c_str(), "a")) {
      std::fprintf(f, "%s\n", reply.c_str());
      std::fclose(f);
    }
  }

  int fd_ = -1;
  std::string pending_;
};
std::unique_ptr<ControlPipe> control_pipe;

// Lines that came while nobody read the panel are taken at its next read; the pipe
// is watched from the first read on, so a program that never reads the keypad is
// not woken for it.
void serve_control(SimFrontPanel& panel) {
  if (!control_pipe) {
    const std::string path = resolve(setting_or("dio", "control", ""));
    if (path.empty()) return;
    control_pipe = std::make_unique<ControlPipe>(path);
  }
  control_pipe->serve(panel);
}

bool granted(std::uint16_t port) {
  // Port 0 means "not used" and must be ruled out by itself, since an unused side of the grant
  // also holds 0 and would match.
  return grant.open && port != 0 && (port == grant.in_port || port == grant.out_port);
}

#if Q7_HAS_PORT_IO
bool ask_port(std::uint16_t port, std::string& why) {
  // An unused port needs no permission, so it counts as granted.
  if (port == 0) return true;
  if (port > 0x3FF) {
    char text[96];
    std::snprintf(text, sizeof text, "port 0x%X is above 0x3FF, which ioperm cannot grant", port);
    why = text;
    return false;
  }
  if (::ioperm(port, 1, 1) == 0) return true;
  const int err = errno;
  char text[200];
  std::snprintf(text, sizeof text, "ioperm(0x%X): %s%s", port, std::strerror(err),
                err == EPERM ? "; the program needs CAP_SYS_RAWIO (setcap cap_sys_rawio+ep on q7win)" : "");
  why = text;
  return false;
}
#endif

}  // namespace

DioBackEnd dio_back_end() {
  return setting_or("dio", "backend", "port") == "sim" ? DioBackEnd::kSim : DioBackEnd::kPort;
}

bool open_dio_ports(std::uint16_t in_port, std::uint16_t out_port, std::string& why) {
  // Any earlier grant is given back first, along with its polling and control pipe, so that two
  // grants never overlap.
  close_dio_ports();
  if (dio_back_end() == DioBackEnd::kPort) {
#if Q7_HAS_PORT_IO
    if (!ask_port(in_port, why) || !ask_port(out_port, why)) return false;
    // From here on waits wake by polling, since a key on real ports would not end them.
    port_polling.emplace();
#else
    why = "this machine has no I/O ports";
    return false;
#endif
  }
  grant = Grant {true, dio_back_end(), in_port, out_port};
  return true;
}

void close_dio_ports() {
#if Q7_HAS_PORT_IO
  // Goes by the back end stored in the grant, not by the setting, which may read differently by
  // now.
  if (grant.open && grant.back_end == DioBackEnd::kPort) {
    for (std::uint16_t port : {grant.in_port, grant.out_port})
      if (port != 0 && port <= 0x3FF) ::ioperm(port, 1, 0);
  }
#endif
  port_polling.reset();
  // Closing the pipe here lets the next simulated read open it again, with the path then set.
  control_pipe.reset();
  grant = Grant {};
}

bool dio_ports_open() { return grant.open; }

int dio_read(std::uint16_t port) {
  if (!granted(port)) return -1;
  if (grant.back_end == DioBackEnd::kSim) {
    // The simulated panel has one input byte, so reading either granted port returns the same
    // lines.
    SimFrontPanel& panel = sim_panel();
    serve_control(panel);
    return panel.read_input();
  }
#if Q7_HAS_PORT_IO
  // A port byte is 0 to 255, so it cannot be mistaken for the -1 of a refused read.
  return ::inb(port);
#else
  return -1;
#endif
}

bool dio_write(std::uint16_t port, std::uint8_t value) {
  if (!granted(port)) return false;
  if (grant.back_end == DioBackEnd::kSim) {
    sim_panel().write_output(value);
    return true;
  }
#if Q7_HAS_PORT_IO
  ::outb(value, port);
  return true;
#else
  return false;
#endif
}

// The pointer is borrowed: the caller keeps ownership, and must detach the panel before destroying
// it.
void attach_sim_panel(SimFrontPanel* panel) { attached_panel = panel; }
SimFrontPanel& sim_panel() { return attached_panel ? *attached_panel : own_panel(); }

}  // namespace host
