// Tests of masking and comparing secrets.
#include "foundation/text/zoSecret.h"

#include <gtest/gtest.h>

#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

TEST(Secret, MaskShowsAtMostTheTailOfLongSecrets) {
  EXPECT_EQ(MaskSecret(AnsiStringView("")), "");
  EXPECT_EQ(MaskSecret(AnsiStringView("short-token")), "***");
  EXPECT_EQ(MaskSecret(AnsiStringView("0123456789abcdef")), "***cdef");
  EXPECT_EQ(MaskSecret(StringView(u"0123456789abcdefXYZ")), u"***fXYZ");
}

// Every form of the secret a reader could decode is masked whole; what only resembles it stays.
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
      {u"5f0c2a9e41d84b7c9e3a61f2d0b8c7a", u"5f0c2a9e41d84b7c9e3a61f2d0b8c7a", "one character short"},
      {u"5f0c2a9e41d84b7c9e3a61f2d0b8c7a%", u"5f0c2a9e41d84b7c9e3a61f2d0b8c7a%", "a cut escape"},
      {u"5f0c2a9e41d84b7c9e3a61f2d0b8c7a%2x", u"5f0c2a9e41d84b7c9e3a61f2d0b8c7a%2x", "no escape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(MaskSecretInText(c.text, kToken), c.masked);
  }
  // A blank written as "+", a short secret shown as "***" alone, an empty one masks nothing.
  EXPECT_EQ(MaskSecretInText(u"Auth+Code=my+secret", "my secret"), u"Auth+Code=***");
  EXPECT_EQ(MaskSecretInText(u"\u00E9t\u00E9 %C3%A9t%C3%A9 %u00e9t%u00E9", "\xE9t\xE9"), u"*** *** ***");
  EXPECT_EQ(MaskSecretInText(u"abc", ""), u"abc");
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
