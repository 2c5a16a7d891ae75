// zoScriptTools.h: locking stored scripts with a password, and small script-text helpers
// (foundation/system).
// TzoScriptTools is stateless: every call takes the script-lock key from the process cipher settings
// (zoCipherKeys.h), so all operations are safe on any number of threads. A locked script is an external
// format shared with the other installations of the family: they read it only with the same key. The lock
// keeps a script out of view in export files; the system itself unlocks it without the password.
#pragma once

#include <cstdint>

#include "foundation/text/zoText.h"

namespace zo {

class TzoScriptTools final {
 public:
  TzoScriptTools() = delete;

  // The locked form of Script: Base64 (one line) of TzoCipher::EncodeString under the script-lock key
  // of Password (every "#" written as "&num;"), "#" and Script. Passes on the DES coding's exceptions.
  [[nodiscard]] static AnsiString LockScript(AnsiStringView Script, AnsiStringView Password);
  // Script unchanged unless Secured and non-empty; otherwise the part after the first "#" of its
  // decoding (all of it without "#"). A text whose DES decoding fails gives its Base64 decoding. Never
  // throws except for allocation.
  [[nodiscard]] static AnsiString UnlockScript(AnsiStringView Script, bool Secured);
  // True when Script decodes (Base64, then DES) without an error, whatever it holds; an empty text
  // verifies.
  [[nodiscard]] static bool VerifySecuredScript(AnsiStringView Script);
  // The password a locked script carries ("&num;" read back as "#"); empty when the decoded text holds
  // no "#" and when Script does not decode.
  [[nodiscard]] static AnsiString GetScriptPassword(AnsiStringView Script);
  // True when the locked script carries a non-empty password; false otherwise and when it does not
  // decode.
  [[nodiscard]] static bool IsScriptProtected(AnsiStringView Script);

  // True for a one-line text (no CR LF pair) of more than 2 units that begins with one "/" (not "//").
  [[nodiscard]] static bool IsN4Script(const String& Script);
  // The line number of a script-engine error message: the decimal number between the first ":" after
  // "source position" (any letter case; leading codes 0 to 32 skipped) and the next ","; -1 when the
  // phrase, the ":" or the "," is missing or the text there is not a 32-bit number.
  [[nodiscard]] static int32_t GetSourceLineFromException(StringView Msg);
};

}  // namespace zo
