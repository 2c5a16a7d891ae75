// Tests of masking and comparing secrets.
#include "foundation/text/zoSecret.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text/zoCase.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

TEST(Secret, MaskShowsAtMostTheTailOfLongSecrets) {
  EXPECT_EQ(MaskSecret(AnsiStringView("")), "");
  EXPECT_EQ(MaskSecret(AnsiStringView("short-token")), "***");
  EXPECT_EQ(MaskSecret(AnsiStringView("0123456789abcdef")), "***cdef");
  EXPECT_EQ(MaskSecret(StringView(u"0123456789abcdefXYZ")), u"***fXYZ");
}

// Every form of the secret a reader could decode is masked whole, and every run of eight of its bytes;
// what only resembles it stays.
TEST(Secret, MaskInTextFindsTheSecretInEveryDecodableForm) {
  constexpr AnsiStringView kToken = "5f0c2a9e41d84b7c9e3a61f2d0b8c7a4";
  struct Case {
    String text;
    String masked;
    const char* note;
  };
  const Case cases[] = {
      {u"nothing here", u"nothing here", "no secret"},
      {u"/ZOGETSTATUSXML?x=1;AuthCode=5f0c2a9e41d84b7c9e3a61f2d0b8c7a4",
       u"/ZOGETSTATUSXML?x=1;AuthCode=***c7a4", "as itself"},
      {u"?AUTHCODE%3D5F0C2A9E41D84B7C9E3A61F2D0B8C7A4&x", u"?AUTHCODE%3D***c7a4&x", "upper-cased"},
      {u"?x=%35f0c2a9e41d84b7c9e3a61f2d0b8c7%61%34", u"?x=***c7a4", "percent escapes at both ends"},
      {u"?x=%2535f0c2a9e41d84b7c9e3a61f2d0b8c7a4!", u"?x=***c7a4!", "a percent escape escaped again"},
      {u"?x=%u0035f0c2a9e41d84b7c9e3a61f2d0b8c7a4", u"?x=***c7a4", "a UTF-16 escape"},
      {u"x \\x35f0c2a9e41d84b7c9e3a61f2d0b8c7a4", u"x ***c7a4", "a log escape"},
      {u"x \\x5Cx35f0c2a9e41d84b7c9e3a61f2d0b8c7a4", u"x ***c7a4", "a client's escape as the log writes it"},
      {u"a 5f0c2a9e41d84b7c9e3a61f2d0b8c7a4 b 5f0c2a9e41d84b7c9e3a61f2d0b8c7a4", u"a ***c7a4 b ***c7a4",
       "twice"},
      {u"5f0c2a9e41d84b7c9e3a61f2d0b8c7a45f0c2a9e41d84b7c9e3a61f2d0b8c7a4", u"***c7a4***c7a4",
       "back to back"},
      {u"5f0c2a9e41d84b7c9e3a61f2d0b8c7a%", u"***c7a4%", "one character short, then a cut escape"},
      // What a cut leaves of it, at either end of a value or inside it, once it holds kMaskedSecretRun of
      // its bytes in a row, in every form; fewer stay.
      {u"/PPPP5f0c2a9e41d84b7c9e3a61f2d0b", u"/PPPP***c7a4", "its start at the end of a cut value"},
      {u"/PPPP5f0c2a9e... (259 characters)", u"/PPPP***c7a4... (259 characters)", "its first eight"},
      {u"/PPPP5f0c2a9... (259 characters)", u"/PPPP5f0c2a9... (259 characters)", "its first seven"},
      {u"...9e3a61f2d0b8c7a4 end", u"...***c7a4 end", "its end at the start of a value"},
      {u"x d84b7c9e3A61F2D0 y", u"x ***c7a4 y", "a run from its middle, upper-cased"},
      {u"x %64%38%34%62%37%63%39%65 y", u"x ***c7a4 y", "a run in percent escapes"},
      {u"x \\x5Cx64\\x5Cx38\\x5Cx34\\x5Cx62\\x5Cx37\\x5Cx63\\x5Cx39\\x5Cx65 y", u"x ***c7a4 y",
       "a run in log escapes escaped again"},
      {u"d84b7c9e3a61f2d0 and 9e3a61f2", u"***c7a4 and ***c7a4", "two runs"},
      {u"5f0c2a9e41d8 4b7c9e3a61f2", u"***c7a4 ***c7a4", "the token split by a blank"},
      {u"5f0c2a9 e41d84b f2d0b8c", u"5f0c2a9 e41d84b f2d0b8c", "runs of seven"},
      {u"d84b7c9_e3a61f2_", u"d84b7c9_e3a61f2_", "no eight in a row"},
      // The mask ends in the secret's last characters: with what follows they make a run of their own.
      {u"5f0c2a9e1d84b7c", u"***c7a***c7a4", "a mask's tail and the seven after it"},
      // Encodings that change every character are not recognised (Base64 as python3 writes it).
      {u"NWYwYzJhOWU0MWQ4NGI3YzllM2E2MWYyZDBiOGM3YTQ=", u"NWYwYzJhOWU0MWQ4NGI3YzllM2E2MWYyZDBiOGM3YTQ=",
       "Base64"},
  };
  const SecretMask mask(kToken);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(mask.Apply(c.text), c.masked);
    EXPECT_EQ(mask.Apply(std::string_view(StringToUtf8(c.text))), StringToUtf8(c.masked));
    EXPECT_EQ(mask.Apply(StringToUtf8(c.text)), StringToUtf8(c.masked));  // the text given up
  }
  // A blank written as "+", a short secret shown as "***" alone and masked only whole, an empty one masks
  // nothing.
  EXPECT_EQ(SecretMask("my secret").Apply(u"Auth+Code=my+secret"), u"Auth+Code=***");
  EXPECT_EQ(SecretMask("\xE9t\xE9").Apply(u"\u00E9t\u00E9 %C3%A9t%C3%A9 %u00e9t%u00E9"), u"*** *** ***");
  EXPECT_EQ(SecretMask("seven77").Apply(u"seven77 seven7"), u"*** seven7");
  EXPECT_EQ(SecretMask("").Apply(u"abc"), u"abc");
  EXPECT_EQ(SecretMask().Apply(u"abc"), u"abc");
}

// A token with letters beyond ASCII is masked in the case the daemon gives it (UpperCaseText, UpperCaseAnsi
// and their lower-case twins) and in any mix of cases, as ASCII letters are: an unknown command is
// upper-cased before it is logged ("KÄ12345Ö67890...").
TEST(Secret, LettersBeyondAsciiAreMaskedInEveryCaseTheDaemonMakes) {
  const AnsiString token =
      "k\xE4"
      "12345\xF6"
      "67890\xB5\xFF"
      "xyz\x9A\xE9";  // kä12345ö67890µÿxyzšé
  const SecretMask mask(token);
  const String text = AnsiToString(token);
  const String forms[] = {
      text,
      UpperCaseText(text),  // µ becomes Greek capital mu, ÿ becomes Ÿ
      AnsiToString(UpperCaseAnsi(token)),
      LowerCaseText(UpperCaseText(text)),  // and Greek small mu
      AnsiToString(LowerCaseAnsi(token)),
      u"K\u00E412345\u00D667890\u00B5\u0178XYZ\u0161\u00C9",  // a mix of cases
  };
  for (const String& form : forms) {
    SCOPED_TRACE(StringToUtf8(form));
    EXPECT_EQ(mask.Apply(u"unknown command " + form + u" - the request is not answered"),
              u"unknown command ***yz\u0161\u00E9 - the request is not answered");
    // Percent escapes of its UTF-8 bytes, and a run of eight bytes from its middle.
    std::string escaped;
    for (const char c : StringToUtf8(form)) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      escaped += std::string("%") + kHex[static_cast<unsigned char>(c) >> 4] +
                 kHex[static_cast<unsigned char>(c) & 0xF];
    }
    EXPECT_EQ(mask.Apply(std::string_view("?id=" + escaped)), "?id=***yz\xC5\xA1\xC3\xA9");
    EXPECT_EQ(mask.Apply(u"x " + form.substr(4, 8) + u" y"), u"x ***yz\u0161\u00E9 y");
  }
  // Every letter of Windows-1252 in either case the daemon gives it.
  for (int byte = 0x41; byte <= 0xFF; ++byte) {
    const AnsiString secret = AnsiString(7, 'q') + static_cast<char>(byte);
    const SecretMask one(secret);
    for (const AnsiString& form : {UpperCaseAnsi(secret), LowerCaseAnsi(secret)}) {
      SCOPED_TRACE(byte);
      EXPECT_EQ(one.Apply(AnsiToString(form)), u"***");
      EXPECT_EQ(one.Apply(UpperCaseText(AnsiToString(form))), u"***");
    }
  }
}

// A cut needs to see beyond itself only as far as a run of the units a form is made of goes on across it.
TEST(Secret, ReachGoesOnOnlyAcrossARunOfFormUnits) {
  const SecretMask mask("5f0c2a9e41d84b7c9e3a61f2d0b8c7a4");
  EXPECT_EQ(mask.Reach(std::string_view("Pppp/qqqq"), 4), 4U);      // before a unit no form holds
  EXPECT_EQ(mask.Reach(std::string_view("Pppp5f0c2a/q"), 6), 10U);  // to the end of the run
  EXPECT_EQ(mask.Reach(std::string_view("Pppp%35%66/q"), 5), 10U);  // escapes are such units
  EXPECT_EQ(mask.Reach(StringView(u"Pppp5f0c2a/q"), 6), 10U);
  EXPECT_EQ(mask.Reach(std::string_view("5f0c"), 9), 4U);  // the text ends first
  const std::string hex(100000, 'a');
  EXPECT_EQ(mask.Reach(std::string_view(hex), 10), 10 + mask.Lookahead());
  EXPECT_EQ(SecretMask().Reach(std::string_view(hex), 10), 10U);
}

// Bytes that are no UTF-8 stay as they are; a mask never splits a character.
TEST(Secret, MaskInUtf8KeepsOtherBytesAndWholeCharacters) {
  EXPECT_EQ(SecretMask("0123456789abcdefXYZ").Apply(std::string_view("\\xFF\xFE 0123456789abcdef \xFF")),
            "\\xFF\xFE ***fXYZ \xFF");
  // "\xE9" of Windows-1252 is two bytes of UTF-8: a run of eight bytes may begin inside it.
  EXPECT_EQ(SecretMask("\xE9"
                       "abcdefgh")
                .Apply(std::string_view("\xC3\xA9"
                                        "abcdefgh")),
            "***");
  // A run that begins at a stray continuation byte takes in no character before it, so a cut's reach
  // still gives a start of the whole text's mask.
  const SecretMask nonAscii(
      "\xE4\xB5"
      "ABCDEFG");
  const std::string_view stray =
      "%>x5q5F<\xA4\xC2\xB5"
      "ABCDEF";
  EXPECT_EQ(nonAscii.Apply(stray), "%>x5q5F<***");
  const size_t reach = nonAscii.Reach(stray, 8);
  EXPECT_TRUE(nonAscii.Apply(stray).starts_with(nonAscii.Apply(stray.substr(0, reach))));
  EXPECT_EQ(nonAscii.Apply(std::string_view("x\xC3\xA4\xC2\xB5"
                                            "ABCDEF")),
            "x***");  // a continuation byte of a whole character
  // After the mask the same: it takes in the rest of a character it ends in, and no stray byte after it.
  EXPECT_EQ(SecretMask("a3f9c07be15d4f2a9e41d6b8c7a42a9e")
                .Apply(std::string_view("/a3f9c07be15d4f2a9e41d6b8c7a42a9e\xAF\xBF\x80\x80X")),
            "/***2a9e\xAF\xBF\x80\x80X");
  EXPECT_EQ(SecretMask("abcdefgh\xE9").Apply(std::string_view("Zbcdefgh\xC3\xA9\x80!")), "Z***\x80!");
}

TEST(Secret, LookaheadCoversTheLongestFormUpToItsBound) {
  EXPECT_EQ(SecretMask("").Lookahead(), 0U);
  EXPECT_GE(SecretMask("5f0c2a9e41d84b7c9e3a61f2d0b8c7a4").Lookahead(), 32U * 216);
  EXPECT_EQ(SecretMask(AnsiString(4096, 'x')).Lookahead(), kMaxSecretLookahead);
  // The longest form the masking reads: each byte a UTF-16 escape whose characters are log escapes of
  // percent escapes.
  const AnsiString secret = "0123456789";
  std::string longest;
  for (const char c : secret) {
    std::string form = std::string("%u00") + "3" + c;
    for (int round = 1; round < 3; ++round) {
      std::string again;
      for (const char f : form) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        again += round == 1 ? std::string("%u00") + kHex[static_cast<unsigned char>(f) >> 4] +
                                  kHex[static_cast<unsigned char>(f) & 0xF]
                            : std::string("\\x") + kHex[static_cast<unsigned char>(f) >> 4] +
                                  kHex[static_cast<unsigned char>(f) & 0xF];
      }
      form = again;
    }
    longest += form;
  }
  const SecretMask mask(secret);
  EXPECT_LE(longest.size(), mask.Lookahead());
  EXPECT_EQ(mask.Apply(std::string_view(longest)), "***");
}

TEST(Secret, EqualsIsExactAndCaseSensitive) {
  EXPECT_TRUE(SecretEquals("Token-1", "Token-1"));
  EXPECT_FALSE(SecretEquals("token-1", "Token-1"));
  EXPECT_FALSE(SecretEquals("Token-", "Token-1"));
  EXPECT_FALSE(SecretEquals("", "Token-1"));
  EXPECT_TRUE(SecretEquals("", ""));
}

}  // namespace
}  // namespace zo
