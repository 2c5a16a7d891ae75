// zoCrc32c.h: the CRC-32C of bytes, taken a piece at a time and joined, by the processor's instructions
// where it has them (platform/posix). Stateless and reentrant.
// The pieces need not be read in one pass: the checksum of a file whose parts are read at different
// times is the join of their checksums in file order.
#pragma once

#include <cstdint>
#include <string_view>

namespace zo::platform {

// The CRC-32C (Castagnoli) of Bytes following bytes whose checksum is Crc (0 before the first byte).
// By carry-less multiplication or the CRC instruction where the processor has them.
[[nodiscard]] uint32_t Crc32c(uint32_t Crc, std::string_view Bytes) noexcept;

// The checksum of the bytes of A followed by the bytes of B, from CrcA, CrcB and the count of B's
// bytes; costs the logarithm of LengthB, not its bytes.
[[nodiscard]] uint32_t Crc32cJoin(uint32_t CrcA, uint32_t CrcB, uint64_t LengthB) noexcept;

}  // namespace zo::platform
