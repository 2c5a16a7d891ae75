// zoCipherTools.h: pass-key text coding, stored logon passwords and keyed URL parameters
// (foundation/system).
// TzoCipher is stateless: every call builds its keys from the process cipher settings and its own
// DES component, so all operations are safe on any number of threads. The texts it writes are an
// external format shared with the other programs of the family.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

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

// The secret material the pass keys are built from. The keys themselves are never stored: each
// call builds its key again. Other installations read our coded texts only with the same values.
// Never log, show or put any field into a message.
struct CipherKeys {
  // The text a caller presents to get a key: 67 lower-case letters and digits.
  AnsiString SecurityId;
  // The logon key is these 15 digits followed by their check digit (digit sum mod 10).
  AnsiString LogonDigits;
  // Each keyed URL coding's key is the decimal concatenation of its five integers.
  std::array<int32_t, 5> MegaPieces{};
  std::array<int32_t, 5> ServicePieces{};
  std::array<int32_t, 5> InternalPieces{};
  // The prefix of private-string pass keys, likewise (one piece is negative).
  std::array<int32_t, 5> PrivatePieces{};
  // Common encryption key character i (1..16): "0".."9", "A".."Z" at (i * Factor + Offset) mod 36.
  int32_t CommonKeyFactor = 0;
  int32_t CommonKeyOffset = 0;
};

// The built-in values the settings fall back to (two pieces of each keyed-coding key are rounded
// real-valued expressions).
[[nodiscard]] CipherKeys DefaultCipherKeys();

// A snapshot of the process cipher settings; it stays unchanged after a later SetCipherKeys.
[[nodiscard]] std::shared_ptr<const CipherKeys> CurrentCipherKeys();

// Replaces the process cipher settings; until a program does, the built-in values hold.
void SetCipherKeys(CipherKeys keys);

// Sets the process cipher settings for one scope and restores the previous ones at its end.
class ScopedCipherKeys {
 public:
  explicit ScopedCipherKeys(CipherKeys keys);
  ~ScopedCipherKeys();
  ScopedCipherKeys(const ScopedCipherKeys&) = delete;
  ScopedCipherKeys& operator=(const ScopedCipherKeys&) = delete;

 private:
  std::shared_ptr<const CipherKeys> previous_;
};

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
  // 16 characters computed from their positions.
  [[nodiscard]] static AnsiString GenerateCommonEncryptionKey(AnsiStringView SecuID);
  // The security id with odd-positioned codes lowered by one and even-positioned raised by one.
  [[nodiscard]] static AnsiString GenerateCommonSecurityKey(AnsiStringView SecuID);
};

}  // namespace zo
