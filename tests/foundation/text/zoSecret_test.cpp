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

TEST(Secret, EqualsIsExactAndCaseSensitive) {
  EXPECT_TRUE(SecretEquals("Token-1", "Token-1"));
  EXPECT_FALSE(SecretEquals("token-1", "Token-1"));
  EXPECT_FALSE(SecretEquals("Token-", "Token-1"));
  EXPECT_FALSE(SecretEquals("", "Token-1"));
  EXPECT_TRUE(SecretEquals("", ""));
}

}  // namespace
}  // namespace zo
