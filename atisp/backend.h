// The back-end a build of the library talks through: libusb for the real board,
// the simulated chip for tests and demos. Each shared library links one.
#pragma once

#include <memory>

#include "atisp/dfu_transport.h"

namespace atisp {

std::unique_ptr<DfuTransport> MakeDfuTransport();

}  // namespace atisp
