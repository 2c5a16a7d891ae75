/*
 * Packs a password and a script into one locked text and reads it back. The password (each "#"
 * written as "&num;"), a "#" and the script are enciphered with the current script lock key and
 * then Base64-encoded. Decode reverses the Base64 step, tries the cipher step, and records a
 * cipher failure as a missing plain text instead of an exception. The unlock, verify and password
 * readers all go through Decode and each chooses its own fallback. Two helpers read script texts:
 * a single-line test and a parser for a line number in an error message.
 */
#include "foundation/system/zoScriptTools.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "foundation/system/zoBase64.h"
#include "foundation/system/zoCipherTools.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"

namespace zo {
namespace {

// Escaping "#" in the password keeps the first "#" of the plain text as the separator: password
// "a#b" is stored as "a&num;b#" followed by the script.
constexpr AnsiStringView kHashEntity = "&num;";

// What a locked script decodes to: the Base64 bytes, and the DES-decoded text unless that failed.
struct Decoded {
  AnsiString bytes;
  std::optional<AnsiString> plain;
};

Decoded Decode(AnsiStringView script) {
  Decoded decoded{TzoBase64::Base64ToStr(script), std::nullopt};
  try {
    // Only an Exception from the cipher step is caught here; the Base64 step runs before the try.
    decoded.plain = TzoCipher::DecodeString(decoded.bytes, CurrentCipherKeys()->ScriptLockKey);
  } catch (const Exception&) {
    // Not a locked script: the callers fall back as their contracts say.
  }
  return decoded;
}

// The stored password part (before the first "#") of a decoded text; none without "#".
std::optional<AnsiStringView> PasswordPart(const AnsiString& plain) {
  // The first "#" is the separator because password hashes were escaped; the script part may
  // contain further "#".
  const size_t hash = plain.find('#');
  if (hash == AnsiString::npos) return std::nullopt;
  return AnsiStringView(plain).substr(0, hash);
}

}  // namespace

// ---- locked scripts ----

AnsiString TzoScriptTools::LockScript(AnsiStringView Script, AnsiStringView Password) {
  AnsiString plain = strings_detail::ReplaceAllExact<char>(Password, "#", kHashEntity);
  plain.push_back('#');
  plain.append(Script);
  AnsiString locked =
      TzoBase64::StrToBase64(TzoCipher::EncodeString(plain, CurrentCipherKeys()->ScriptLockKey));
  // Wipes the plaintext copy, which holds the password, before its buffer is freed.
  OPENSSL_cleanse(plain.data(), plain.size());
  return locked;
}

AnsiString TzoScriptTools::UnlockScript(AnsiStringView Script, bool Secured) {
  // Unsecured or empty scripts are returned unchanged, without decoding.
  if (!Secured || Script.empty()) return AnsiString(Script);
  Decoded decoded = Decode(Script);
  // When deciphering fails, the Base64-decoded bytes are returned instead of the plain text.
  if (!decoded.plain) return std::move(decoded.bytes);
  const size_t hash = decoded.plain->find('#');
  // A plain text without "#" has no password part and is returned whole.
  if (hash == AnsiString::npos) return std::move(*decoded.plain);
  return decoded.plain->substr(hash + 1);
}

bool TzoScriptTools::VerifySecuredScript(AnsiStringView Script) { return Decode(Script).plain.has_value(); }

AnsiString TzoScriptTools::GetScriptPassword(AnsiStringView Script) {
  const Decoded decoded = Decode(Script);
  if (!decoded.plain) return {};
  const std::optional<AnsiStringView> password = PasswordPart(*decoded.plain);
  // "&num;" is turned back into "#" only in the password part.
  return password ? strings_detail::ReplaceAllExact<char>(*password, kHashEntity, "#") : AnsiString();
}

bool TzoScriptTools::IsScriptProtected(AnsiStringView Script) {
  const Decoded decoded = Decode(Script);
  if (!decoded.plain) return false;
  const std::optional<AnsiStringView> password = PasswordPart(*decoded.plain);
  // An empty password before the "#" counts as unprotected.
  return password && !password->empty();
}

// ---- script texts ----

bool TzoScriptTools::IsN4Script(const String& Script) {
  // True only for one line without CR LF, longer than two characters, starting with "/" but not
  // "//": "/ab" gives true, "//ab" false.
  return Script.find(u"\r\n") == String::npos && Script.size() > 2 && Script[0] == u'/' && Script[1] != u'/';
}

int32_t TzoScriptTools::GetSourceLineFromException(StringView Msg) {
  const String upper = UpperCaseText(Msg);
  const size_t phrase = upper.find(u"SOURCE POSITION");
  if (phrase == String::npos) return -1;
  const size_t colon = upper.find(u':', phrase);
  if (colon == String::npos) return -1;
  size_t start = colon + 1;
  while (start < Msg.size() && Msg[start] <= u' ') ++start;
  const size_t comma = Msg.find(u',', start);
  // Without a comma after the number, no line can be read and the result is -1.
  if (comma == StringView::npos) return -1;
  const StringView number = Msg.substr(start, comma - start);
  const bool signed_ = !number.empty() && (number[0] == u'-' || number[0] == u'+');
  const bool negative = signed_ && number[0] == u'-';
  size_t at = signed_ ? 1 : 0;
  if (at == number.size()) return -1;
  int64_t value = 0;
  for (; at < number.size(); ++at) {
    if (number[at] < u'0' || number[at] > u'9') return -1;
    value = value * 10 + (number[at] - u'0');
    // The bound INT32_MAX + 1 lets "-2147483648" through and stops long digit runs before int64_t
    // overflows.
    if (value > int64_t{INT32_MAX} + 1) return -1;
  }
  if (negative) value = -value;
  // A positive 2147483648 got past the loop bound and is refused here.
  if (value > INT32_MAX) return -1;
  return static_cast<int32_t>(value);
}

}  // namespace zo
