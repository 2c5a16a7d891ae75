// zoChecksum.cpp: CRC-32C by the processor's CRC instruction or a table, and the join of two
// checksums by polynomial arithmetic modulo the CRC polynomial (plugins/folderarchive).
#include "plugins/folderarchive/zoChecksum.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace zo::folderarchive {
namespace {

// The Castagnoli polynomial, bit-reversed.
constexpr uint32_t kPolynomial = 0x82F63B78;

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ kPolynomial : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

uint32_t TableCrc(uint32_t crc, const unsigned char* p, size_t n) noexcept {
  for (; n > 0; --n, ++p) crc = kTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Joins over at most this many bytes feed zeros rather than multiply.
constexpr size_t kFedZeros = 256;

// a * b modulo the polynomial, both in the reflected form (the highest bit is x^0).
uint32_t MultiplyModulo(uint32_t a, uint32_t b) noexcept {
  uint32_t product = 0;
  for (uint32_t m = 1U << 31; m != 0; m >>= 1) {
    if ((a & m) != 0) product ^= b;
    b = (b & 1) != 0 ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// x^(2^k) modulo the polynomial for k = 0..66: enough for a shift by 8 times any 64-bit length.
constexpr size_t kPowers = 67;
const std::array<uint32_t, kPowers>& PowersOfX() noexcept {
  static const std::array<uint32_t, kPowers> powers = [] {
    std::array<uint32_t, kPowers> table{};
    uint32_t p = 1U << 30;  // x^1
    for (size_t k = 0; k < kPowers; ++k) {
      table[k] = p;
      p = MultiplyModulo(p, p);
    }
    return table;
  }();
  return powers;
}

// x^(8 * Bytes) modulo the polynomial: what a register is multiplied by when Bytes zero bytes follow.
uint32_t ShiftFor(uint64_t bytes) noexcept {
  const std::array<uint32_t, kPowers>& powers = PowersOfX();
  uint32_t shift = 1U << 31;  // x^0
  size_t k = 3;               // 8 = 2^3
  for (uint64_t n = bytes; n != 0; n >>= 1, ++k) {
    if ((n & 1) != 0) shift = MultiplyModulo(powers[k], shift);
  }
  return shift;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint64_t InstructionWords(uint64_t c, const unsigned char* p,
                                                            size_t words) noexcept {
  for (; words > 0; --words, p += 8) {
    uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    c = _mm_crc32_u64(c, word);
  }
  return c;
}

// The instruction takes three cycles and can start one each cycle: three runs of a block at once,
// their registers joined at its end.
constexpr size_t kLaneBytes = 8192;

__attribute__((target("sse4.2"))) uint32_t InstructionCrc(uint32_t crc, const unsigned char* p,
                                                          size_t n) noexcept {
  static const uint32_t shiftLane = ShiftFor(kLaneBytes);
  static const uint32_t shiftTwoLanes = ShiftFor(2 * kLaneBytes);
  uint64_t c = crc;
  for (; n >= 3 * kLaneBytes; n -= 3 * kLaneBytes, p += 3 * kLaneBytes) {
    uint64_t a = c;
    uint64_t b = 0;
    uint64_t d = 0;
    for (size_t i = 0; i < kLaneBytes; i += 8) {
      uint64_t wa = 0;
      uint64_t wb = 0;
      uint64_t wd = 0;
      std::memcpy(&wa, p + i, 8);
      std::memcpy(&wb, p + kLaneBytes + i, 8);
      std::memcpy(&wd, p + 2 * kLaneBytes + i, 8);
      a = _mm_crc32_u64(a, wa);
      b = _mm_crc32_u64(b, wb);
      d = _mm_crc32_u64(d, wd);
    }
    c = MultiplyModulo(shiftTwoLanes, static_cast<uint32_t>(a)) ^
        MultiplyModulo(shiftLane, static_cast<uint32_t>(b)) ^ static_cast<uint32_t>(d);
  }
  c = InstructionWords(c, p, n / 8);
  p += n / 8 * 8;
  auto c32 = static_cast<uint32_t>(c);
  for (n %= 8; n > 0; --n, ++p) c32 = _mm_crc32_u8(c32, *p);
  return c32;
}

bool HasCrcInstruction() noexcept {
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
}
#endif

}  // namespace

uint32_t Crc32c(uint32_t Crc, std::string_view Bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
  const uint32_t crc = ~Crc;
#if defined(__x86_64__)
  if (HasCrcInstruction()) return ~InstructionCrc(crc, p, Bytes.size());
#endif
  return ~TableCrc(crc, p, Bytes.size());
}

uint32_t Crc32cJoin(uint32_t CrcA, uint32_t CrcB, uint64_t LengthB) noexcept {
  // Appending LengthB bytes multiplies A's remainder by x^(8 * LengthB), as LengthB zero bytes fed to it
  // do; the inversions at both ends of each checksum cancel out. A short run of zeros is fed, the
  // multiplication is cheaper for a long one.
  static constexpr unsigned char kZeros[kFedZeros] = {};
  if (LengthB > kFedZeros) return MultiplyModulo(ShiftFor(LengthB), CrcA) ^ CrcB;
  const auto n = static_cast<size_t>(LengthB);
#if defined(__x86_64__)
  if (HasCrcInstruction()) return InstructionCrc(CrcA, kZeros, n) ^ CrcB;
#endif
  return TableCrc(CrcA, kZeros, n) ^ CrcB;
}

}  // namespace zo::folderarchive
