/*
 * Tests reading number text whose separators are not known in advance. StrToFloat infers the
 * decimal and thousands separators from their positions, CheckFloatString applies the same rules
 * without producing a value, StrToCurrency reads into a 64-bit count of ten-thousandths, and
 * ReadFloat parses with a decimal separator given by the caller. On failure the readers either
 * return the caller's default or, when their third argument is true, raise EConvertError with one
 * of the kMsg texts. A repair flag first maps characters that recognition confuses with digits.
 */
#include "foundation/text/zoStrToFloatConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// Returned on failure, and it differs from every expected value, so a silent failure cannot pass
// as a result.
constexpr double kDefault = -777;

struct ReadCase {
  const char16_t* text;
  double expected;
  const char* note;
};

TEST(TzoStrToFloatConverter, FindsTheSeparatorsFromTheirPositions) {
  // The cases show the rules. A single separator kind is the decimal separator. Of two kinds, the
  // one that differs from the rest is the decimal separator. Repeated identical separators with
  // three-digit groups are thousands separators, but a short last group turns the rightmost one
  // into the decimal point. For example, in "1.234.56" the last group has two digits, giving
  // 1234.56.
  const ReadCase cases[] = {
      {u"1.234,56", 1234.56, "point thousands, comma decimal"},
      {u"1,234.56", 1234.56, "comma thousands, point decimal"},
      {u"1 234,5", 1234.5, "blank thousands"},
      {u"1'234.5", 1234.5, "apostrophe thousands"},
      {u"1\u2019234,5", 1234.5, "right single quotation mark thousands"},
      {u"1.234", 1.234, "a single separator is the decimal one"},
      {u"1.234.567", 1234567, "groups of three, all alike: a whole number"},
      {u"1,234,567", 1234567, "the same with commas keeps its digits"},
      {u"1 234 567", 1234567, "the same with blanks"},
      {u"1.234.56", 1234.56, "alike, last group short: the rightmost is the decimal point"},
      {u"1.234.567.89", 1234567.89, "three alike, the rightmost is the decimal point"},
      {u"1.234.567,89", 1234567.89, "several thousands separators"},
      {u"1,234.567.890", 1.23456789, "the differing left separator becomes the decimal one"},
      {u"-1.234,5", -1234.5, "leading minus"},
      {u"1.234,5-", -1234.5, "trailing minus"},
      {u"+12", 12, "leading plus"},
      {u"12+", 12, "trailing plus"},
      {u",5", 0.5, "separator at the far left gets a 0"},
      {u"  42\t", 42, "trimmed; no separator"},
      {u"0", 0, "zero"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.note);
    // The third argument asks for an exception on failure, and the fourth leaves repair off.
    EXPECT_EQ(TzoStrToFloatConverter::StrToFloat(c.text, kDefault, true, false), c.expected);
    EXPECT_TRUE(TzoStrToFloatConverter::CheckFloatString(c.text, false));
  }
}

struct FailCase {
  const char16_t* text;
  std::string message;
};

TEST(TzoStrToFloatConverter, RejectsWithTheCheckMessage) {
  // The message wraps the offending character, here 'a', between a fixed prefix and suffix.
  const std::string invalidThousand =
      std::string(kMsgInvalidThousandSeparator) + "a" + std::string(kMsgInFloatStr);
  const std::string invalidDecimal =
      std::string(kMsgInvalidDecimalSeparator) + "a" + std::string(kMsgInFloatStr);
  // "12.34,56" and "1.23.456" fail because a group between separators is not three digits long. In
  // "1a5" the unknown character stands where a decimal separator would, while in "1a234.5" it
  // stands in a thousands position.
  const FailCase cases[] = {
      {u"", std::string(kMsgFloatStrEmpty)},
      {u" \t ", std::string(kMsgFloatStrEmpty)},
      {u" - ", std::string(kMsgFloatStrEmpty)},  // a lone sign is no number
      {u"5,", std::string(kMsgSeparatorFarRight)},
      {u".234,5", std::string(kMsgSeparatorFarLeft)},
      {u"12.34,56", std::string(kMsgSeparatorDistance)},
      {u"1.23.456", std::string(kMsgSeparatorDistance)},
      {u"1'234.567,8", std::string(kMsgThousandSeparatorDiffers)},
      {u"1.234 567,8", std::string(kMsgThousandSeparatorDiffers)},
      {u"1a5", invalidDecimal},
      {u"1a234.5", invalidThousand},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    // Without the throw flag, every failure yields kDefault, and CheckFloatString agrees with the
    // reader.
    EXPECT_EQ(TzoStrToFloatConverter::StrToFloat(c.text, kDefault, false, false), kDefault);
    EXPECT_FALSE(TzoStrToFloatConverter::CheckFloatString(c.text, false));
    try {
      (void)TzoStrToFloatConverter::StrToFloat(c.text, kDefault, true, false);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.ClassName(), kClassConvertError);
    }
  }
}

TEST(TzoStrToFloatConverter, ANumberBeyondTheDoubleRangeFailsToRead) {
  // 401 digits pass the form check, but the value exceeds the largest double, about 1.8e308, so
  // only the reading fails.
  const String huge = u"1" + String(400, u'0');  // passes the check, overflows the reading
  EXPECT_TRUE(TzoStrToFloatConverter::CheckFloatString(huge, false));
  EXPECT_EQ(TzoStrToFloatConverter::StrToFloat(huge, kDefault, false, false), kDefault);
  try {
    (void)TzoStrToFloatConverter::StrToFloat(huge, kDefault, true, false);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), kMsgFailedToExtended);
  }
}

TEST(TzoStrToFloatConverter, RepairsRecognitionConfusionsOnlyWhenAsked) {
  // With repair, "I23,5O" becomes "123,50", which is 123.5. Without repair the same text fails
  // both the reading and the check.
  EXPECT_EQ(TzoStrToFloatConverter::StrToFloat(u"I23,5O", kDefault, false, true), 123.5);
  // Repair maps |, ! and i to 1, s and S to 5, and o to 0, giving "111.550".
  EXPECT_EQ(TzoStrToFloatConverter::StrToFloat(u"|!i.sSo", kDefault, false, true), 111.550);
  EXPECT_EQ(TzoStrToFloatConverter::StrToFloat(u"I23,5O", kDefault, false, false), kDefault);
  EXPECT_FALSE(TzoStrToFloatConverter::CheckFloatString(u"I23,5O", false));
  EXPECT_TRUE(TzoStrToFloatConverter::CheckFloatString(u"I23,5O", true));
}

TEST(TzoStrToFloatConverter, ReadsCurrencyExactly) {
  // Amounts are whole ten-thousandths, so "12" gives 120000. Rounding to four decimals goes half
  // to even: 0.5 units stays 0, and 1.5 units becomes 2.
  constexpr int64_t kCurrencyDefault = -1;
  const struct {
    const char16_t* text;
    int64_t expected;
    const char* note;
  } cases[] = {
      {u"1.234,5678", 12345678, "four decimals"},
      {u"12", 120000, "whole number"},
      {u"0,00005", 0, "half to even: stays at 0"},
      {u"0,00015", 2, "half to even: up to 2"},
      {u"0,000051", 1, "above half"},
      {u"922.337.203.685.477,5807", std::numeric_limits<int64_t>::max(), "largest amount, digit exact"},
      {u"-922.337.203.685.477,5808", std::numeric_limits<int64_t>::min(), "smallest amount"},
      {u"922.337.203.685.477,5808", kCurrencyDefault, "one unit too large"},
      {u"5,", kCurrencyDefault, "check fails"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(TzoStrToFloatConverter::StrToCurrency(c.text, kCurrencyDefault, false, false), c.expected);
  }
  try {
    (void)TzoStrToFloatConverter::StrToCurrency(u"99999999999999999", 0, true, false);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), kMsgFailedToCurrency);
  }
}

// ReadFloat returns an empty optional on failure. The separator may be several characters long,
// and an empty separator keeps ".". Exponents are accepted. Overflow such as 1e400 fails, while
// underflow gives 0, and a blank inside the number fails although outer blanks are trimmed.
TEST(TzoStrToFloatConverter, ReadFloatTakesTheGivenDecimalSeparator) {
  const struct {
    const char16_t* text;
    const char16_t* separator;
    std::optional<double> expected;
  } cases[] = {
      {u" 1,5 ", u",", 1.5},
      {u"-1,5e2", u",", -150},
      {u"1.5", u",", std::nullopt},
      {u"1,,5", u",,", 1.5},
      {u"1.5", u"", 1.5},
      {u"5.", u".", 5},
      {u".5", u".", 0.5},
      {u".", u".", std::nullopt},
      {u"-", u".", std::nullopt},
      {u"1e", u".", std::nullopt},
      {u"1e400", u".", std::nullopt},
      {u"1e-400", u".", 0.0},
      {u"0e99999999999999999999", u".", 0.0},
      {u"1 5", u".", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(TzoStrToFloatConverter::ReadFloat(c.text, c.separator), c.expected);
  }
  // Underflow keeps the sign, so "-1e-400" reads as negative zero.
  EXPECT_TRUE(std::signbit(*TzoStrToFloatConverter::ReadFloat(u"-1e-400", u".")));
}

}  // namespace
}  // namespace zo
