// The q7sim program on a pseudo-terminal, reached through the program's module
// link as configured in host.ini: the version query, live packets, the byte log
// of a scripted exchange, a firmware download written back to a file, and a
// simulator started without a usable standard input. Real processes and real
// time: these run as end-to-end tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "devices/module_link.h"
#include "platform/settings.h"
#include "kit/hardware_setup.h"
#include "trace/module_commands.h"
#include "tests/devices/link_fixture.h"
#include "tests/support/temp_root.h"
#include "tools/q7sim/firmware_receiver.h"
#include "tests/support/module_config.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// What the simulator gets as its standard input.
enum class Stdin {
  kPipe,        // control lines from the test
  kClosed,      // no descriptor 0 at all
  kWriteEnd,    // the write end of a pipe nobody reads: polling it reports an error
};

class SimProcess {
 public:
  bool start(std::vector<std::string> args, Stdin stdin_kind = Stdin::kPipe) {
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    switch (stdin_kind) {
      case Stdin::kPipe: posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO); break;
      case Stdin::kClosed: posix_spawn_file_actions_addclose(&actions, STDIN_FILENO); break;
      case Stdin::kWriteEnd: posix_spawn_file_actions_adddup2(&actions, in[1], STDIN_FILENO); break;
    }
    args.insert(args.begin(), Q7SIM_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, Q7SIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    out_ = out[0];
    in_ = in[1];
    if (stdin_kind == Stdin::kWriteEnd) {
      ::close(in_);  // the child's copy is the only end left
      in_ = -1;
    }
    return rc == 0;
  }
  // Sends a control line and returns the reply line.
  std::string ask(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {};
    return read_line();
  }
  // Processor time it has used so far, in seconds.
  double cpu_seconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text;
    std::getline(stat, text);
    // Fields after the command name in parentheses: state is the 3rd, utime the 14th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  // One line of its standard output, waiting at most `timeout`.
  std::string read_line(std::chrono::milliseconds timeout = 5000ms) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p {out_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  // Everything it writes until it ends (or `timeout` passes).
  std::string read_all(std::chrono::milliseconds timeout = 5000ms) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p {out_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
  }
  int stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~SimProcess() {
    stop();
    if (out_ >= 0) ::close(out_);
    if (in_ >= 0) ::close(in_);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
};

class SimPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    q7test::configure_module_on_com1();
  }
  void TearDown() override {
    close_module_port();
    host::reload_settings();
  }
  // Starts q7sim and points COM1 at the device it prints.
  void serve(std::vector<std::string> args) {
    args.insert(args.begin(), "--print-device");
    ASSERT_TRUE(sim.start(args));
    const std::string device = sim.read_line();
    ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
    root.write("host.ini", "[com]\n1 = " + device + "\n");
    host::reload_settings();
    ASSERT_EQ(open_module_port(), 0);
  }
  int next_byte(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
      const std::uint16_t b = read_module_byte();
      if ((b & 0x8000) == 0) return b;
      std::this_thread::sleep_for(1ms);
    } while (std::chrono::steady_clock::now() < end);
    return -1;
  }
  // The bytes of the simulator's log, in the order it received them.
  std::vector<int> logged_bytes(const std::string& path) {
    std::vector<int> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      double time = 0;
      std::string hex;
      if (fields >> time >> hex) out.push_back(std::stoi(hex, nullptr, 16));
    }
    return out;
  }

  q7test::TempRoot root;
  q7test::MessageLog messages;
  SimProcess sim;
};

TEST_F(SimPtyTest, ModuleLinkExchangesVersionAndLivePacketsWithQ7sim) {
  const std::string log = root.file("q7sim.log");
  serve({"--log", log});
  flush_module_input();
  send_module_byte(0x53);
  EXPECT_EQ(next_byte(1000ms), 5);

  send_module_command(178, 128);
  send_module_command(42);
  send_module_command(65);
  ModulePacketReader reader;
  int packets = 0;
  const auto read_packets = [&] {
    int got = 0;
    while (read_module_packet(reader) == 1) {
      ++got;
      EXPECT_LE(reader.value1, 257);
      EXPECT_EQ(reader.aux1, 0);
    }
    packets += got;
    return got;
  };
  for (auto end = std::chrono::steady_clock::now() + 10s; packets < 40 && std::chrono::steady_clock::now() < end;) {
    read_packets();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GE(packets, 40);
  send_module_command(0);
  // Every packet the simulator sent arrives whole: once it is idle and the line
  // has gone quiet, the counts agree.
  std::string status;
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
    read_packets();
    status = sim.ask("status");
    if (status.find(", idle at ") != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(status.find(", idle at "), std::string::npos) << status;
  for (auto quiet_since = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - quiet_since < 300ms;) {
    if (read_packets() > 0) quiet_since = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1ms);
  }
  const auto counted = status.find(" packets;");
  ASSERT_NE(counted, std::string::npos) << status;
  const auto number = status.rfind(' ', counted - 1);
  EXPECT_EQ(packets, std::stoi(status.substr(number + 1, counted - number - 1))) << status;
  EXPECT_EQ(sim.stop(), 0);
  EXPECT_EQ(logged_bytes(log), (std::vector<int> {0x53, 178, 128, 42, 65, 0}));
  EXPECT_TRUE(messages.boxes().empty());
}

// A flood keeps the line full for speed measurements: the module's clock runs
// ahead of real time to make packets as fast as they are read, which the module
// at its own pace, one packet a tick of 1/592 s, never does.
TEST_F(SimPtyTest, AFloodSendsPacketsAsFastAsTheProgramReadsThem) {
  const std::string log = root.file("q7sim.log");
  serve({"--flood", "--log", log});
  const auto start = std::chrono::steady_clock::now();
  send_module_command(42);
  send_module_command(65);
  ModulePacketReader reader;
  int packets = 0;
  constexpr int kWanted = 6000;  // more than ten seconds of ticks
  for (const auto end = start + 60s; packets < kWanted && std::chrono::steady_clock::now() < end;) {
    while (read_module_packet(reader) == 1) ++packets;
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GE(packets, kWanted);
  send_module_command(0);
  const double real_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The stop is logged at the module's time, in seconds since it started.
  double module_seconds = 0;
  for (const auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      double time = 0;
      std::string hex;
      if (fields >> time >> hex && hex == "00") module_seconds = time;
    }
    if (module_seconds > 0) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GE(module_seconds, kWanted / 592.0);
  EXPECT_GT(module_seconds, 2 * real_seconds + 1) << "real " << real_seconds << " s";
  EXPECT_EQ(sim.stop(), 0);
}

// Without a standard input, q7sim must neither take the line for its control
// input (descriptor 0 closed: the pseudo-terminal would get that number) nor spin
// on an input that reports an error.
TEST_F(SimPtyTest, WithoutAUsableStandardInputTheModuleStillAnswersAndSleeps) {
  for (const Stdin kind : {Stdin::kClosed, Stdin::kWriteEnd}) {
    SimProcess process;
    ASSERT_TRUE(process.start({"--print-device"}, kind));
    const std::string device = process.read_line();
    ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
    root.write("host.ini", "[com]\n1 = " + device + "\n");
    host::reload_settings();
    ASSERT_EQ(open_module_port(), 0);
    for (int query = 0; query < 3; ++query) {
      flush_module_input();
      send_module_byte(0x53);
      EXPECT_EQ(next_byte(1000ms), 5) << static_cast<int>(kind) << " query " << query;
    }
    // Idle, it waits for bytes: a second of it costs next to no processor time.
    const double before = process.cpu_seconds();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(process.cpu_seconds() - before, 0.3) << static_cast<int>(kind);
    EXPECT_TRUE(process.running());
    close_module_port();
    EXPECT_EQ(process.stop(), 0);
  }
}

TEST_F(SimPtyTest, DownloadedImageIsWrittenBackForComparison) {
  const std::string image_file = root.file("received.bin");
  serve({"--version", "4", "--image-version", "5", "--received-image", image_file});
  std::vector<std::uint8_t> image(8192);
  std::mt19937 random(77);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());

  flush_module_input();
  send_module_byte(0x53);
  ASSERT_EQ(next_byte(1000ms), 4);
  flush_module_input();
  send_module_byte(0x52);
  flush_module_input();
  int request = next_byte(2000ms);
  for (int guard = 0; request >= 0 && request < 32 && guard < 64; ++guard) {
    const std::span<const std::uint8_t> data(image.data() + 256 * request, 256);
    const std::uint16_t crc = q7sim::firmware_crc(static_cast<std::uint8_t>(request), data);
    send_module_byte(static_cast<std::uint8_t>(request));
    for (std::uint8_t b : data) send_module_byte(b);
    send_module_byte(static_cast<std::uint8_t>(crc >> 8));
    send_module_byte(static_cast<std::uint8_t>(crc & 0xFF));
    flush_module_input();
    request = next_byte(3000ms);
  }
  ASSERT_EQ(request, 0xAA);
  send_module_byte(0xAA);
  EXPECT_GE(next_byte(2000ms), 0);  // any byte acknowledges the end
  flush_module_input();
  send_module_byte(0x53);
  EXPECT_EQ(next_byte(1000ms), 5);
  EXPECT_EQ(sim.stop(), 0);

  std::vector<std::uint8_t> expected {5};
  expected.insert(expected.end(), image.begin(), image.end());
  EXPECT_EQ(root.read("received.bin"), expected);
}

TEST(SimHelp, ExplainsTheDownloadRequestRule) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--help"}));
  const std::string text = sim.read_all();
  EXPECT_NE(text.find("0x52 (\"R\")"), std::string::npos);
  EXPECT_NE(text.find("older than the image's"), std::string::npos);
}

}  // namespace
