// zoDynamicLibrary.h: a loaded shared object and its symbols (platform/dynlib).
// A DynamicLibrary owns one dlopen handle and unloads it when it ends. Symbol lookups may run on any
// thread; opening and closing the same object must not race with lookups on it.
#pragma once

#include <string>
#include <string_view>

namespace zo::platform {

class DynamicLibrary final {
 public:
  // An empty object that holds no library.
  DynamicLibrary() noexcept = default;
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the shared object at `path` with every symbol bound now and nothing exported to later loads
  // (RTLD_NOW | RTLD_LOCAL). A path without "/" is searched like the system loader does. Throws
  // zo::Exception with the loader's own error text when the object cannot be loaded.
  [[nodiscard]] static DynamicLibrary Open(const std::string& path);

  [[nodiscard]] bool IsOpen() const noexcept { return handle_ != nullptr; }
  // The path the library was opened with; empty when no library is held.
  [[nodiscard]] const std::string& Path() const noexcept { return path_; }

  // Returns the address of the exported symbol `name`, or nullptr when the library does not export it
  // or no library is held. The address is valid until the library is closed.
  [[nodiscard]] void* Symbol(const std::string& name) const noexcept;

  // Returns the exported function `name` as a pointer of the function type Signature, e.g.
  // Function<int32_t(int32_t, char*, int32_t, char*)>("ArchiveRequest"); nullptr when it is missing.
  // The type is taken on trust: the shared object carries no signatures.
  template <typename Signature>
  [[nodiscard]] Signature* Function(const std::string& name) const noexcept {
    return reinterpret_cast<Signature*>(Symbol(name));
  }

  // Unloads the library (dlclose) and leaves the object empty. Never throws.
  void Close() noexcept;

 private:
  DynamicLibrary(void* handle, std::string path) noexcept : handle_(handle), path_(std::move(path)) {}

  void* handle_ = nullptr;
  std::string path_;
};

}  // namespace zo::platform
