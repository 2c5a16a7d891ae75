// zoSdkSupport.h: small helpers the imaging stand-in's own units share (platform/imagingsdk).
// Internal to platform/imagingsdk; stateless apart from Poppler's process-wide report hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"

namespace zo::platform {

// True when path names a regular file (links followed).
[[nodiscard]] bool IsRegularFile(const std::string& path);
// Reads the whole file into bytes; false when it cannot be opened or read or holds more than maxBytes.
[[nodiscard]] bool ReadFileBytes(const std::string& path, std::string& bytes,
                                 size_t maxBytes = std::numeric_limits<size_t>::max());
// Writes bytes to path (replacing a file there) with every write checked: kCannotCreateFile when the
// file cannot be created or written.
SdkStatus WriteFileBytes(std::string_view bytes, const std::string& path);
// Poppler reports damaged files on stderr; the stand-in reports through its statuses instead. Once per
// process, safe from any thread.
void QuietPoppler();

// Little-endian fields of the binary headers the stand-in reads and writes (TIFF, ICO, BMP). Readers
// expect the caller to have checked that the bytes are there.
[[nodiscard]] inline uint32_t ReadLe16(std::string_view bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}
[[nodiscard]] inline uint32_t ReadLe32(std::string_view bytes, size_t at) {
  return ReadLe16(bytes, at) | ReadLe16(bytes, at + 2) << 16;
}
inline void PutLe16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
inline void PutLe32(std::string& out, uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}
// Big-endian fields (JBIG2 segments), under the same expectation.
[[nodiscard]] inline uint32_t ReadBe32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 | static_cast<uint8_t>(bytes[at + 3]);
}
inline void PutBe32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace zo::platform
