// Ghostscript as a library loaded at run time (libgs), reached through the four
// calls of its C interface that a conversion needs.
#pragma once

#include <string>

#include "platform/dynlib.h"

namespace host {

struct GhostscriptApi {
  int (*new_instance)(void** instance, void* caller_handle) = nullptr;
  void (*delete_instance)(void* instance) = nullptr;
  int (*exit)(void* instance) = nullptr;
  int (*init_with_args)(void* instance, int argc, char** argv) = nullptr;
};

// What loading found missing, in the order it looks.
enum class GhostscriptLoad { Loaded, NoLibrary, NoNewInstance, NoDeleteInstance, NoExit, NoInitWithArgs };

// host.ini [ghostscript] library, else the system's libgs.so.10.
std::string ghostscript_library();

// Loads the library into `library` and looks the four calls up.
GhostscriptLoad load_ghostscript(const std::string& name, DynamicLibrary& library, GhostscriptApi& api);

}  // namespace host
