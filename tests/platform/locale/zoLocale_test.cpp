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

// One unit maps to one unit: ASCII letters only between a-z and A-Z (the neighbours of the ranges
// stay), the rest by Unicode's simple mapping, units without a one-unit mapping unchanged.
TEST(Locale, OneUnitMappings) {
  struct Case {
    char16_t unit, upper, lower;
  };
  const Case cases[] = {
      {u'a', u'A', u'a'},
      {u'z', u'Z', u'z'},
      {u'A', u'A', u'a'},
      {u'Z', u'Z', u'z'},
      {u'`', u'`', u'`'},
      {u'{', u'{', u'{'},
      {u'@', u'@', u'@'},
      {u'[', u'[', u'['},
      {u'0', u'0', u'0'},
      {u'\u00E9', u'\u00C9', u'\u00E9'},
      {u'\u00FF', u'\u0178', u'\u00FF'},
      {u'\u00DF', u'\u00DF', u'\u00DF'},
      {u'\u0131', u'I', u'\u0131'},
      {u'\u212A', u'\u212A', u'k'},
      {char16_t{0xD800}, char16_t{0xD800}, char16_t{0xD800}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperCaseUnit(c.unit), c.upper) << static_cast<int>(c.unit);
    EXPECT_EQ(LowerCaseUnit(c.unit), c.lower) << static_cast<int>(c.unit);
  }
}

TEST(Locale, FullMappingMayChangeLength) {
  EXPECT_EQ(FullUpperCase(u"straße"), u"STRASSE");
  EXPECT_EQ(FullLowerCase(u"ÄB"), u"äb");
}

}  // namespace
}  // namespace zo::platform
