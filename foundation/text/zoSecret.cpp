// zoSecret.cpp: showing and comparing secrets such as instance tokens (foundation/text).
#include "foundation/text/zoSecret.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zo {
namespace {

constexpr size_t kShownTail = 4;
constexpr size_t kMinLengthWithTail = 16;

template <class Text, class View>
Text Masked(View secret, View stars) {
  if (secret.empty()) return Text();
  Text result(stars);
  if (secret.size() >= kMinLengthWithTail) result.append(secret.substr(secret.size() - kShownTail));
  return result;
}

using Span = std::pair<size_t, size_t>;  // [begin, end) of the text

// One byte of a text after some rounds of decoding escapes, with the span of the text it was read from.
struct DecodedByte {
  unsigned char value;
  Span from;
};

int HexValue(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

unsigned char AsciiLower(unsigned char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

bool StartsAnEscape(char c) noexcept { return c == '%' || c == '\\' || c == '+'; }

// The value of Count hexadecimal digits from bytes[at], or -1.
int HexNumber(const std::vector<DecodedByte>& bytes, size_t at, size_t count) {
  if (at + count > bytes.size()) return -1;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    const int digit = HexValue(bytes[at + i].value);
    if (digit < 0) return -1;
    value = value << 4 | digit;
  }
  return value;
}

// An escape: the UTF-8 bytes it stands for and the count of bytes it takes.
struct Escape {
  std::string bytes;
  size_t length = 0;
};

// The escape at bytes[at]: "%XX" and "\xXX" (a byte), "%uXXXX" (a UTF-16 unit that is no surrogate, as
// the URL decoder reads it).
std::optional<Escape> EscapeAt(const std::vector<DecodedByte>& bytes, size_t at) {
  const unsigned char lead = bytes[at].value;
  if (lead != '%' && lead != '\\') return std::nullopt;
  const unsigned char second = at + 1 < bytes.size() ? AsciiLower(bytes[at + 1].value) : 0;
  if (lead == '%' && second == 'u') {
    const int unit = HexNumber(bytes, at + 2, 4);
    if (unit < 0 || (unit >= 0xD800 && unit < 0xE000)) return std::nullopt;
    return Escape{StringToUtf8(String(1, static_cast<char16_t>(unit))), 6};
  }
  if (lead == '\\' && second != 'x') return std::nullopt;
  const size_t digits = lead == '%' ? 1 : 2;
  const int value = HexNumber(bytes, at + digits, 2);
  if (value < 0) return std::nullopt;
  return Escape{std::string(1, static_cast<char>(value)), digits + 2};
}

// One round of decoding: each escape becomes the bytes it stands for and "+" a blank. False when the
// round changed nothing.
bool DecodeRound(std::vector<DecodedByte>& bytes, std::vector<DecodedByte>& scratch) {
  scratch.clear();
  bool changed = false;
  for (size_t at = 0; at < bytes.size();) {
    if (const std::optional<Escape> escape = EscapeAt(bytes, at)) {
      const Span from{bytes[at].from.first, bytes[at + escape->length - 1].from.second};
      for (const char byte : escape->bytes) scratch.push_back({static_cast<unsigned char>(byte), from});
      at += escape->length;
      changed = true;
      continue;
    }
    scratch.push_back(bytes[at]);
    if (bytes[at].value == '+') {
      scratch.back().value = ' ';
      changed = true;
    }
    ++at;
  }
  bytes.swap(scratch);
  return changed;
}

// Adds the spans of the text where bytes spell secret, letters in any case.
void FindSpelled(const std::vector<DecodedByte>& bytes, std::string_view secret, std::vector<Span>& spans) {
  for (size_t at = 0; at + secret.size() <= bytes.size(); ++at) {
    size_t i = 0;
    while (i < secret.size() &&
           AsciiLower(bytes[at + i].value) == AsciiLower(static_cast<unsigned char>(secret[i]))) {
      ++i;
    }
    if (i == secret.size()) spans.emplace_back(bytes[at].from.first, bytes[at + i - 1].from.second);
  }
}

}  // namespace

AnsiString MaskSecret(AnsiStringView Secret) { return Masked<AnsiString>(Secret, AnsiStringView("***")); }

String MaskSecret(StringView Secret) { return Masked<String>(Secret, StringView(u"***")); }

String MaskSecretInText(StringView Text, AnsiStringView Secret) {
  if (Secret.empty() || Text.empty()) return String(Text);
  const std::string secret = StringToUtf8(AnsiToString(Secret));
  const std::string text = StringToUtf8(Text);
  std::vector<DecodedByte> bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) bytes.push_back({static_cast<unsigned char>(text[i]), {i, i + 1}});
  std::vector<Span> spans;
  FindSpelled(bytes, secret, spans);
  if (std::any_of(text.begin(), text.end(), StartsAnEscape)) {
    std::vector<DecodedByte> scratch;
    scratch.reserve(bytes.size());
    for (size_t round = 0; round < kSecretEscapeDepth && DecodeRound(bytes, scratch); ++round) {
      FindSpelled(bytes, secret, spans);
    }
  }
  if (spans.empty()) return String(Text);
  std::sort(spans.begin(), spans.end());
  const std::string mask = StringToUtf8(AnsiToString(MaskSecret(Secret)));
  std::string masked;
  size_t copied = 0;
  for (const auto& [begin, end] : spans) {
    if (end <= copied) continue;  // within a span already replaced
    if (begin >= copied) {
      masked.append(text, copied, begin - copied);
      masked += mask;
    }
    copied = end;
  }
  masked.append(text, copied);
  return Utf8ToString(masked);
}

bool SecretEquals(AnsiStringView Given, AnsiStringView Secret) noexcept {
  if (Given.size() != Secret.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < Given.size(); ++i) diff |= static_cast<unsigned char>(Given[i] ^ Secret[i]);
  return diff == 0;
}

}  // namespace zo
