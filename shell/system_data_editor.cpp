#include "shell/system_data_editor.h"

#include "platform/debug.h"

// Until the editor is built, the command-line mode has nothing to show.
void edit_system_data() { host::debug_out("edit_system_data - the system data editor is not available yet"); }
