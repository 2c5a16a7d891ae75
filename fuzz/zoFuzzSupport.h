// zoFuzzSupport.h: helpers shared by the libFuzzer targets (fuzz).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace zo::fuzz {

// Ends the run as a finding when a property of the code under test does not hold.
inline void Check(bool condition) {
  if (!condition) std::abort();
}

// The input as bytes.
inline std::string_view Bytes(const uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every byte value separator, at most limit pieces (the last one keeps the rest).
inline std::vector<std::string_view> Split(std::string_view input, char separator, std::size_t limit) {
  std::vector<std::string_view> pieces;
  while (pieces.size() + 1 < limit) {
    const std::size_t at = input.find(separator);
    if (at == std::string_view::npos) break;
    pieces.push_back(input.substr(0, at));
    input.remove_prefix(at + 1);
  }
  pieces.push_back(input);
  return pieces;
}

// A file in memory whose path readers open like any other; its content is replaced per input, so a
// file-based reader costs no disk writes.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("zo-fuzz", 0)) { Check(fd_ >= 0); }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the content and returns the path that opens it.
  const std::string& Hold(std::string_view bytes) {
    Check(ftruncate(fd_, 0) == 0);
    Check(pwrite(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
    return path_;
  }

 private:
  int fd_;
  std::string path_ = "/proc/self/fd/" + std::to_string(fd_);
};

}  // namespace zo::fuzz
