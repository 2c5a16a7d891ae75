/*
 * Tests for script locking, where the password (each '#' in it written as "&num;"), a '#'
 * separator and the script are ciphered under the script-lock key and Base64-encoded.
 * UnlockScript, GetScriptPassword, IsScriptProtected and VerifySecuredScript read that form back,
 * and ScopedCipherKeys swaps the key for one scope so the cipher layer can be checked directly.
 * The file also tests the IsN4Script prefix check and how GetSourceLineFromException reads a line
 * number from an error message.
 */
#include "foundation/system/zoScriptTools.h"

#include <gtest/gtest.h>

#include "foundation/system/zoBase64.h"
#include "foundation/system/zoCipherTools.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

TEST(TzoScriptTools, LockedScriptsUnlockAndGiveTheirPasswordBack) {
  struct Case {
    AnsiString script;
    AnsiString password;
  };
  // The cases cover '#' in the script and in the password, an empty password, an empty script, and
  // raw bytes whose explicit length 9 keeps everything after the leading zero byte, where the
  // char* constructor would stop.
  const Case cases[] = {
      {"Sub Main\r\n  x = 1\r\nEnd Sub", "secret"},
      {"a # b ## c", "p#w#"},
      {"#", "#"},
      {"script without password", ""},
      {"", "only a password"},
      {AnsiString("\x00\xff\x80 bytes", 9), "\xe4\xf6\xfc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script + " / " + c.password);
    const AnsiString locked = TzoScriptTools::LockScript(c.script, c.password);
    // The Base64 output is one unwrapped line, so a locked script can sit on a single line of a
    // text file.
    EXPECT_EQ(locked.find_first_of("\r\n"), AnsiString::npos);
    EXPECT_EQ(TzoScriptTools::UnlockScript(locked, true), c.script);
    EXPECT_EQ(TzoScriptTools::GetScriptPassword(locked), c.password);
    // A script counts as protected exactly when its password is non-empty, and the empty-password
    // case checks this.
    EXPECT_EQ(TzoScriptTools::IsScriptProtected(locked), !c.password.empty());
    EXPECT_TRUE(TzoScriptTools::VerifySecuredScript(locked));
    // With false, UnlockScript returns its input untouched instead of decoding it.
    EXPECT_EQ(TzoScriptTools::UnlockScript(locked, false), locked);
  }
}

TEST(TzoScriptTools, LockedFormIsBase64OfThePassKeyCodingUnderTheScriptLockKey) {
  CipherKeys keys = DefaultCipherKeys();
  keys.ScriptLockKey = "12345-6789";
  const ScopedCipherKeys scoped(keys);
  const AnsiString locked = TzoScriptTools::LockScript("run()", "p#1");
  // Decoding and re-encoding with Python's standard base64 gives back the same text, so the locked
  // form is canonical standard Base64.
  EXPECT_EQ(test::Python("import base64,sys; sys.stdout.write(base64.b64encode(base64.b64decode(sys.stdin.read())).decode())",
                         locked),
            locked);
  // The decoded text shows the layout: "p#1" turns into "p&num;1", so the first real '#' always
  // separates the password from the script.
  EXPECT_EQ(TzoCipher::DecodeString(TzoBase64::Base64ToStr(locked), "12345-6789"), "p&num;1#run()");
  EXPECT_EQ(TzoScriptTools::LockScript("run()", "p#1"), locked);  // ECB: the same text locks the same
}

TEST(TzoScriptTools, ScriptLockedUnderAnotherKeyDoesNotUnlock) {
  // This text is locked under the default keys, before the scope below replaces the key.
  const AnsiString locked = TzoScriptTools::LockScript("the script text", "pw");
  CipherKeys keys = DefaultCipherKeys();
  keys.ScriptLockKey = "1234";
  const ScopedCipherKeys scoped(keys);
  // Under the wrong key the text decodes to other bytes, so neither the script nor the password
  // comes back.
  EXPECT_NE(TzoScriptTools::UnlockScript(locked, true), "the script text");
  EXPECT_NE(TzoScriptTools::GetScriptPassword(locked), "pw");
}

TEST(TzoScriptTools, TextsThatAreNotLockedScripts) {
  // Base64 of bytes the DES text coding cannot hold: unlocking gives the Base64 decoding.
  const AnsiString notLocked = TzoBase64::StrToBase64("Hello, world!");
  // When the text does not decode as a locked script, the plain Base64 decoding is returned as the
  // script.
  EXPECT_EQ(TzoScriptTools::UnlockScript(notLocked, true), "Hello, world!");
  EXPECT_FALSE(TzoScriptTools::VerifySecuredScript(notLocked));
  EXPECT_FALSE(TzoScriptTools::IsScriptProtected(notLocked));
  EXPECT_EQ(TzoScriptTools::GetScriptPassword(notLocked), "");
  // The empty text decodes to nothing and verifies.
  EXPECT_TRUE(TzoScriptTools::VerifySecuredScript(""));
  EXPECT_EQ(TzoScriptTools::UnlockScript("", true), "");
  EXPECT_FALSE(TzoScriptTools::IsScriptProtected(""));
  EXPECT_EQ(TzoScriptTools::GetScriptPassword(""), "");
}

TEST(TzoScriptTools, DecodedTextWithoutHashIsAllScriptAndUnprotected) {
  const AnsiString key = "73490815226193144071";  // the built-in script-lock key
  // The text is ciphered without any '#', so nothing in it marks a password.
  const AnsiString locked = TzoBase64::StrToBase64(TzoCipher::EncodeString("no separator", key));
  EXPECT_EQ(TzoScriptTools::UnlockScript(locked, true), "no separator");
  EXPECT_TRUE(TzoScriptTools::VerifySecuredScript(locked));
  EXPECT_FALSE(TzoScriptTools::IsScriptProtected(locked));
  EXPECT_EQ(TzoScriptTools::GetScriptPassword(locked), "");
}

// These cases pin the check: a single leading '/' followed by at least two more characters is
// true. A doubled slash, a trailing slash or a two-character text is false, and a CRLF-separated
// second line makes the result false where an LF-separated one does not.
TEST(TzoScriptTools, IsN4Script) {
  const struct {
    String script;
    bool expected;
  } cases[] = {
      {u"/ab", true},   {u"/a b c", true}, {u"//ab", false},   {u"/a", false},
      {u"ab/", false},  {u"", false},      {u"/ab\r\n/cd", false}, {u"/ab\n/cd", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.script));
    EXPECT_EQ(TzoScriptTools::IsN4Script(c.script), c.expected);
  }
}

// The cases pin the parsing. The phrase "source position" is matched in any case, with text
// allowed before its colon, and whitespace including tabs, CR and LF may follow the colon. The
// number may be negative and must run straight up to a comma. A missing colon, comma or number, a
// stray character, an embedded blank or a number too large for int32 all give -1.
TEST(TzoScriptTools, GetSourceLineFromException) {
  const struct {
    String message;
    int32_t expected;
  } cases[] = {
      {u"Error in script: Source Position: 12,5", 12},
      {u"error SOURCE POSITION: 12,5", 12},
      {u"error source position:\t\r\n 7, 1", 7},
      {u"source position (line): -3,0", -3},
      {u"Error in script: Source Position: 12", -1},
      {u"Error in script: 12,5", -1},
      {u"source position 12,5", -1},
      {u"source position: x12,5", -1},
      {u"source position: 1 2,5", -1},
      {u"source position: ,5", -1},
      {u"source position: 99999999999,5", -1},
      {u"a: b, source position: 4,2", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.message));
    EXPECT_EQ(TzoScriptTools::GetSourceLineFromException(c.message), c.expected);
  }
}

}  // namespace
}  // namespace zo
