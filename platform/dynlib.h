// Libraries loaded at run time by name (the multiport adapter's library, and the
// like): a handle that closes itself, and lookups by symbol name.
#pragma once

#include <string>

namespace host {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads a library by path, or by file name through the loader's search path.
  // Any library held before is released first. False on failure (see last_error).
  bool open(const std::string& path_or_name);
  void close();
  bool is_open() const { return handle_ != nullptr; }

  // The address of an exported symbol, or null.
  void* symbol(const char* name) const;
  template <class Function>
  Function function(const char* name) const {
    return reinterpret_cast<Function>(symbol(name));
  }

  const std::string& last_error() const { return last_error_; }

 private:
  void* handle_ = nullptr;
  std::string last_error_;
};

// The folder that holds the running program, without a trailing '/'; empty when
// it cannot be found.
std::string program_folder();

}  // namespace host
