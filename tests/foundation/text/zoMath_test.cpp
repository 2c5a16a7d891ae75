/*
 * Tests TzoMath's rounding, millimetre and twip conversion, digit counting, edit distance,
 * phonetic coding, pattern matching and rectangle test. Fixed tables cover the edge cases. Several
 * tests also compare against Python: inputs are written one per line, test::Python runs a script
 * on them, and ParseDoubles reads the printed results back in the same order, so one index walks
 * both. The rounding tests check as well that each call leaves the floating-point rounding mode as
 * the caller had it.
 */
#include "foundation/text/zoMath.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// Seventeen significant digits are enough for the text to read back as the same double, so Python
// works on exactly the value the C++ side used.
std::string Exact(double x) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", x);
  return buffer;
}

// Reads whitespace-separated doubles as python printed them with repr().
std::vector<double> ParseDoubles(const std::string& text) {
  std::vector<double> values;
  std::istringstream in(text);
  // A word that is not a number makes std::stod throw, which fails the test instead of shifting
  // the later values.
  for (std::string word; in >> word;) values.push_back(std::stod(word));
  return values;
}

TEST(TzoMath, SelftestsPassAndStartupCheckDoesNotThrow) {
  EXPECT_TRUE(TzoMath::DamerauLevenshteinSelftest());
  EXPECT_TRUE(TzoMath::ColognePhoneticsSelftest());
  EXPECT_TRUE(TzoMath::Selftest());
  // StartupCheck is only required not to throw; its result is not inspected.
  EXPECT_NO_THROW(TzoMath::StartupCheck());
}

TEST(TzoMath, RoundExtRoundsUnderEachModeAndSaturates) {
  struct Case {
    double x;
    TRoundingMode mode;
    int64_t expected;
    const char* note;
  } cases[] = {
      {2.5, rmNearest, 2, "half to even, down"},
      {3.5, rmNearest, 4, "half to even, up"},
      {-2.5, rmNearest, -2, "negative half to even"},
      {2.6, rmNearest, 3, "nearest"},
      {2.9, rmDown, 2, "down"},
      {-2.1, rmDown, -3, "down goes to minus infinity"},
      {2.1, rmUp, 3, "up"},
      {-2.9, rmUp, -2, "up goes to plus infinity"},
      {2.9, rmTruncate, 2, "truncate"},
      {-2.9, rmTruncate, -2, "truncate goes to zero"},
      {-9223372036854775808.0, rmNearest, kInt64Min, "smallest Int64 is exact"},
      {9223372036854775808.0, rmNearest, kInt64Max, "2^63 saturates"},
      {1e300, rmUp, kInt64Max, "huge saturates"},
      {-1e300, rmDown, kInt64Min, "huge negative saturates"},
      {kInf, rmNearest, kInt64Max, "infinity"},
      {-kInf, rmNearest, kInt64Min, "minus infinity"},
      {kNaN, rmNearest, 0, "NaN"},
  };
  // The half cases go to the even neighbour under rmNearest; values beyond Int64 and both
  // infinities clamp to the nearer Int64 end, and NaN gives 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(TzoMath::RoundExt(c.x, c.mode), c.expected);
    // The test starts in the standard to-nearest mode, so every case must leave that mode in
    // place, whatever mode RoundExt used inside.
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  }
}

TEST(TzoMath, RoundingModeOfTheCallerIsRestored) {
  // An upward mode is set first so the checks below can see whether RoundExt and RoundToExt put
  // the caller's mode back.
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  // The rmDown argument decides the result, not the caller's upward mode: 2.5 gives 2.
  EXPECT_EQ(TzoMath::RoundExt(2.5, rmDown), 2);
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  // Truncating at two digits: the scaled value lies near 1.5, truncation gives 1, and dividing by
  // 100 gives 0.01.
  EXPECT_DOUBLE_EQ(TzoMath::RoundToExt(0.015, rmTruncate, 2), 0.01);
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  // Resets to to-nearest so later tests run in the default mode.
  std::fesetround(FE_TONEAREST);
}

TEST(TzoMath, RoundToGoesHalfAwayFromZeroAndGuardsItsRange) {
  struct Case {
    double x;
    int32_t digit;
    double expected;
    const char* note;
  } cases[] = {
      {2.5, 0, 3, "half up"},
      {-2.5, 0, -3, "negative half down"},
      {1.125, 2, 1.13, "two decimals"},
      {-1.125, 2, -1.13, "negative two decimals"},
      {1.125, -2, 1.13, "negative digit counts like positive"},
      {1.005, 2, 1.0, "the double below 1.005 stays below the half"},
      {0.285, 2, 0.28, "product rounds below the half"},
      {0.015, 2, 0.02, "product rounds to the half"},
      {123456.789, 0, 123457, "no decimals"},
      {1e300, 2, 1e300, "beyond Int64 after scaling: unchanged"},
      {-1e300, 2, -1e300, "negative beyond Int64: unchanged"},
      {1e308, 37, 1e308, "scaling overflows to infinity: unchanged"},
      {1e-40, 37, 0, "tiny rounds to zero"},
      {0.123456, 1000, TzoMath::RoundTo(0.123456, 37), "digit beyond 37 counts as 37"},
      {2.5, std::numeric_limits<int32_t>::min(), TzoMath::RoundTo(2.5, 37), "smallest digit"},
      {kInf, 2, kInf, "infinity"},
  };
  // Rows whose expected value calls RoundTo with digit 37 check only that digits beyond 37, or the
  // smallest int32, give the same result as 37.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(TzoMath::RoundTo(c.x, c.digit), c.expected);
  }
  // NaN is checked apart from the table because NaN never compares equal to itself.
  EXPECT_TRUE(std::isnan(TzoMath::RoundTo(kNaN, 2)));
  // An integer zero has no sign: a small negative value rounds to +0, as the integer result would.
  EXPECT_FALSE(std::signbit(TzoMath::RoundTo(-0.004, 2)));
  // With rmDown the result is also +0, so the mode does not bring back a sign on a zero result.
  EXPECT_FALSE(std::signbit(TzoMath::RoundToExt(-0.004, rmDown, 2)));
}

// Eighths scale by powers of ten without rounding, so RoundTo must agree with Decimal's
// ROUND_HALF_UP on every half, for example 1.125 at digit 2 becoming 1.13.
TEST(TzoMath, RoundToMatchesDecimalHalfUpOnExactValues) {
  // Multiples of 1/8 scale exactly, so the result must be decimal rounding half away from zero.
  const std::string expected = test::Python(
      "from decimal import Decimal, ROUND_HALF_UP\n"
      "for d in range(3):\n"
      "  for k in range(-200, 201):\n"
      "    q = Decimal(k) / 8\n"
      "    print(repr(float(q.quantize(Decimal(10) ** -d, rounding=ROUND_HALF_UP))))\n");
  // Python prints 401 values per digit, for k from -200 to 200, in the same order as the nested
  // loops below.
  const std::vector<double> values = ParseDoubles(expected);
  ASSERT_EQ(values.size(), 3u * 401u);
  size_t index = 0;
  for (int digit = 0; digit < 3; ++digit) {
    for (int k = -200; k <= 200; ++k) {
      // k / 8.0 is exact, for example k = -20 gives -2.5, which at digit 0 must become -3.
      const double x = k / 8.0;
      EXPECT_EQ(TzoMath::RoundTo(x, digit), values[index++]) << "x=" << x << " digit=" << digit;
    }
  }
}

TEST(TzoMath, RoundToFollowsDoubleArithmeticWithSinglePrecisionPower) {
  // Python replays the arithmetic: the power of ten rounded to single precision, the product, the half
  // and the division in double. Powers up to 1e22 are exact doubles, so packing them is one rounding.
  std::string input;
  std::vector<std::pair<double, int>> cases;
  // A fixed seed keeps the 400 cases the same on every run, so a mismatch can be replayed.
  uint64_t seed = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 400; ++i) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    const double mantissa = static_cast<double>(seed >> 11) / 9007199254740992.0;  // [0, 1)
    const int scale = static_cast<int>((seed >> 3) % 9) - 3;                       // 1e-3 .. 1e5
    const double x = (i % 2 == 0 ? 1 : -1) * mantissa * std::pow(10.0, scale);
    // The digit runs from 0 to 15 and is negated on every third case; the Python side takes abs,
    // so RoundTo must ignore the sign.
    const int digit = static_cast<int>(seed % 16) * (i % 3 == 0 ? -1 : 1);
    cases.emplace_back(x, digit);
    // Exact keeps the double unchanged on its way to Python, so both sides round the same input.
    input += Exact(x) + " " + std::to_string(digit) + "\n";
  }
  // The script rebuilds RoundTo's steps: 10^d stored as a float, x times it plus 0.5 (or minus 0.5
  // below zero), truncated, then divided by that same float.
  const std::string expected = test::Python(
      "import sys, struct, math\n"
      "for line in sys.stdin:\n"
      "  xs, ds = line.split()\n"
      "  x = float(xs); d = abs(int(ds))\n"
      "  f = struct.unpack('f', struct.pack('f', float(10 ** d)))[0]\n"
      "  s = x * f + 0.5 if x >= 0 else x * f - 0.5\n"
      "  print(repr(math.trunc(s) / f))\n",
      input);
  const std::vector<double> values = ParseDoubles(expected);
  ASSERT_EQ(values.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(TzoMath::RoundTo(cases[i].first, cases[i].second), values[i])
        << "x=" << Exact(cases[i].first) << " digit=" << cases[i].second;
  }
  // From 1e11 on the single-precision power is not the decimal one.
  EXPECT_EQ(TzoMath::RoundTo(1.0, 11), static_cast<double>(std::trunc(1.0 * 1e11f + 0.5)) / 1e11f);
}

TEST(TzoMath, RoundToExtAppliesTheModeToTheArithmetic) {
  // 0.285 * 100 is just below 28.5 exactly; 0.015 * 100 is just below 1.5 but rounds up to it.
  EXPECT_DOUBLE_EQ(TzoMath::RoundToExt(0.285, rmNearest, 2), 0.28);
  // Under rmUp the product rounds up to 28.5, and rounding half away from zero then gives 29, so
  // 0.29.
  EXPECT_DOUBLE_EQ(TzoMath::RoundToExt(0.285, rmUp, 2), 0.29);
  EXPECT_DOUBLE_EQ(TzoMath::RoundToExt(0.015, rmNearest, 2), 0.02);
  // Under rmDown the product stays below 1.5, so it becomes 1 and the result is 0.01.
  EXPECT_DOUBLE_EQ(TzoMath::RoundToExt(0.015, rmDown, 2), 0.01);
  // rmTruncate steers only the arithmetic; -1.125 * 100 is exact, so the half still goes away from
  // zero to -1.13.
  EXPECT_DOUBLE_EQ(TzoMath::RoundToExt(-1.125, rmTruncate, 2), -1.13);
  // The mode set for the arithmetic is put back after every call.
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST(TzoMath, MillimetresAndTwips) {
  // One inch is 25.4 mm and 1440 twips, so 10 mm is 10 * 1440 / 25.4 = 566.93 twips, rounded to
  // 567.
  EXPECT_EQ(TzoMath::MmToTwips(10), 567);
  EXPECT_EQ(TzoMath::MmToTwips(-10), -567);
  EXPECT_EQ(TzoMath::MmToTwips(25.4), 1440);
  EXPECT_EQ(TzoMath::MmToTwips(0), 0);
  // Results beyond int32 clamp to its ends, and NaN gives 0 rather than an arbitrary integer.
  EXPECT_EQ(TzoMath::MmToTwips(1e12), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(TzoMath::MmToTwips(-1e12), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(TzoMath::MmToTwips(kNaN), 0);
  // 567 * 25.4 / 1440 = 10.00125, so 10 mm converted to twips and back does not give exactly 10.
  EXPECT_NEAR(TzoMath::TwipsToMm(567), 10.0012, 0.00005);
  EXPECT_DOUBLE_EQ(TzoMath::TwipsToMm(1440), 25.4);
  // The largest uint32 converts without overflow and matches the same formula evaluated in double.
  EXPECT_DOUBLE_EQ(TzoMath::TwipsToMm(std::numeric_limits<uint32_t>::max()), 4294967295.0 * 25.4 / 1440);
  // Rounding stays to nearest even when the caller's mode is another.
  ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
  // Under a downward mode 566.93 would still round to 567 only if MmToTwips rounds to nearest
  // itself, which this row checks.
  EXPECT_EQ(TzoMath::MmToTwips(10), 567);
  std::fesetround(FE_TONEAREST);
}

TEST(TzoMath, GetNumLengthCountsDecimalDigitsExactly) {
  // Pairs sit on both sides of powers of ten up to 10^18, where the digit count steps up, plus
  // both Int64 ends; kInt64Min has no positive int64 counterpart.
  const std::vector<int64_t> numbers = {0, 1, 9, -9, 10, -10, 999, 1000, 100000000000000, 999999999999999,
                                        1000000000000000, 9999999999999999, 10000000000000000,
                                        99999999999999999, 1000000000000000000, -1000000000000000000,
                                        kInt64Max, kInt64Min};
  std::string input;
  for (const int64_t n : numbers) input += std::to_string(n) + "\n";
  const std::string expected =
      test::Python("import sys\nprint(' '.join(str(len(str(abs(int(l))))) for l in sys.stdin.read().split()))",
                   input);
  std::string ours;
  for (const int64_t n : numbers) ours += (ours.empty() ? "" : " ") + std::to_string(TzoMath::GetNumLength(n));
  // Python's print ends its line with a newline, which is added here so the texts compare whole.
  EXPECT_EQ(ours + "\n", expected);
}

TEST(TzoMath, DamerauLevenshteinDistanceCases) {
  struct Case {
    std::u16string a, b;
    double expected;
  } cases[] = {
      {u"flaw", u"lawn", 2},
      {u"ab", u"ba", 2},  // no transposition step
      {u"kitten", u"sitting", 3},
      {u"", u"abc", 3},
      {u"abc", u"", 3},
      {u"", u"", 0},
      {u"a", u"A", 1},  // case-sensitive
      {u"ABCDEXX", u"EDCBAY", 6},
      {u"\U0001F600", u"\U0001F601", 1},  // code units: only the low surrogate differs
      {u"short", u"a much longer text with short in it", 30},
  };
  // Each pair is also checked swapped, since the distance must not depend on the order of its
  // arguments.
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.a) + " / " + StringToUtf8(c.b));
    EXPECT_EQ(TzoMath::GetDamerauLevenshteinDistance(c.a, c.b), c.expected);
    EXPECT_EQ(TzoMath::GetDamerauLevenshteinDistance(c.b, c.a), c.expected);
  }
}

TEST(TzoMath, DamerauLevenshteinDistanceAgreesWithPython) {
  // Every letter of this alphabet is a single UTF-16 unit, so Python's code-point strings have the
  // same lengths as the C++ strings.
  const std::u16string alphabet = u"abcAäß ";
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  std::string input;
  uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<size_t>(seed >> 33);
  };
  for (int i = 0; i < 200; ++i) {
    std::u16string a, b;
    // The first 100 pairs are short; the rest reach up to 69 and 24 units.
    const size_t lengthA = next() % (i < 100 ? 8 : 70);
    const size_t lengthB = next() % (i < 100 ? 8 : 25);
    for (size_t k = 0; k < lengthA; ++k) a.push_back(alphabet[next() % alphabet.size()]);
    // Half of the pairs are edits of each other, so small distances show up too.
    if (i % 2 == 0) {
      b = a;
      // Overwrites up to three positions with 'c', the count taken as lengthB % 4.
      for (size_t k = 0; k < lengthB % 4 && !b.empty(); ++k) b[next() % b.size()] = u'c';
      // Drops one unit half of the time, so the lengths differ as well.
      if (!b.empty() && next() % 2 == 0) b.erase(next() % b.size(), 1);
    } else {
      for (size_t k = 0; k < lengthB; ++k) b.push_back(alphabet[next() % alphabet.size()]);
    }
    // Tab and newline are not in the alphabet, so they split pairs and lines without ambiguity.
    input += StringToUtf8(a) + "\t" + StringToUtf8(b) + "\n";
    pairs.emplace_back(std::move(a), std::move(b));
  }
  // The reference is plain Levenshtein without a transposition step, matching the ab/ba distance
  // of 2 above.
  const std::string expected = test::Python(
      "import sys\n"
      "def lev(a, b):\n"
      "  d = [[0] * (len(b) + 1) for _ in range(len(a) + 1)]\n"
      "  for i in range(len(a) + 1): d[i][0] = i\n"
      "  for j in range(len(b) + 1): d[0][j] = j\n"
      "  for i in range(1, len(a) + 1):\n"
      "    for j in range(1, len(b) + 1):\n"
      "      d[i][j] = min(d[i-1][j] + 1, d[i][j-1] + 1, d[i-1][j-1] + (a[i-1] != b[j-1]))\n"
      "  return d[len(a)][len(b)]\n"
      "for line in sys.stdin.buffer.read().decode('utf-8').split('\\n')[:-1]:\n"
      "  a, b = line.split('\\t')\n"
      "  print(lev(a, b))\n",
      input);
  // The integer distances Python prints parse as doubles, the type GetDamerauLevenshteinDistance
  // returns.
  const std::vector<double> values = ParseDoubles(expected);
  ASSERT_EQ(values.size(), pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(TzoMath::GetDamerauLevenshteinDistance(pairs[i].first, pairs[i].second), values[i])
        << StringToUtf8(pairs[i].first) << " / " << StringToUtf8(pairs[i].second);
  }
}

// The rows fit 100 minus the distance as a share of the shorter text, floored at 0: abcd/abce is 1
// of 4, giving 75, abc/abcdef is 3 of 3, giving 0, and two empty texts give 100.
TEST(TzoMath, DamerauLevenshteinAccuracy) {
  struct Case {
    std::u16string a, b;
    double expected;
  } cases[] = {
      {u"", u"", 100},        {u"", u"a", 0},           {u"a", u"", 0},
      {u"abc", u"abc", 100},  {u"abcd", u"abce", 75},   {u"abc", u"abcdef", 0},
      {u"abcdef", u"abc", 0}, {u"xyz", u"abcdefgh", 0}, {u"abc", u"abd", 100 - 1.0 / 3 * 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.a) + " / " + StringToUtf8(c.b));
    EXPECT_EQ(TzoMath::GetDamerauLevenshteinAccuracy(c.a, c.b), c.expected);
  }
  // The table row uses the exact expression; this row shows the same value to two decimals.
  EXPECT_NEAR(TzoMath::GetDamerauLevenshteinAccuracy(u"abc", u"abd"), 66.67, 0.005);
}

TEST(TzoMath, ColognePhoneticsCodes) {
  struct Case {
    std::u16string source, code;
    const char* note;
  } cases[] = {
      {u"CABCDEFGHIJKLMNOPQRSTUVWXYZSCSZCAACPHDCDSDZCXCKCQ", u"4182345614782348384", "all rules"},
      {u"Meier", u"67", "vowels vanish"},
      {u"Mayr", u"67", "Y is a vowel"},
      {u"Müller", u"657", "lower-case umlaut dropped"},
      {u"MÜLLER", u"657", "upper-case umlaut expanded, then vanishes"},
      {u"Straße", u"8278", "sharp s is S"},
      {u"Wikipedia", u"3412", "mixed case"},
      {u"Xaver", u"437", "X alone is 4"},
      {u"Hexe", u"4", "X after a vowel"},
      {u"Axel Cox", u"454", "X after a vowel is 4; blank dropped"},
      {u"Kxa", u"48", "X after K is 8"},
      {u"Hans", u"68", "leading H vanishes"},
      {u"Philipp", u"351", "P before H is 3"},
      {u"Schmidt", u"862", "C after S is 8"},
      {u"Stadt", u"82", "runs of 2 merge"},
      {u"Dietz", u"28", "T before Z"},
      {u"Chemnitz", u"468", "initial C before H"},
      {u"Clara", u"457", "initial C before L"},
      {u"Acla", u"85", "inner C before L is 8"},
      {u"Ac", u"8", "final C"},
      {u"Müller-Lüdenscheidt", u"65752682", "phrase"},
      {u"", u"", "empty"},
      {u"123 !?", u"", "no letters"},
  };
  // Each note names the rule its row exercises; merged runs mean repeated codes collapse to one,
  // as in Stadt giving 82.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(TzoMath::GetColognePhoneticsEquivalent(c.source), c.code);
  }
}

TEST(TzoMath, ColognePhoneticsCompareAccuracy) {
  EXPECT_EQ(TzoMath::GetColognePhoneticsCompareAccuracy(u"Meier", u"Mayr"), 100);
  // The third argument is taken as the code of the first text, so the text 'ignored' is never
  // coded.
  EXPECT_EQ(TzoMath::GetColognePhoneticsCompareAccuracy(u"ignored", u"Mayr", u"67"), 100);
  // Against Mayr's code 67, the given 68 agrees in the first of its two digits, giving 50.
  EXPECT_EQ(TzoMath::GetColognePhoneticsCompareAccuracy(u"Meier", u"Mayr", u"68"), 50);
  // The code of ! is empty while Hans has one, so nothing matches and the result is 0.
  EXPECT_EQ(TzoMath::GetColognePhoneticsCompareAccuracy(u"Hans", u"!"), 0);
  EXPECT_EQ(TzoMath::GetColognePhoneticsCompareAccuracy(u"a", u"e"), 100);  // both codes empty
}

TEST(TzoMath, PatternMatchingAccuracy) {
  struct Case {
    std::u16string find, source;
    double expected;
    const char* note;
  } cases[] = {
      {u"abc", u"abc", 100, "equal"},
      {u"abc", u"ABC", 50, "upper-case form"},
      {u"ABC", u"abc", 50, "lower-case form"},
      {u"a-b", u"a b", 250.0 / 3, "separator against blank"},
      {u"a_b", u"a.b", 250.0 / 3, "two separators"},
      {u"a\\b", u"a*b", 250.0 / 3, "backslash and star"},
      {u"a-b", u"axb", 200.0 / 3, "separator against letter"},
      {u"abc", u"ab", 200.0 / 3, "shorter source"},
      {u"ab", u"abcdef", 100, "longer source"},
      {u"ß", u"S", 50, "full upper case of sharp s starts with S"},
      {u"ßa", u"SA", 25, "full mapping shifts later positions: A meets the second S"},
      {u"", u"", 100, "both empty"},
      {u"", u"x", 0, "empty find"},
      {u"abc", u"", 0, "empty source"},
  };
  // The rows fit a per-position average over the find text: 100 for an equal unit, 50 for a case
  // variant or two separators, 0 otherwise; a-b against a b is (100 + 50 + 100) / 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_DOUBLE_EQ(TzoMath::GetPatternMatchingAccuracy(c.find, c.source), c.expected);
  }
  // The same 250/3 as in the table, shown to two decimals.
  EXPECT_NEAR(TzoMath::GetPatternMatchingAccuracy(u"a-b", u"a b"), 83.33, 0.005);
}

TEST(TzoMath, PointInRectIncludesEdges) {
  // By the cases below the rectangle spans from (10, 20) to (110, 220), and both corners count as
  // inside.
  const TRect rect{10, 20, 110, 220};
  struct Case {
    TRect rect;
    TPoint p;
    bool expected;
  } cases[] = {
      {rect, {10, 20}, true},       {rect, {110, 220}, true},
      {rect, {50, 100}, true},      {rect, {9, 100}, false},
      {rect, {111, 100}, false},    {rect, {50, 19}, false},
      {rect, {50, 221}, false},     {{110, 220, 10, 20}, {50, 100}, false},  // inverted rectangle
      {{5, 5, 5, 5}, {5, 5}, true},
  };
  // A rectangle with its corners swapped contains no point, while a rectangle of zero size
  // contains its single point.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.p.X) + "," + std::to_string(c.p.Y));
    EXPECT_EQ(TzoMath::PointInRect(c.rect, c.p), c.expected);
  }
}

}  // namespace
}  // namespace zo
