// zoScriptFunctionsRegistry.cpp: the script functions that read, write, test and delete registry values
// and keys (engines). Scripts name a root by its internal id (the HKEY_* constants); an unknown id
// raises before the registry is touched.
#include <cstdint>

#include "engines/zoScriptFunctions.h"
#include "engines/zoScriptManager.h"
#include "foundation/system/zoRegistry.h"
#include "foundation/text/zoAnsiStringList.h"
#include "platform/script/zoScriptMachine.h"

namespace zo {

namespace {

using platform::ScriptMachine;
using K = platform::ScriptTypeKind;

HKEY Root(const ScriptMachine& m) {
  return TzoCommonScriptFunctions::InternalHKeyToRoot(m.GetInputArgAsInteger(0));
}
String Key(const ScriptMachine& m) { return m.GetInputArgAsWideString(1); }
String Name(const ScriptMachine& m) { return m.GetInputArgAsWideString(2); }

// The root of GetRegistryValueNames: an internal id like the other functions, or a root key handle
// value itself (0x80000002 for the local machine); any other value names no key.
HKEY RootOrHandle(const ScriptMachine& m) {
  const int64_t value = platform::ScriptInteger(m.GetInputArg(0));
  if (value == 1 || value == 2 || value == 4 || value == 8 || value == 15) {
    return TzoCommonScriptFunctions::InternalHKeyToRoot(static_cast<int32_t>(value));
  }
  return static_cast<HKEY>(value);
}

void DefineValueFunctions(platform::Scripter& s) {
  s.DefineMethod(u"GetRegistryValue", 3, K::tkString, [](ScriptMachine& m) {
    const HKEY root = Root(m);
    m.ReturnOutputArg(TzoRegistry::GetValue(root, Key(m), Name(m), Variant(String()), false));
  });
  s.DefineMethod(u"SetRegistryValue", 4, K::tkEnumeration, [](ScriptMachine& m) {
    const HKEY root = Root(m);
    m.ReturnOutputArg(
        Variant(TzoRegistry::SetValue(root, Key(m), Name(m), Variant(m.GetInputArgAsWideString(3)), false)));
  });
  s.DefineMethod(u"SetRegistryValueInt", 4, K::tkEnumeration, [](ScriptMachine& m) {
    const HKEY root = Root(m);
    m.ReturnOutputArg(
        Variant(TzoRegistry::SetValue(root, Key(m), Name(m), Variant(m.GetInputArgAsInteger(3)), false)));
  });
  s.DefineMethod(u"GetRegistryValueInt", 3, K::tkInteger, [](ScriptMachine& m) {
    const HKEY root = Root(m);
    m.ReturnOutputArg(TzoRegistry::GetValue(root, Key(m), Name(m), Variant(int32_t{0}), false));
  });
  s.DefineMethod(u"DeleteRegistryValue", 3, K::tkEnumeration, [](ScriptMachine& m) {
    const HKEY root = Root(m);
    m.ReturnOutputArg(Variant(TzoRegistry::DeleteValue(root, Key(m), Name(m), false)));
  });
}

void DefineKeyFunctions(platform::Scripter& s) {
  s.DefineMethod(u"DeleteRegistryKey", 2, K::tkEnumeration, [](ScriptMachine& m) {
    const HKEY root = Root(m);
    m.ReturnOutputArg(Variant(TzoRegistry::DeleteKey(root, Key(m))));
  });
  s.DefineMethod(u"RegistryKeyExists", 2, K::tkEnumeration, [](ScriptMachine& m) {
    const HKEY root = Root(m);
    m.ReturnOutputArg(Variant(TzoRegistry::KeyExists(root, Key(m))));
  });
  s.DefineMethod(u"RegistryValueExists", 3, K::tkEnumeration, [](ScriptMachine& m) {
    const HKEY root = Root(m);
    m.ReturnOutputArg(Variant(TzoRegistry::ValueExists(root, Key(m), Name(m))));
  });
  // The third argument is accepted and not read.
  s.DefineMethod(u"GetRegistryValueNames", 3, K::tkString, [](ScriptMachine& m) {
    const HKEY root = RootOrHandle(m);
    const String key = Key(m);
    String names;
    TStringList list;
    if (TzoRegistry::KeyExists(root, key) && TzoRegistry::GetAttributes(root, key, list, false)) names = list.Text();
    m.ReturnOutputArg(Variant(names));
  });
}

}  // namespace

void DefineRegistryScriptFunctions(platform::Scripter& Target) {
  DefineValueFunctions(Target);
  DefineKeyFunctions(Target);
}

}  // namespace zo
