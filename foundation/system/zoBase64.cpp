// zoBase64.cpp: both directions size the result exactly first and write into it directly.
#include "foundation/system/zoBase64.h"

#include <algorithm>
#include <array>
#include <cstdint>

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
  size_t symbols = 0;
  for (const char c : InText) symbols += kDecode[static_cast<unsigned char>(c)] != kSkip;
  const size_t rest = symbols % 4;
  AnsiString result(symbols / 4 * 3 + (rest > 1 ? rest - 1 : 0), '\0');
  // Decode writes exactly the complete groups, Finish the bytes of the last partial one.
  Base64Decoder decoder;
  char* const out = result.data();
  decoder.Finish(out + decoder.Decode(InText, out));
  return result;
}

size_t Base64Decoder::Decode(AnsiStringView In, char* Out) noexcept {
  const auto* in = reinterpret_cast<const unsigned char*>(In.data());
  const auto* const end = in + In.size();
  char* out = Out;
  while (in < end) {
    // Whole groups of four alphabet characters, the common case, without per-character state.
    if (count_ == 0) {
      while (end - in >= 4) {
        const uint32_t a = kDecode[in[0]], b = kDecode[in[1]], c = kDecode[in[2]], d = kDecode[in[3]];
        if ((a | b | c | d) & 0x80) break;  // kSkip has the high bit, no symbol has
        const uint32_t bits = (a << 18) | (b << 12) | (c << 6) | d;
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
