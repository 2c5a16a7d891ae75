// zoUrlBuilding.h: URL building, URL parameter lookup and the URL-part codecs (host).
// UrlBuilding is one base of TzoNet (zoNet.h); it keeps no state, and every operation is reentrant
// and safe on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/system/zoCipherTools.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

inline constexpr std::string_view kMsgInvalidEncoding = "invalid encoding";

class UrlBuilding {
 public:
  // ---- building URLs ----

  // RootUrl (with "/" appended unless empty or ending in "/"), URI as given, then "?" and the query
  // of Parameters ("name=value" or "name") in Encoding when that query is not empty; 8-bit text.
  // Throws kMsgInvalidEncoding for an Encoding outside TzoEncoding and kMsgUnsupportedEncoding for
  // zoENC_DCW with parameters.
  [[nodiscard]] static AnsiString BuildUrl(StringView RootUrl, StringView URI, std::span<const String> Parameters,
                                           TzoEncoding Encoding);
  // RootUrl (with "/" appended unless empty or ending in "/") and URI without one leading "/".
  [[nodiscard]] static AnsiString BuildUrl(StringView RootUrl, StringView URI);
  // "http://" or "https://", Host (the computer's fully qualified DNS name when empty), ":" and Port
  // when Port > 0; then, only for a non-empty URI, URI with a leading "/" and "?" and the query as
  // above. Throws as the root form.
  [[nodiscard]] static AnsiString BuildUrl(bool HTTPS, StringView Host, int32_t Port, StringView URI,
                                           std::span<const String> Parameters, TzoEncoding Encoding);
  // Scheme, host and port as above, then "/" and URI unconditionally.
  [[nodiscard]] static AnsiString BuildUrl(bool HTTPS, StringView Host, int32_t Port, AnsiStringView URI);
  // Url with "/" appended unless it is empty or already ends in "/".
  [[nodiscard]] static String CheckRootUrlSuffix(StringView Url);

  // ---- URL parameters ----

  // The Value of the first entry whose Param equals Param upper-cased, or with RawValue its
  // RawValue read as Windows-1252; Default when no entry matches.
  [[nodiscard]] static String GetUrlParamValue(StringView Param, const TzoUrlParams& UrlParams, StringView Default,
                                               bool RawValue = false);
  // The RawValue of the first matching entry (as GetUrlParamValue), or Default.
  [[nodiscard]] static AnsiString GetRawUrlParamValue(StringView Param, const TzoUrlParams& UrlParams,
                                                      AnsiStringView Default);
  [[nodiscard]] static bool UrlParamExists(StringView Param, const TzoUrlParams& UrlParams);
  // The decoded parameters of a query text (see TzoCipher::DecodeUrlParams); Encoding receives the
  // detected coding (zoENC_None for an empty text) and is untouched when decoding throws. Passes
  // the decoder's exceptions ("url expired", DES errors) on.
  [[nodiscard]] static TzoUrlParams ParseUrlParams(AnsiStringView UrlParamStr, TzoEncoding& Encoding);

  // ---- URL-part codecs (never throw except for allocation) ----

  // Letters, digits, "-", "." and "_" copied, every other byte "%XX" (upper-case digits).
  [[nodiscard]] static AnsiString EncodeUrlPart(AnsiStringView Url);
  // The UTF-8 bytes of Url; letters, digits, "*", "-", "." and "_" copied, the rest "%XX".
  [[nodiscard]] static AnsiString EncodeUrlPartW(StringView Url);
  // One pass: "%" and two upper-case hexadecimal digits become their byte; anything else stays.
  [[nodiscard]] static AnsiString DecodeUrlPart(AnsiStringView Text);
  // The UTF-8 bytes of Text; letters, digits, "-", ".", "_", "~", "/" and ":" copied, the rest "%XX".
  [[nodiscard]] static AnsiString PercentEncode(StringView Text);
  // "%uXXXX" (a UTF-16 unit; a surrogate pair in a row gives its character, a lone surrogate
  // U+FFFD) and "%XX" (hexadecimal, either case; one digit at the very end) become their bytes, a
  // "%" without a number stays; the bytes are then read as UTF-8.
  [[nodiscard]] static String PercentDecode(AnsiStringView Text);
  // The bytes PercentDecode reads as UTF-8, as they are (what a client sent, for a log line).
  [[nodiscard]] static std::string PercentDecodeBytes(AnsiStringView Text);

 protected:
  UrlBuilding() = default;
};

}  // namespace zo
