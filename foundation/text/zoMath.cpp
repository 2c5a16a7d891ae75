#include "foundation/text/zoMath.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/zoException.h"
#include "platform/locale/zoLocale.h"

// This unit is compiled with -frounding-math: the optimiser must neither fold nor move floating-point
// operations across the rounding-mode switches below.

namespace zo {
namespace {

inline constexpr std::string_view kMsgSelftestFailed = "TzoMath.Selftest failed!";

// 2^63 as a double: the first value beyond the Int64 range.
constexpr double kInt64Limit = 9223372036854775808.0;

// Powers of ten in single precision (each literal is the nearest float), widened where used.
constexpr float kPow10Single[] = {
    1e0f,  1e1f,  1e2f,  1e3f,  1e4f,  1e5f,  1e6f,  1e7f,  1e8f,  1e9f,  1e10f, 1e11f, 1e12f,
    1e13f, 1e14f, 1e15f, 1e16f, 1e17f, 1e18f, 1e19f, 1e20f, 1e21f, 1e22f, 1e23f, 1e24f, 1e25f,
    1e26f, 1e27f, 1e28f, 1e29f, 1e30f, 1e31f, 1e32f, 1e33f, 1e34f, 1e35f, 1e36f, 1e37f,
};
constexpr uint32_t kMaxDigit = std::size(kPow10Single) - 1;

int ToFenvMode(TRoundingMode mode) noexcept {
  switch (mode) {
    case rmDown:
      return FE_DOWNWARD;
    case rmUp:
      return FE_UPWARD;
    case rmTruncate:
      return FE_TOWARDZERO;
    case rmNearest:
      break;
  }
  return FE_TONEAREST;
}

// Switches the calling thread's rounding mode for one scope.
class ScopedRoundingMode {
 public:
  explicit ScopedRoundingMode(TRoundingMode mode) noexcept : saved_(std::fegetround()) {
    std::fesetround(ToFenvMode(mode));
  }
  ~ScopedRoundingMode() { std::fesetround(saved_); }
  ScopedRoundingMode(const ScopedRoundingMode&) = delete;
  ScopedRoundingMode& operator=(const ScopedRoundingMode&) = delete;

 private:
  const int saved_;
};

// Rounds to nearest with halves to even whatever the thread's rounding mode is.
double RoundHalfEven(double x) noexcept {
  if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
  return std::round(x);
}

// Converts an integral double to an integer type, saturating at its limits; NaN gives 0.
template <typename Int>
Int SaturatingCast(double integral) noexcept {
  if (std::isnan(integral)) return 0;
  // The limits of both types are powers of two (exact as doubles): min is -2^k, max + 1 is 2^k.
  constexpr double kLow = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double kHigh = -kLow;
  if (integral >= kHigh) return std::numeric_limits<Int>::max();
  if (integral < kLow) return std::numeric_limits<Int>::min();
  return static_cast<Int>(integral);
}

bool IsSeparatorOrBlank(char16_t c) noexcept {
  static constexpr std::u16string_view kSeparators = u" -_.,;:/\\&+*";
  return kSeparators.find(c) != std::u16string_view::npos;
}

bool IsOneOf(char c, std::string_view set) noexcept {
  return c != 0 && set.find(c) != std::string_view::npos;
}

// Step 1 of the phonetic code: A-Z only, after upper-casing a-z and expanding upper-case umlauts and ß.
std::string PhoneticLetters(StringView source) {
  std::string letters;
  letters.reserve(source.size());
  for (const char16_t c : source) {
    if (c >= u'a' && c <= u'z') {
      letters.push_back(static_cast<char>(c - u'a' + 'A'));
    } else if (c >= u'A' && c <= u'Z') {
      letters.push_back(static_cast<char>(c));
    } else if (c == u'Ä') {
      letters += "AE";
    } else if (c == u'Ö') {
      letters += "OE";
    } else if (c == u'Ü') {
      letters += "UE";
    } else if (c == u'ß') {
      letters.push_back('S');
    }
  }
  return letters;
}

// The digit of one letter given its neighbours (0 where there is none).
char PhoneticDigit(char prev, char letter, char next, bool first) noexcept {
  switch (letter) {
    case 'B':
      return '1';
    case 'P':
      return next == 'H' ? '3' : '1';
    case 'D':
    case 'T':
      return IsOneOf(next, "CSZ") ? '8' : '2';
    case 'F':
    case 'V':
    case 'W':
      return '3';
    case 'G':
    case 'K':
    case 'Q':
      return '4';
    case 'C':
      if (first && IsOneOf(next, "AHKLOQRUX")) return '4';
      if (!IsOneOf(prev, "SZ") && IsOneOf(next, "AHKOQUX")) return '4';
      return '8';
    case 'X':
      return IsOneOf(prev, "CKQ") ? '8' : '4';
    case 'L':
      return '5';
    case 'M':
    case 'N':
      return '6';
    case 'R':
      return '7';
    case 'S':
    case 'Z':
      return '8';
    default:  // A, E, H, I, J, O, U, Y
      return '0';
  }
}

}  // namespace

int64_t TzoMath::RoundExt(double X, TRoundingMode RoundMode) noexcept {
  double rounded;
  {
    const ScopedRoundingMode mode(RoundMode);
    rounded = std::nearbyint(X);
  }
  return SaturatingCast<int64_t>(rounded);
}

double TzoMath::RoundTo(double X, int32_t Digit) noexcept {
  const uint32_t magnitude = Digit < 0 ? 0u - static_cast<uint32_t>(Digit) : static_cast<uint32_t>(Digit);
  const double f = kPow10Single[std::min(magnitude, kMaxDigit)];
  const double scaled = X >= 0 ? X * f + 0.5 : X * f - 0.5;
  // Beyond the Int64 range (and for NaN or infinities) X has no digits left at this decimal.
  if (!(std::fabs(scaled) < kInt64Limit)) return X;
  double integral = std::trunc(scaled);
  if (integral == 0) integral = 0.0;  // an integer zero has no sign: -0.4 rounds to 0, not -0
  return integral / f;
}

double TzoMath::RoundToExt(double X, TRoundingMode RoundMode, int32_t Digit) noexcept {
  const ScopedRoundingMode mode(RoundMode);
  return RoundTo(X, Digit);
}

int32_t TzoMath::MmToTwips(double mm) noexcept {
  return SaturatingCast<int32_t>(RoundHalfEven(mm / 10 * 1440 / 2.54));
}

double TzoMath::TwipsToMm(uint32_t Twips) noexcept { return Twips * 25.4 / 1440; }

uint16_t TzoMath::GetNumLength(int64_t Number) noexcept {
  // Counted exactly: the logarithm in double precision drops a digit from 10^15 on.
  uint64_t magnitude = Number < 0 ? 0u - static_cast<uint64_t>(Number) : static_cast<uint64_t>(Number);
  uint16_t digits = 1;
  while (magnitude >= 10) {
    magnitude /= 10;
    ++digits;
  }
  return digits;
}

double TzoMath::GetDamerauLevenshteinDistance(StringView Source1, StringView Source2) {
  // The distance is symmetric: keep the rows over the shorter text.
  const StringView& outer = Source1.size() >= Source2.size() ? Source1 : Source2;
  const StringView& inner = Source1.size() >= Source2.size() ? Source2 : Source1;
  if (inner.empty()) return static_cast<double>(outer.size());

  std::vector<size_t> previous(inner.size() + 1);
  std::vector<size_t> current(inner.size() + 1);
  for (size_t j = 0; j <= inner.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= outer.size(); ++i) {
    current[0] = i;
    const char16_t unit = outer[i - 1];
    for (size_t j = 1; j <= inner.size(); ++j) {
      const size_t substitution = previous[j - 1] + (unit == inner[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    std::swap(previous, current);
  }
  return static_cast<double>(previous[inner.size()]);
}

double TzoMath::GetDamerauLevenshteinAccuracy(StringView Source1, StringView Source2) {
  if (Source1.empty() && Source2.empty()) return 100;
  if (Source1.empty() || Source2.empty()) return 0;
  const double shorter = static_cast<double>(std::min(Source1.size(), Source2.size()));
  const double accuracy = 100 - GetDamerauLevenshteinDistance(Source1, Source2) / shorter * 100;
  return accuracy < 0 ? 0 : accuracy;
}

bool TzoMath::DamerauLevenshteinSelftest() {
  return GetDamerauLevenshteinDistance(u"ABCDEXX", u"EDCBAY") == 6;
}

String TzoMath::GetColognePhoneticsEquivalent(StringView Source) {
  const std::string letters = PhoneticLetters(Source);
  String code;
  code.reserve(letters.size());
  for (size_t i = 0; i < letters.size(); ++i) {
    const char prev = i > 0 ? letters[i - 1] : 0;
    const char next = i + 1 < letters.size() ? letters[i + 1] : 0;
    const char digit = PhoneticDigit(prev, letters[i], next, i == 0);
    // Zeros go first, then runs of equal digits merge: compare with the last digit kept.
    if (digit != '0' && (code.empty() || code.back() != static_cast<char16_t>(digit))) {
      code.push_back(static_cast<char16_t>(digit));
    }
  }
  return code;
}

double TzoMath::GetColognePhoneticsCompareAccuracy(StringView Source1, StringView Source2, StringView PES1) {
  const String code1 = PES1.empty() ? GetColognePhoneticsEquivalent(Source1) : String(PES1);
  return GetDamerauLevenshteinAccuracy(code1, GetColognePhoneticsEquivalent(Source2));
}

bool TzoMath::ColognePhoneticsSelftest() {
  return GetColognePhoneticsEquivalent(u"CABCDEFGHIJKLMNOPQRSTUVWXYZSCSZCAACPHDCDSDZCXCKCQ") ==
         u"4182345614782348384";
}

double TzoMath::GetPatternMatchingAccuracy(StringView Find, StringView Source) noexcept {
  if (Find.empty()) return Source.empty() ? 100 : 0;
  String upper;
  String lower;
  try {
    upper = platform::FullUpperCase(Find);
    lower = platform::FullLowerCase(Find);
  } catch (const std::exception&) {
    return 0;
  }
  // Count half steps and divide once, so that a full match scores exactly 100.
  size_t halfSteps = 0;
  const size_t length = std::min(Find.size(), Source.size());
  for (size_t i = 0; i < length; ++i) {
    const char16_t s = Source[i];
    if (s == Find[i]) {
      halfSteps += 2;
    } else if ((i < upper.size() && s == upper[i]) || (i < lower.size() && s == lower[i]) ||
               (IsSeparatorOrBlank(s) && IsSeparatorOrBlank(Find[i]))) {
      halfSteps += 1;
    }
  }
  return static_cast<double>(halfSteps) * 100 / (2 * static_cast<double>(Find.size()));
}

bool TzoMath::PointInRect(const TRect& Rect, const TPoint& P) noexcept {
  return Rect.Left <= P.X && P.X <= Rect.Right && Rect.Top <= P.Y && P.Y <= Rect.Bottom;
}

bool TzoMath::Selftest() {
  return DamerauLevenshteinSelftest() && ColognePhoneticsSelftest() && MmToTwips(10) == 567 &&
         RoundHalfEven(TwipsToMm(567)) == 10;
}

void TzoMath::StartupCheck() {
  if (!Selftest()) throw Exception(std::string(kMsgSelftestFailed));
}

}  // namespace zo
