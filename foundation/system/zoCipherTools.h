// zoCipherTools.h: pass-key text coding, stored logon passwords and keyed URL parameters
// (foundation/system).
// TzoCipher is stateless: every call takes its keys from the process cipher settings (zoCipherKeys.h)
// and builds its own DES component, so all operations are safe on any number of threads. The texts it writes
// are an external format shared with the other programs of the family.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/system/zoCipherKeys.h"
#include "foundation/text/zoText.h"

namespace zo {

inline constexpr std::string_view kMsgUnsupportedEncoding = "unsupported encoding";
inline constexpr std::string_view kMsgUrlExpired = "url expired";

// The codings of a URL query, in the order of TzoEncoding.
enum TzoCipherEncoding : uint8_t {
  zoCIPHENC_None,
  zoCIPHENC_Base64,
  zoCIPHENC_Strong,
  zoCIPHENC_Mega,
  zoCIPHENC_DCW,
  zoCIPHENC_Service,
  zoCIPHENC_Internal
};

// One decoded URL parameter.
struct TzoCipherUrlParam {
  String Param;         // the name: unescaped, read as UTF-8, upper-cased and trimmed
  String Value;         // the decoded value
  AnsiString RawValue;  // the value as it stood in the URL, unescaped, before any other decoding
  TzoCipherEncoding Encoding = zoCIPHENC_None;  // the coding applied to Value
};
using TzoCipherUrlParams = std::vector<TzoCipherUrlParam>;

class TzoCipher final {
 public:
  TzoCipher() = delete;

  // ---- pass-key coding ----

  // EncString coded by DES in ECB mode under PassKey (padding and the DES text coding: only
  // "+", "-", digits and letters). Empty when either argument is empty.
  [[nodiscard]] static AnsiString EncodeString(AnsiStringView EncString, AnsiStringView PassKey);
  // The inverse of EncodeString; empty when either argument is empty. Throws the DES errors
  // (kMsgDESInvalidCharacter, kMsgDESInputTooShort) for a text that is not a coded text.
  [[nodiscard]] static AnsiString DecodeString(AnsiStringView EncString, AnsiStringView PassKey);
  // EncodeString / DecodeString under the private-string prefix followed by PassKey; empty when
  // PassKey is empty.
  [[nodiscard]] static AnsiString EncodePrivateString(AnsiStringView EncString, AnsiStringView PassKey);
  [[nodiscard]] static AnsiString DecodePrivateString(AnsiStringView EncString, AnsiStringView PassKey);

  // ---- stored logon passwords ----

  // "$$$" and the password coded under the logon key; empty for an empty password.
  [[nodiscard]] static AnsiString EncodeLogon(AnsiStringView EncString);
  // The password of a stored text. A text that is not in the stored form is a password kept in
  // plain text and comes back unchanged. Empty for an empty text. Never throws except for
  // allocation.
  [[nodiscard]] static AnsiString DecodeLogon(AnsiStringView EncString);

  // ---- URL parameters ----

  // The query text (no leading "?") of Parameters ("name=value" or a bare "name") in Encoding.
  // Keyed codings (mega, service, internal) seal the base64 form together with the current local
  // time as "data=...". Throws kMsgUnsupportedEncoding for the dcw coding when there is a
  // parameter.
  [[nodiscard]] static AnsiString EncodeUrlParams(std::span<const String> Parameters,
                                                  TzoCipherEncoding Encoding);
  // The parameters of a query text, in order; Encoding receives the detected coding (untouched
  // for an empty text, which gives no parameters). A keyed text gives its sealed parameters
  // (including "ENCODING" and "BUILDTIME"). Throws the DES errors for sealed data that cannot be
  // decoded, kMsgUrlExpired for an internal text built a day or more away from now, and the
  // time-stamp reader's error for an internal text without a readable build time. Linear in the
  // length of the text.
  [[nodiscard]] static TzoCipherUrlParams DecodeUrlParams(AnsiStringView UrlParamStr,
                                                          TzoCipherEncoding& Encoding);
  // The decoded bytes of a dcw-coded value (there is no encoder). Never throws.
  [[nodiscard]] static AnsiString DCWEncDecoder(AnsiStringView Value);

  // ---- pass-key builders: the key, or empty unless SecuID is the security id ----

  [[nodiscard]] static AnsiString GenPassKeyLogon(AnsiStringView SecuID);
  [[nodiscard]] static AnsiString GenPassKeyMega(AnsiStringView SecuID);
  [[nodiscard]] static AnsiString GenPassKeyService(AnsiStringView SecuID);
  [[nodiscard]] static AnsiString GenPassKeyInternal(AnsiStringView SecuID);
  [[nodiscard]] static AnsiString GenerateCommonEncryptionKey(AnsiStringView SecuID);
  // The security id with odd-positioned codes lowered by one and even-positioned raised by one.
  [[nodiscard]] static AnsiString GenerateCommonSecurityKey(AnsiStringView SecuID);
};

}  // namespace zo
