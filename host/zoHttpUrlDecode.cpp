/*
 * Decodes request paths and plain query texts, each in one left-to-right pass. HttpPercentDecode
 * collects bytes from "%XX" and "%uXXXX" escapes and reads them as UTF-8 only at the end.
 * HttpDecodePlainQuery splits the query, unescapes each name and value with HttpUnescapeQueryPart,
 * and looks up the coding with HttpQueryEncodingFromWord. The helpers read only their arguments
 * and keep no state.
 */
#include "host/zoHttpUrlDecode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/text/zoCase.h"

namespace zo {
namespace {

// The value of one hexadecimal digit, or -1.
int HexValue(char c, bool upperOnly) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // upperOnly rejects "a"-"f", which is how HttpUnescapeQueryPart leaves lower-case escapes alone.
  if (!upperOnly && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of digits (all hexadecimal, any case), or nothing.
std::optional<uint32_t> ReadHex(AnsiStringView digits) noexcept {
  uint32_t value = 0;
  for (const char c : digits) {
    const int digit = HexValue(c, false);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

void AppendUtf8(AnsiString& out, uint32_t cp) {
  // For example, 0xE9 takes the two-byte branch: 0xC0|3 = C3, then 0x80|0x29 = A9.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code unit of a "%uXXXX" escape at text[at], or nothing.
std::optional<uint32_t> ReadUnitEscape(AnsiStringView text, size_t at) noexcept {
  // The size test runs first, so text[at + 1] and the four digits are never read past the end;
  // "%u" plus four digits is six bytes.
  if (text.size() - at < 6 || text[at] != '%' || (text[at + 1] != 'u' && text[at + 1] != 'U'))
    return std::nullopt;
  return ReadHex(text.substr(at + 2, 4));
}

bool IsHighSurrogate(uint32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Code units up to the blank are trimmed.
StringView TrimText(StringView text) noexcept {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return text.substr(begin, end - begin);
}

}  // namespace

String HttpPercentDecode(AnsiStringView Text) {
  AnsiString bytes;
  bytes.reserve(Text.size());
  size_t i = 0;
  while (i < Text.size()) {
    if (Text[i] != '%') {
      bytes += Text[i++];
      continue;
    }
    const size_t following = Text.size() - i - 1;
    // following counts the bytes after "%", and five means "u" plus four digits fit.
    if (following >= 5 && (Text[i + 1] == 'u' || Text[i + 1] == 'U')) {
      const std::optional<uint32_t> unit = ReadUnitEscape(Text, i);
      // A malformed "%u" escape keeps "%" as a byte, and the "u" and the rest are then copied one
      // at a time, never retried as "%XX".
      if (!unit) {
        bytes += Text[i++];
        continue;
      }
      i += 6;
      if (IsHighSurrogate(*unit)) {
        const std::optional<uint32_t> low = ReadUnitEscape(Text, i);
        if (low && IsLowSurrogate(*low)) {
          // Example: "%uD83D%uDE00" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is
          // written as four bytes.
          AppendUtf8(bytes, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
          i += 6;
          continue;
        }
      }
      // A high surrogate with no low one after it, or a lone low one, becomes U+FFFD; any escape
      // that follows is decoded on its own in the next pass.
      AppendUtf8(bytes, IsHighSurrogate(*unit) || IsLowSurrogate(*unit) ? 0xFFFD : *unit);
      continue;
    }
    // Two digits are read when they exist; at the end a single one is allowed, so a trailing "%4"
    // gives byte 0x04 and a bare trailing "%" is copied.
    const size_t digits = following < 2 ? following : 2;
    const std::optional<uint32_t> value = digits == 0 ? std::nullopt : ReadHex(Text.substr(i + 1, digits));
    if (!value) {
      bytes += Text[i++];
      continue;
    }
    bytes += static_cast<char>(*value);
    i += 1 + digits;
  }
  return Utf8ToString(bytes);
}

AnsiString HttpUnescapeQueryPart(AnsiStringView Text) {
  AnsiString out;
  out.reserve(Text.size());
  size_t i = 0;
  while (i < Text.size()) {
    // The size test guarantees two bytes after "%"; for example, "%2F" gives "/" while "%2f" is
    // copied as three bytes.
    if (Text[i] == '%' && Text.size() - i >= 3) {
      const int high = HexValue(Text[i + 1], true);
      const int low = HexValue(Text[i + 2], true);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 3;
        continue;
      }
    }
    out += Text[i++];
  }
  return out;
}

TzoEncoding HttpQueryEncodingFromWord(StringView Word) {
  struct Named {
    StringView word;
    TzoEncoding encoding;
  };
  static constexpr std::array<Named, 7> kWords{{{u"MEGA", zoENC_Mega},
                                                {u"INTERNAL", zoENC_Internal},
                                                {u"BASE64", zoENC_Base64},
                                                {u"STRONG", zoENC_Strong},
                                                {u"SERVICE", zoENC_Service},
                                                {u"B64", zoENC_Base64},
                                                {u"DCW", zoENC_DCW}}};
  const String upper = UpperCaseText(Word);
  for (const Named& named : kWords) {
    if (upper == named.word) return named.encoding;
  }
  return zoENC_None;
}

TzoUrlParams HttpDecodePlainQuery(const AnsiString& UrlParamStr, TzoEncoding& Encoding) {
  Encoding = zoENC_None;
  TzoUrlParams params;
  // An empty text yields no parameters, unlike "&", which yields two empty ones.
  if (UrlParamStr.empty()) return params;

  const AnsiStringView text(UrlParamStr);
  size_t start = 0;
  // Every "&" ends a piece and the end of the text ends the last one, so "a&" gives "a" and "".
  while (true) {
    size_t end = text.find('&', start);
    if (end == AnsiStringView::npos) end = text.size();
    AnsiString piece(text.substr(start, end - start));
    // "+" becomes a blank before unescaping, so "%2B" still decodes to a literal "+".
    for (char& c : piece) {
      if (c == '+') c = ' ';
    }
    const size_t eq = piece.find('=');
    // With no "=" the whole piece is the name and the value is empty; "a=b=c" gives name "a" and
    // value "b=c".
    const AnsiStringView name = AnsiStringView(piece).substr(0, eq);
    const AnsiStringView raw =
        eq == AnsiString::npos ? AnsiStringView() : AnsiStringView(piece).substr(eq + 1);

    TzoUrlParam param;
    // " encoding" and "Encoding" both become "ENCODING" here, which is the form the lookup below
    // compares.
    param.Param = String(TrimText(UpperCaseText(Utf8ToString(HttpUnescapeQueryPart(name)))));
    param.RawValue = HttpUnescapeQueryPart(raw);
    // Value starts as RawValue through AnsiToString and is replaced below only when no coding was
    // named.
    param.Value = AnsiToString(param.RawValue);
    params.push_back(std::move(param));
    if (end == text.size()) break;
    start = end + 1;
  }

  for (const TzoUrlParam& param : params) {
    // Only the first ENCODING parameter is consulted, even when its word names no known coding.
    if (param.Param == u"ENCODING") {
      Encoding = HttpQueryEncodingFromWord(param.Value);
      break;
    }
  }
  // A named coding means the values cannot be read as UTF-8 here, so they keep their untrimmed
  // AnsiToString form.
  if (Encoding != zoENC_None) return params;
  for (TzoUrlParam& param : params) {
    // Every value except the ENCODING entry is read again from RawValue as UTF-8 and trimmed.
    if (param.Param != u"ENCODING") param.Value = String(TrimText(Utf8ToString(param.RawValue)));
  }
  return params;
}

}  // namespace zo
