#include "platform/serial.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/clock.h"
#include "platform/settings.h"

namespace host {

struct SerialPort::SavedLine {
  termios settings;
};

namespace {

std::mutex g_peers_lock;
std::map<int, SerialPeer*>& peers() {
  static std::map<int, SerialPeer*> p;
  return p;
}

std::string trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

bool speed_of(std::uint32_t baud, speed_t& out) {
  static constexpr struct {
    std::uint32_t baud;
    speed_t speed;
  } kSpeeds[] = {{50, B50},       {110, B110},     {300, B300},     {600, B600},
                 {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},
                 {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
                 {115200, B115200}};
  for (const auto& s : kSpeeds) {
    if (s.baud == baud) {
      out = s.speed;
      return true;
    }
  }
  return false;
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The group that may open a device: its file's group, unless that is root's
// (a device the system keeps to itself), where serial lines use dialout.
std::string device_group(const std::string& device) {
  struct stat st {};
  if (::stat(device.c_str(), &st) == 0 && st.st_gid != 0)
    if (const group* g = ::getgrgid(st.st_gid)) return g->gr_name;
  return "dialout";
}

// The terminal side of a pseudo-terminal pair (/dev/pts/N, majors 136 to 143).
bool is_pseudo_terminal(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned int major_number = major(st.st_rdev);
  return major_number >= 136 && major_number <= 143;
}

}  // namespace

void attach_serial_peer(int com_number, SerialPeer* peer) {
  std::lock_guard guard(g_peers_lock);
  if (peer) {
    peers()[com_number] = peer;
  } else {
    peers().erase(com_number);
  }
}

SerialPeer* serial_peer(int com_number) {
  std::lock_guard guard(g_peers_lock);
  auto it = peers().find(com_number);
  return it == peers().end() ? nullptr : it->second;
}

std::string com_device_path(int com_number) {
  if (auto configured = setting("com", std::to_string(com_number))) return trimmed(*configured);
  if (com_number < 1) return {};
  return "/dev/ttyS" + std::to_string(com_number - 1);
}

SerialPort::SerialPort() = default;
SerialPort::~SerialPort() { close(); }

SerialPort::SerialPort(SerialPort&& other) noexcept { *this = std::move(other); }

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    peer_ = other.peer_;
    exclusive_ = other.exclusive_;
    saved_ = std::move(other.saved_);
    device_ = std::move(other.device_);
    last_error_ = std::move(other.last_error_);
    open_errno_ = other.open_errno_;
    buffer_ = other.buffer_;
    buffered_ = other.buffered_;
    next_ = other.next_;
    wake_threshold_ = other.wake_threshold_;
    baud_ = other.baud_;
    watch(other.watched_);
    other.watch(false);
    other.fd_ = -1;
    other.peer_ = nullptr;
    other.exclusive_ = false;
    other.buffered_ = other.next_ = 0;
    other.wake_threshold_ = 1;
  }
  return *this;
}

void SerialPort::watch(bool on) {
  if (on == watched_) return;
  watched_ = on;
  if (on)
    add_wake_source(this);
  else
    remove_wake_source(this);
}

SerialStatus SerialPort::open_com(int com_number) {
  close();
  if (SerialPeer* peer = serial_peer(com_number)) {
    peer_ = peer;
    device_ = "simulated COM" + std::to_string(com_number);
    peer_->set_baud(9600);
    watch(true);
    return SerialStatus::kOk;
  }
  return open_device(com_device_path(com_number));
}

SerialStatus SerialPort::open_device(const std::string& path) {
  close();
  device_ = path;
  last_error_.clear();
  open_errno_ = 0;
  if (path.empty()) {
    last_error_ = "no device configured";
    return SerialStatus::kOpenFailed;
  }
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    open_errno_ = errno;
    last_error_ = errno_text("open");
    return SerialStatus::kOpenFailed;
  }
  // Not shared: a second opener, in this process or another, is refused. The lock
  // goes with the last descriptor, so a program that died leaves none behind.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    open_errno_ = errno;
    last_error_ = errno_text("lock");
    ::close(fd_);
    fd_ = -1;
    return SerialStatus::kOpenFailed;
  }
  // The exclusive flag also keeps out openers that do not lock, but it stays on the
  // terminal, not the process: a pseudo-terminal whose simulator holds it open
  // would stay closed to everyone after a crash. Real lines only.
  if (!is_pseudo_terminal(fd_)) exclusive_ = ::ioctl(fd_, TIOCEXCL) == 0;
  watch(true);
  return configure();
}

SerialStatus SerialPort::configure() {
  termios t {};
  if (::tcgetattr(fd_, &t) != 0) {
    open_errno_ = errno;
    last_error_ = errno_text("tcgetattr");
    return SerialStatus::kConfigureFailed;
  }
  saved_ = std::make_unique<SavedLine>(SavedLine {t});

  // Raw bytes both ways: no parity check, no XON/XOFF, no CR/LF translation, no
  // stripping, no echo or signals.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                      IXANY | INPCK);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  // A read returns at once with what is there, possibly nothing (the descriptor
  // does not wait); a wait for input ends at the first byte.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  wake_threshold_ = 1;
  baud_ = 9600;
  ::cfsetispeed(&t, B9600);
  ::cfsetospeed(&t, B9600);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
    open_errno_ = errno;
    last_error_ = errno_text("tcsetattr");
    return SerialStatus::kSetFailed;
  }
  // Pseudo-terminals and some adapters have no modem lines; that is no failure.
  set_modem_lines(true);
  return SerialStatus::kOk;
}

std::uint64_t SerialPort::watch_from_us() const {
  if (wake_threshold_ <= 1 || fd_ < 0 || next_ < buffered_) return 0;
  int held = 0;
  if (::ioctl(fd_, FIONREAD, &held) != 0 || held >= wake_threshold_ - 1) return 0;
  // What is missing comes a byte at a time, each a start bit, eight data bits
  // and a stop bit; the first may be under way already.
  const std::uint64_t byte_us = 10'000'000 / std::max<std::uint32_t>(baud_, 1);
  return micros() + static_cast<std::uint64_t>(wake_threshold_ - held - 1) * byte_us;
}

void SerialPort::set_wake_threshold(int bytes) {
  bytes = bytes < 1 ? 1 : bytes > 255 ? 255 : bytes;
  if (bytes == wake_threshold_ || fd_ < 0) return;
  // With no time limit a terminal reports input to poll only once VMIN bytes
  // are there; the descriptor's O_NONBLOCK keeps every read from waiting.
  termios t {};
  if (::tcgetattr(fd_, &t) != 0) return;
  t.c_cc[VMIN] = static_cast<cc_t>(bytes == 1 ? 0 : bytes);
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSANOW, &t) == 0) wake_threshold_ = bytes;
}

std::string SerialPort::open_failure() const {
  if (device_.empty()) return "no device is configured";
  switch (open_errno_) {
    case 0: return last_error_.empty() ? "no failure" : last_error_;
    case EACCES:
    case EPERM: return "permission denied; is the user in the group " + device_group(device_) + "?";
    case ENOENT: return "no such device";
    case ENXIO:
    case ENODEV: return "no device answers there (is it plugged in?)";
    case EWOULDBLOCK:
    case EBUSY: return "in use by another program";
    case ENOTTY:
    case EINVAL: return "not a serial line";
    default: {
      std::string text = std::strerror(open_errno_);
      if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      return text;
    }
  }
}

void SerialPort::close() {
  watch(false);
  if (fd_ >= 0) {
    if (saved_) ::tcsetattr(fd_, TCSANOW, &saved_->settings);
    // The exclusive flag outlives this descriptor while anyone else holds the
    // device open: clear it for the next opener.
    if (exclusive_) ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }
  fd_ = -1;
  peer_ = nullptr;
  saved_.reset();
  exclusive_ = false;
  buffered_ = next_ = 0;
  wake_threshold_ = 1;
}

bool SerialPort::fill_buffer() {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      buffered_ = static_cast<std::size_t>(n);
      next_ = 0;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;  // nothing waiting, or the line is gone: both read as "no byte"
  }
}

int SerialPort::read_byte() {
  if (peer_) return peer_->deliver_byte();
  if (fd_ < 0) return -1;
  if (next_ >= buffered_ && !fill_buffer()) return -1;
  return buffer_[next_++];
}

bool SerialPort::write_byte(std::uint8_t byte) {
  if (peer_) {
    peer_->receive_byte(byte);
    return true;
  }
  if (fd_ < 0) return false;
  using steady = std::chrono::steady_clock;
  const auto deadline = steady::now() + std::chrono::milliseconds(kWriteTimeoutMs);
  for (;;) {
    const ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      last_error_ = errno_text("write");
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
    if (left <= 0) {
      last_error_ = "write timed out";
      return false;
    }
    pollfd p {fd_, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
}

bool SerialPort::set_baud(std::uint32_t baud) {
  if (peer_) {
    peer_->set_baud(baud);
    return true;
  }
  speed_t speed {};
  if (fd_ < 0 || !speed_of(baud, speed)) return false;
  termios t {};
  if (::tcgetattr(fd_, &t) != 0) {
    last_error_ = errno_text("tcgetattr");
    return false;
  }
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
    last_error_ = errno_text("tcsetattr");
    return false;
  }
  baud_ = baud;
  return true;
}

bool SerialPort::set_line(const LineSettings& line) {
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  if (line.data_bits < 5 || line.data_bits > 8) return false;
  if (line.parity != 'N' && line.parity != 'O' && line.parity != 'E') return false;
  if (line.stop_bits != 1 && line.stop_bits != 2) return false;
  if (peer_) {
    peer_->set_baud(line.baud);
    return true;
  }
  speed_t speed {};
  if (fd_ < 0 || !speed_of(line.baud, speed)) return false;
  termios t {};
  if (::tcgetattr(fd_, &t) != 0) {
    last_error_ = errno_text("tcgetattr");
    return false;
  }
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= kSizes[line.data_bits - 5];
  if (line.parity != 'N') t.c_cflag |= PARENB;
  if (line.parity == 'O') t.c_cflag |= PARODD;
  if (line.stop_bits == 2) t.c_cflag |= CSTOPB;
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
    last_error_ = errno_text("tcsetattr");
    return false;
  }
  baud_ = line.baud;
  return true;
}

void SerialPort::set_modem_lines(bool on) {
  if (fd_ < 0) return;
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &lines);
}

}  // namespace host
