// zoDynamicLibrary.cpp: dlopen, dlsym and dlclose behind DynamicLibrary.
#include "platform/dynlib/zoDynamicLibrary.h"

#include <dlfcn.h>

#include <utility>

#include "foundation/text/zoException.h"

namespace zo::platform {

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {
  other.path_.clear();
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

DynamicLibrary DynamicLibrary::Open(const std::string& path) {
  // The loader's error text is per thread; reading it right after the failed call keeps it ours.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    throw Exception(error != nullptr ? std::string(error) : "cannot load " + path);
  }
  return DynamicLibrary(handle, path);
}

void* DynamicLibrary::Symbol(const std::string& name) const noexcept {
  if (handle_ == nullptr) return nullptr;
  return dlsym(handle_, name.c_str());
}

void DynamicLibrary::Close() noexcept {
  if (handle_ != nullptr) dlclose(std::exchange(handle_, nullptr));
  path_.clear();
}

}  // namespace zo::platform
