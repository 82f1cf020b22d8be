// The configuration most link tests start from: the built-in defaults with the
// vascular module present on COM1.
#pragma once

#include "kit/hardware_setup.h"

namespace q7test {

inline void configure_module_on_com1() {
  hardware_setup = default_setup();
  setup->vascular_module_present = 1;
  setup->vascular_irq = 0;
  setup->vascular_port = 1;
}

}  // namespace q7test
