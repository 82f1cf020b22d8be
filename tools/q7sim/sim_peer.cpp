/*
 * Ties a simulated module to a serial port number of this process, passing bytes both ways and
 * stamping each with the host clock's current microseconds.
 */
#include "tools/q7sim/sim_peer.h"

#include "platform/clock.h"

namespace q7sim {

void SimPeer::receive_byte(std::uint8_t byte) { module_.receive(byte, host::micros()); }

int SimPeer::deliver_byte() { return module_.deliver(host::micros()); }

AttachedModule::AttachedModule(int com_number, const SimOptions& options)
    : com_number_(com_number), module_(options), peer_(module_) {
  host::attach_serial_peer(com_number_, &peer_);
}

// Detaches in the destructor's body, while peer_ and module_ still exist: members are destroyed
// after it.
AttachedModule::~AttachedModule() { host::attach_serial_peer(com_number_, nullptr); }

}  // namespace q7sim
