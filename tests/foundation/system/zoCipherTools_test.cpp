/*
 * Checks the cipher tools against outside references. Each DES text coding is read back to bytes
 * by a python snippet and compared with what openssl makes of the same key and plain text. Logon
 * passwords round-trip through their stored form, and the key builders answer only the configured
 * security id. URL parameter lists are encoded and decoded under every coding, including expiry of
 * internal URLs under a fixed clock. Settings and the clock are swapped only through scoped
 * objects that restore them at the end of each test. A local DcwEncode inverts the decoder's
 * tables to make inputs for DCWEncDecoder.
 */
#include "foundation/system/zoCipherTools.h"

#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/system/zoBase64.h"
#include "foundation/system/zoDES.h"
#include "foundation/text/zoClock.h"
#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::Hex;

using namespace std::chrono_literals;

// The DES text coding read back to bytes (as hex) by python: Base64's layout over our alphabet.
std::string TextCodingToHex(const std::string& text) {
  // Each symbol is mapped by position from our alphabet to the standard Base64 one, then padded
  // with "=" up to a multiple of four (22 symbols get two), so b64decode accepts the unpadded
  // text; the hex is upper-case to match Hex.
  return test::Python(
      "import sys,base64\n"
      "a='+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'\n"
      "b='ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'\n"
      "t=sys.stdin.read().translate(str.maketrans(a,b)); t+='='*(-len(t)%4)\n"
      "sys.stdout.write(base64.b64decode(t).hex().upper())\n",
      text);
}

// openssl des-ecb without its own padding; plain gets ours (1 to 8 bytes of the pad count).
std::string OpenSslEcbHex(const std::string& keyBlock, std::string plain) {
  // A pad block is always added: 5 bytes get three 0x03 bytes, and 8 bytes get a whole block of
  // 0x08, so openssl runs with -nopad on the already padded input.
  const size_t pad = 8 - plain.size() % 8;
  plain.append(pad, static_cast<char>(pad));
  // The legacy provider supplies DES; default is named as well, since naming any provider stops
  // openssl from loading the default one on its own.
  const test::ProgramResult result = test::RunProgram(
      {"openssl", "enc", "-des-ecb", "-provider", "legacy", "-provider", "default", "-K", Hex(keyBlock), "-nopad"},
      plain);
  EXPECT_EQ(result.exitCode, 0);
  return Hex(result.out);
}

// Only zo Exception is caught, so any other type escapes and fails the test; both the message and
// the ClassName string must match.
void ExpectThrowWith(const std::function<void()>& action, std::string_view message,
                     std::string_view className = "Exception") {
  try {
    action();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), message);
    EXPECT_EQ(e.ClassName(), className);
  }
}

// Reads the security id through CurrentCipherKeys, so it follows any ScopedCipherKeys in force.
const std::string& SecurityId() { return CurrentCipherKeys()->SecurityId; }

// The query text escape: letters, digits and * - . _ pass, every other byte is "%XX".
std::string PythonEscape(const std::string& bytes) {
  // Works on raw stdin bytes, so each byte of a multi-byte UTF-8 character is escaped on its own,
  // such as 0xC3 giving "%C3".
  return test::Python(
      "import sys,string\n"
      "ok=set((string.ascii_letters+string.digits+'*-._').encode())\n"
      "sys.stdout.write(''.join(chr(b) if b in ok else '%%%02X'%b for b in sys.stdin.buffer.read()))\n",
      bytes);
}

// The escaped Base64 text of the bytes, as python writes it.
std::string PythonEscapedBase64(const std::string& bytes) {
  // Base64 is applied first, so its "+", "/" and "=" come out as %2B, %2F and %3D.
  return test::Python(
      "import sys,base64,string\n"
      "ok=set((string.ascii_letters+string.digits+'*-._').encode())\n"
      "t=base64.b64encode(sys.stdin.buffer.read())\n"
      "sys.stdout.write(''.join(chr(b) if b in ok else '%%%02X'%b for b in t))\n",
      bytes);
}

std::chrono::system_clock::time_point At(int64_t unixSeconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds));
}

// ---- pass-key coding ----

TEST(TzoCipher, EncodeStringIsDesEcbInTheTextCoding) {
  // Each case pairs a pass key with the 8-byte block openssl must be given to reproduce the
  // coding.
  struct Case {
    std::string plain;
    std::string passKey;
    std::string keyBlock;  // the key DES uses: byte i at i mod 8, later bytes replace earlier ones
  } cases[] = {
      {"hello", "abc", std::string("abc\0\0\0\0\0", 8)},
      {"exactly8", "1234567890", "90345678"},
      {std::string("bin\0\xFF\x80 text of more than one block", 35), "k", std::string("k\0\0\0\0\0\0\0", 8)},
  };
  // Every case checks the alphabet, the bytes against openssl, and the round trip; the third case
  // has a NUL and high bytes and spans five blocks (35 bytes plus 5 pad bytes).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    const AnsiString coded = TzoCipher::EncodeString(c.plain, c.passKey);
    EXPECT_EQ(coded.find_first_not_of("+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
              std::string::npos);
    EXPECT_EQ(TextCodingToHex(coded), OpenSslEcbHex(c.keyBlock, c.plain));
    EXPECT_EQ(TzoCipher::DecodeString(coded, c.passKey), c.plain);
  }
}

// An empty text or an empty key gives an empty result instead of an error, even for text that is
// not a valid coding.
TEST(TzoCipher, EmptyArgumentsGiveEmptyTexts) {
  EXPECT_EQ(TzoCipher::EncodeString("", "key"), "");
  EXPECT_EQ(TzoCipher::EncodeString("text", ""), "");
  EXPECT_EQ(TzoCipher::DecodeString("", "key"), "");
  EXPECT_EQ(TzoCipher::DecodeString("abcdefghijk", ""), "");
  EXPECT_EQ(TzoCipher::EncodePrivateString("text", ""), "");
  EXPECT_EQ(TzoCipher::DecodePrivateString("abcdefghijk", ""), "");
}

// DES errors surface unchanged: "/" and "!" fall outside the alphabet, and "abcd" is 3 bytes, less
// than one block.
TEST(TzoCipher, DecodeStringPassesTheDesErrors) {
  ExpectThrowWith([] { (void)TzoCipher::DecodeString("not/coded!", "key"); }, kMsgDESInvalidCharacter,
                  "EConvertError");
  ExpectThrowWith([] { (void)TzoCipher::DecodeString("abcd", "key"); }, kMsgDESInputTooShort, "EInputError");
  ExpectThrowWith([] { (void)TzoCipher::DecodePrivateString("a b", "key"); }, kMsgDESInvalidCharacter,
                  "EConvertError");
}

// The same plain text and key code differently as private and plain strings, so the private coding
// must use another key.
TEST(TzoCipher, PrivateStringsUseTheirOwnKeySpace) {
  const AnsiString coded = TzoCipher::EncodePrivateString("private text", "pk");
  EXPECT_EQ(TzoCipher::DecodePrivateString(coded, "pk"), "private text");
  EXPECT_NE(coded, TzoCipher::EncodeString("private text", "pk"));
  // The prefix comes from the settings: another prefix cannot read the text.
  CipherKeys other = DefaultCipherKeys();
  // ScopedCipherKeys puts these settings in force until the end of the test, then restores the
  // previous ones.
  other.PrivateStringPrefix = "12345";
  const ScopedCipherKeys scoped(other);
  EXPECT_NE(TzoCipher::EncodePrivateString("private text", "pk"), coded);
}

// ---- stored logon passwords ----

TEST(TzoCipher, LogonPasswordsRoundTripInTheStoredForm) {
  // Lengths cover one byte, a block edge and several blocks, plus non-ASCII and control bytes.
  const std::string passwords[] = {"a", "pw", "Secret!1", "exactly five", std::string(41, 'x'),
                                   "\xE4\xF6\xFC bytes \x01\x7F"};
  for (const std::string& password : passwords) {
    SCOPED_TRACE(password);
    const AnsiString stored = TzoCipher::EncodeLogon(password);
    // The coded length adds the 3-byte "$$$" mark and at least one pad byte, rounded up to a
    // block; for "pw" this gives 8 bytes, and for 5 bytes it gives 16.
    const size_t coded = 8 * ((password.size() + 4 + 7) / 8);
    // Unpadded Base64 length, ceil(4n/3): 8 bytes give 11 symbols and 16 bytes give 22.
    EXPECT_EQ(stored.size(), (coded * 4 + 2) / 3);
    EXPECT_EQ(stored.find_first_not_of("+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
              std::string::npos);
    EXPECT_EQ(TzoCipher::DecodeLogon(stored), password);
  }
  EXPECT_EQ(TzoCipher::EncodeLogon(""), "");
  EXPECT_EQ(TzoCipher::DecodeLogon(""), "");
}

// The stored form is DES-ECB of "$$$" followed by the password, under the logon key.
TEST(TzoCipher, LogonTextIsMarkedPasswordUnderTheLogonKey) {
  const AnsiString key = TzoCipher::GenPassKeyLogon(SecurityId());
  ASSERT_EQ(key.size(), 16u);
  // DES takes the last eight bytes of a 16-byte key.
  EXPECT_EQ(TextCodingToHex(TzoCipher::EncodeLogon("pw")), OpenSslEcbHex(key.substr(8), "$$$pw"));
}

// DecodeLogon hands back any text that cannot be a stored password: symbols outside the alphabet,
// fewer than one block, or decoding without the mark.
TEST(TzoCipher, PlainPasswordsComeBackUnchanged) {
  struct Case {
    const char* plain;
    const char* note;
  } cases[] = {
      {"Abcdefghijk12345", "letters and digits, decodes to something without the mark"},
      {"pass!word", "outside the text coding"},
      {"secret", "too short for a coded text"},
      {"p w", "blank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(TzoCipher::DecodeLogon(c.plain), c.plain);
  }
}

// ---- pass-key builders ----

TEST(TzoCipher, KeyBuildersAnswerOnlyTheSecurityId) {
  using Builder = AnsiString (*)(AnsiStringView);
  // The security id is read from the settings in force.
  const std::string& id = SecurityId();
  std::string almost = id;
  // The last character is changed to one it surely is not, giving an id that differs in one place
  // only.
  almost.back() = almost.back() == 'a' ? 'b' : 'a';
  struct Case {
    Builder build;
    const char* name;
    const char* form;
  } cases[] = {
      {TzoCipher::GenPassKeyLogon, "logon", "[0-9]{16}"},
      {TzoCipher::GenPassKeyMega, "mega", "-?[0-9]+(-?[0-9]+)*"},
      {TzoCipher::GenPassKeyService, "service", "[0-9-]+"},
      {TzoCipher::GenPassKeyInternal, "internal", "[0-9-]+"},
      {TzoCipher::GenerateCommonEncryptionKey, "common encryption", "[0-9A-Z]{16}"},
      {TzoCipher::GenerateCommonSecurityKey, "common security", ".{67}"},
  };
  std::vector<AnsiString> keys;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty, near-miss or truncated id gives an empty key, so each builder wants the whole
    // configured id.
    EXPECT_EQ(c.build(""), "");
    EXPECT_EQ(c.build(almost), "");
    EXPECT_EQ(c.build(id.substr(1)), "");
    const AnsiString key = c.build(id);
    EXPECT_TRUE(std::regex_match(key, std::regex(c.form))) << key;
    keys.push_back(key);
  }
  // The id is 67 lowercase letters and digits, so the common security key has the same length.
  ASSERT_EQ(id.size(), 67u);
  EXPECT_TRUE(std::regex_match(id, std::regex("[a-z0-9]{67}")));
  // Odd positions (1-based) one lower, even positions one higher.
  const AnsiString& security = keys.back();
  // The first and last positions are odd, the second even.
  EXPECT_EQ(security[0], id[0] - 1);
  EXPECT_EQ(security[1], id[1] + 1);
  EXPECT_EQ(security[66], id[66] - 1);
  // The three URL keys differ from one another.
  EXPECT_NE(keys[1], keys[2]);
  // keys[1] to keys[3] are the mega, service and internal keys.
  EXPECT_NE(keys[2], keys[3]);
}

// ---- URL parameters: encoding ----

TEST(TzoCipher, EncodeUrlParamsPlainAndBase64) {
  const std::string blankValue = "b c";
  // These are the UTF-8 bytes of the value in the third case below, because values become UTF-8
  // before Base64.
  const std::string binaryValue = "\xC3\xBF\xC3\xBE>?";  // Base64 with "/" and "+"
  // With None only the value's "=" and unsafe bytes are escaped, and a bare name stays as written;
  // Base64 adds its coding word even with no parameters; DCW works only with none.
  struct Case {
    std::vector<String> params;
    TzoCipherEncoding encoding;
    std::string expected;
  } cases[] = {
      {{u"a=b c"}, zoCIPHENC_None, "a=b%20c"},
      {{u"a=b c"}, zoCIPHENC_Base64, "encoding=base64&a=" + PythonEscapedBase64(blankValue)},
      {{u"a=ÿþ>?"}, zoCIPHENC_Base64, "encoding=base64&a=" + PythonEscapedBase64(binaryValue)},
      {{u"flag"}, zoCIPHENC_None, "flag"},
      {{u"flag="}, zoCIPHENC_None, "flag="},
      {{u"flag="}, zoCIPHENC_Base64, "encoding=base64&flag="},
      {{u"a=1", u"b=x=y", u"c"}, zoCIPHENC_None, "a=1&b=x%3Dy&c"},
      {{u"ä n~=v/1"}, zoCIPHENC_None, "%C3%A4%20n%7E=v%2F1"},
      {{}, zoCIPHENC_None, ""},
      {{}, zoCIPHENC_Base64, "encoding=base64"},
      {{}, zoCIPHENC_DCW, "encoding=dcw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(TzoCipher::EncodeUrlParams(c.params, c.encoding), c.expected);
  }
}

// Bytes 1 to 127, except "=", plus two non-ASCII characters, must escape exactly as python's safe
// set does.
TEST(TzoCipher, EncodeUrlParamsEscapesEveryByteOutsideTheSafeSet) {
  std::string all;
  for (int b = 1; b < 128; ++b) {
    if (b != '=') all.push_back(static_cast<char>(b));  // "=" ends the name
  }
  const String name = Utf8ToString(all) + u"\u00E4\u20AC";
  EXPECT_EQ(TzoCipher::EncodeUrlParams(std::vector<String>{name}, zoCIPHENC_None),
            PythonEscape(all + "\xC3\xA4\xE2\x82\xAC"));
}

// DCW with any parameter throws kMsgUnsupportedEncoding with the plain Exception class name.
TEST(TzoCipher, EncodeUrlParamsRefusesDcwWithParameters) {
  ExpectThrowWith([] { (void)TzoCipher::EncodeUrlParams(std::vector<String>{u"a=1"}, zoCIPHENC_DCW); },
                  kMsgUnsupportedEncoding);
}

// The Strong value goes through three layers: the logon coding, then Base64, then escaping, and
// the test undoes them in reverse.
TEST(TzoCipher, StrongValuesAreBase64OfTheLogonText) {
  const AnsiString query = TzoCipher::EncodeUrlParams(std::vector<String>{u"pw=secret"}, zoCIPHENC_Strong);
  const std::string prefix = "encoding=strong&pw=";
  ASSERT_TRUE(query.starts_with(prefix));
  const std::string unescaped = test::Python(
      "import sys,urllib.parse\nsys.stdout.write(urllib.parse.unquote(sys.stdin.read()))\n", query.substr(prefix.size()));
  EXPECT_EQ(TzoCipher::DecodeLogon(TzoBase64::Base64ToStr(unescaped)), "secret");
}

// ---- URL parameters: decoding ----

TEST(TzoCipher, DecodeUrlParamsSplitsAndReadsPlainValues) {
  // The encoding starts as Mega to show that a query without a coding word resets it to None.
  TzoCipherEncoding encoding = zoCIPHENC_Mega;
  // "+" is read as a blank, and the name is upper-cased.
  TzoCipherUrlParams params = TzoCipher::DecodeUrlParams("a=b+c", encoding);
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].Param, u"A");
  EXPECT_EQ(params[0].Value, u"b c");
  EXPECT_EQ(params[0].RawValue, "b c");
  EXPECT_EQ(params[0].Encoding, zoCIPHENC_None);
  EXPECT_EQ(encoding, zoCIPHENC_None);

  // An empty piece between "&&" still counts as a parameter with an empty name.
  params = TzoCipher::DecodeUrlParams("x=1&&y=2", encoding);
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[1].Param, u"");
  EXPECT_EQ(params[2].Param, u"Y");
  EXPECT_EQ(params[2].Value, u"2");

  // A trailing "&" gives an empty last parameter; a name alone has an empty value.
  params = TzoCipher::DecodeUrlParams("flag&", encoding);
  // "flag&" gives a named parameter with an empty value and a second, empty one.
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].Param, u"FLAG");
  EXPECT_EQ(params[0].RawValue, "");

  // Names: unescaped, UTF-8, upper-cased, trimmed. Values: UTF-8, trimmed; RawValue keeps the bytes.
  params = TzoCipher::DecodeUrlParams("+%C3%A4bc%20=+%C3%BCber%20&k=%2f%2F%2520", encoding);
  // Leading and trailing blanks ("+" and "%20") are trimmed from the name and value, but RawValue
  // keeps them.
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].Param, u"ÄBC");
  EXPECT_EQ(params[0].Value, u"über");
  EXPECT_EQ(params[0].RawValue, " \xC3\xBC" "ber ");
  EXPECT_EQ(params[1].RawValue, "%2f/%20");  // lower-case escapes stay; one pass only
}

TEST(TzoCipher, DecodeUrlParamsOfEmptyTextLeavesEncoding) {
  TzoCipherEncoding encoding = zoCIPHENC_Strong;
  EXPECT_TRUE(TzoCipher::DecodeUrlParams("", encoding).empty());
  EXPECT_EQ(encoding, zoCIPHENC_Strong);
}

// The coding word's name is case-blind, "b64" counts as Base64, and the coding parameter itself
// stays None-coded.
TEST(TzoCipher, DecodeUrlParamsReadsTheCodingWord) {
  TzoCipherEncoding encoding = zoCIPHENC_None;
  const AnsiString query = "ENCODING=b64&name=" + PythonEscapedBase64("J\xC3\xBCrgen ") + "&empty=";
  const TzoCipherUrlParams params = TzoCipher::DecodeUrlParams(query, encoding);
  EXPECT_EQ(encoding, zoCIPHENC_Base64);
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[0].Param, u"ENCODING");
  EXPECT_EQ(params[0].Value, u"b64");
  EXPECT_EQ(params[0].Encoding, zoCIPHENC_None);
  // The trailing blank of the Base64 value is trimmed after decoding.
  EXPECT_EQ(params[1].Value, u"Jürgen");
  EXPECT_EQ(params[1].Encoding, zoCIPHENC_Base64);
  EXPECT_EQ(params[2].Value, u"");

  (void)TzoCipher::DecodeUrlParams("encoding=rot13&a=1", encoding);
  EXPECT_EQ(encoding, zoCIPHENC_None);
}

// DCW is left out because EncodeUrlParams refuses it with parameters.
TEST(TzoCipher, EveryCodingRoundTrips) {
  const std::vector<String> params = {u"plain=value", u"tricky=%20 + & = ~ %2520 ä€ 𝄞", u"flag",
                                      u"empty=", u"Name With Blanks= trimmed "};
  struct Expected {
    String name;
    String value;
  };
  const std::vector<Expected> expected = {{u"PLAIN", u"value"},
                                          {u"TRICKY", u"%20 + & = ~ %2520 ä€ 𝄞"},
                                          {u"FLAG", u""},
                                          {u"EMPTY", u""},
                                          {u"NAME WITH BLANKS", u"trimmed"}};
  // keyed below relies on Mega, Service and Internal coming after the other codings in the enum.
  const TzoCipherEncoding codings[] = {zoCIPHENC_None, zoCIPHENC_Base64, zoCIPHENC_Strong,
                                       zoCIPHENC_Mega, zoCIPHENC_Service, zoCIPHENC_Internal};
  for (const TzoCipherEncoding coding : codings) {
    SCOPED_TRACE(static_cast<int>(coding));
    const AnsiString query = TzoCipher::EncodeUrlParams(params, coding);
    // DCW is never produced by encoding, so matching afterwards proves DecodeUrlParams set it.
    TzoCipherEncoding detected = zoCIPHENC_DCW;
    const TzoCipherUrlParams decoded = TzoCipher::DecodeUrlParams(query, detected);
    EXPECT_EQ(detected, coding);
    const bool keyed = coding >= zoCIPHENC_Mega;
    const bool prefixed = coding != zoCIPHENC_None;
    // Keyed codings add a BUILDTIME parameter on top of the ENCODING one.
    ASSERT_EQ(decoded.size(), expected.size() + (prefixed ? 1 : 0) + (keyed ? 1 : 0));
    if (prefixed) {
      EXPECT_EQ(decoded[0].Param, u"ENCODING");
      // Keyed queries decode to an inner Base64 query; the others report the word after
      // "encoding=" (9 characters) up to the first "&".
      EXPECT_EQ(decoded[0].Value, keyed ? u"base64" : Widen(query.substr(9, query.find('&') - 9)));
    }
    for (size_t i = 0; i < expected.size(); ++i) {
      const TzoCipherUrlParam& param = decoded[i + (prefixed ? 1 : 0)];
      EXPECT_EQ(param.Param, expected[i].name);
      EXPECT_EQ(param.Value, expected[i].value);
      EXPECT_EQ(param.Encoding, keyed ? zoCIPHENC_Base64 : coding);
    }
    if (keyed) {
      EXPECT_TRUE(query.starts_with("encoding=" + std::string(coding == zoCIPHENC_Mega      ? "mega"
                                                               : coding == zoCIPHENC_Service ? "service"
                                                                                             : "internal") +
                                    "&data="));
      // The sealed data holds no raw "+" or "/", since a reader takes "+" as a blank.
      EXPECT_EQ(query.find_first_of("+/", 0), std::string::npos);
      EXPECT_EQ(decoded.back().Param, u"BUILDTIME");
      // The build time is two groups of eight upper-case hex digits, each ending in "h".
      EXPECT_TRUE(std::regex_match(StringToUtf8(decoded.back().Value), std::regex("[0-9A-F]{8}h[0-9A-F]{8}h")));
    }
  }
}

// Reading mega data under the service key may throw or return garbage; either passes, as long as
// parameter A does not come back.
TEST(TzoCipher, KeyedCodingsUseDifferentKeys) {
  const std::vector<String> params = {u"a=1"};
  const AnsiString mega = TzoCipher::EncodeUrlParams(params, zoCIPHENC_Mega);
  const AnsiString data = mega.substr(mega.find("data="));
  TzoCipherEncoding encoding = zoCIPHENC_None;
  // The mega data read under the service key does not give the parameters back.
  try {
    const TzoCipherUrlParams decoded = TzoCipher::DecodeUrlParams("encoding=service&" + data, encoding);
    for (const TzoCipherUrlParam& p : decoded) EXPECT_NE(p.Param, u"A");
  } catch (const Exception&) {
  }
}

// ScopedClock installs the fixed clock; Advance and Set move it without real waiting.
TEST(TzoCipher, InternalUrlsExpireAfterADay) {
  FixedClock clock(At(1718000000));
  const ScopedClock scoped(clock);
  const std::vector<String> params = {u"doc=42"};
  const AnsiString internal = TzoCipher::EncodeUrlParams(params, zoCIPHENC_Internal);
  const AnsiString service = TzoCipher::EncodeUrlParams(params, zoCIPHENC_Service);
  TzoCipherEncoding encoding = zoCIPHENC_None;

  clock.Advance(23h);
  // Index 1 skips the ENCODING parameter.
  EXPECT_EQ(TzoCipher::DecodeUrlParams(internal, encoding)[1].Value, u"42");

  clock.Advance(2h);  // 25 hours after building
  // The encoding is set to Internal before the expiry check throws.
  ExpectThrowWith([&] { (void)TzoCipher::DecodeUrlParams(internal, encoding); }, kMsgUrlExpired);
  EXPECT_EQ(encoding, zoCIPHENC_Internal);
  // Service URLs are not checked for age.
  EXPECT_EQ(TzoCipher::DecodeUrlParams(service, encoding)[1].Value, u"42");

  // A build time a day or more ahead of now is no less expired.
  clock.Set(At(1718000000) - 25h);
  // At 25 hours before the build the URL is expired; at 1 hour before it is still accepted.
  ExpectThrowWith([&] { (void)TzoCipher::DecodeUrlParams(internal, encoding); }, kMsgUrlExpired);
  clock.Set(At(1718000000) - 1h);
  EXPECT_NO_THROW((void)TzoCipher::DecodeUrlParams(internal, encoding));
}

TEST(TzoCipher, InternalUrlWithoutBuildTimeFails) {
  const AnsiString key = TzoCipher::GenPassKeyInternal(SecurityId());
  // The data is sealed the same way the encoder does it, but without a BUILDTIME parameter.
  const AnsiString sealed = TzoBase64::StrToBase64(TzoCipher::EncodeString("encoding=base64&a=MQ==", key));
  TzoCipherEncoding encoding = zoCIPHENC_None;
  EXPECT_THROW((void)TzoCipher::DecodeUrlParams("encoding=internal&data=" + sealed, encoding), Exception);
  // No data at all: nothing to read a build time from either.
  EXPECT_THROW((void)TzoCipher::DecodeUrlParams("encoding=internal&x=1", encoding), Exception);
  // The same sealed text under the mega coding has no build time to check.
  const AnsiString megaSealed =
      TzoBase64::StrToBase64(TzoCipher::EncodeString("encoding=base64&a=MQ==", TzoCipher::GenPassKeyMega(SecurityId())));
  // Mega reads the same sealed text without requiring a build time.
  const TzoCipherUrlParams params = TzoCipher::DecodeUrlParams("encoding=mega&data=" + megaSealed, encoding);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[1].Value, u"1");
}

// Errors from the DES text coding pass through DecodeUrlParams with their own class names.
TEST(TzoCipher, KeyedTextsThatCannotBeDecodedRaise) {
  TzoCipherEncoding encoding = zoCIPHENC_None;
  ExpectThrowWith([&] { (void)TzoCipher::DecodeUrlParams("encoding=mega&data=" + TzoBase64::StrToBase64("no/good"), encoding); },
                  kMsgDESInvalidCharacter, "EConvertError");
  ExpectThrowWith([&] { (void)TzoCipher::DecodeUrlParams("encoding=service&data=" + TzoBase64::StrToBase64("abc"), encoding); },
                  kMsgDESInputTooShort, "EInputError");
}

// A keyed coding word without data leaves the query as it is, unlike internal with x=1, which
// throws.
TEST(TzoCipher, KeyedCodingWithOneParameterStaysUndecoded) {
  TzoCipherEncoding encoding = zoCIPHENC_None;
  const TzoCipherUrlParams params = TzoCipher::DecodeUrlParams("encoding=mega", encoding);
  EXPECT_EQ(encoding, zoCIPHENC_Mega);
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].Param, u"ENCODING");
  EXPECT_EQ(params[0].Value, u"mega");
}

// ---- the dcw coding ----

// The inverse of the decoder's table walk, written from the coding rule: a value whose last symbol
// selects the shift text it was shifted with. Empty when no shift text fits.
std::optional<std::string> DcwEncode(const std::string& plain) {
  // Both tables hold 71 characters, which is why positions wrap at 71; plain must use only
  // characters of output.
  const std::string symbols = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_.~!*()$";
  const std::string output = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,-_@!?:";
  const char* shifts[] = {"31415926", "27182818", "14142135", "17320508", "22360679",
                          "16180339", "69314718", "57721566", "30102999", "47712125"};
  // Each of the ten shift texts is tried in turn; the first one whose result points back to itself
  // is kept.
  for (int s = 0; s < 10; ++s) {
    std::string coded;
    for (size_t i = 0; i < plain.size(); ++i) {
      // The 1-based position of the plain character is raised by the shift digit for i mod 8, and
      // a result past 71 wraps, so 73 becomes 2.
      int k = static_cast<int>(output.find(plain[i])) + 1 + (shifts[s][i % 8] - '0');
      if (k > 71) k -= 71;
      coded.push_back(symbols[k - 1]);
    }
    // The last coded symbol is looked up at the same index in output; a digit there selects that
    // shift text, and anything else selects 0.
    const char entry = output[symbols.find(coded.back())];
    const int selected = entry >= '0' && entry <= '9' ? entry - '0' : 0;
    if (selected == s) return coded;
  }
  return std::nullopt;
}

// Each plain text is coded by the local inverse and must decode back exactly.
TEST(TzoCipher, DcwDecoderInvertsItsTables) {
  const std::string plains[] = {"hello world", "Doc 42, page 7!", "a", "x@y.z:_-?"};
  for (const std::string& plain : plains) {
    SCOPED_TRACE(plain);
    const std::optional<std::string> coded = DcwEncode(plain);
    ASSERT_TRUE(coded.has_value());
    EXPECT_EQ(TzoCipher::DCWEncDecoder(*coded), plain);
    // Blanks around are trimmed, non-symbols inside are dropped.
    std::string noisy = "  " + *coded + " ";
    // "#%" lands inside the coded text, two blanks plus one symbol in.
    noisy.insert(3, "#%");
    EXPECT_EQ(TzoCipher::DCWEncDecoder(noisy), plain);
  }
  // Input that is all blanks or all non-symbols decodes to nothing.
  EXPECT_EQ(TzoCipher::DCWEncDecoder("   "), "");
  EXPECT_EQ(TzoCipher::DCWEncDecoder("#&%"), "");
}

// The coding word "DCW" is accepted in upper case, and each value is decoded on its own.
TEST(TzoCipher, DcwValuesDecodeInQueries) {
  const std::optional<std::string> coded = DcwEncode("hello");
  ASSERT_TRUE(coded.has_value());
  TzoCipherEncoding encoding = zoCIPHENC_None;
  const TzoCipherUrlParams params = TzoCipher::DecodeUrlParams("encoding=DCW&greeting=" + *coded, encoding);
  EXPECT_EQ(encoding, zoCIPHENC_DCW);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[1].Value, u"hello");
  EXPECT_EQ(params[1].Encoding, zoCIPHENC_DCW);
}

}  // namespace
}  // namespace zo
