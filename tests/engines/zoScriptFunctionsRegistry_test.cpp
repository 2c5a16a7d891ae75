// Tests of the registry script functions on a private registry folder: scripts write and read values
// that TzoRegistry sees, and unknown root ids stop the script.
#include <string>

#include "engines/zoScriptManager.h"
#include "foundation/system/zoRegistry.h"
#include "tests/engines/zoScriptTestSupport.h"

namespace zo {
namespace {

class ScriptFunctionsRegistry : public testing::Test {
 protected:
  // dir_ is declared before env_, so it is constructed first and its Folder is valid in env_'s
  // initializer.
  ScriptFunctionsRegistry() : env_("NORVO_REGISTRY", dir_.Folder() + "machine") {
    env_.Set("XDG_CONFIG_HOME", (dir_.Folder() + "user").c_str());
  }

  // Returns R after running source on the common library.
  static Variant Run(const String& source) { return test::RunLibraryScript(source); }

  test::TempDir dir_;
  test::ScopedEnv env_;
};

// The script writes Name under HKEY_LOCAL_MACHINE and Count under HKEY_CURRENT_USER. TzoRegistry
// then reads both back directly, and the key-without-Name check shows the two roots are kept
// apart.
TEST_F(ScriptFunctionsRegistry, ValuesWrittenByScriptsReachTheRegistry) {
  EXPECT_EQ(Run(u"R := SetRegistryValue(HKEY_LOCAL_MACHINE, 'SOFTWARE\\norvo\\Test', 'Name', 'Wert');"),
            Variant(true));
  EXPECT_EQ(Run(u"R := SetRegistryValueInt(HKEY_CURRENT_USER, 'SOFTWARE\\norvo\\Test', 'Count', 42);"),
            Variant(true));
  EXPECT_EQ(
      TzoRegistry::GetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\norvo\\Test", u"Name", Variant(String()), false),
      Variant(String(u"Wert")));
  EXPECT_EQ(TzoRegistry::GetValue(HKEY_CURRENT_USER, u"SOFTWARE\\norvo\\Test", u"Count", Variant(int32_t{0}),
                                  false),
            Variant::Int32(42));
  // Each root id names its own root.
  EXPECT_EQ(TzoRegistry::KeyExists(HKEY_CURRENT_USER, u"SOFTWARE\\norvo\\Test") &&
                !TzoRegistry::ValueExists(HKEY_CURRENT_USER, u"SOFTWARE\\norvo\\Test", u"Name"),
            true);

  // Root id 2 reads the value written under HKEY_LOCAL_MACHINE. The "+ 1" shows
  // GetRegistryValueInt gives a number the script can add to, 42 → 43.
  EXPECT_EQ(Run(u"R := GetRegistryValue(2, 'SOFTWARE\\norvo\\Test', 'Name');"), Variant(String(u"Wert")));
  EXPECT_EQ(Run(u"R := GetRegistryValueInt(HKEY_CURRENT_USER, 'SOFTWARE\\norvo\\Test', 'Count') + 1;"),
            Variant::Int32(43));
  EXPECT_EQ(Run(u"R := RegistryKeyExists(HKEY_LOCAL_MACHINE, 'SOFTWARE\\norvo');"), Variant(true));
  // Asking for 'name' finds the value stored as 'Name', so value names match ignoring case.
  EXPECT_EQ(Run(u"R := RegistryValueExists(HKEY_LOCAL_MACHINE, 'SOFTWARE\\norvo\\Test', 'name');"),
            Variant(true));
}

// Missing values and missing keys both give the type's default: an empty String, Int32 0, or
// false.
TEST_F(ScriptFunctionsRegistry, MissingKeysAndValuesGiveTheDefaults) {
  ASSERT_TRUE(TzoRegistry::SetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\norvo\\Test", u"Other",
                                    Variant(String(u"x")), false));
  EXPECT_EQ(Run(u"R := GetRegistryValue(HKEY_LOCAL_MACHINE, 'SOFTWARE\\norvo\\Test', 'Missing');"),
            Variant(String()));
  EXPECT_EQ(Run(u"R := GetRegistryValue(HKEY_LOCAL_MACHINE, 'SOFTWARE\\norvo\\None', 'Missing');"),
            Variant(String()));
  EXPECT_EQ(Run(u"R := GetRegistryValueInt(HKEY_LOCAL_MACHINE, 'SOFTWARE\\norvo\\Test', 'Missing');"),
            Variant::Int32(0));
  // HKEY_USERS does not see the key created under HKEY_LOCAL_MACHINE.
  EXPECT_EQ(Run(u"R := RegistryKeyExists(HKEY_USERS, 'SOFTWARE\\norvo\\Test');"), Variant(false));
  EXPECT_EQ(Run(u"R := RegistryValueExists(HKEY_LOCAL_MACHINE, 'SOFTWARE\\norvo\\Test', 'Missing');"),
            Variant(false));
  // Reading creates nothing.
  EXPECT_FALSE(TzoRegistry::ValueExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\norvo\\Test", u"Missing"));
}

// Deleting norvo\Test also removes its subkey Sub. A second delete of the now missing key returns
// false.
TEST_F(ScriptFunctionsRegistry, DeletesValuesAndKeys) {
  ASSERT_TRUE(
      TzoRegistry::SetValue(HKEY_CLASSES_ROOT, u"norvo\\Test\\Sub", u"A", Variant(String(u"1")), false));
  ASSERT_TRUE(TzoRegistry::SetValue(HKEY_CLASSES_ROOT, u"norvo\\Test", u"B", Variant(String(u"2")), false));
  EXPECT_EQ(Run(u"R := DeleteRegistryValue(HKEY_CLASSES_ROOT, 'norvo\\Test', 'B');"), Variant(true));
  EXPECT_FALSE(TzoRegistry::ValueExists(HKEY_CLASSES_ROOT, u"norvo\\Test", u"B"));
  EXPECT_EQ(Run(u"R := DeleteRegistryKey(HKEY_CLASSES_ROOT, 'norvo\\Test');"), Variant(true));
  EXPECT_FALSE(TzoRegistry::KeyExists(HKEY_CLASSES_ROOT, u"norvo\\Test\\Sub"));
  EXPECT_EQ(Run(u"R := DeleteRegistryKey(HKEY_CLASSES_ROOT, 'norvo\\Test');"), Variant(false));
}

// Names come back joined, each one followed by CRLF, and values of any type are listed, here the
// string First and the integer Second. The third argument is not used: 0 and 'not read' give the
// same result.
TEST_F(ScriptFunctionsRegistry, ValueNamesByInternalIdOrRootHandle) {
  ASSERT_TRUE(TzoRegistry::SetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\norvo\\Names", u"First",
                                    Variant(String(u"1")), false));
  ASSERT_TRUE(TzoRegistry::SetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\norvo\\Names", u"Second",
                                    Variant(int32_t{2}), false));
  const Variant expected(String(u"First\r\nSecond\r\n"));
  EXPECT_EQ(Run(u"R := GetRegistryValueNames(HKEY_LOCAL_MACHINE, 'SOFTWARE\\norvo\\Names', 0);"), expected);
  // 2147483650 is 0x80000002, the Windows handle value of HKEY_LOCAL_MACHINE, so a root handle
  // works as well as an internal id.
  EXPECT_EQ(Run(u"R := GetRegistryValueNames(2147483650, 'SOFTWARE\\norvo\\Names', 'not read');"), expected);
  // A key without values, a missing key and a value that names no root give empty text.
  EXPECT_EQ(Run(u"R := GetRegistryValueNames(HKEY_LOCAL_MACHINE, 'SOFTWARE\\norvo', 0);"), Variant(String()));
  EXPECT_EQ(Run(u"R := GetRegistryValueNames(HKEY_LOCAL_MACHINE, 'SOFTWARE\\none', 0);"), Variant(String()));
  // Id 3 gives empty text here, whereas the next test shows other functions stop the script on the
  // same id.
  EXPECT_EQ(Run(u"R := GetRegistryValueNames(3, 'SOFTWARE\\norvo\\Names', 0);"), Variant(String()));
}

// Ids 3, 0 and 16 all end the run with kMsgInvalidInternalHKeyId.
TEST_F(ScriptFunctionsRegistry, UnknownRootIdsStopTheScriptBeforeTheRegistryIsTouched) {
  for (const char16_t* call : {u"RegistryKeyExists(3, 'SOFTWARE')", u"GetRegistryValue(0, 'A', 'B')",
                               u"SetRegistryValue(16, 'SOFTWARE\\norvo\\X', 'A', 'B')"}) {
    EXPECT_EQ(test::LibraryScriptError(u"R := " + String(call) + u";"), kMsgInvalidInternalHKeyId)
        << StringToUtf8(call);
  }
  // A root that is no number fails its conversion.
  EXPECT_EQ(test::LibraryScriptError(u"R := SetRegistryValueInt('x', 'SOFTWARE\\norvo\\X', 'A', 1);"),
            "Could not convert variant of type (UnicodeString) into type (Integer)");
  // Neither the failed SetRegistryValue with id 16 nor the failed conversion of 'x' created the
  // key.
  EXPECT_FALSE(TzoRegistry::KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\norvo\\X"));
  // The script may catch it.
  EXPECT_EQ(Run(u"try R := RegistryKeyExists(3, 'A'); except R := ExceptionMessage; end;"),
            Variant(String(u"invalid internal HKEY id")));
}

}  // namespace
}  // namespace zo
