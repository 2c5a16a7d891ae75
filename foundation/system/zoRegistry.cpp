// zoRegistry.cpp: typed registry reads and writes over the registry store.
#include "foundation/system/zoRegistry.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "platform/registry/zoRegistryStore.h"
#include "platform/registry/zoRegistryTree.h"

namespace zo {
namespace {

using platform::RegistryAccess;
using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryStore;
using platform::RegistryType;
using platform::RegistryValue;

// Raised inside SetValue and turned into false there; callers never see them.
constexpr std::string_view kMsgCannotOpenKey = "cannot open key ";
constexpr std::string_view kMsgVerifyException = "verify exception";
constexpr std::string_view kMsgNoText = "value has no text";
constexpr std::string_view kMsgDwordRange = "integer does not fit a DWORD";
constexpr std::string_view kMsgDwordSize = "DWORD value of wrong size";

// ---- Reading ------------------------------------------------------------------------------------

// Texts reach the number and date readers through the 8-bit code page; digits and separators pass
// unchanged, other characters the code page lacks become "?".
String ThroughAnsi(StringView text) { return AnsiToString(StringToAnsi(text)); }

bool IsText(RegistryType type) { return type == RegistryType::String || type == RegistryType::ExpandString; }

Variant TextAsDefaultType(StringView text, TVarType defaultType) {
  switch (defaultType) {
    case kVarSingle:
    case kVarDouble:
    case kVarCurrency:
      return Variant(TzoConversion::StrToReal(ThroughAnsi(text), true, 0.0));
    case kVarDate:
      return Variant::Date(TzoDateTime::StrToDateExt(
          ThroughAnsi(text), {u"yyyy-mm-dd", u"dd.mm.yyyy", TzoDateTime::ShortDateFormat()}, 0.0));
    default:
      return Variant(String(text));
  }
}

// Each string followed by CR LF.
String JoinLines(const std::vector<String>& strings) {
  String joined;
  for (const String& s : strings) {
    joined += s;
    joined += u"\r\n";
  }
  return joined;
}

// The value typed by the default's type; throws where the read fails.
Variant ReadTyped(const RegistryValue& value, const Variant& Default) {
  const TVarType defaultType = Default.Deref().VarType();
  switch (value.Type()) {
    case RegistryType::String:
    case RegistryType::ExpandString:
      return TextAsDefaultType(value.Text(), defaultType);
    case RegistryType::Dword: {
      const std::optional<uint32_t> number = value.Dword();
      if (!number) throw Exception(std::string(kMsgDwordSize));
      if (defaultType == kVarBoolean) return Variant(*number != 0);
      return Variant(static_cast<int32_t>(*number));
    }
    case RegistryType::Binary:
      return Variant::Ansi(value.Data());
    default:
      return Variant(JoinLines(value.MultiText()));
  }
}

// ---- Writing ------------------------------------------------------------------------------------

// How a written value is read back to verify it.
enum class Form { Integer, Boolean, Text };

struct Encoded {
  RegistryValue value;
  Form form;
  String text;  // Form::Text only
};

Encoded Dword(uint32_t number, Form form) { return {RegistryValue::MakeDword(number), form, {}}; }
Encoded Text(String text) {
  RegistryValue value = RegistryValue::MakeString(text);
  return {std::move(value), Form::Text, std::move(text)};
}

// The text of a value written as REG_SZ; throws kMsgNoText for a kind without one (null, arrays,
// objects, error codes).
String VariantText(const Variant& value) {
  switch (value.VarType()) {
    case kVarEmpty:
      return {};
    case kVarUCS2Str:
    case kVarUStrArg:
    case kVarUCS4Str:
      return value.AsString();
    case kVarStrArg:
    case kVarString:
      return AnsiToString(value.AsAnsiString());
    case kVarUInt64:
      return Widen(std::to_string(value.AsUInt64()));
    default:
      throw Exception(std::string(kMsgNoText));
  }
}

Encoded Encode(const Variant& variant) {
  const Variant& value = variant.Deref();
  switch (value.VarType()) {
    case kVarShortInt:
    case kVarSmallInt:
    case kVarInt:
    case kVarByte:
    case kVarWord:
    case kVarLongWord:
    case kVarInt64: {
      // A DWORD holds 32 bits: unsigned values keep their bits, anything wider is refused rather
      // than cut.
      const int64_t number = value.AsInt64();
      if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<uint32_t>::max()) {
        throw Exception(std::string(kMsgDwordRange));
      }
      return Dword(static_cast<uint32_t>(number), Form::Integer);
    }
    case kVarSingle:
    case kVarDouble:
    case kVarCurrency:
      return Text(AnsiToString(TzoConversion::RealToStr(value.AsDouble(), -1)));
    case kVarDate:
      return Text(TzoDateTime::FormatDateTime(u"yyyy-mm-dd", value.AsDate()));
    case kVarBoolean:
      return Dword(value.AsBool() ? 1 : 0, Form::Boolean);
    default:
      return Text(VariantText(value));
  }
}

bool ReadsBackAs(const std::optional<RegistryValue>& read, const Encoded& written) {
  if (!read) return false;
  switch (written.form) {
    case Form::Integer:
      return read->Type() == RegistryType::Dword && read->Dword() == written.value.Dword();
    case Form::Boolean:
      return read->Type() == RegistryType::Dword && read->Dword().has_value() &&
             (*read->Dword() != 0) == (*written.value.Dword() != 0);
    case Form::Text:
      return IsText(read->Type()) && read->Text() == written.text;
  }
  return false;
}

// ---- Shared steps -------------------------------------------------------------------------------

std::optional<RegistryRoot> RootOf(HKEY handle) { return platform::RegistryRootFromHandle(handle); }

// Whether the value exists; false when the key does not. Throws when the registry cannot be read.
bool ValueExistsIn(const RegistryStore& store, RegistryRoot root, StringView Key, StringView Attribute) {
  const std::optional<RegistryKey> key = store.OpenKey(root, Key, RegistryAccess::Read);
  return key && key->ValueExists(Attribute);
}

// Whether path lies strictly below ancestor (names compared by the case rule).
bool IsBelow(StringView path, StringView ancestor) {
  const auto inner = platform::SplitRegistryPath(path);
  const auto outer = platform::SplitRegistryPath(ancestor);
  if (!inner || !outer || inner->size() <= outer->size()) return false;
  for (size_t i = 0; i < outer->size(); ++i) {
    if (UpperCaseText((*inner)[i]) != UpperCaseText((*outer)[i])) return false;
  }
  return true;
}

template <class NamesOf>
bool ListNames(HKEY MyRootKey, StringView Key, TStrings& List, bool CanCreate, NamesOf namesOf) noexcept {
  try {
    const RegistryStore store;
    const std::optional<RegistryRoot> root = RootOf(MyRootKey);
    if (!root) return false;
    if (store.KeyExists(*root, Key)) {
      if (const std::optional<RegistryKey> key = store.OpenKey(*root, Key, RegistryAccess::Read)) {
        const std::vector<String> names = namesOf(*key);
        TStringsUpdate update(List);
        List.Clear();
        for (const String& name : names) List.Add(name);
        update.End();
      }
    } else if (CanCreate) {
      store.CreateKey(*root, Key);
    }
    return true;
  } catch (...) {  // every failure answers false
    return false;
  }
}

}  // namespace

Variant TzoRegistry::GetValue(HKEY MyRootKey, StringView Key, StringView Attribute, const Variant& Default,
                              bool CanCreate) noexcept {
  try {
    const RegistryStore store;
    const std::optional<RegistryRoot> root = RootOf(MyRootKey);
    if (!root || !store.KeyExists(*root, Key)) return Default;
    std::optional<RegistryValue> value;
    if (const std::optional<RegistryKey> key = store.OpenKey(*root, Key, RegistryAccess::Read)) {
      value = key->ReadValue(Attribute);
    }
    if (value) return ReadTyped(*value, Default);
    if (CanCreate) SetValue(MyRootKey, Key, Attribute, Default, false);
    return Default;
  } catch (...) {  // every failure answers the default
    return Default;
  }
}

bool TzoRegistry::SetValue(HKEY MyRootKey, StringView Key, StringView Attribute, const Variant& Value,
                           bool Verify) noexcept {
  try {
    // Encoded first, so a value that cannot be written leaves no new key behind.
    const Encoded encoded = Encode(Value);
    const RegistryStore store;
    const std::optional<RegistryRoot> root = RootOf(MyRootKey);
    std::optional<RegistryKey> key;
    try {
      if (root) key = store.CreateKey(*root, Key);
    } catch (const platform::RegistryError&) {
      key.reset();
    }
    if (!key) throw Exception(Widen(kMsgCannotOpenKey) + String(Key));
    key->WriteValue(Attribute, encoded.value);
    if (Verify && !ReadsBackAs(key->ReadValue(Attribute), encoded)) {
      throw Exception(std::string(kMsgVerifyException));
    }
    return true;
  } catch (...) {  // the messages stay inside: every failure answers false
    return false;
  }
}

bool TzoRegistry::ValueExists(HKEY MyRootKey, StringView Key, StringView Attribute) noexcept {
  try {
    const std::optional<RegistryRoot> root = RootOf(MyRootKey);
    return root && ValueExistsIn(RegistryStore(), *root, Key, Attribute);
  } catch (...) {  // an unreadable registry has no value
    return false;
  }
}

bool TzoRegistry::KeyExists(HKEY MyRootKey, StringView Key) noexcept {
  try {
    const std::optional<RegistryRoot> root = RootOf(MyRootKey);
    return root && RegistryStore().KeyExists(*root, Key);
  } catch (...) {  // an unreadable registry has no key
    return false;
  }
}

bool TzoRegistry::DeleteValue(HKEY MyRootKey, StringView Key, StringView Attribute, bool Verify) noexcept {
  try {
    const RegistryStore store;
    const std::optional<RegistryRoot> root = RootOf(MyRootKey);
    if (!root) return false;
    if (!store.KeyExists(*root, Key)) return true;
    bool deleted = false;
    if (const std::optional<RegistryKey> key = store.OpenKey(*root, Key, RegistryAccess::Write)) {
      deleted = key->DeleteValue(Attribute);
    }
    if (Verify) deleted = !ValueExistsIn(store, *root, Key, Attribute);
    return deleted;
  } catch (...) {  // every failure answers false
    return false;
  }
}

bool TzoRegistry::DeleteKey(HKEY MyRootKey, StringView Key) noexcept {
  try {
    const std::optional<RegistryRoot> root = RootOf(MyRootKey);
    return root && RegistryStore().DeleteKey(*root, Key);
  } catch (...) {  // every failure answers false
    return false;
  }
}

bool TzoRegistry::RenameKey(HKEY MyRootKey, StringView OldKey, StringView NewKey) noexcept {
  try {
    const RegistryStore store;
    const std::optional<RegistryRoot> root = RootOf(MyRootKey);
    if (!root) return false;
    if (!store.KeyExists(*root, OldKey) || store.KeyExists(*root, NewKey)) return true;
    // A key cannot move into itself; that request changes nothing, like the cases above.
    return store.MoveKey(*root, OldKey, NewKey) || IsBelow(NewKey, OldKey);
  } catch (...) {  // every failure answers false
    return false;
  }
}

bool TzoRegistry::GetAttributes(HKEY MyRootKey, StringView Key, TStrings& List, bool CanCreate) noexcept {
  return ListNames(MyRootKey, Key, List, CanCreate, [](const RegistryKey& key) { return key.ValueNames(); });
}

bool TzoRegistry::GetSubKeys(HKEY MyRootKey, StringView Key, TStrings& List, bool CanCreate) noexcept {
  return ListNames(MyRootKey, Key, List, CanCreate, [](const RegistryKey& key) { return key.SubKeyNames(); });
}

bool TzoRegistry::ClassIDAvailable(AnsiStringView /*CLSID*/) noexcept { return false; }

bool TzoRegistry::ClassIDAvailable(const TGUID& /*CLSID*/) noexcept { return false; }

}  // namespace zo
