// zoCrc32c.cpp: CRC-32C by carry-less multiplication, the processor's CRC instruction or a table, and the
// join of two checksums by polynomial arithmetic modulo the CRC polynomial (platform/posix).
#include "platform/posix/zoCrc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zo::platform {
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

// Runs of at least this many bytes are folded where the processor can (FoldedCrc).
constexpr size_t kFoldedBytes = 1024;

// The multipliers that move a 128-bit lane of bytes Bytes ahead, x^(8 * Bytes - 32) and x^(8 * Bytes + 32)
// modulo the polynomial, in the form the carry-less product of reflected bits takes: one bit up.
struct FoldBy {
  explicit FoldBy(uint64_t bytes) noexcept
      : Low(uint64_t{ShiftFor(bytes - 4)} << 1), High(uint64_t{ShiftFor(bytes + 4)} << 1) {}
  uint64_t Low;
  uint64_t High;
};

// The multipliers in a lane, and in every lane of a 512-bit register.
__m128i Lane(const FoldBy& by) noexcept {
  return _mm_set_epi64x(static_cast<int64_t>(by.High), static_cast<int64_t>(by.Low));
}
__attribute__((target("avx512f"))) __m512i Lanes(const FoldBy& by) noexcept {
  const auto low = static_cast<int64_t>(by.Low);
  const auto high = static_cast<int64_t>(by.High);
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

__attribute__((target("avx512f,vpclmulqdq"))) __m512i Fold(__m512i lanes, __m512i by, __m512i next) noexcept {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, by, 0x01),
                                   _mm512_clmulepi64_epi128(lanes, by, 0x10), next, 0x96);
}

__attribute__((target("pclmul"))) __m128i Fold(__m128i lane, __m128i by, __m128i next) noexcept {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(lane, by, 0x01), _mm_clmulepi64_si128(lane, by, 0x10)), next);
}

// Carry-less folding: a 128-bit lane stands for the bytes folded into it so far; multiplied by x to the
// power of the distance to bytes further on (FoldBy) and added to them, it moves there without changing the
// checksum. Sixteen lanes in four 512-bit registers take 256 bytes a step; at the end they move into one
// lane, which the CRC instruction takes with the bytes left. The start value enters added to the first four
// bytes. Requires: n >= kFoldedBytes.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.2"))) uint32_t FoldedCrc(uint32_t crc,
                                                                               const unsigned char* p,
                                                                               size_t n) noexcept {
  static const FoldBy by256(256);
  static const FoldBy by64(64);
  static const FoldBy by16(16);
  const __m512i step = Lanes(by256);
  __m512i a = _mm512_xor_si512(_mm512_loadu_si512(p),
                               _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i b = _mm512_loadu_si512(p + 64);
  __m512i c = _mm512_loadu_si512(p + 128);
  __m512i d = _mm512_loadu_si512(p + 192);
  for (p += 256, n -= 256; n >= 256; p += 256, n -= 256) {
    a = Fold(a, step, _mm512_loadu_si512(p));
    b = Fold(b, step, _mm512_loadu_si512(p + 64));
    c = Fold(c, step, _mm512_loadu_si512(p + 128));
    d = Fold(d, step, _mm512_loadu_si512(p + 192));
  }
  const __m512i next = Lanes(by64);
  d = Fold(Fold(Fold(a, next, b), next, c), next, d);
  const __m128i by = Lane(by16);
  alignas(64) __m128i last[4];
  _mm512_store_si512(last, d);
  __m128i lane = Fold(Fold(Fold(last[0], by, last[1]), by, last[2]), by, last[3]);
  for (; n >= 16; p += 16, n -= 16)
    lane = Fold(lane, by, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  uint64_t rest = _mm_crc32_u64(0, static_cast<uint64_t>(_mm_cvtsi128_si64(lane)));
  rest = _mm_crc32_u64(rest, static_cast<uint64_t>(_mm_extract_epi64(lane, 1)));
  return InstructionCrc(static_cast<uint32_t>(rest), p, n);
}

bool CanFold() noexcept {
  static const bool can = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq") &&
                          __builtin_cpu_supports("pclmul") && HasCrcInstruction();
  return can;
}
#endif

}  // namespace

uint32_t Crc32c(uint32_t Crc, std::string_view Bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
  const uint32_t crc = ~Crc;
#if defined(__x86_64__)
  if (Bytes.size() >= kFoldedBytes && CanFold()) return ~FoldedCrc(crc, p, Bytes.size());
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

}  // namespace zo::platform
