/*
 * Opens a serial port through termios, writes single bytes to it and closes it with its old
 * settings restored. The slot's descriptor is the only sign of an open port: it is set after the
 * settings have been accepted, so a failed open leaves -1, on which the other two calls return at
 * once.
 */
#include "flashwright/comm_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "flashwright/debug_output.h"
#include "flashwright/host_paths.h"

int OpenCommPort(CommPortSlot& slot, int port) {
  slot.fd = -1;
  const std::string device = CommPortDevice(port);
  // Non-blocking so that opening never waits for a carrier.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    DebugOutput("OpenCommPort", device + ": " + std::strerror(errno));
    return 1;
  }
  termios tio{};
  // tcgetattr fails on a device that is not a terminal, and the non-blocking lock fails when
  // another open descriptor already holds it.
  if (::tcgetattr(fd, &tio) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    DebugOutput("OpenCommPort", device + ": not a free serial port");
    ::close(fd);
    return 1;
  }
  // Saved before the raw settings are made, since CloseCommPort puts this copy back.
  slot.saved = tio;
  ::cfmakeraw(&tio);
  ::cfsetispeed(&tio, B9600);
  ::cfsetospeed(&tio, B9600);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    DebugOutput("OpenCommPort", device + ": " + std::strerror(errno));
    ::close(fd);
    return 1;
  }
  // Not every device has modem lines (a pseudo-terminal has none).
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIS, &lines);
  ::ioctl(fd, TIOCEXCL);
  slot.fd = fd;
  return 0;
}

int WriteCommByte(CommPortSlot& slot, unsigned char byte) {
  if (slot.fd < 0) return 1;
  // An interrupted write is tried again at once; a full output queue is waited on for up to 500 *
  // 1 + 1000 = 1500 ms before each new try.
  for (;;) {
    const ssize_t n = ::write(slot.fd, &byte, 1);
    if (n == 1) return 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return 1;
    pollfd p{slot.fd, POLLOUT, 0};
    if (::poll(&p, 1, CommWriteTimeoutMs(1)) <= 0) return 1;
  }
}

void CloseCommPort(CommPortSlot& slot) {
  if (slot.fd < 0) return;
  ::ioctl(slot.fd, TIOCNXCL);
  // Let the byte leave before the old settings come back.
  ::tcsetattr(slot.fd, TCSADRAIN, &slot.saved);
  ::close(slot.fd);
  slot.fd = -1;
}
