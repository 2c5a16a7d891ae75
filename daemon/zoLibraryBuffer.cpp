// zoLibraryBuffer.cpp: a zero-filled byte buffer handed to library entry points as text (daemon).
#include "daemon/zoLibraryBuffer.h"

#include <algorithm>
#include <cstring>

namespace zo::daemon {

LibraryBuffer::LibraryBuffer(size_t Size) : bytes_(std::make_unique<char[]>(std::max<size_t>(Size, 1))), size_(std::max<size_t>(Size, 1)) {}

void LibraryBuffer::Write(AnsiStringView Text) noexcept {
  const size_t n = std::min(Text.size(), size_ - 1);
  if (n > 0) std::memcpy(bytes_.get(), Text.data(), n);
  bytes_[n] = '\0';
}

AnsiString LibraryBuffer::Text() const {
  const char* begin = bytes_.get();
  const void* nul = std::memchr(begin, 0, size_);
  return AnsiString(begin, nul != nullptr ? static_cast<const char*>(nul) : begin + size_);
}

}  // namespace zo::daemon
