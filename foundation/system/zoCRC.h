// zoCRC.h: CRC-32 as zip, zlib and PNG use it (foundation/system).
// Stateless and reentrant: every operation works on locals only.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/text/zoText.h"

namespace zo {

// The message of the error raised when wide text holds a unit that is not a byte.
inline constexpr std::string_view kMsgLongStringConversion = "Long string conversion error";

class TzoCRC final {
 public:
  TzoCRC() = delete;

  // The CRC-32 of the bytes of Data; the empty string gives 0. Never throws.
  [[nodiscard]] static uint32_t GetFromString(AnsiStringView Data) noexcept;
  // The CRC-32 of Data taken one byte per code unit. Throws zo::Exception
  // kMsgLongStringConversion (class "EConvertError") when a unit is above 255.
  [[nodiscard]] static uint32_t GetFromString(StringView Data);
  // The CRC-32 of the file's bytes, streamed in 64000-byte blocks; 0 when the file cannot be opened
  // or a read fails. Never throws.
  [[nodiscard]] static uint32_t GetFromFile(StringView FileName) noexcept;
};

// Continues a running CRC-32: a first call with Crc 0 and each later call with the previous result
// give the CRC-32 of the concatenated buffers. A null Buffer gives 0 whatever the other arguments; a
// negative Length counts as 0. Never throws.
[[nodiscard]] uint32_t Crc32(uint32_t Crc, const void* Buffer, int32_t Length) noexcept;

}  // namespace zo
