/*
 * Builds URLs, looks up their parameters and codes their parts. The BuildUrl overloads join a
 * root, or a scheme, host and port, with a path and an optional query coded by TzoCipher, mapping
 * between the two parallel encoding enumerations on the way. The parameter lookups search a parsed
 * list by upper-cased name. The percent codecs escape or unescape bytes, and PercentDecodeBytes
 * also reads %uXXXX escapes and joins surrogate pairs into UTF-8.
 */
#include "host/zoUrlBuilding.h"

#include <string>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "platform/host/zoHost.h"

namespace zo {
namespace {

// The two codings list the same seven values in the same order.
TzoCipherEncoding ToCipherEncoding(TzoEncoding encoding) {
  switch (encoding) {
    case zoENC_None: return zoCIPHENC_None;
    case zoENC_Base64: return zoCIPHENC_Base64;
    case zoENC_Strong: return zoCIPHENC_Strong;
    case zoENC_Mega: return zoCIPHENC_Mega;
    case zoENC_DCW: return zoCIPHENC_DCW;
    case zoENC_Service: return zoCIPHENC_Service;
    case zoENC_Internal: return zoCIPHENC_Internal;
  }
  // Reached only for a value outside the seven listed cases.
  throw Exception(std::string(kMsgInvalidEncoding));
}

TzoEncoding ToEncoding(TzoCipherEncoding encoding) {
  switch (encoding) {
    case zoCIPHENC_None: return zoENC_None;
    case zoCIPHENC_Base64: return zoENC_Base64;
    case zoCIPHENC_Strong: return zoENC_Strong;
    case zoCIPHENC_Mega: return zoENC_Mega;
    case zoCIPHENC_DCW: return zoENC_DCW;
    case zoCIPHENC_Service: return zoENC_Service;
    case zoCIPHENC_Internal: return zoENC_Internal;
  }
  throw Exception(std::string(kMsgInvalidEncoding));
}

// "?" and the coded query, or nothing when the query is empty.
AnsiString QueryText(std::span<const String> parameters, TzoEncoding encoding) {
  AnsiString query = TzoCipher::EncodeUrlParams(parameters, ToCipherEncoding(encoding));
  // The question mark goes only in front of a non-empty query, so a URL without parameters has no
  // trailing "?".
  if (!query.empty()) query.insert(query.begin(), '?');
  return query;
}

String WithSlash(StringView root) {
  String text(root);
  // An empty root stays empty instead of becoming "/", so the URI is then used as it stands.
  if (!text.empty() && text.back() != u'/') text.push_back(u'/');
  return text;
}

AnsiString SchemeHostPort(bool https, StringView host, int32_t port) {
  String text(https ? u"https://" : u"http://");
  if (host.empty()) {
    // Without a host, the machine's fully qualified name, converted from UTF-8, stands in.
    text += Utf8ToString(platform::FullyQualifiedComputerName());
  } else {
    text += host;
  }
  AnsiString result = StringToAnsi(text);
  if (port > 0) result += ":" + std::to_string(port);
  return result;
}

const TzoUrlParam* FindParam(StringView name, const TzoUrlParams& params) {
  const String wanted = UpperCaseText(name);
  for (const TzoUrlParam& param : params) {
    // Only the search name is upper-cased, so a stored Param matches only when it is itself
    // upper-case.
    if (param.Param == wanted) return &param;
  }
  return nullptr;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsAlphaNumeric(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Copies the bytes Keep accepts and writes every other one as "%XX".
template <class Keep>
AnsiString EscapeBytes(std::string_view bytes, Keep keep) {
  AnsiString out;
  // Three bytes per input byte is the most an escape can take, so the output never grows past this
  // reserve.
  out.reserve(bytes.size() * 3);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[c >> 4]);
      // Each byte becomes two upper-case digits, one from its high and one from its low nibble:
      // '/' (0x2F) gives "%2F".
      out.push_back(kHexDigits[c & 0x0F]);
    }
  }
  return out;
}

int HexDigit(char c, bool lowerCase) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Lower-case digits count only when asked for: DecodeUrlPart passes false and HexNumber passes
  // true.
  if (lowerCase && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of one to four hexadecimal digits (either case), or -1.
int HexNumber(std::string_view digits) noexcept {
  int value = 0;
  for (const char c : digits) {
    const int digit = HexDigit(c, true);
    if (digit < 0) return -1;
    // At most four digits reach this, so the value stays within 0xFFFF; an empty run gives 0,
    // which the callers rule out.
    value = value << 4 | digit;
  }
  return value;
}

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    // Two-byte form: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
    out.push_back(static_cast<char>(0xC0 | code >> 6));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | code >> 12));
    out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | code >> 18));
    out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The unit of a "%uXXXX" escape at text[at], or -1.
int UnicodeEscape(std::string_view text, size_t at) noexcept {
  // Needs the percent sign, a u of either case and four more characters; fewer than six characters
  // from at give -1.
  if (text.size() - at < 6 || text[at] != '%' || (text[at + 1] != 'u' && text[at + 1] != 'U')) return -1;
  return HexNumber(text.substr(at + 2, 4));
}

}  // namespace

// ---- building URLs ----

AnsiString UrlBuilding::BuildUrl(StringView RootUrl, StringView URI, std::span<const String> Parameters,
                                 TzoEncoding Encoding) {
  const AnsiString query = QueryText(Parameters, Encoding);
  String text = WithSlash(RootUrl);
  text += URI;
  return StringToAnsi(text) + query;
}

AnsiString UrlBuilding::BuildUrl(StringView RootUrl, StringView URI) {
  if (URI.starts_with(u'/')) URI.remove_prefix(1);
  String text = WithSlash(RootUrl);
  text += URI;
  return StringToAnsi(text);
}

AnsiString UrlBuilding::BuildUrl(bool HTTPS, StringView Host, int32_t Port, StringView URI,
                                 std::span<const String> Parameters, TzoEncoding Encoding) {
  // An invalid coding fails even where the query is not used.
  (void)ToCipherEncoding(Encoding);
  AnsiString result = SchemeHostPort(HTTPS, Host, Port);
  // An empty URI returns scheme, host and port alone, and no query is appended.
  if (URI.empty()) return result;
  // A slash is inserted only when the URI lacks one, so "p" and "/p" give the same URL.
  if (!URI.starts_with(u'/')) result.push_back('/');
  result += StringToAnsi(URI);
  result += QueryText(Parameters, Encoding);
  return result;
}

AnsiString UrlBuilding::BuildUrl(bool HTTPS, StringView Host, int32_t Port, AnsiStringView URI) {
  AnsiString result = SchemeHostPort(HTTPS, Host, Port);
  // The slash is added in every case, and the URI is appended as bytes without conversion.
  result.push_back('/');
  result += URI;
  return result;
}

String UrlBuilding::CheckRootUrlSuffix(StringView Url) { return WithSlash(Url); }

// ---- URL parameters ----

String UrlBuilding::GetUrlParamValue(StringView Param, const TzoUrlParams& UrlParams, StringView Default,
                                     bool RawValue) {
  const TzoUrlParam* param = FindParam(Param, UrlParams);
  if (param == nullptr) return String(Default);
  // RawValue selects the undecoded bytes, widened by AnsiToString, in place of the decoded Value.
  return RawValue ? AnsiToString(param->RawValue) : param->Value;
}

AnsiString UrlBuilding::GetRawUrlParamValue(StringView Param, const TzoUrlParams& UrlParams,
                                            AnsiStringView Default) {
  const TzoUrlParam* param = FindParam(Param, UrlParams);
  return param == nullptr ? AnsiString(Default) : param->RawValue;
}

bool UrlBuilding::UrlParamExists(StringView Param, const TzoUrlParams& UrlParams) {
  return FindParam(Param, UrlParams) != nullptr;
}

TzoUrlParams UrlBuilding::ParseUrlParams(AnsiStringView UrlParamStr, TzoEncoding& Encoding) {
  // An empty string skips the decoder and reports no encoding.
  if (UrlParamStr.empty()) {
    Encoding = zoENC_None;
    return {};
  }
  TzoCipherEncoding detected = zoCIPHENC_None;
  TzoCipherUrlParams decoded = TzoCipher::DecodeUrlParams(UrlParamStr, detected);
  TzoUrlParams params;
  params.reserve(decoded.size());
  for (TzoCipherUrlParam& entry : decoded) {
    // Each entry's encoding is mapped back to TzoEncoding; a value outside the seven makes
    // ToEncoding throw.
    params.push_back(TzoUrlParam{std::move(entry.Param), std::move(entry.Value), std::move(entry.RawValue),
                                 ToEncoding(entry.Encoding)});
  }
  Encoding = ToEncoding(detected);
  return params;
}

// ---- URL-part codecs ----

AnsiString UrlBuilding::EncodeUrlPart(AnsiStringView Url) {
  // Keeps letters, digits, '-', '.' and '_' and escapes every other byte as given, with no
  // character conversion: a blank gives "%20".
  return EscapeBytes(Url, [](unsigned char c) { return IsAlphaNumeric(c) || c == '-' || c == '.' || c == '_'; });
}

AnsiString UrlBuilding::EncodeUrlPartW(StringView Url) {
  // The text is converted to UTF-8 first, and '*' is kept as well: "é" gives "%C3%A9".
  return EscapeBytes(StringToUtf8(Url), [](unsigned char c) {
    return IsAlphaNumeric(c) || c == '*' || c == '-' || c == '.' || c == '_';
  });
}

AnsiString UrlBuilding::DecodeUrlPart(AnsiStringView Text) {
  AnsiString out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    // A percent sign needs two following characters; near the end of the text it is copied
    // literally.
    if (Text[i] == '%' && i + 2 < Text.size()) {
      // Only upper-case hex digits decode here, so "%2f" is copied unchanged while "%2F" becomes
      // '/'.
      const int high = HexDigit(Text[i + 1], false);
      const int low = HexDigit(Text[i + 2], false);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high << 4 | low));
        i += 2;
        continue;
      }
    }
    out.push_back(Text[i]);
  }
  return out;
}

AnsiString UrlBuilding::PercentEncode(StringView Text) {
  return EscapeBytes(StringToUtf8(Text), [](unsigned char c) {
    // '~', '/' and ':' are kept too, so path separators and a scheme colon survive: "a b/c" gives
    // "a%20b/c".
    return IsAlphaNumeric(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
  });
}

String UrlBuilding::PercentDecode(AnsiStringView Text) { return Utf8ToString(PercentDecodeBytes(Text)); }

std::string UrlBuilding::PercentDecodeBytes(AnsiStringView Text) {
  std::string bytes;
  bytes.reserve(Text.size());
  size_t i = 0;
  while (i < Text.size()) {
    if (Text[i] != '%') {
      bytes.push_back(Text[i++]);
      continue;
    }
    const size_t following = Text.size() - i - 1;
    // A %u escape needs five following characters; a shorter one falls through to the two-digit
    // path, where 'u' is no digit and the percent sign is copied.
    if (following >= 5 && (Text[i + 1] == 'u' || Text[i + 1] == 'U')) {
      const int unit = UnicodeEscape(Text, i);
      if (unit < 0) {
        // An invalid %u escape copies only the percent sign, and the characters after it are
        // scanned again as plain text.
        bytes.push_back(Text[i++]);
        continue;
      }
      i += 6;
      // A surrogate pair written as two escapes is one character; a lone surrogate has no UTF-8
      // form and reads as one U+FFFD.
      if (unit >= 0xD800 && unit < 0xDC00) {
        const int low = UnicodeEscape(Text, i);
        if (low >= 0xDC00 && low < 0xE000) {
          // Example: "%uD83D%uDE00" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as
          // four UTF-8 bytes.
          AppendUtf8(bytes, 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
          i += 6;
          continue;
        }
      }
      const bool surrogate = unit >= 0xD800 && unit < 0xE000;
      AppendUtf8(bytes, surrogate ? 0xFFFDu : static_cast<uint32_t>(unit));
      continue;
    }
    // At most two digits are read. A single digit at the very end still decodes, so a trailing
    // "%A" gives the byte 0x0A, while "%4g" is not hex and keeps its percent sign.
    const size_t count = following < 2 ? following : 2;
    const int value = count == 0 ? -1 : HexNumber(Text.substr(i + 1, count));
    if (value < 0) {
      bytes.push_back(Text[i++]);
      continue;
    }
    bytes.push_back(static_cast<char>(value & 0xFF));
    i += 1 + count;
  }
  return bytes;
}

}  // namespace zo
