// zoMath.h: numeric helpers: rounding, units, digit counts, edit distance, phonetic codes (foundation/text).
// TzoMath is stateless. Operations that switch the rounding mode change only the calling thread's
// floating-point environment and restore it before they return, so every operation is reentrant.
#pragma once

#include <cstdint>

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

// The processor's four rounding modes.
enum TRoundingMode : uint8_t {
  rmNearest,   // to nearest, halves to even
  rmDown,      // towards minus infinity
  rmUp,        // towards plus infinity
  rmTruncate,  // towards zero
};

// The platform point.
struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Numeric helpers with class-level operations only.
//
// Start-up: a static library's initialisers may never run, so the module does not check itself on
// load. The program calls TzoMath::StartupCheck() once at process start, before its own start-up.
class TzoMath final {
 public:
  TzoMath() = delete;

  // X rounded to an integer under RoundMode; the thread's previous rounding mode is restored.
  // NaN gives 0; values beyond the Int64 range saturate at INT64_MIN or INT64_MAX.
  [[nodiscard]] static int64_t RoundExt(double X, TRoundingMode RoundMode) noexcept;

  // X rounded to |Digit| decimals, halves away from zero (1.125 -> 1.13, -1.125 -> -1.13); a negative
  // Digit counts decimals like a positive one. |Digit| above 37 is taken as 37. Where X scaled by the
  // power of ten leaves the Int64 range (and for NaN and infinities) X is returned unchanged: a double
  // that large has no digits at the asked decimal anyway.
  [[nodiscard]] static double RoundTo(double X, int32_t Digit) noexcept;

  // RoundTo computed while the thread's rounding mode is RoundMode (restored afterwards).
  [[nodiscard]] static double RoundToExt(double X, TRoundingMode RoundMode, int32_t Digit) noexcept;

  // Millimetres to twips (1/1440 inch), rounded to nearest with halves to even: 10 mm -> 567.
  // NaN gives 0; results beyond the Integer range saturate.
  [[nodiscard]] static int32_t MmToTwips(double mm) noexcept;

  // Twips to millimetres: 567 -> 10.0012.
  [[nodiscard]] static double TwipsToMm(uint32_t Twips) noexcept;

  // The number of decimal digits of |Number| (1 for 0); INT64_MIN and INT64_MAX give 19.
  [[nodiscard]] static uint16_t GetNumLength(int64_t Number) noexcept;

  // The edit distance by single-unit insertions, deletions and substitutions (cost 1 each, no
  // transposition), comparing UTF-16 code units case-sensitively. Memory is linear in the shorter text.
  [[nodiscard]] static double GetDamerauLevenshteinDistance(StringView Source1, StringView Source2);

  // 100 for two empty texts, 0 when exactly one is empty, otherwise 100 - distance / shorter length
  // * 100, at least 0 (abc/abd -> 66.67, abc/abcdef -> 0).
  [[nodiscard]] static double GetDamerauLevenshteinAccuracy(StringView Source1, StringView Source2);

  // True when the edit distance passes its fixed check.
  [[nodiscard]] static bool DamerauLevenshteinSelftest();

  // The Cologne phonetic code (digits) of a German word or phrase. Only A-Z count after upper-casing
  // a-z and expanding Ä, Ö, Ü to AE, OE, UE and ß to S (lower-case umlauts are dropped). This code
  // gives X the single digit 4 (8 after C, K, Q), H the vowel digit 0, and removes all zeros before
  // runs of equal digits are merged: Meier and Mayr both give 67.
  [[nodiscard]] static String GetColognePhoneticsEquivalent(StringView Source);

  // GetDamerauLevenshteinAccuracy of the codes of Source1 and Source2. A non-empty PES1 is taken as
  // the already computed code of Source1.
  [[nodiscard]] static double GetColognePhoneticsCompareAccuracy(StringView Source1, StringView Source2,
                                                                 StringView PES1 = {});

  // True when the phonetic code passes its fixed check.
  [[nodiscard]] static bool ColognePhoneticsSelftest();

  // A positional score 0..100: each position up to the shorter length earns 100 / length(Find) when
  // the units are equal, half of it when Source's unit equals Find's full upper- or lower-case form
  // there or both are separators (- _ . , ; : / \ & + * or blank). An empty Find scores 100 against an
  // empty Source and 0 otherwise. abc/ABC -> 50, a-b/"a b" -> 83.33.
  [[nodiscard]] static double GetPatternMatchingAccuracy(StringView Find, StringView Source) noexcept;

  // True when Left <= X <= Right and Top <= Y <= Bottom (edges included).
  [[nodiscard]] static bool PointInRect(const TRect& Rect, const TPoint& P) noexcept;

  // True when the edit distance, the phonetic code and the twips conversions pass their fixed checks.
  [[nodiscard]] static bool Selftest();

  // Runs Selftest; throws zo::Exception("TzoMath.Selftest failed!") when it fails.
  static void StartupCheck();
};

}  // namespace zo
