// zoSecret.cpp: showing and comparing secrets such as instance tokens (foundation/text).
#include "foundation/text/zoSecret.h"

#include <algorithm>
#include <cstdint>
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

// Where a text spells the secret: the whole secret, or for a secret of kMaskedSecretRun bytes or more any
// run of that many of its bytes, letters in any case.
class SecretFinder final {
 public:
  explicit SecretFinder(std::string secret) : secret_(std::move(secret)) {
    if (secret_.size() < kMaskedSecretRun) return;
    uint64_t key = 0;
    for (size_t i = 0; i < secret_.size(); ++i) {
      key = key << 8 | AsciiLower(static_cast<unsigned char>(secret_[i]));
      if (i + 1 >= kMaskedSecretRun) runs_.push_back(key);
    }
    std::sort(runs_.begin(), runs_.end());
    runs_.erase(std::unique(runs_.begin(), runs_.end()), runs_.end());
  }

  // Adds the spans of the text where bytes spell the secret or a run of it.
  void Find(const std::vector<DecodedByte>& bytes, std::vector<Span>& spans) const {
    if (runs_.empty()) {
      FindWhole(bytes, spans);
      return;
    }
    // Each run of kMaskedSecretRun bytes packed into one number, as the runs of the secret are.
    static_assert(kMaskedSecretRun == sizeof(uint64_t));
    uint64_t key = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      key = key << 8 | AsciiLower(bytes[i].value);
      if (i + 1 >= kMaskedSecretRun && std::binary_search(runs_.begin(), runs_.end(), key)) {
        spans.emplace_back(bytes[i + 1 - kMaskedSecretRun].from.first, bytes[i].from.second);
      }
    }
  }

 private:
  void FindWhole(const std::vector<DecodedByte>& bytes, std::vector<Span>& spans) const {
    for (size_t at = 0; at + secret_.size() <= bytes.size(); ++at) {
      size_t i = 0;
      while (i < secret_.size() &&
             AsciiLower(bytes[at + i].value) == AsciiLower(static_cast<unsigned char>(secret_[i]))) {
        ++i;
      }
      if (i == secret_.size()) spans.emplace_back(bytes[at].from.first, bytes[at + i - 1].from.second);
    }
  }

  std::string secret_;
  std::vector<uint64_t> runs_;  // sorted
};

bool IsContinuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The span widened to whole UTF-8 sequences of text, so that no mask splits a character.
Span WholeCharacters(std::string_view text, Span span) {
  constexpr size_t kLongestSequence = 4;
  for (size_t i = 1; i < kLongestSequence && span.first > 0 && IsContinuation(text[span.first]); ++i)
    --span.first;
  for (size_t i = 1; i < kLongestSequence && span.second < text.size() && IsContinuation(text[span.second]);
       ++i) {
    ++span.second;
  }
  return span;
}

// One pass of MaskSecretInUtf8: every place the finder sees in Text replaced by Mask.
std::string MaskOnce(std::string_view Text, const SecretFinder& finder, const std::string& mask) {
  std::vector<DecodedByte> bytes;
  bytes.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) bytes.push_back({static_cast<unsigned char>(Text[i]), {i, i + 1}});
  std::vector<Span> spans;
  finder.Find(bytes, spans);
  if (std::any_of(Text.begin(), Text.end(), StartsAnEscape)) {
    std::vector<DecodedByte> scratch;
    scratch.reserve(bytes.size());
    for (size_t round = 0; round < kSecretEscapeDepth && DecodeRound(bytes, scratch); ++round) {
      finder.Find(bytes, spans);
    }
  }
  if (spans.empty()) return std::string(Text);
  for (Span& span : spans) span = WholeCharacters(Text, span);
  std::sort(spans.begin(), spans.end());
  std::string masked;
  size_t copied = 0;
  for (const auto& [begin, end] : spans) {
    if (end <= copied) continue;  // within a span already replaced
    if (begin >= copied) {
      masked.append(Text, copied, begin - copied);
      masked += mask;
    }
    copied = end;
  }
  masked.append(Text, copied);
  return masked;
}

}  // namespace

AnsiString MaskSecret(AnsiStringView Secret) { return Masked<AnsiString>(Secret, AnsiStringView("***")); }

String MaskSecret(StringView Secret) { return Masked<String>(Secret, StringView(u"***")); }

std::string MaskSecretInUtf8(std::string_view Text, AnsiStringView Secret) {
  if (Secret.empty() || Text.empty()) return std::string(Text);
  const SecretFinder finder(StringToUtf8(AnsiToString(Secret)));
  const std::string mask = StringToUtf8(AnsiToString(MaskSecret(Secret)));
  // A mask shows the secret's last characters, which can make a run with what follows it ("***c7a4" and
  // a leftover "2a9e41d"): mask again until nothing is found. Each pass of a long secret shortens the
  // text; the bound covers a short secret that spells part of its own mask.
  constexpr int kMostPasses = 8;
  std::string masked = MaskOnce(Text, finder, mask);
  for (int pass = 1; pass < kMostPasses; ++pass) {
    std::string again = MaskOnce(masked, finder, mask);
    if (again == masked) break;
    masked = std::move(again);
  }
  return masked;
}

String MaskSecretInText(StringView Text, AnsiStringView Secret) {
  if (Secret.empty() || Text.empty()) return String(Text);
  return Utf8ToString(MaskSecretInUtf8(StringToUtf8(Text), Secret));
}

size_t SecretLookahead(AnsiStringView Secret) noexcept {
  // A character of Windows-1252 takes up to 3 bytes of UTF-8, and each round of escapes makes one
  // character up to 6 ("%u0035").
  constexpr size_t kUtf8BytesPerChar = 3;
  constexpr size_t kLongestEscape = 6;
  size_t perByte = 1;
  for (size_t round = 0; round < kSecretEscapeDepth; ++round) perByte *= kLongestEscape;
  const size_t bound = kMaxSecretLookahead / (kUtf8BytesPerChar * perByte);
  return Secret.size() >= bound ? kMaxSecretLookahead : Secret.size() * kUtf8BytesPerChar * perByte;
}

bool SecretEquals(AnsiStringView Given, AnsiStringView Secret) noexcept {
  if (Given.size() != Secret.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < Given.size(); ++i) diff |= static_cast<unsigned char>(Given[i] ^ Secret[i]);
  return diff == 0;
}

}  // namespace zo
