// The simulated module behind a COM number of this process: opening that COM
// port talks to the module instead of a device, on the host clock (a test's
// virtual clock, or real time).
#pragma once

#include "platform/serial.h"
#include "tools/q7sim/vascular_module.h"

namespace q7sim {

class SimPeer : public host::SerialPeer {
 public:
  explicit SimPeer(VascularModule& module) : module_(module) {}
  void receive_byte(std::uint8_t byte) override;
  int deliver_byte() override;
  void set_baud(std::uint32_t baud) override { module_.set_baud(baud); }

 private:
  VascularModule& module_;
};

// A module attached to a COM number for as long as this object lives.
class AttachedModule {
 public:
  explicit AttachedModule(int com_number, const SimOptions& options = {});
  ~AttachedModule();
  AttachedModule(const AttachedModule&) = delete;
  AttachedModule& operator=(const AttachedModule&) = delete;

  VascularModule& module() { return module_; }
  VascularModule* operator->() { return &module_; }

 private:
  int com_number_;
  VascularModule module_;
  SimPeer peer_;
};

}  // namespace q7sim
