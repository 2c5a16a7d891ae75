#include "platform/locale/zoLocale.h"

#include <gtest/gtest.h>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(Locale, CollationOrdersAndIgnoresCaseOnRequest) {
  EXPECT_EQ(CompareLocale(u"abc", u"ABC", true), 0);
  EXPECT_NE(CompareLocale(u"abc", u"ABC", false), 0);
  EXPECT_EQ(CompareLocale(u"a", u"b", true), -1);
  EXPECT_EQ(CompareLocale(u"b", u"A", true), 1);
  EXPECT_EQ(CompareLocale(u"äb", u"ac", true), -1);  // accent is secondary, the letter decides first
  EXPECT_NE(CompareLocale(u"ä", u"a", true), 0);     // ignoring case keeps accents apart
}

TEST(Locale, FullMappingMayChangeLength) {
  EXPECT_EQ(FullUpperCase(u"straße"), u"STRASSE");
  EXPECT_EQ(FullLowerCase(u"ÄB"), u"äb");
}

}  // namespace
}  // namespace zo::platform
