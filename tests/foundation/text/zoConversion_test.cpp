/*
 * Tests TzoConversion's readers and writers of integers, reals and truth values, and its OEM/ANSI
 * code-page conversions, mostly as tables of inputs and expected results. Where a table cannot
 * cover the range, the test draws inputs from fixed seeds and checks them against a Python script
 * run through test::Python. The script uses float() for reading, Decimal arithmetic for the
 * writers, and the cp850 and cp1252 codecs for the code pages. Readers are called either with a
 * default they return on failure or with throwing turned on, and ExpectThrows checks both the
 * message and the class name. Two tests install German separators through ScopedFormatSettings to
 * show which functions follow the process settings.
 */
#include "foundation/text/zoConversion.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/text/zoException.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoStrToFloatConverter.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// Failure defaults that no case expects as a genuine result, so a match means the reader refused
// the text.
constexpr int32_t kErr = -99;
constexpr double kDefault = -777;
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// The shortest text that reads back as x.
std::string Shortest(double x) {
  // The shortest round-trip form of a double needs at most 24 characters, so 40 leaves room and
  // ptr marks the end of the written text.
  std::array<char, 40> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x).ptr;
  return std::string(buffer.data(), end);
}

// Splits Python's output into lines without their newlines, so line i answers input i.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Requires call to throw zo's Exception with exactly this message and ClassName. If nothing is
// thrown, a failure is added; an exception of another type escapes the try and fails the test.
template <class F>
void ExpectThrows(F&& call, const std::string& message, const std::string& className) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), message);
    EXPECT_EQ(e.ClassName(), className);
  }
}

// ---- integers ----

TEST(TzoConversion, StrToIntReadsDecimalHexAndWholeReals) {
  // Leading blanks are skipped, but trailing ones fail, and the empty text gives 0. Hex takes a $,
  // 0x or bare x prefix; 16 digits wrap into the sign bit ($FFFFFFFFFFFFFFFF gives -1), and
  // leading zeros don't count toward the limit. A dotted text is accepted only when it is a whole
  // number, so "12.000,00" reads as 12000 with "." as grouping, while "1.5" fails.
  const struct {
    const char16_t* text;
    int64_t expected;
  } cases[] = {
      {u"", 0},
      {u"   ", kErr},
      {u" 42", 42},
      {u"42 ", kErr},
      {u"+7", 7},
      {u"-7", -7},
      {u"- 7", kErr},
      {u"$FF", 255},
      {u"0xff", 255},
      {u"0XFF", 255},
      {u"xFf", 255},
      {u"-$FF", -255},
      {u"$", kErr},
      {u"0x", kErr},
      {u"$FG", kErr},
      {u"$FFFFFFFFFFFFFFFF", -1},
      {u"$8000000000000000", kInt64Min},
      {u"$00000000000000000FF", 255},
      {u"$10000000000000000", kErr},
      {u"9223372036854775807", kInt64Max},
      {u"-9223372036854775808", kInt64Min},
      {u"9223372036854775808", kErr},
      {u"-9223372036854775809", kErr},
      {u"1E3", kErr},
      {u"1,5", kErr},
      {u"12.000", 12},
      {u"12.0", 12},
      {u"1.000", 1},
      {u"12.000,00", 12000},
      {u"-3.0", -3},
      {u"1.5", kErr},
      {u"abc.def", kErr},  // no number: a failure, not 0
      {u"1.2.3", kErr},
      {u"9.3e18", kErr},  // whole, but beyond Int64
      {u"-9.2e18", -9200000000000000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(TzoConversion::StrToInt(c.text, kErr), c.expected);
  }
}

// An empty text still gives 0, although "$" alone fails in StrToInt. With the $ in front, "-1" and
// "0x1A" no longer read as hex.
TEST(TzoConversion, HexToIntPrefixesADollar) {
  const struct {
    const char16_t* text;
    int64_t expected;
  } cases[] = {
      {u"", 0}, {u"1A", 26}, {u"ff", 255}, {u"G1", kErr}, {u"-1", kErr}, {u"0x1A", kErr}, {u"1.5", kErr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(TzoConversion::HexToInt(c.text, kErr), c.expected);
  }
}

// Covers kInt64Min, whose magnitude has no positive Int64, in both directions: std::to_string's
// digits and StrToInt's read-back.
TEST(TzoConversion, IntToStrRoundTripsTheInt64Range) {
  for (const int64_t value : {int64_t{0}, int64_t{-1}, int64_t{1234567890123}, kInt64Max, kInt64Min}) {
    const AnsiString text = TzoConversion::IntToStr(value);
    EXPECT_EQ(text, std::to_string(value));
    EXPECT_EQ(TzoConversion::StrToInt(AnsiToString(text), kErr), value);
  }
}

// ---- reals ----

TEST(TzoConversion, StrToRealDecidesTheDecimalSeparatorFromTheText) {
  // When both marks appear, the last one is the decimal mark. With only commas, each comma becomes
  // a dot, so "1,5" gives 1.5 but "1,234,567" becomes 1.234.567 and fails. A lone "." or "E5"
  // reads as 0, while "-" and "1E" fail, and 1e400 overflows to the default.
  const struct {
    const char16_t* text;
    double expected;
  } cases[] = {
      {u"1.234,56", 1234.56},
      {u"1,234.56", 1234.56},
      {u"12,345,678.9", 12345678.9},
      {u"1,5", 1.5},
      {u",5", 0.5},
      {u"1,234,567", kDefault},  // every "," becomes ".": 1.234.567 is no number
      {u"-1,234,567", kDefault},
      {u"1,234,56", kDefault},
      {u"1,2,3", kDefault},
      {u"1.234.567", kDefault},  // dotted texts stay as they are: no real number
      {u" 2.5", 2.5},
      {u"2.5 ", kDefault},
      {u"", kDefault},
      {u".", 0},
      {u"E5", 0},
      {u"-", kDefault},
      {u"1E", kDefault},
      {u"1e3", 1000},
      {u"-1.5e-3", -0.0015},
      {u"+.5E+1", 5},
      {u"1e400", kDefault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(TzoConversion::StrToReal(c.text, false, kDefault), c.expected);
  }
  // With throwing on, the message quotes the text after the comma rewrite, which is the text the
  // reader actually parsed.
  ExpectThrows([] { (void)TzoConversion::StrToReal(u"1,234,5", true, 0); },
               std::string(kMsgFloatStringConversion) + "\"1.234.5\"", "EConvertError");
  ExpectThrows([] { (void)TzoConversion::StrToReal(u"1,234,567", true, 0); },
               std::string(kMsgFloatStringConversion) + "\"1.234.567\"", "EConvertError");
}

TEST(TzoConversion, ReadRealAgreesWithPython) {
  // Random decimal texts, long mantissas and extreme exponents included; Python's float() is the
  // correctly rounded reference (inf for an overflow, which the reader refuses).
  std::mt19937_64 random(20240611);
  // Edge texts near the smallest normal and subnormal doubles, one that underflows, the largest
  // double and a text just above it that Python rounds to inf, and an integer halfway between two
  // doubles.
  std::vector<std::string> texts = {"0.1",
                                    "2.2250738585072011e-308",
                                    "4.9406564584124654e-324",
                                    "2e-324",
                                    "1.7976931348623157e308",
                                    "1.7976931348623159e308",
                                    "9007199254740993",
                                    "0.30000000000000004"};
  // Up to 24 integer and 24 fraction digits, with one fraction digit forced when there are no
  // integer digits so that no text is a bare "." or "-.". Exponents run from -350 to 349, which
  // reaches subnormals and overflow.
  for (int i = 0; i < 300; ++i) {
    std::string text;
    if (random() % 4 == 0) text += '-';
    const int intDigits = static_cast<int>(random() % 25);
    for (int d = 0; d < intDigits; ++d) text += static_cast<char>('0' + random() % 10);
    text += '.';
    const int fracDigits = static_cast<int>(random() % 25) + (intDigits == 0 ? 1 : 0);
    for (int d = 0; d < fracDigits; ++d) text += static_cast<char>('0' + random() % 10);
    if (random() % 2 == 0) text += "e" + std::to_string(static_cast<int>(random() % 700) - 350);
    texts.push_back(text);
  }
  std::string input;
  for (const std::string& text : texts) input += text + "\n";
  const std::vector<std::string> expected =
      Lines(test::Python("import sys\nfor l in sys.stdin: print(repr(float(l)))", input));
  ASSERT_EQ(expected.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    const std::optional<double> value = TzoConversion::ReadReal(Widen(texts[i]));
    // Python prints inf or -inf for an overflow, and the reader must then return no value rather
    // than an infinity.
    if (expected[i] == "inf" || expected[i] == "-inf") {
      EXPECT_FALSE(value.has_value());
      continue;
    }
    ASSERT_TRUE(value.has_value());
    double reference = 0;
    std::from_chars(expected[i].data(), expected[i].data() + expected[i].size(), reference);
    // Comparing bits rather than with == also requires a negative text that rounds to zero to give
    // -0.0, as Python does.
    EXPECT_EQ(std::memcmp(&*value, &reference, sizeof reference), 0)
        << Shortest(*value) << " vs " << expected[i];
  }
}

// Unlike StrToReal, repeated "," or "." read as grouping here: "1,234,567" and "1.234.567" both
// give 1234567. A comma combined with an exponent is refused. The two failures differ in class: a
// plain Exception for "1,5e3", and EConvertError with kMsgSeparatorFarRight for a trailing
// separator.
TEST(TzoConversion, StrToFloatSendsTextsWithoutExponentToTheConverter) {
  EXPECT_EQ(TzoConversion::StrToFloat(u"1.5E3", false, kDefault), 1500);
  EXPECT_EQ(TzoConversion::StrToFloat(u"1.234,56", false, kDefault), 1234.56);
  EXPECT_EQ(TzoConversion::StrToFloat(u"1,234,567", false, kDefault), 1234567);
  EXPECT_EQ(TzoConversion::StrToFloat(u"1.234.567", false, kDefault), 1234567);
  EXPECT_EQ(TzoConversion::StrToFloat(u"1,5e3", false, kDefault), kDefault);
  ExpectThrows([] { (void)TzoConversion::StrToFloat(u"1,5e3", true, 0); }, "cannot convert 1,5e3 to float",
               "Exception");
  ExpectThrows([] { (void)TzoConversion::StrToFloat(u"5,", true, 0); }, std::string(kMsgSeparatorFarRight),
               "EConvertError");
}

TEST(TzoConversion, LocaleStrToFloatUsesTheProcessSeparators) {
  TFormatSettings german = DefaultFormatSettings();
  german.DecimalSeparator = u",";
  german.ThousandSeparator = u".";
  // The German separators stay installed until scope ends. With them, "." is grouping, so "2.5"
  // reads as 25, and the last argument permits a second reading that also accepts apostrophe
  // grouping.
  const ScopedFormatSettings scope(german);
  EXPECT_EQ(TzoConversion::LocaleStrToFloat(u"1.234,5", false, kDefault, false), 1234.5);
  EXPECT_EQ(TzoConversion::LocaleStrToFloat(u" -2,5e1 ", false, kDefault, false), -25);
  EXPECT_EQ(TzoConversion::LocaleStrToFloat(u"2.5", false, kDefault, false), 25);  // "." is grouping here
  // Apostrophe grouping is not this locale's: only the alternative reading finds it.
  EXPECT_EQ(TzoConversion::LocaleStrToFloat(u"1'234,5", false, kDefault, false), kDefault);
  EXPECT_EQ(TzoConversion::LocaleStrToFloat(u"1'234,5", false, kDefault, true), 1234.5);
  ExpectThrows([] { (void)TzoConversion::LocaleStrToFloat(u"abc", true, 0, false); },
               "cannot convert abc to float", "Exception");
}

// ---- writers ----

TEST(TzoConversion, FloatToStrKeepsBetweenMinAndMaxDecimals) {
  // decimals caps the digits written and minDecimals is the fewest kept. Trailing zeros are cut
  // down to minDecimals, rounding is half away from zero at the last written digit, and decimals
  // above 7 count as 7. A minDecimals above decimals pads with zeros, so 1.23456789 at 3 and 5
  // gives 1.235, then 1.23500. A result rounded to zero loses its sign.
  const struct {
    double value;
    int32_t decimals;
    int32_t minDecimals;
    const char* expected;
  } cases[] = {
      {2, 7, 2, "2.00"},
      {1.25, 7, 2, "1.25"},
      {1.0305, 7, 2, "1.0305"},
      {3.14159265, 7, 2, "3.1415927"},
      {-0.5, 7, 2, "-0.50"},
      {1E-9, 7, 2, "0.00"},
      {-1E-9, 7, 2, "0.00"},  // rounded to zero: no sign
      {100, 7, 2, "100.00"},
      {0.1 + 0.2, 7, 2, "0.30"},
      {12, 9, 2, "12.00"},  // more than 7 decimals count as 7
      {0.123456789, 12, 0, "0.1234568"},
      {2, 7, 0, "2"},
      {1.5, 7, 0, "1.5"},
      {2.5, 0, 0, "3"},  // half away from zero
      {-2.5, 0, 0, "-3"},
      {1.23456789, 3, 5, "1.23500"},
      {1e20, 7, 2, "100000000000000000000.00"},
      {std::numeric_limits<double>::infinity(), 7, 2, "INF"},
      {-std::numeric_limits<double>::infinity(), 7, 2, "-INF"},
      {std::numeric_limits<double>::quiet_NaN(), 7, 2, "NAN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Shortest(c.value) + " " + std::to_string(c.decimals) + " " + std::to_string(c.minDecimals));
    EXPECT_EQ(TzoConversion::FloatToStr(c.value, c.decimals, c.minDecimals), c.expected);
  }
}

TEST(TzoConversion, RealToStrWritesScientificOrRoundedFixed) {
  // decimals -1 writes scientific form: a sign or blank, 15 significant digits, E and a signed
  // four-digit exponent. A mantissa that rounds up to 10 moves to the next exponent, so
  // 9.9999999999999999e22 gives 1.00000000000000E+0023. -2 writes fixed form with two decimals,
  // like 2, and 1.125 rounds half away from zero to 1.13.
  const struct {
    double value;
    int32_t decimals;
    const char* expected;
  } cases[] = {
      {1.5, -1, " 1.50000000000000E+0000"},
      {-2.5, -1, "-2.50000000000000E+0000"},
      {0, -1, " 0.00000000000000E+0000"},
      {1e-300, -1, " 1.00000000000000E-0300"},
      {9.9999999999999999e22, -1, " 1.00000000000000E+0023"},
      {123456789012345.65, -1, " 1.23456789012346E+0014"},
      {1.125, 2, "1.13"},
      {-1.125, 2, "-1.13"},
      {1234.5678, 2, "1234.57"},
      {2.5, 0, "3"},
      {1.0, 3, "1.000"},
      {1.125, -2, "1.13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Shortest(c.value) + " " + std::to_string(c.decimals));
    EXPECT_EQ(TzoConversion::RealToStr(c.value, c.decimals), c.expected);
  }
}

TEST(TzoConversion, WritersAgreeWithDecimalExpansionInPython) {
  // The reference follows the writers' rule on Python's exact Decimal of each double: 18 significant
  // digits (halves to even), then halves away from zero at the last written digit.
  std::mt19937_64 random(7);
  // Most of these stored doubles lie on or just beside a decimal half, such as 2.675, 1.005 and
  // 0.045. The others are large enough to reach the 18-digit cut.
  std::vector<double> values = {0.125, 2.675, 1.005, 0.045, 1e15 + 0.5,           999999.99999995,
                                5e-8,  -5e-8, 4.35,  1e22,  123456789012345678.0, 0.3};
  for (int i = 0; i < 400; ++i) {
    double value = 0;
    // Four generators take turns: any finite bit pattern, with non-finite ones replaced by
    // 1/(i+1); exact fractions k/2^n, which are decimal halves at some digit; short decimal texts;
    // and magnitudes from 1e-30 up to about 2e29 with either sign.
    switch (i % 4) {
      case 0: {  // any finite bit pattern
        uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) value = 1.0 / static_cast<double>(i + 1);
        break;
      }
      case 1:  // halves at some decimal: k / 2^n
        value = static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000) /
                static_cast<double>(uint64_t{1} << (random() % 12));
        break;
      case 2:  // short decimal texts
        value =
            static_cast<double>(random() % 100000000) / std::pow(10.0, static_cast<double>(random() % 12));
        break;
      default:  // wide magnitudes
        value = (random() % 2 ? -1.0 : 1.0) * std::pow(10.0, static_cast<double>(random() % 60) - 30) *
                (1 + static_cast<double>(random() % 1000) / 1000);
    }
    values.push_back(value);
  }
  std::string input;
  // Shortest round-trip texts make float() on the Python side rebuild exactly the same double.
  for (const double value : values) input += Shortest(value) + "\n";
  const char* script = R"(
import sys
from decimal import Decimal, getcontext, ROUND_HALF_EVEN, ROUND_HALF_UP
getcontext().prec = 2000
def sig18(x):
    d = Decimal(x)
    return d if d == 0 else d.quantize(Decimal(1).scaleb(d.adjusted() - 17), rounding=ROUND_HALF_EVEN)
def fixed(x, n):
    r = sig18(x).quantize(Decimal(1).scaleb(-n), rounding=ROUND_HALF_UP)
    s = format(r, 'f')
    return s.lstrip('-') if r == 0 else s
def float_to_str(x, dec, mn):
    s = fixed(x, dec)
    if '.' not in s and mn > 0: s += '.'
    written = len(s) - s.index('.') - 1 if '.' in s else 0
    s += '0' * max(0, mn - written)
    while '.' in s and len(s) - s.index('.') - 1 > mn and s.endswith('0'): s = s[:-1]
    return s.rstrip('.') if s.endswith('.') else s
def scientific(x):
    d = sig18(x)
    if d == 0: return ' 0.00000000000000E+0000'
    e = d.adjusted()
    m = abs(d).scaleb(-e).quantize(Decimal('1.00000000000000'), rounding=ROUND_HALF_UP)
    if m >= 10:
        m = (m / 10).quantize(Decimal('1.00000000000000'), rounding=ROUND_HALF_UP)
        e += 1
    return ('-' if x < 0 else ' ') + format(m, 'f') + 'E' + ('-' if e < 0 else '+') + '%04d' % abs(e)
for line in sys.stdin:
    x = float(line)
    print(float_to_str(x, 7, 2), float_to_str(x, 4, 0), scientific(x))
)";
  const std::vector<std::string> expected = Lines(test::Python(script, input));
  ASSERT_EQ(expected.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(Shortest(values[i]));
    // Joined in the order the script prints them. The scientific text's leading blank for positive
    // values is part of the compared line.
    EXPECT_EQ(TzoConversion::FloatToStr(values[i], 7, 2) + " " + TzoConversion::FloatToStr(values[i], 4, 0) +
                  " " + TzoConversion::RealToStr(values[i], -1),
              expected[i]);
  }
}

// Unlike LocaleStrToFloat, the writers keep "." under German separators, and StrToReal still reads
// "1234.5" as a real.
TEST(TzoConversion, WritersIgnoreTheProcessFormatSettings) {
  TFormatSettings german = DefaultFormatSettings();
  german.DecimalSeparator = u",";
  german.ThousandSeparator = u".";
  const ScopedFormatSettings scope(german);
  EXPECT_EQ(TzoConversion::FloatToStr(1234.5, 7, 2), "1234.50");
  EXPECT_EQ(TzoConversion::RealToStr(1234.5, 1), "1234.5");
  EXPECT_EQ(TzoConversion::RealToStr(1234.5, -1), " 1.23450000000000E+0003");
  EXPECT_EQ(TzoConversion::StrToReal(u"1234.5", false, 0), 1234.5);
}

TEST(TzoConversion, FloatToStrOfAVariantFollowsItsTypeCode) {
  // Declared before the table so it outlives the ByRef entry, which must follow the reference and
  // read 2.5.
  Variant target = Variant::Double(2.5);
  const struct {
    Variant value;
    const char* expected;
    const char* note;
  } cases[] = {
      {Variant::Int32(42), "42", "integer"},
      {Variant::Int64(-5), "-5", "Int64"},
      {Variant::UInt8(7), "7", "byte"},
      {Variant::Double(2), "2.00", "double"},
      {Variant::Single(0.1f), "0.10", "single"},
      {Variant::FromCurrency(10.1005), "10.1005", "currency keeps four decimals"},
      {Variant::FromCurrency(3), "3.00", "currency"},
      {Variant::UInt64(5), "5.00", "UInt64 goes as a double"},
      {Variant::Date(1.5), "1.50", "date as its day number"},
      {Variant::Bool(true), "-1.00", "true converts to -1"},
      {Variant::Text(u"1,5"), "1.50", "text read tolerantly"},
      {Variant::Ansi("abc"), "0.00", "text without a number"},
      {Variant(), "0.00", "empty"},
      {Variant::Null(), "0.00", "null"},
      {Variant::ByRef(target), "2.50", "reference followed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(TzoConversion::FloatToStr(c.value), c.expected);
  }
}

// ---- truth values ----

TEST(TzoConversion, StrToBoolKnowsTheTruthWords) {
  // Text is trimmed of blanks, tabs and newlines and matched without regard to case against a
  // fixed word list. Anything else is false, including "T", the empty text and words with extra
  // characters.
  const struct {
    const char16_t* text;
    bool expected;
  } cases[] = {
      {u" yes ", true}, {u"x", true},       {u"Oui", true},   {u"1", true},       {u"\tJa\n", true},
      {u"yepp", true},  {u"Korrekt", true}, {u"y", true},     {u"0", false},      {u"NO", false},
      {u"T", false},    {u"", false},       {u"yes!", false}, {u"true 1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(TzoConversion::StrToBool(c.text), c.expected);
  }
}

TEST(TzoConversion, StrToBoolExtComparesWithTheTrueWord) {
  // Text and TrueStr are compared after trimming and without regard to case. When TrueStr and
  // FalseStr are equal in that sense, StrToBool's word list decides instead: "yes" is true and "a"
  // is false.
  const struct {
    const char16_t* text;
    const char16_t* trueStr;
    const char16_t* falseStr;
    bool expected;
  } cases[] = {
      {u"on", u"ON", u"off", true},   {u" On ", u"on", u"off", true},
      {u"off", u"on", u"off", false}, {u"yes", u"on", u"off", false},  // only TrueStr counts
      {u"yes", u"a", u" A", true},                                     // equal words: the truth words decide
      {u"a", u"a", u"a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(TzoConversion::StrToBoolExt(c.text, c.trueStr, c.falseStr), c.expected);
  }
}

// SingleByteStrToBool accepts exactly "1", "X" or "x", without trimming, and IntToBool treats any
// nonzero as true.
TEST(TzoConversion, SmallBooleanForms) {
  EXPECT_EQ(TzoConversion::BoolToStr(true), u"True");
  EXPECT_EQ(TzoConversion::BoolToStr(false), u"False");
  EXPECT_EQ(TzoConversion::BoolToStrExt(true, u"on", u"off"), u"on");
  EXPECT_EQ(TzoConversion::BoolToStrExt(false, u"on", u"off"), u"off");
  EXPECT_EQ(TzoConversion::BoolToSingleByteStr(true), "1");
  EXPECT_EQ(TzoConversion::BoolToSingleByteStr(false), "0");
  EXPECT_EQ(TzoConversion::BoolToSingleByteStrX(true), "X");
  EXPECT_EQ(TzoConversion::BoolToSingleByteStrX(false), "");
  for (const char16_t* yes : {u"1", u"X", u"x"}) EXPECT_TRUE(TzoConversion::SingleByteStrToBool(yes));
  for (const char16_t* no : {u" 1", u"Y", u"", u"0"}) EXPECT_FALSE(TzoConversion::SingleByteStrToBool(no));
  EXPECT_EQ(TzoConversion::BoolToInt(true), 1);
  EXPECT_EQ(TzoConversion::BoolToInt(false), 0);
  EXPECT_TRUE(TzoConversion::IntToBool(-3));
  EXPECT_FALSE(TzoConversion::IntToBool(0));
  EXPECT_EQ(TzoConversion::IntBoolToStr(2), u"True");
}

// ---- code pages ----

TEST(TzoConversion, OemAndAnsiCodePagesAgreeWithPython) {
  // Every byte except zero, because the conversions stop at the first zero byte.
  AnsiString all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  // Windows-1252's five undefined bytes stand for the control characters of the same code.
  const std::string expected = test::Python(R"(
import sys
data = bytes(range(1, 256))
sys.stdout.buffer.write(data.decode('cp850').encode('cp1252', errors='replace'))
ansi = ''.join(chr(b) if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else bytes([b]).decode('cp1252') for b in data)
sys.stdout.buffer.write(ansi.encode('cp850', errors='replace'))
)");
  // The script writes the cp850 to cp1252 mapping and then the reverse, 255 bytes each, back to
  // back. errors='replace' writes '?' for characters the target page lacks, and the functions must
  // write the same.
  ASSERT_EQ(expected.size(), 2 * all.size());
  EXPECT_EQ(TzoConversion::AsciiToAnsi(all), expected.substr(0, all.size()));
  EXPECT_EQ(TzoConversion::AnsiToAscii(all), expected.substr(all.size()));
}

// Everything after the first zero byte is dropped. 0x81 becomes 0xFC and "b" stays, but "c" is
// lost, and a text that starts with zero gives an empty result.
TEST(TzoConversion, CodePageConversionsEndAtTheFirstZeroByte) {
  EXPECT_EQ(TzoConversion::AsciiToAnsi(std::string("\x81"
                                                   "b\0c",
                                                   4)),
            "\xFC"
            "b");  // ü
  EXPECT_EQ(TzoConversion::AnsiToAscii(std::string("\xFC\0\xFC", 3)), "\x81");
  EXPECT_EQ(TzoConversion::AnsiToAscii(std::string("\0abc", 4)), "");
}

}  // namespace
}  // namespace zo
