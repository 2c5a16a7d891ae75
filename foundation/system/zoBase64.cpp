// zoBase64.cpp: encoding sizes its result exactly; decoding takes runs of 32 alphabet characters with
// AVX2 where the processor has it, whole groups by table lookups otherwise, and falls back to one
// character at a time only around characters outside the alphabet.
#include "foundation/system/zoBase64.h"

#include <algorithm>
#include <array>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZO_BASE64_AVX2 1
#endif

namespace zo {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineBytes = 57;  // input bytes per formatted line of 76 characters
constexpr uint8_t kSkip = 0xFF;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  table.fill(kSkip);
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

// The value of a character at each of the four places of a group, already shifted into place; a
// character outside the alphabet sets bit 24, which no group of symbols reaches.
constexpr uint32_t kNotSymbol = 1u << 24;
constexpr std::array<uint32_t, 256> MakePlaceTable(int shift) {
  std::array<uint32_t, 256> table{};
  for (size_t c = 0; c < 256; ++c) table[c] = kDecode[c] == kSkip ? kNotSymbol : uint32_t{kDecode[c]} << shift;
  return table;
}
constexpr std::array<uint32_t, 256> kPlace0 = MakePlaceTable(18);
constexpr std::array<uint32_t, 256> kPlace1 = MakePlaceTable(12);
constexpr std::array<uint32_t, 256> kPlace2 = MakePlaceTable(6);
constexpr std::array<uint32_t, 256> kPlace3 = MakePlaceTable(0);

// The 24 bits of four characters, or a value with kNotSymbol set when one is no symbol.
inline uint32_t GroupBits(const unsigned char* in) noexcept {
  return kPlace0[in[0]] | kPlace1[in[1]] | kPlace2[in[2]] | kPlace3[in[3]];
}

// Writes the four characters of up to three bytes (count 1..3) and returns the advanced output.
char* EncodeGroup(const unsigned char* in, size_t count, char* out) noexcept {
  const uint32_t bits = (uint32_t{in[0]} << 16) | (count > 1 ? uint32_t{in[1]} << 8 : 0) |
                        (count > 2 ? uint32_t{in[2]} : 0);
  *out++ = kAlphabet[(bits >> 18) & 0x3F];
  *out++ = kAlphabet[(bits >> 12) & 0x3F];
  *out++ = count > 1 ? kAlphabet[(bits >> 6) & 0x3F] : '=';
  *out++ = count > 2 ? kAlphabet[bits & 0x3F] : '=';
  return out;
}

#ifdef ZO_BASE64_AVX2
// Decodes blocks of 32 alphabet characters into 24 bytes each while at least 32 characters are left,
// stopping before the first block that holds any other byte; advances in and out past what it took.
// Classification and translation by nibble tables, packing by multiply-adds (after Mula and Lemire).
__attribute__((target("avx2"))) void DecodeBlocksAvx2(const unsigned char*& in, const unsigned char* end,
                                                      char*& out) noexcept {
  // A byte is a symbol when the class bits its low nibble and its high nibble pick share none; the roll
  // picked by its high nibble ("/" apart) is what brings it to its value.
  const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                         0x1A, 0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11,
                                         0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08,
                                         0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16,
                                           19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask2F = _mm256_set1_epi8(0x2F);
  const __m256i mergePairs = _mm256_set1_epi32(0x01400140);
  const __m256i mergeQuads = _mm256_set1_epi32(0x00011000);
  const __m256i packLanes = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0,
                                             6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i joinLanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  while (end - in >= 32) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), mask2F);
    const __m256i lo = _mm256_shuffle_epi8(lutLo, _mm256_and_si256(text, mask2F));
    const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
    if (!_mm256_testz_si256(lo, hi)) return;  // a byte outside the alphabet
    const __m256i slash = _mm256_cmpeq_epi8(text, mask2F);
    const __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(slash, hiNibbles));
    const __m256i values = _mm256_add_epi8(text, roll);
    const __m256i merged = _mm256_madd_epi16(_mm256_maddubs_epi16(values, mergePairs), mergeQuads);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(merged, packLanes), joinLanes);
    // Exactly the 24 bytes: the output has room for no more.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
    in += 32;
    out += 24;
  }
}

// Set before main; the detection runs here, since this may come before the compiler's own.
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

AnsiString TzoBase64::StrToBase64(AnsiStringView InText, bool Format) {
  const size_t n = InText.size();
  if (n == 0) return {};
  const size_t plain = (n + 2) / 3 * 4;
  const size_t breaks = Format ? (n - 1) / kLineBytes : 0;
  AnsiString result(plain + 2 * breaks, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(InText.data());
  char* out = result.data();
  size_t done = 0;
  while (done < n) {
    // One line's worth of input at a time (or everything when unformatted).
    const size_t lineEnd = Format ? std::min(n, done + kLineBytes) : n;
    if (done > 0) {
      *out++ = '\r';
      *out++ = '\n';
    }
    for (; done + 3 <= lineEnd; done += 3) out = EncodeGroup(in + done, 3, out);
    if (done < lineEnd) {
      out = EncodeGroup(in + done, lineEnd - done, out);
      done = lineEnd;
    }
  }
  return result;
}

AnsiString TzoBase64::Base64ToStr(AnsiStringView InText) {
  // Room for the most the text can give, cut to what it gave: one pass over the text.
  AnsiString result(Base64Decoder::MaxOutput(InText.size()), '\0');
  Base64Decoder decoder;
  char* const out = result.data();
  const size_t whole = decoder.Decode(InText, out);
  result.resize(whole + decoder.Finish(out + whole));
  return result;
}

size_t Base64Decoder::Decode(AnsiStringView In, char* Out) noexcept {
  const auto* in = reinterpret_cast<const unsigned char*>(In.data());
  const auto* const end = in + In.size();
  char* out = Out;
  while (in < end) {
    // Whole groups of four alphabet characters, the common case, without per-character state.
    if (count_ == 0) {
#ifdef ZO_BASE64_AVX2
      if (kHasAvx2) DecodeBlocksAvx2(in, end, out);
#endif
      // Two groups per step while eight characters are left, then one.
      while (end - in >= 8) {
        const uint32_t first = GroupBits(in);
        const uint32_t second = GroupBits(in + 4);
        if (((first | second) & kNotSymbol) != 0) break;
        out[0] = static_cast<char>(first >> 16);
        out[1] = static_cast<char>(first >> 8);
        out[2] = static_cast<char>(first);
        out[3] = static_cast<char>(second >> 16);
        out[4] = static_cast<char>(second >> 8);
        out[5] = static_cast<char>(second);
        out += 6;
        in += 8;
      }
      while (end - in >= 4) {
        const uint32_t bits = GroupBits(in);
        if ((bits & kNotSymbol) != 0) break;
        out[0] = static_cast<char>(bits >> 16);
        out[1] = static_cast<char>(bits >> 8);
        out[2] = static_cast<char>(bits);
        out += 3;
        in += 4;
      }
      if (in == end) break;
    }
    const uint8_t v = kDecode[*in++];
    if (v == kSkip) continue;
    bits_ = (bits_ << 6) | v;
    if (++count_ == 4) {
      *out++ = static_cast<char>(bits_ >> 16);
      *out++ = static_cast<char>(bits_ >> 8);
      *out++ = static_cast<char>(bits_);
      bits_ = 0;
      count_ = 0;
    }
  }
  return static_cast<size_t>(out - Out);
}

size_t Base64Decoder::Finish(char* Out) noexcept {
  size_t n = 0;
  if (count_ == 3) {
    const uint32_t bits = bits_ >> 2;
    Out[n++] = static_cast<char>(bits >> 8);
    Out[n++] = static_cast<char>(bits);
  } else if (count_ == 2) {
    Out[n++] = static_cast<char>(bits_ >> 4);
  }
  bits_ = 0;
  count_ = 0;
  return n;
}

}  // namespace zo
