// The digital I/O lines of the front panel, reached as I/O ports. host.ini [dio]
// chooses the back end:
//   backend = port   the machine's own ports, through ioperm (x86; the program needs
//                    CAP_SYS_RAWIO); the default
//   backend = sim    a simulated panel (front_panel_sim.h); `control` names a named
//                    pipe whose lines drive it from outside, `reply` a file that gets
//                    its answers
// Only the ports that were granted can be read or written.
#pragma once

#include <cstdint>
#include <string>

#include "platform/front_panel_sim.h"

namespace host {

enum class DioBackEnd { kPort, kSim };
DioBackEnd dio_back_end();

// Asks for the two ports (0 = not used). False, with the reason in `why`, when the
// machine refuses them.
bool open_dio_ports(std::uint16_t in_port, std::uint16_t out_port, std::string& why);
void close_dio_ports();
bool dio_ports_open();
// The byte at a granted port, or -1 when it cannot be read.
int dio_read(std::uint16_t port);
// False when the port cannot be written.
bool dio_write(std::uint16_t port, std::uint8_t value);

// The panel the sim back end drives: the attached one, else one of its own.
// Attaching (nullptr detaches) lets a test hold the panel it plays.
void attach_sim_panel(SimFrontPanel* panel);
SimFrontPanel& sim_panel();

}  // namespace host
