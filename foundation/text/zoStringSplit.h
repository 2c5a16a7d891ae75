// zoStringSplit.h: padding, positions, cutting, splitting and character sets (foundation/text).
// StringSplit is stateless and reentrant; reach it through TzoStrings (zoStrings.h). Positions are
// 1-based and count UTF-16 code units (bytes for AnsiString).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStringSearch.h"
#include "foundation/text/zoText.h"

namespace zo {

// A set of 8-bit character codes (256 bits); a unit above 255 is never a member.
class TzoCharSet {
 public:
  constexpr TzoCharSet() noexcept = default;
  constexpr TzoCharSet(std::initializer_list<uint8_t> codes) noexcept {
    for (const uint8_t code : codes) Include(code);
  }

  constexpr void Include(uint8_t code) noexcept { bits_[code >> 6] |= uint64_t{1} << (code & 63); }
  constexpr void Exclude(uint8_t code) noexcept { bits_[code >> 6] &= ~(uint64_t{1} << (code & 63)); }
  // Includes every code from first to last, both included.
  constexpr void IncludeRange(uint8_t first, uint8_t last) noexcept {
    for (int code = first; code <= last; ++code) Include(static_cast<uint8_t>(code));
  }
  [[nodiscard]] constexpr bool Contains(char16_t unit) const noexcept {
    return unit <= 255 && ((bits_[unit >> 6] >> (unit & 63)) & 1) != 0;
  }
  [[nodiscard]] constexpr int Count() const noexcept {
    int count = 0;
    for (const uint64_t word : bits_) count += std::popcount(word);
    return count;
  }
  friend constexpr bool operator==(const TzoCharSet&, const TzoCharSet&) noexcept = default;

 private:
  std::array<uint64_t, 4> bits_{};
};

// The characters removed from a text that is to become a file name: codes 0 to 31, the quotation
// mark, * / : < > ? \ | and code 127 (42 members).
inline constexpr TzoCharSet kFileNameCharSet = [] {
  TzoCharSet set{'"', '*', '/', ':', '<', '>', '?', '\\', '|', 127};
  set.IncludeRange(0, 31);
  return set;
}();

class StringSplit {
 public:
  // ---- Plural suffix: empty for a count of 1, else "s" (or Str) ----
  [[nodiscard]] static AnsiString ShowPluralS(int Count);
  [[nodiscard]] static AnsiString Sps(int Count);
  [[nodiscard]] static String ShowPluralSW(int Count);
  [[nodiscard]] static String SpsW(int Count);
  [[nodiscard]] static AnsiString ShowPluralStr(int Count, AnsiStringView Str);
  [[nodiscard]] static String ShowPluralStrW(int Count, StringView Str);

  // ---- Padding: never cuts a longer text ----

  // Decimal text of Nr with zeros in front up to Max characters (at most 61 zeros; the sign counts).
  [[nodiscard]] static AnsiString FillIntNull(int64_t Nr, int Max);
  [[nodiscard]] static String FillIntNullW(int64_t Nr, int Max);
  // Str with zeros in front up to Max characters (at most 61 zeros).
  [[nodiscard]] static AnsiString FillStrNull(AnsiStringView Str, int Max);
  [[nodiscard]] static String FillStrNullW(StringView Str, int Max);
  // Str with blanks in front (FillBlankFront) or behind (FillBlankBack) up to L characters.
  [[nodiscard]] static AnsiString FillBlankFront(AnsiStringView Str, int L);
  [[nodiscard]] static String FillBlankFront(StringView Str, int L);
  [[nodiscard]] static AnsiString FillBlankBack(AnsiStringView Str, int L);
  [[nodiscard]] static String FillBlankBack(StringView Str, int L);

  // ---- Positions ----

  // Position (from the left) of the last unit of Text equal to the one-unit Z; -1 when there is
  // none or Z is not exactly one unit.
  [[nodiscard]] static int RightPosL(AnsiStringView Z, AnsiStringView Text);
  [[nodiscard]] static int RightPosWL(StringView Z, StringView Text);
  // The same search counted from the right (1 for the last unit); -1 as above.
  [[nodiscard]] static int RightPos(AnsiStringView Z, AnsiStringView Text);
  [[nodiscard]] static int RightPosW(StringView Z, StringView Text);
  // Where the last occurrence of SubStr in S begins; 0 when none or SubStr is empty.
  [[nodiscard]] static int LastPos(AnsiStringView SubStr, AnsiStringView S);
  // The position of the first text of SubStr that occurs before the next one does; -1 for an empty array.
  [[nodiscard]] static int OptPos(const std::vector<AnsiString>& SubStr, AnsiStringView S);
  // Position in CheckStr of the first part of Source (cut at Delimiter) that occurs there followed by
  // Delimiter; -1 when none. The text after the last delimiter is never tested.
  [[nodiscard]] static int PartPos(StringView Source, StringView CheckStr, StringView Delimiter);

  // ---- Cutting ----

  // The trimmed text between the first F and the first following L; an L standing before F is skipped.
  [[nodiscard]] static AnsiString GetBetween(AnsiStringView Str, AnsiStringView F, AnsiStringView L);
  // The trimmed text between the first F and the last L (L exactly one unit, else empty).
  [[nodiscard]] static String GetBetweenW(StringView Str, StringView F, StringView L);
  // The trimmed text between StartLetter searched from PosBeginSearchStartLetter and StopLetter
  // searched from PosBeginSearchEndLetter (moved behind StartLetter when it stands before it).
  // BeginPos and EndPos stay 0 when the positions lie outside Content.
  [[nodiscard]] static TBetweenSearchResult GetBetweenW(StringView Content, StringView StartLetter,
                                                        StringView StopLetter, int PosBeginSearchStartLetter,
                                                        int PosBeginSearchEndLetter);
  // Str followed by Suffix unless it already ends with it; Str unchanged when either is empty.
  [[nodiscard]] static AnsiString CheckStringSuffix(AnsiStringView Str, AnsiStringView Suffix);
  [[nodiscard]] static String CheckStringSuffixW(StringView Str, StringView Suffix);
  // Left/Right around the first SplitAt and true; else Left = Source, Right empty and false.
  static bool SplitFirstString(AnsiStringView Source, AnsiStringView SplitAt, AnsiString& Left, AnsiString& Right);
  static bool SplitFirstStringW(StringView Source, StringView SplitAt, String& Left, String& Right);
  // Cuts before the first digit and answers true; without a digit false, outputs untouched.
  static bool SplitBeforeFirstNumber(StringView Content, String& StringBefore, String& StringBehind);
  // Cuts behind the last separator (digits; with AllowTypicleTypeSeparators also ". ," for TypeId 5
  // and ". - /" for TypeId 2); without one false, outputs untouched.
  static bool SplitAfterLastNumber(StringView Content, String& StringBefore, String& StringBehind,
                                   bool AllowTypicleTypeSeparators = false, int TypeId = 0);
  // Str from its first unit that is not "0"; a text of zeros only (or empty) comes back unchanged.
  [[nodiscard]] static AnsiString ClearLeadingZeros(AnsiStringView Str);
  [[nodiscard]] static String ClearLeadingZerosW(StringView Str);
  // Cuts one Flag at the beginning (FIRST_POS, EACH_POS; tested after trimming) and/or one at the
  // end (LAST_POS, EACH_POS; exact).
  [[nodiscard]] static String DeleteFlagWhenBeginOrEnd(StringView Content, StringView Flag, TSEARCH_TYPE Pos_id);
  [[nodiscard]] static AnsiString DeleteFlagWhenBeginOrEndA(AnsiStringView Content, AnsiStringView Flag,
                                                            TSEARCH_TYPE Pos_id);

  // ---- Counting and splitting ----

  // Occurrences of Find in Text, overlapping ones included; 0 for an empty Find.
  [[nodiscard]] static int GetStrCount(AnsiStringView Text, AnsiStringView Find);
  [[nodiscard]] static int GetStrCountW(StringView Text, StringView Find);
  // Adds the fields of Source between the occurrences of SplitAt to list (list.Add, not cleared
  // first), empty fields included; nothing for an empty Source or SplitAt. Answers false when an
  // Add throws (a sorted list refusing a duplicate): the fields added so far stay.
  // A list whose Add takes String receives the fields as text (Windows-1252), else as bytes.
  template <class List>
  static bool SplitString(AnsiStringView Source, AnsiStringView SplitAt, List& list);
  template <class List>
  static bool SplitStringW(StringView Source, StringView SplitAt, List& list);
  // ReplaceSign once per comma-separated element of Content, joined by commas.
  [[nodiscard]] static String GetReplacerStringForReplaceEachElement(StringView Content, StringView ReplaceSign);

  // ---- Character tests and filters ----

  // Every unit a digit (or a blank with AllowBlanks); true for the empty text.
  [[nodiscard]] static bool IsNumeric(AnsiStringView Txt, bool AllowBlanks = false);
  // As above; with both flags every unit in " +,-.0123456789".
  [[nodiscard]] static bool IsNumeric(StringView Txt, bool AllowBlanks = false, bool AllowNumRelChars = false);
  [[nodiscard]] static bool ContainsNumbers(StringView Txt);
  // True when every unit of Str occurs in Charset.
  [[nodiscard]] static bool VerifyCharset(StringView Charset, StringView Str);
  // The units of Str that occur in Charset; Str unchanged for an empty Charset.
  [[nodiscard]] static String ApplyCharset(StringView Charset, StringView Str);
  // Keeps the members of ACharset (AInverted: drops them); units above 255 are never members.
  [[nodiscard]] static String ApplyTzoCharset(StringView AString, const TzoCharSet& ACharset, bool AInverted);
  // Units outside Charset (and controls with RemoveControlChars) become blanks; blanks are then
  // removed (RemoveBlanks) or runs collapsed to one; the result is trimmed.
  [[nodiscard]] static AnsiString ApplyCharsetA(AnsiStringView Str, AnsiStringView Charset, bool RemoveControlChars,
                                                bool RemoveBlanks);
  // Every unit below 32 becomes a blank.
  [[nodiscard]] static AnsiString DeleteControlChars(AnsiStringView Str);
  [[nodiscard]] static String DeleteControlChars(StringView Str);
  [[nodiscard]] static String DeleteControlCharsW(StringView Str);
  // CR LF pairs, then single LFs, become one blank each; a lone CR stays.
  [[nodiscard]] static AnsiString Breaks2Blanks(AnsiStringView Text);
  [[nodiscard]] static String Breaks2BlanksW(StringView Text);
};

// ---- Inline bodies ----

template <class List>
bool StringSplit::SplitString(AnsiStringView Source, AnsiStringView SplitAt, List& list) {
  return strings_detail::SplitFields(Source, SplitAt, [&](AnsiStringView field) {
    if constexpr (requires(List& l, const String& text) { l.Add(text); }) {
      list.Add(AnsiToString(field));
    } else {
      list.Add(AnsiString(field));
    }
  });
}

template <class List>
bool StringSplit::SplitStringW(StringView Source, StringView SplitAt, List& list) {
  return strings_detail::SplitFields(Source, SplitAt, [&](StringView field) { list.Add(String(field)); });
}

}  // namespace zo
