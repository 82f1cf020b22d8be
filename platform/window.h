// The main window and its message queue, in the shape the program was written for.
#pragma once

namespace host {

// Caps Lock as the program sees it: started from the keyboard, toggled by real
// Caps Lock presses and by the program's own synthetic presses.
bool caps_lock_on();
// Sends a Caps Lock press and release as if typed; the key-down message that
// results is what toggles the program's keyboard flag.
void send_caps_lock_press();

}  // namespace host
