// zoHttpUrlDecode.h: percent-decoding of request paths and plain query texts (host).
// Stateless and reentrant. Every function makes one left-to-right pass over its input, so the work
// is linear in the input and no escape produced by decoding is decoded again.
#pragma once

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypes.h"

namespace zo {

// Decodes a URL path piece: "%uXXXX" (any hex case, exactly four digits) becomes the UTF-8 bytes of
// that code unit, a high and a low surrogate written as two such escapes become one character, and a
// lone surrogate becomes U+FFFD; "%XX" (one or two hex digits of any case, one only at the end) becomes
// that byte. A "%" that starts no valid escape stays as it is; "%u" followed by four characters that
// are not all hex digits is not read as "%XX" either. The bytes are then read as UTF-8, each invalid
// sequence giving U+FFFD. Never throws except for allocation.
[[nodiscard]] String HttpPercentDecode(AnsiStringView Text);

// Unescapes a query name or value: "%" followed by two upper-case hexadecimal digits ("0"-"9",
// "A"-"F") becomes that byte; any other "%" (lower-case digits included) is copied. One pass.
[[nodiscard]] AnsiString HttpUnescapeQueryPart(AnsiStringView Text);

// The coding named by the word of an "encoding" parameter, compared upper-cased: MEGA, INTERNAL,
// BASE64 (or B64), STRONG, SERVICE, DCW; zoENC_None for any other word.
[[nodiscard]] TzoEncoding HttpQueryEncodingFromWord(StringView Word);

// Splits a query text into parameters without any cipher coding: "+" reads as a blank; the text is
// cut at every "&" (a trailing "&" is implied, empty pieces count); a piece is name "=" value or a
// bare name. Param = the unescaped name read as UTF-8, upper-cased and trimmed; RawValue = the
// unescaped value bytes; Value = RawValue read as UTF-8 and trimmed; Encoding zoENC_None.
// Encoding receives the coding named by the first "ENCODING" parameter (zoENC_None for an empty
// text). When that coding is not zoENC_None, the values cannot be decoded here: every entry keeps
// Value = RawValue widened from Windows-1252, untrimmed, and Encoding zoENC_None, so a caller sees
// that nothing was decoded. The "ENCODING" entry always keeps that widened form.
[[nodiscard]] TzoUrlParams HttpDecodePlainQuery(const AnsiString& UrlParamStr, TzoEncoding& Encoding);

}  // namespace zo
