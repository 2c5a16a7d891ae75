/*
 * Builds the built-in keys, overlays registry values on them and publishes the result as one
 * process-wide immutable snapshot. Record() creates that snapshot from ReadCipherKeys() at its
 * first use. CurrentCipherKeys loads the snapshot, while SetCipherKeys and ScopedCipherKeys swap
 * in new ones atomically, so a reader's snapshot stays alive and unchanged while it holds it.
 * SecretText wipes a key text's bytes when it is destroyed.
 */
#include "foundation/system/zoCipherKeys.h"

#include <openssl/crypto.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "foundation/system/zoRegistry.h"
#include "foundation/text/zoTypes.h"
#include "foundation/text/zoVariant.h"

namespace zo {
namespace {

// Writes each integer in decimal with no separator, a negative one with its minus sign: {12, -3,
// 4} gives "12-34".
AnsiString JoinPieces(const std::array<int64_t, 5>& pieces) {
  AnsiString text;
  for (const int64_t piece : pieces) text += std::to_string(piece);
  return text;
}

// Appends the digit sum mod 10 of an all-digit text: "123" sums to 6 and becomes "1236".
AnsiString WithCheckDigit(AnsiString digits) {
  int sum = 0;
  for (const char c : digits) sum += c - '0';
  digits.push_back(static_cast<char>('0' + sum % 10));
  return digits;
}

// Character i (1..16) is "0".."9", "A".."Z" at (i * factor + offset) mod 36.
AnsiString PositionalKey(int64_t factor, int64_t offset) {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  AnsiString key;
  for (int64_t i = 1; i <= 16; ++i) key.push_back(kAlphabet[(i * factor + offset) % 36]);
  return key;
}

// Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
int64_t Rounded(double value) { return std::llround(value); }

// Where each setting lives in the record.
struct Setting {
  const char16_t* name;
  // A pointer to member, so one loop in ReadCipherKeys can read every field by its registry value
  // name.
  AnsiString CipherKeys::*field;
};
constexpr std::array<Setting, 8> kSettings = {{
    {u"SecurityId", &CipherKeys::SecurityId},
    {u"LogonKey", &CipherKeys::LogonKey},
    {u"MegaKey", &CipherKeys::MegaKey},
    {u"ServiceKey", &CipherKeys::ServiceKey},
    {u"InternalKey", &CipherKeys::InternalKey},
    {u"PrivateStringPrefix", &CipherKeys::PrivateStringPrefix},
    {u"CommonEncryptionKey", &CipherKeys::CommonEncryptionKey},
    {u"ScriptLockKey", &CipherKeys::ScriptLockKey},
}};

// The process record: readers load a snapshot, which is never changed once published.
std::atomic<std::shared_ptr<const CipherKeys>>& Record() {
  // A function-local static, so the registry is read once, at the first call from any thread.
  static std::atomic<std::shared_ptr<const CipherKeys>> record{
      std::make_shared<const CipherKeys>(ReadCipherKeys())};
  return record;
}

}  // namespace

CipherKeys DefaultCipherKeys() {
  CipherKeys keys;
  keys.SecurityId = "c84ofids8nqccgnkrlcjm1ojgk9w6kkg3kecytc3hl91hperkxpr04e3npz9d42wlks";
  keys.LogonKey = WithCheckDigit("047161275721960");
  keys.MegaKey = JoinPieces({19, Rounded(std::numbers::pi * 1000), 77, Rounded(std::numbers::e * 100), 5});
  keys.ServiceKey =
      JoinPieces({23, Rounded(std::numbers::sqrt2 * 10000), 8, Rounded(std::numbers::ln10 * 100), 61});
  keys.InternalKey =
      JoinPieces({31, Rounded(std::numbers::phi * 1000), 4, Rounded(std::numbers::sqrt3 * 100), 97});
  keys.PrivateStringPrefix = JoinPieces({4711, -23, 815, 42, 7});
  keys.CommonEncryptionKey = PositionalKey(7, 11);
  keys.ScriptLockKey = std::to_string(7349) + "0815226" + std::to_string(1931) + "44071";
  return keys;
}

CipherKeys ReadCipherKeys() {
  CipherKeys keys = DefaultCipherKeys();
  for (const Setting& setting : kSettings) {
    const Variant value = TzoRegistry::GetValue(HKEY_LOCAL_MACHINE, kCipherKeysRegistryKey, setting.name,
                                                Variant::Text(u""), false);
    const String text = TzoTypes::VarToStr(value);
    if (!text.empty()) keys.*setting.field = StringToAnsi(text);
  }
  return keys;
}

std::shared_ptr<const CipherKeys> CurrentCipherKeys() { return Record().load(); }

void SetCipherKeys(CipherKeys keys) {
  Record().exchange(std::make_shared<const CipherKeys>(std::move(keys)));
}

// Keeps the snapshot it replaced. A SetCipherKeys call made inside the scope is overwritten when
// the scope ends, and nested scopes must end in reverse order to restore correctly.
ScopedCipherKeys::ScopedCipherKeys(CipherKeys keys)
    : previous_(Record().exchange(std::make_shared<const CipherKeys>(std::move(keys)))) {}

ScopedCipherKeys::~ScopedCipherKeys() { Record().exchange(std::move(previous_)); }

SecretText::~SecretText() { OPENSSL_cleanse(text_.data(), text_.size()); }

}  // namespace zo
