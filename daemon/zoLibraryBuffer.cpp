// zoLibraryBuffer.cpp: a zero-filled byte buffer handed to library entry points as text (daemon).
#include "daemon/zoLibraryBuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace zo::daemon {

namespace {
// Blocks from this size on are mapped rather than allocated and cleared.
constexpr size_t kMappedBytes = 256 * 1024;
}  // namespace

void LibraryBuffer::Release::operator()(char* bytes) const noexcept {
  if (mapped > 0) {
    munmap(bytes, mapped);
  } else {
    delete[] bytes;
  }
}

std::unique_ptr<char[], LibraryBuffer::Release> LibraryBuffer::Allocate(size_t Size) {
  if (Size < kMappedBytes) return {new char[Size](), Release{0}};
  void* mapped = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  return {static_cast<char*>(mapped), Release{Size}};
}

LibraryBuffer::LibraryBuffer(size_t Size) : bytes_(Allocate(std::max<size_t>(Size, 1))), size_(std::max<size_t>(Size, 1)) {}

void LibraryBuffer::Write(AnsiStringView Text) noexcept {
  const size_t n = std::min(Text.size(), size_ - 1);
  if (n > 0) std::memcpy(bytes_.get(), Text.data(), n);
  bytes_[n] = '\0';
}

AnsiString LibraryBuffer::Text() const { return AnsiString(View()); }

AnsiStringView LibraryBuffer::View() const noexcept {
  const char* begin = bytes_.get();
  const void* nul = std::memchr(begin, 0, size_);
  return {begin, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - begin) : size_};
}

}  // namespace zo::daemon
