/*
 * Picks the library name from the settings, then opens it and fills a table of entry points one at
 * a time; the first one missing ends the work and decides the result.
 */
#include "platform/ghostscript.h"

#include "platform/settings.h"

namespace host {

std::string ghostscript_library() { return setting_or("ghostscript", "library", "libgs.so.10"); }

GhostscriptLoad load_ghostscript(const std::string& name, DynamicLibrary& library, GhostscriptApi& api) {
  // Clears pointers left by an earlier load; after a failure, those found before it stay set.
  api = {};
  if (!library.open(name)) return GhostscriptLoad::NoLibrary;
  api.new_instance = library.function<decltype(api.new_instance)>("gsapi_new_instance");
  if (!api.new_instance) return GhostscriptLoad::NoNewInstance;
  api.delete_instance = library.function<decltype(api.delete_instance)>("gsapi_delete_instance");
  if (!api.delete_instance) return GhostscriptLoad::NoDeleteInstance;
  api.exit = library.function<decltype(api.exit)>("gsapi_exit");
  if (!api.exit) return GhostscriptLoad::NoExit;
  api.init_with_args = library.function<decltype(api.init_with_args)>("gsapi_init_with_args");
  if (!api.init_with_args) return GhostscriptLoad::NoInitWithArgs;
  return GhostscriptLoad::Loaded;
}

}  // namespace host
