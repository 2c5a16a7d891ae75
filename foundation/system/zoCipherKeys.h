// zoCipherKeys.h: the keys of the family's text codings as settings (foundation/system).
// Each key has a built-in default and a machine registry value that replaces it, read once per process
// when a coder first asks for its keys. The process record is thread-safe: every reader takes a
// snapshot that stays unchanged while it works.
#pragma once

#include <memory>
#include <utility>

#include "foundation/text/zoText.h"

namespace zo {

// The registry key (below HKEY_LOCAL_MACHINE) whose text values replace the built-in keys; each value
// is named after its field below. It sits beside the family's other machine settings rather than in
// the configuration tree, whose passwords and exported scripts these keys guard.
inline constexpr char16_t kCipherKeysRegistryKey[] = u"SOFTWARE\\norvo\\System\\Cipher\\";

// The keys, as 8-bit texts. Other installations read our coded texts only with the same values. Never
// log, show or put any field into a message.
struct CipherKeys {
  AnsiString SecurityId;  // the text a caller presents to get a key from the key builders
  AnsiString LogonKey;    // stored logon passwords (DES uses its last eight bytes)
  AnsiString MegaKey;     // the keyed URL codings mega, service and internal
  AnsiString ServiceKey;
  AnsiString InternalKey;
  AnsiString PrivateStringPrefix;  // put before the caller's pass key of a private string
  AnsiString CommonEncryptionKey;  // handed out by GenerateCommonEncryptionKey
  AnsiString ScriptLockKey;        // locked scripts
  friend bool operator==(const CipherKeys&, const CipherKeys&) = default;
};

// The built-in keys, built at run time: the logon key is 15 stored digits and their check digit (digit
// sum mod 10), each URL key and the private-string prefix the decimal concatenation of five integers
// (two of each URL key rounded real-valued expressions), the common encryption key 16 characters
// computed from their positions, the script-lock key two integers and two digit texts.
[[nodiscard]] CipherKeys DefaultCipherKeys();

// The settings: each value under kCipherKeysRegistryKey that holds a non-empty text replaces its
// default (read as Windows-1252); a missing, empty or unreadable value keeps it. Never throws except
// for allocation.
[[nodiscard]] CipherKeys ReadCipherKeys();

// A snapshot of the process record; ReadCipherKeys() fills it at the first call.
[[nodiscard]] std::shared_ptr<const CipherKeys> CurrentCipherKeys();

// Replaces the process record.
void SetCipherKeys(CipherKeys keys);

// Sets the process record for one scope and restores the previous one at its end.
class ScopedCipherKeys {
 public:
  explicit ScopedCipherKeys(CipherKeys keys);
  ~ScopedCipherKeys();
  ScopedCipherKeys(const ScopedCipherKeys&) = delete;
  ScopedCipherKeys& operator=(const ScopedCipherKeys&) = delete;

 private:
  std::shared_ptr<const CipherKeys> previous_;
};

// A key text held only for one call; its bytes are wiped when it goes.
class SecretText {
 public:
  explicit SecretText(AnsiString text) noexcept : text_(std::move(text)) {}
  ~SecretText();
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  [[nodiscard]] AnsiStringView View() const noexcept { return text_; }

 private:
  AnsiString text_;
};

}  // namespace zo
