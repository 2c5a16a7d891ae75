/*
 * Tests that the cipher keys come from the machine registry. With nothing stored, ReadCipherKeys
 * gives the built-in defaults, and these still decode texts written before the keys became
 * settings. Stored values replace each key, and texts coded with them decode only with them.
 * ScopedCipherKeys installs a key set for the coders for the length of a test, and a fixed clock
 * pins the time that URL decoding sees. The fixture points the registry environment variable at a
 * temporary folder, so every write lands in the test's own registry.
 */
#include "foundation/system/zoCipherKeys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/system/zoBase64.h"
#include "foundation/system/zoCipherTools.h"
#include "foundation/system/zoRegistry.h"
#include "foundation/system/zoScriptTools.h"
#include "foundation/text/zoClock.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoVariant.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using namespace std::chrono_literals;

// Texts the built-in keys wrote before they became settings; the defaults must go on reading them.
constexpr const char* kBuiltInLogon = "oIG-D3WfTzuPBl9osFD09+";    // "golden pw"
constexpr const char* kBuiltInPrivate = "-lXmPaari2jyfwju+HRuaU";  // "golden text", pass key "pk"
constexpr const char* kBuiltInLockedScript =
    "S2dmcFZuQlFQcGw2TmN2UVMrUlMwTzNiVjAyWEFPWlA=";  // "golden script", "pw"
// "doc=42" at the Unix time 1718000000.
constexpr const char* kBuiltInMega =
    "encoding=mega&data="
    "R3AwcEw2c3UrZFVYVU1mTnRhWGhkV3dHODJndDFWRTVkWEZUOW9HcGJ3UnhDNlRMcjcyKzU1T0JncE1vaFRSbTVK"
    "MUtHWDM5R3YtWnRnZlhRZFhqZWs=";
constexpr const char* kBuiltInService =
    "encoding=service&data="
    "SkxQTVgrc0czZXpQTExtS0NiTTdDV29wdVF3cnR2WThqbG1XektXaHlPd2R4cnBJdTlRNjQwcDFrMmVnY0Ux"
    "ZEM0dC15VmhTWURWakYwWGppa1lyMWs=";
constexpr const char* kBuiltInInternal =
    "encoding=internal&data="
    "NUhTak5ULURPckxJWmN1WUxGVmRyVk8ra0hnczRuMUdTVTVUQlk2Z0lKSmcydVphbmVwQlQ1TnJRdzhBMFpV"
    "NzNZTVpiZnFlbUpXUmkrSU5VaUpLVlU=";
constexpr std::chrono::seconds kBuiltAt{1718000000};

// The value of DOC decoded from a keyed URL text, or "" when it does not decode.
std::string DocOf(const std::string& url) {
  // Any Exception from decoding yields an empty string, as does a text without a DOC parameter.
  // Names come back upper-cased, so doc=42 is found as DOC.
  try {
    TzoCipherEncoding encoding = zoCIPHENC_None;
    for (const TzoCipherUrlParam& param : TzoCipher::DecodeUrlParams(url, encoding)) {
      if (param.Param == u"DOC") return StringToUtf8(param.Value);
    }
  } catch (const Exception&) {
  }
  return {};
}

// What a decoder makes of a text, or "" when it raises.
std::string Decoded(const std::function<AnsiString()>& decode) {
  // Lets EXPECT_NE compare a decoder that may raise, with raising counted as an empty result.
  try {
    return decode();
  } catch (const Exception&) {
    return {};
  }
}

// A machine registry of the test's own.
class CipherKeysTest : public ::testing::Test {
 protected:
  // Writes a string value under kCipherKeysRegistryKey in the test's machine registry. ASSERT
  // stops the test when the write fails.
  void Set(const char16_t* name, StringView value) {
    ASSERT_TRUE(
        TzoRegistry::SetValue(HKEY_LOCAL_MACHINE, kCipherKeysRegistryKey, name, Variant::Text(value), true));
  }
  test::TempDir dir_;
  // Declared after dir_, so the folder exists before the variable points at it, and the variable
  // is restored before the folder is removed.
  test::ScopedEnv env_{"NORVO_REGISTRY", dir_.Folder() + "machine"};
};

TEST_F(CipherKeysTest, DefaultsReadWhatTheBuiltInKeysWrote) {
  // Nothing is stored yet, so the read must match the defaults exactly.
  const CipherKeys read = ReadCipherKeys();
  EXPECT_EQ(read, DefaultCipherKeys());
  const ScopedCipherKeys scoped(read);
  // Set one hour after kBuiltAt, the time the built-in URL texts carry, so their decoding runs at
  // a fixed moment.
  FixedClock clock(std::chrono::system_clock::time_point(kBuiltAt + 1h));
  const ScopedClock scopedClock(clock);

  EXPECT_EQ(TzoCipher::DecodeLogon(kBuiltInLogon), "golden pw");
  EXPECT_EQ(TzoCipher::DecodePrivateString(kBuiltInPrivate, "pk"), "golden text");
  for (const char* url : {kBuiltInMega, kBuiltInService, kBuiltInInternal})
    EXPECT_EQ(DocOf(url), "42") << url;
  EXPECT_EQ(TzoScriptTools::UnlockScript(kBuiltInLockedScript, true), "golden script");
  EXPECT_EQ(TzoScriptTools::GetScriptPassword(kBuiltInLockedScript), "pw");
  const AnsiString& id = read.SecurityId;
  // The pass keys built from the default security id are pinned to exact texts.
  EXPECT_EQ(TzoCipher::GenPassKeyLogon(id), "0471612757219608");
  EXPECT_EQ(TzoCipher::GenPassKeyMega(id), "193142772725");
  EXPECT_EQ(TzoCipher::GenPassKeyService(id), "2314142823061");
  EXPECT_EQ(TzoCipher::GenPassKeyInternal(id), "311618417397");
  EXPECT_EQ(TzoCipher::GenerateCommonEncryptionKey(id), "IPW3AHOV29GNU18F");
}

TEST_F(CipherKeysTest, ChangedKeysCodeAndDecodeWithTheNewKeys) {
  // Sixty-seven copies of q, the same text written as SecurityId on the next line.
  const AnsiString newId(67, 'q');
  Set(u"SecurityId", u"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq");
  Set(u"LogonKey", u"Schlüssel-0815");  // read as Windows-1252
  Set(u"MegaKey", u"mega-2024");
  Set(u"ServiceKey", u"service-2024");
  Set(u"InternalKey", u"internal-2024");
  Set(u"PrivateStringPrefix", u"prefix-");
  Set(u"CommonEncryptionKey", u"ABCDEFGHIJKLMNOP");
  Set(u"ScriptLockKey", u"lock-2024");
  const CipherKeys read = ReadCipherKeys();
  // The fields are, in order: security id, logon, mega, service, internal, private prefix, common
  // encryption and script lock. The logon key holds ü as the single byte 0xFC.
  const CipherKeys expected{newId,           "Schl\xFCssel-0815", "mega-2024",        "service-2024",
                            "internal-2024", "prefix-",           "ABCDEFGHIJKLMNOP", "lock-2024"};
  EXPECT_EQ(read, expected);
  const ScopedCipherKeys scoped(read);

  const AnsiString stored = TzoCipher::EncodeLogon("pw");
  // Decoding with the raw key shows that the stored logon text is pw behind a $$$ marker, which
  // DecodeLogon strips.
  EXPECT_EQ(TzoCipher::DecodeString(stored, "Schl\xFCssel-0815"), "$$$pw");
  EXPECT_EQ(TzoCipher::DecodeLogon(stored), "pw");
  // Texts written with the built-in logon key no longer decode to their plain text.
  EXPECT_NE(TzoCipher::DecodeLogon(kBuiltInLogon), "golden pw");

  const AnsiString privateText = TzoCipher::EncodePrivateString("text", "pk");
  // The private key is the prefix joined to the pass key, giving prefix-pk.
  EXPECT_EQ(TzoCipher::DecodeString(privateText, "prefix-pk"), "text");
  EXPECT_EQ(TzoCipher::DecodePrivateString(privateText, "pk"), "text");
  EXPECT_NE(Decoded([] { return TzoCipher::DecodePrivateString(kBuiltInPrivate, "pk"); }), "golden text");

  const std::vector<String> params = {u"doc=42"};
  const struct {
    TzoCipherEncoding coding;
    const char* key;
    const char* builtIn;
  } urls[] = {{zoCIPHENC_Mega, "mega-2024", kBuiltInMega},
              {zoCIPHENC_Service, "service-2024", kBuiltInService},
              {zoCIPHENC_Internal, "internal-2024", kBuiltInInternal}};
  for (const auto& url : urls) {
    SCOPED_TRACE(url.key);
    const AnsiString text = TzoCipher::EncodeUrlParams(params, url.coding);
    // The part after data= is Base64 of the sealed parameters. Opening it with the plain key shows
    // the encoding, the coded doc and a build time.
    const AnsiString sealed = TzoBase64::Base64ToStr(text.substr(text.find("data=") + 5));
    EXPECT_TRUE(
        TzoCipher::DecodeString(sealed, url.key).starts_with("encoding=base64&doc=NDI%3D&buildtime="));
    EXPECT_EQ(DocOf(text), "42");
    // Built-in URL texts fail under the new keys, so DocOf gives an empty DOC.
    EXPECT_EQ(DocOf(url.builtIn), "");
  }

  const AnsiString locked = TzoScriptTools::LockScript("run()", "pw");
  // A locked script is Base64 of password#source, sealed with the script lock key.
  EXPECT_EQ(TzoCipher::DecodeString(TzoBase64::Base64ToStr(locked), "lock-2024"), "pw#run()");
  EXPECT_EQ(TzoScriptTools::UnlockScript(locked, true), "run()");
  EXPECT_NE(TzoScriptTools::UnlockScript(kBuiltInLockedScript, true), "golden script");

  // The key builders answer the new security id only.
  EXPECT_EQ(TzoCipher::GenPassKeyLogon(DefaultCipherKeys().SecurityId), "");
  EXPECT_EQ(TzoCipher::GenPassKeyMega(newId), "mega-2024");
  EXPECT_EQ(TzoCipher::GenerateCommonEncryptionKey(newId), "ABCDEFGHIJKLMNOP");
  // Only the first two characters are checked; they match the start of the private prefix.
  EXPECT_EQ(TzoCipher::GenerateCommonSecurityKey(newId).substr(0, 2), "pr");
}

// An empty value counts as unset, so the read still equals the defaults.
TEST_F(CipherKeysTest, EmptyValuesKeepTheBuiltInKeys) {
  Set(u"MegaKey", u"");
  EXPECT_EQ(ReadCipherKeys(), DefaultCipherKeys());
}

// In a process of its own, the coders take the registry's keys without being told.
TEST_F(CipherKeysTest, CodersReadTheSettingsAtFirstUse) {
  // The threadsafe style starts the child as a fresh run of the test binary, so no keys are cached
  // and the coders must read the registry at first use.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Written before the child starts, so the child finds the value in the same folder.
  Set(u"LogonKey", u"first-use-key");
  // The child exits with 0 only when a logon encoded without ScopedCipherKeys decodes under the
  // registry key.
  EXPECT_EXIT(
      {
        const bool newKey = TzoCipher::DecodeString(TzoCipher::EncodeLogon("pw"), "first-use-key") == "$$$pw";
        std::filesystem::remove_all(dir_.Path());  // the child's own folder: exit skips the destructors
        std::exit(newKey ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zo
