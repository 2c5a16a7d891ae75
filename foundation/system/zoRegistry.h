// zoRegistry.h: one-call registry access with typed defaults (foundation/system).
// TzoRegistry keeps no state: every call opens what it needs in the registry store
// (platform/registry) and releases it before returning, so all operations may run on any thread at
// the same time. Two writers of one value are not coordinated: the last write wins. No operation
// lets an exception out: a failure answers the default (GetValue) or false.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoVariant.h"

namespace zo {

// A predefined root key, passed as its handle value. Any other value names no key: reads answer
// their default, everything else false.
using HKEY = uint64_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

// A class id in the platform's record layout.
struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  std::array<uint8_t, 8> D4{};

  friend bool operator==(const TGUID&, const TGUID&) = default;
};

// Keys are paths below the root with "\" between the parts (a leading or trailing "\" is allowed);
// Attribute is a value name, the empty name being the key's default value.
class TzoRegistry final {
 public:
  TzoRegistry() = delete;

  // The value Attribute of Key, typed by Default:
  //  - text (REG_SZ, REG_EXPAND_SZ) with a single, double or currency default: the number as a
  //    double (StrToReal; "3,5" gives 3.5, the empty text 0.0, a text that is no number Default);
  //  - text with a date default: the date read by the masks "yyyy-mm-dd", "dd.mm.yyyy" and the
  //    process's short date format, or the date 0 when none fits;
  //  - text with any other default: the text (a String variant, even for a number default);
  //  - REG_DWORD: a Boolean for a Boolean default (0 is false), else a signed 32-bit integer;
  //  - REG_BINARY: the bytes as an 8-bit string variant;
  //  - any other type: its NUL-closed strings (up to the first empty one and never beyond the
  //    data), each followed by CR LF, as a String variant.
  // A missing key answers Default and writes nothing. A missing value answers Default and, with
  // CanCreate, first writes Default as SetValue does. Any failure answers Default.
  [[nodiscard]] static Variant GetValue(HKEY MyRootKey, StringView Key, StringView Attribute,
                                        const Variant& Default, bool CanCreate) noexcept;

  // Writes Value as Attribute of Key, creating the key and its parents when missing. Integers up
  // to 64 bits (not the unsigned 64-bit kind) and Booleans (1 or 0) become REG_DWORD; reals and
  // currency become REG_SZ in the 23-character scientific form (RealToStr with Decimals -1); dates
  // REG_SZ "yyyy-mm-dd" without the time of day; every other value REG_SZ of its text (empty for
  // the empty variant). False, writing nothing, for a null variant, a value without a text, a
  // 64-bit integer outside the 32 bits of a DWORD, or when the key cannot be opened. With Verify the
  // value is read back and any difference answers false.
  static bool SetValue(HKEY MyRootKey, StringView Key, StringView Attribute, const Variant& Value,
                       bool Verify) noexcept;

  // Whether the value exists; false when the key does not.
  [[nodiscard]] static bool ValueExists(HKEY MyRootKey, StringView Key, StringView Attribute) noexcept;

  // Whether the key exists (the empty Key is the root itself).
  [[nodiscard]] static bool KeyExists(HKEY MyRootKey, StringView Key) noexcept;

  // Deletes the value. True when the key does not exist; otherwise whether the value was deleted
  // or, with Verify, whether it is gone afterwards.
  static bool DeleteValue(HKEY MyRootKey, StringView Key, StringView Attribute, bool Verify) noexcept;

  // Deletes the key with all its subkeys and values; false when it does not exist or is the root.
  static bool DeleteKey(HKEY MyRootKey, StringView Key) noexcept;

  // Moves OldKey with its values and subkeys to NewKey. When OldKey is missing, NewKey exists or
  // lies inside OldKey, nothing changes and the answer is true as well; false on a failure.
  static bool RenameKey(HKEY MyRootKey, StringView OldKey, StringView NewKey) noexcept;

  // Replace List with the value names (in the order they were first written) / the subkey names
  // (in enumeration order) of Key. When Key is missing List is left as it is, and with CanCreate
  // the key is created. False only on a failure (the list may then be partly filled).
  static bool GetAttributes(HKEY MyRootKey, StringView Key, TStrings& List, bool CanCreate) noexcept;
  static bool GetSubKeys(HKEY MyRootKey, StringView Key, TStrings& List, bool CanCreate) noexcept;

  // Whether a COM class is registered. There are no COM classes on this platform: always false.
  [[nodiscard]] static bool ClassIDAvailable(AnsiStringView CLSID) noexcept;
  [[nodiscard]] static bool ClassIDAvailable(const TGUID& CLSID) noexcept;
};

}  // namespace zo
