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
  char* out = result.data();
  uint32_t bits = 0;
  int count = 0;
  for (const char c : InText) {
    const uint8_t v = kDecode[static_cast<unsigned char>(c)];
    if (v == kSkip) continue;
    bits = (bits << 6) | v;
    if (++count == 4) {
      *out++ = static_cast<char>(bits >> 16);
      *out++ = static_cast<char>(bits >> 8);
      *out++ = static_cast<char>(bits);
      bits = 0;
      count = 0;
    }
  }
  if (count == 3) {
    bits >>= 2;
    *out++ = static_cast<char>(bits >> 8);
    *out++ = static_cast<char>(bits);
  } else if (count == 2) {
    *out++ = static_cast<char>(bits >> 4);
  }
  return result;
}

}  // namespace zo
