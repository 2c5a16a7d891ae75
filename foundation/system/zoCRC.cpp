// zoCRC.cpp: CRC-32 over zlib's table-driven crc32.
#include "foundation/system/zoCRC.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "foundation/text/zoException.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo {
namespace {

constexpr size_t kFileBlock = 64000;

uint32_t Continue(uint32_t crc, const void* data, size_t size) noexcept {
  return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), size));
}

}  // namespace

uint32_t Crc32(uint32_t Crc, const void* Buffer, int32_t Length) noexcept {
  if (Buffer == nullptr) return 0;
  return Continue(Crc, Buffer, Length > 0 ? static_cast<size_t>(Length) : 0);
}

uint32_t TzoCRC::GetFromString(AnsiStringView Data) noexcept { return Continue(0, Data.data(), Data.size()); }

uint32_t TzoCRC::GetFromString(StringView Data) {
  // Narrow through a small stack block so long texts cost no allocation.
  std::array<unsigned char, 4096> block;
  uint32_t crc = 0;
  size_t used = 0;
  for (const char16_t unit : Data) {
    if (unit > 0xFF) throw Exception(std::string(kMsgLongStringConversion), "EConvertError");
    block[used++] = static_cast<unsigned char>(unit);
    if (used == block.size()) {
      crc = Continue(crc, block.data(), used);
      used = 0;
    }
  }
  return Continue(crc, block.data(), used);
}

uint32_t TzoCRC::GetFromFile(StringView FileName) noexcept {
  std::string path;
  try {
    path = StringToUtf8(FileName);
  } catch (...) {  // allocation failure: report like an unreadable file
    return 0;
  }
  const platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return 0;
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0) return 0;
  posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  const auto size = static_cast<uint64_t>(info.st_size > 0 ? info.st_size : 0);
  std::array<unsigned char, kFileBlock> buffer;
  uint32_t crc = 0;
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd.Get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (n == 0) break;
    // A file that grows while we read is taken up to the size it had when opened.
    const auto take = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n), size - done));
    crc = Continue(crc, buffer.data(), take);
    done += take;
  }
  return crc;
}

}  // namespace zo
