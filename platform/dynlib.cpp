/*
 * Wraps dlopen and dlsym in a handle with one owner, and finds the running program's folder
 * through /proc. Opening, assigning and destroying share close(), so a handle is released once,
 * and a failed open keeps its reason in last_error_ until the next open.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>

namespace host {

DynamicLibrary::~DynamicLibrary() { close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept { *this = std::move(other); }

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    last_error_ = std::move(other.last_error_);
    other.handle_ = nullptr;
  }
  return *this;
}

bool DynamicLibrary::open(const std::string& path_or_name) {
  close();
  last_error_.clear();
  // RTLD_NOW makes an unresolved symbol fail here rather than at its first call.
  handle_ = ::dlopen(path_or_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = ::dlerror();
    last_error_ = e ? e : "dlopen failed";
    return false;
  }
  return true;
}

void DynamicLibrary::close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

void* DynamicLibrary::symbol(const char* name) const {
  if (!handle_) return nullptr;
  return ::dlsym(handle_, name);
}

std::string program_folder() {
  std::array<char, 4096> buf {};
  // readlink adds no terminating zero, so n alone bounds the path.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string path(buf.data(), static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace host
