// The simulated back-end: the library's DFU client talks to a SimChip in this
// process instead of USB.
//
// The chip's state lives in a folder: $ATISP_SIM_DIR, else "atisp-sim" beside
// the loaded library. In it, chip.ini configures the board (see sim_chip.h),
// flash.bin holds the 32 KB flash (missing: blank) and is rewritten whenever the
// flash changes, and log gets one line per thing the board did. The board's
// serial line is the file descriptor named by $ATISP_SIM_SERIAL_FD (the master
// side of the pseudo-terminal the programmer uses as its COM port); it is read
// whenever the bootloader is looked for.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "atisp/backend.h"
#include "atisp/sim/sim_chip.h"

namespace atisp {
namespace {

std::string library_folder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&MakeDfuTransport), &info) && info.dli_fname)
    return std::filesystem::path(info.dli_fname).parent_path().string();
  return ".";
}

std::string state_folder() {
  if (const char* dir = std::getenv("ATISP_SIM_DIR"); dir && *dir) return dir;
  return library_folder() + "/atisp-sim";
}

int serial_fd() {
  const char* text = std::getenv("ATISP_SIM_SERIAL_FD");
  if (!text || !*text) return -1;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  if (*end != '\0' || fd < 0 || fd > 65535 || ::fcntl(static_cast<int>(fd), F_GETFD) < 0) return -1;
  return static_cast<int>(fd);
}

class SimTransport final : public DfuTransport {
 public:
  int Open(std::string& detail) override {
    Close();
    detail = "03EB:2FFD";
    if (!chip_ && !Load(detail)) return ISP_ERR_NO_DEVICE;
    ListenToSerial();
    if (!chip_->InBootloader()) {
      Log({"open: no bootloader"});
      detail += ": no bootloader found";
      return ISP_ERR_NO_DEVICE;
    }
    open_ = true;
    Log({"open"});
    return 0;
  }

  void Close() override {
    if (open_) Log({"close"});
    open_ = false;
  }

  bool IsOpen() const override { return open_; }

  int Control(const ControlSetup& setup, std::span<std::uint8_t> data) override {
    if (!open_) return -1;
    if (setup.request == kDfuDnload && !data.empty() && chip_->config().delay_ms)
      std::this_thread::sleep_for(std::chrono::milliseconds(chip_->config().delay_ms));
    bool flash_changed = false;
    const int n = chip_->Control(setup, data, flash_changed);
    if (flash_changed) SaveFlash();
    Log(chip_->TakeEvents());
    if (chip_->application_started()) open_ = false;
    return n;
  }

  // The simulated bootloader is never really busy for long.
  void Sleep(unsigned) override {}

 private:
  bool Load(std::string& detail) {
    dir_ = state_folder();
    SimChipConfig config;
    const std::string ini = dir_ + "/chip.ini";
    if (const int bad = LoadSimChipConfig(ini, config)) {
      detail += ": " + ini + (bad > 0 ? " line " + std::to_string(bad) : " unreadable");
      return false;
    }
    chip_ = std::make_unique<SimChip>(config);
    std::ifstream in(dir_ + "/flash.bin", std::ios::binary);
    if (in) {
      auto& flash = chip_->flash();
      in.read(reinterpret_cast<char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
      if (in.gcount() != static_cast<std::streamsize>(flash.size())) {
        detail += ": flash.bin is not 32768 bytes";
        chip_.reset();
        return false;
      }
    }
    serial_ = serial_fd();
    if (serial_ >= 0) ::fcntl(serial_, F_SETFL, ::fcntl(serial_, F_GETFL) | O_NONBLOCK);
    return true;
  }

  void ListenToSerial() {
    if (serial_ < 0) return;
    std::uint8_t bytes[64];
    for (;;) {
      const ssize_t n = ::read(serial_, bytes, sizeof bytes);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) chip_->ReceiveSerial(bytes[i]);
    }
    Log(chip_->TakeEvents());
  }

  void SaveFlash() {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    const std::string path = dir_ + "/flash.bin";
    const std::string temp = path + ".new";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      const auto& flash = chip_->flash();
      out.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
    }
    std::filesystem::rename(temp, path, ec);
  }

  void Log(const std::vector<std::string>& events) {
    if (events.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    std::ofstream out(dir_ + "/log", std::ios::app);
    for (const auto& e : events) out << e << '\n';
  }

  std::string dir_;
  std::unique_ptr<SimChip> chip_;
  int serial_ = -1;
  bool open_ = false;
};

}  // namespace

std::unique_ptr<DfuTransport> MakeDfuTransport() { return std::make_unique<SimTransport>(); }

}  // namespace atisp
