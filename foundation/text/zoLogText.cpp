// zoLogText.cpp: text from outside written so that a log line can carry it (foundation/text).
#include "foundation/text/zoLogText.h"

#include <limits>

#include "foundation/text/zoSecret.h"

namespace zo {
namespace {

constexpr std::string_view kCut = "...";
constexpr char kHex[] = "0123456789ABCDEF";

bool IsContinuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

// The length of the UTF-8 sequence text starts with (1 to 4), or 0 when it starts with none: a stray
// continuation byte, an overlong form, a surrogate, a code point past U+10FFFF or a cut sequence.
size_t Utf8SequenceLength(std::string_view text) noexcept {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  const auto second = static_cast<unsigned char>(text[1]);
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (!IsContinuation(static_cast<unsigned char>(text[i]))) return 0;
  return length;
}

// The code point of a valid sequence of Length bytes.
char32_t CodePointOf(std::string_view sequence, size_t length) noexcept {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (length == 1) return lead;
  char32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
  return value;
}

bool IsHexDigit(char32_t c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Cut, moved back to the start of an escape "\xNN" of Text that it would split.
template <class Char>
size_t BeforeSplitEscape(std::basic_string_view<Char> text, size_t cut) noexcept {
  constexpr size_t kEscapeUnits = 4;
  for (size_t at = cut > kEscapeUnits - 1 ? cut - (kEscapeUnits - 1) : 0; at < cut; ++at) {
    if (text[at] == Char('\\') && at + kEscapeUnits <= text.size() && text[at + 1] == Char('x') &&
        IsHexDigit(text[at + 2]) && IsHexDigit(text[at + 3])) {
      return at;
    }
  }
  return cut;
}

}  // namespace

size_t LogCutLength(std::string_view Text, size_t Limit) noexcept {
  if (Text.size() <= Limit) return Text.size();
  size_t cut = Limit;
  // Back to the lead of a sequence: at most three continuation bytes, else the bytes are no UTF-8 here.
  for (size_t back = 0; back < 3 && cut > 0 && IsContinuation(static_cast<unsigned char>(Text[cut])); ++back)
    --cut;
  if (IsContinuation(static_cast<unsigned char>(Text[cut]))) cut = Limit;
  return BeforeSplitEscape(Text, cut);
}

size_t LogCutLength(StringView Text, size_t Limit) noexcept {
  if (Text.size() <= Limit) return Text.size();
  size_t cut = Limit;
  if (cut > 0 && Text[cut - 1] >= 0xD800 && Text[cut - 1] <= 0xDBFF) --cut;
  return BeforeSplitEscape(Text, cut);
}

bool IsHiddenInLog(char32_t CodePoint) noexcept {
  if (CodePoint < 0x20 || (CodePoint >= 0x7F && CodePoint <= 0x9F)) return true;
  switch (CodePoint) {
    case 0x061C:  // Arabic letter mark
    case 0x200E:  // left-to-right and right-to-left marks
    case 0x200F:
    case 0x2028:  // line and paragraph separators
    case 0x2029:
      return true;
    default:
      return (CodePoint >= 0x202A && CodePoint <= 0x202E) || (CodePoint >= 0x2066 && CodePoint <= 0x2069);
  }
}

size_t LoggedCharacterBytes(std::string_view Bytes) noexcept {
  const size_t length = Utf8SequenceLength(Bytes);
  return length == 0 ? 1 : length;
}

size_t AppendLogSafe(std::string& Out, std::string_view Bytes, size_t Cap) {
  size_t at = 0;
  while (at < Bytes.size()) {
    const size_t length = Utf8SequenceLength(Bytes.substr(at));
    const size_t bytes = length == 0 ? 1 : length;  // a byte that is no UTF-8 goes alone
    const bool escaped =
        length == 0 || Bytes[at] == '\\' || IsHiddenInLog(CodePointOf(Bytes.substr(at), length));
    if (Out.size() + (escaped ? 4 * bytes : bytes) > Cap) break;
    for (size_t i = 0; i < bytes; ++i) {
      const auto byte = static_cast<unsigned char>(Bytes[at + i]);
      if (escaped) {
        Out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
      } else {
        Out += static_cast<char>(byte);
      }
    }
    at += bytes;
  }
  return at;
}

std::string LogSafeUtf8(std::string_view Bytes, size_t Cap) {
  std::string safe;
  if (AppendLogSafe(safe, Bytes, Cap) == Bytes.size()) return safe;
  safe.clear();
  AppendLogSafe(safe, Bytes, Cap - kCut.size());
  return safe += kCut;
}

std::string LogSafeUtf8(std::string_view Bytes, size_t Cap, const SecretMask& Mask) {
  return LogSafeUtf8(Mask.Apply(Bytes), Cap);
}

String LogSafeText(StringView Text) {
  std::string safe;
  AppendLogSafe(safe, StringToUtf8(Text), std::numeric_limits<size_t>::max());
  return Utf8ToString(safe);
}

}  // namespace zo
