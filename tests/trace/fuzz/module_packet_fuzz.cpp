// libFuzzer target: any bytes on the module's line, read by the live screens'
// packet reader and by the alignment screen's, give exactly the packets a plain
// reading of the wire format finds, with every value in its range, and the
// readers stop only where the line has nothing waiting.
//
// The input is the line in bursts: a length byte (its low four bits) and that many
// bytes, after which the line is quiet for one read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "devices/module_link.h"
#include "platform/serial.h"
#include "kit/hardware_setup.h"
#include "trace/module_commands.h"

namespace {

class Line : public host::SerialPeer {
 public:
  void receive_byte(std::uint8_t) override {}
  int deliver_byte() override {
    if (waiting.empty()) return -1;
    const int b = waiting.front();
    waiting.pop_front();
    return b;
  }
  std::deque<int> waiting;  // -1: a read that finds nothing
};

struct Decoded {
  int aux1, aux2, value1, value2;
};

// A live packet: a header of type 0 (bits 4..6), then six data bytes; any
// header starts over.
struct LiveModel {
  int header = 0;
  std::vector<int> data;
  bool open = false;
  bool take(int b, Decoded& out) {
    if (b & 0x80) {
      header = b;
      data.clear();
      open = ((b >> 4) & 7) == 0;
      return false;
    }
    if (!open) return false;
    data.push_back(b);
    if (data.size() < 6) return false;
    out = {data[0] + (header & 3) * 128, data[1] + ((header >> 2) & 3) * 128, data[2] * 128 + data[3],
           data[4] * 128 + data[5]};
    open = false;
    data.clear();
    return true;
  }
};

// An alignment packet: a header whose bits 4..5 are 01, then six data bytes; a
// data byte outside a packet ends the read.
struct AlignmentModel {
  int header = 0;
  std::vector<int> data;
  bool open = false;
  enum Outcome { kNothing, kPacket, kEndsRead };
  Outcome take(int b, Decoded& out) {
    if (b & 0x80) {
      header = b;
      data.clear();
      open = ((b >> 4) & 3) == 1;
      return kNothing;
    }
    if (!open) return kEndsRead;
    data.push_back(b);
    if (data.size() < 6) return kNothing;
    out = {data[0] + (header & 3) * 128, data[1] + ((header >> 2) & 3) * 128, data[2] * 128 + data[3],
           data[4] * 128 + data[5]};
    open = false;
    data.clear();
    return kPacket;
  }
};

Line g_line;

void set_up_link() {
  static bool done = false;
  if (done) return;
  done = true;
  hardware_setup = default_setup();
  hardware_setup.vascular_module_present = 1;
  hardware_setup.vascular_irq = 0;
  hardware_setup.vascular_port = 1;
  host::attach_serial_peer(1, &g_line);
  if (open_module_port() != 0) std::abort();
}

std::deque<int> line_of(const std::uint8_t* data, std::size_t size) {
  std::deque<int> line;
  for (std::size_t i = 0; i < size;) {
    const std::size_t burst = data[i++] & 0x0F;
    for (std::size_t k = 0; k < burst && i < size; ++k) line.push_back(data[i++]);
    line.push_back(-1);
  }
  return line;
}

bool same(const ModulePacketReader& r, const Decoded& d) {
  return r.aux1 == d.aux1 && r.aux2 == d.aux2 && r.value1 == d.value1 && r.value2 == d.value2;
}

bool in_range(const ModulePacketReader& r) {
  return r.aux1 >= 0 && r.aux1 < 512 && r.aux2 >= 0 && r.aux2 < 512 && r.value1 >= 0 && r.value1 < 16384 &&
         r.value2 >= 0 && r.value2 < 16384 && r.state >= 0 && r.state <= 6;
}

// Each read consumes bytes up to a packet's last or up to a quiet line: the model
// says which, byte for byte.
void check_live(const std::deque<int>& line) {
  g_line.waiting = line;
  ModulePacketReader reader;
  LiveModel model;
  std::deque<int> expect = line;
  while (!expect.empty()) {
    Decoded want {};
    int outcome = 0;  // what the read must return
    for (;;) {
      const int b = expect.front();
      expect.pop_front();
      if (b < 0) break;
      if (model.take(b, want)) {
        outcome = 1;
        break;
      }
    }
    if (read_module_packet(reader) != outcome) std::abort();
    if (g_line.waiting.size() != expect.size()) std::abort();
    if (!in_range(reader)) std::abort();
    if (outcome == 1 && !same(reader, want)) std::abort();
  }
}

void check_alignment(const std::deque<int>& line) {
  g_line.waiting = line;
  ModulePacketReader reader;
  AlignmentModel model;
  std::deque<int> expect = line;
  while (!expect.empty()) {
    Decoded want {};
    int outcome = 0;
    for (;;) {
      const int b = expect.front();
      expect.pop_front();
      if (b < 0) break;
      const AlignmentModel::Outcome o = model.take(b, want);
      if (o == AlignmentModel::kPacket) outcome = 1;
      if (o != AlignmentModel::kNothing) break;
    }
    if (read_alignment_packet(reader) != outcome) std::abort();
    if (g_line.waiting.size() != expect.size()) std::abort();
    if (!in_range(reader)) std::abort();
    if (outcome == 1 && !same(reader, want)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  set_up_link();
  const std::deque<int> line = line_of(data, size);
  check_live(line);
  check_alignment(line);
  return 0;
}
