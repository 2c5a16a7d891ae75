// zoLibraryBuffer.h: a zero-filled byte buffer handed to library entry points as text (daemon).
#pragma once

#include <cstddef>
#include <memory>

#include "foundation/text/zoText.h"

namespace zo::daemon {

// A fixed block of Size bytes, zero-filled when allocated. Write replaces only the text up to its
// terminator (bytes beyond it stay, as libraries may rely on); text longer than Size - 1 bytes is cut so
// the terminator always fits. Text reads up to the first zero byte and never past the block.
class LibraryBuffer final {
 public:
  explicit LibraryBuffer(size_t Size);
  LibraryBuffer(LibraryBuffer&&) noexcept = default;
  LibraryBuffer& operator=(LibraryBuffer&&) noexcept = default;

  void Write(AnsiStringView Text) noexcept;
  void Clear() noexcept { Write({}); }
  [[nodiscard]] AnsiString Text() const;
  // The same without a copy; valid while the buffer lives and is not written.
  [[nodiscard]] AnsiStringView View() const noexcept;

  [[nodiscard]] char* Data() noexcept { return bytes_.get(); }
  [[nodiscard]] const char* Data() const noexcept { return bytes_.get(); }
  [[nodiscard]] size_t Size() const noexcept { return size_; }

 private:
  // Large blocks are anonymous mappings: zero-filled by the system, so only the pages a library
  // touches cost anything; small ones come from the heap.
  struct Release {
    size_t mapped;
    void operator()(char* bytes) const noexcept;
  };
  static std::unique_ptr<char[], Release> Allocate(size_t Size);

  std::unique_ptr<char[], Release> bytes_;
  size_t size_;
};

}  // namespace zo::daemon
