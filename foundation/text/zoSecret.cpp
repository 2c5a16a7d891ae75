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

// The byte the escape at bytes[at] ("%XX" or "\xXX") stands for and the count of bytes it takes.
std::optional<std::pair<unsigned char, size_t>> EscapeAt(const std::vector<DecodedByte>& bytes, size_t at) {
  const unsigned char lead = bytes[at].value;
  if (lead != '%' && lead != '\\') return std::nullopt;
  const size_t digits = lead == '%' ? at + 1 : at + 2;
  if (digits + 2 > bytes.size() || (lead == '\\' && AsciiLower(bytes[at + 1].value) != 'x'))
    return std::nullopt;
  const int high = HexValue(bytes[digits].value);
  const int low = HexValue(bytes[digits + 1].value);
  if (high < 0 || low < 0) return std::nullopt;
  return std::pair{static_cast<unsigned char>(high << 4 | low), digits + 2 - at};
}

// One round of decoding: each escape becomes the byte it stands for and "+" a blank. False when the
// round changed nothing.
bool DecodeRound(std::vector<DecodedByte>& bytes, std::vector<DecodedByte>& scratch) {
  scratch.clear();
  bool changed = false;
  for (size_t at = 0; at < bytes.size();) {
    if (const auto escape = EscapeAt(bytes, at)) {
      scratch.push_back({escape->first, {bytes[at].from.first, bytes[at + escape->second - 1].from.second}});
      at += escape->second;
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
