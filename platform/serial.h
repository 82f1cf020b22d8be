// Serial ports. COM n is the device that host.ini names under [com] (key n, or the
// environment variable Q7_COM_<n>), else /dev/ttyS<n-1>; an empty entry means the
// port has no device. A port is opened raw, 9600 baud 8N1, without flow control,
// with DTR and RTS on, and for this process alone. Reads never wait.
//
// A test or a demo can attach a simulated device to a COM number instead
// (`attach_serial_peer`): opening that COM number then talks to the peer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/wake_sources.h"

namespace host {

// A device at the far end of a simulated line. Both calls come from the thread
// that uses the port; the peer keeps its own notion of line timing (the host
// clock says what "now" is).
class SerialPeer {
 public:
  virtual ~SerialPeer() = default;
  // The program sent one byte.
  virtual void receive_byte(std::uint8_t byte) = 0;
  // The next byte that has reached the program's end of the line by now, or -1.
  virtual int deliver_byte() = 0;
  // The program changed the line speed.
  virtual void set_baud(std::uint32_t /*baud*/) {}
};

// Attaches `peer` to COM n (nullptr detaches it). The peer must outlive every
// port opened on it. Ports already open are not affected.
void attach_serial_peer(int com_number, SerialPeer* peer);
SerialPeer* serial_peer(int com_number);

// The device of COM n: host.ini [com] n, else /dev/ttyS<n-1> for n >= 1; empty when
// the port has no device.
std::string com_device_path(int com_number);

// Framing of a line; ports open as 9600 baud, 8 data bits, no parity, one stop bit.
struct LineSettings {
  std::uint32_t baud = 9600;
  int data_bits = 8;   // 5..8
  char parity = 'N';   // 'N', 'O' or 'E'
  int stop_bits = 1;   // 1 or 2
};

enum class SerialStatus {
  kOk = 0,
  kOpenFailed,       // no device, no permission, or in use
  kConfigureFailed,  // the line settings could not be read
  kSetFailed,        // the line settings could not be applied
};

// An open port wakes the program's waits when input arrives (wake_sources.h); a
// port on a simulated device is polled.
class SerialPort final : private WakeSource {
 public:
  // One byte takes 500 ms at most, plus 1000 ms for the whole write.
  static constexpr int kWriteTimeoutMs = 1500;

  SerialPort();
  ~SerialPort() override;
  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens COM n (its device or its attached peer) at 9600 baud. Any port open in
  // this object is closed first. After kConfigureFailed or kSetFailed the port
  // stays open, as an unusable line that still needs closing.
  SerialStatus open_com(int com_number);
  // Opens a device by its path.
  SerialStatus open_device(const std::string& path);
  void close();
  bool is_open() const { return fd_ >= 0 || peer_ != nullptr; }

  // The next received byte (0..255), or -1 at once when none is waiting.
  int read_byte();
  // Sends one byte; false when it could not be handed to the line in time.
  bool write_byte(std::uint8_t byte);
  // Sets the line speed (2400, 9600...); false when the device refuses it.
  bool set_baud(std::uint32_t baud);
  // Sets speed and framing; false when a value is not supported or refused.
  bool set_line(const LineSettings& line);
  // Raises or drops DTR and RTS; devices without modem lines ignore it.
  void set_modem_lines(bool on);
  // The program's waits end on this port's input only once `bytes` (1..255) are
  // there, so that a reader that knows how much it still needs is not woken
  // byte by byte; reads still take whatever is there at once. Since the line
  // brings a byte at a time, the port is not even watched before the missing
  // ones could have come. A simulated device is polled and wakes at every byte.
  // Opening puts it back to one.
  void set_wake_threshold(int bytes);
  int wake_threshold() const { return wake_threshold_; }

  // Text of the last failure (the system's error), for diagnostics.
  const std::string& last_error() const { return last_error_; }
  const std::string& device() const { return device_; }
  // Why the last open failed, in words for whoever must mend it: "permission
  // denied; is the user in the group dialout?", "no such device", "in use by
  // another program", "not a serial line"...
  std::string open_failure() const;

 private:
  SerialStatus configure();
  bool fill_buffer();
  void watch(bool on);
  int wake_descriptor() const override { return fd_; }
  bool input_buffered() const override { return next_ < buffered_; }
  std::uint64_t watch_from_us() const override;

  struct SavedLine;  // the device's settings before the open, put back on close

  int fd_ = -1;
  SerialPeer* peer_ = nullptr;
  bool exclusive_ = false;  // this port made the device exclusive
  bool watched_ = false;    // registered as a wake source
  std::unique_ptr<SavedLine> saved_;
  std::string device_;
  std::string last_error_;
  int open_errno_ = 0;  // the system's error of the last failed open
  std::array<std::uint8_t, 256> buffer_ {};
  std::size_t buffered_ = 0;
  std::size_t next_ = 0;
  int wake_threshold_ = 1;
  std::uint32_t baud_ = 9600;
};

}  // namespace host
