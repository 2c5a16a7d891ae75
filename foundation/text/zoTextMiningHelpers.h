// zoTextMiningHelpers.h: counting, editing, numbers, currencies, abbreviations and encodings for
// reading free text (foundation/text).
// TextMiningHelpers is stateless and reentrant; reach it through TzoStrings (zoStrings.h).
// Positions are 1-based; 8-bit text is Windows-1252.
#pragma once

#include <cstdint>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoStringSearch.h"
#include "foundation/text/zoText.h"

namespace zo {

class TextMiningHelpers {
 public:
  // ---- Counting ----

  // The number of blank-separated words of the trimmed text (runs of blanks count once); 0 for a
  // text empty after trimming.
  [[nodiscard]] static int32_t GetWordCount(StringView Content);
  // GetWordCount of the text behind the first SearchElement (case ignored); DefaultValue when it
  // does not occur.
  [[nodiscard]] static int32_t GetWordCountAfter(StringView Content, StringView SearchElement, int32_t DefaultValue);
  // Overlapping occurrences of Find in Text; with IgnoreCase both are lower-cased first and Text
  // keeps the lower-cased form.
  [[nodiscard]] static int32_t GetStrCountExW(String& Text, StringView Find, bool IgnoreCase);
  // The number of (non-empty) entries that occur in Content, case ignored.
  [[nodiscard]] static int32_t GetIncludedElementCountW(StringView Content, const TStrings& SearchElements);
  // The length of Content (trimmed first with TrimBefore) without the elements of the comma list.
  [[nodiscard]] static int32_t GetLengthIgnoreLetters(StringView Content, StringView CommaSeparatedLetters,
                                                      bool TrimBefore);

  // ---- Editing ----

  // AddString inserted behind the first Pos characters (in front for Pos <= 0, at the end past it).
  [[nodiscard]] static String Add(StringView Content, StringView AddString, int32_t Pos);
  // Element inserted after every LetterCount characters, at most Times times; FromBehind counts
  // from the end (so "1234567" with "." and 3 becomes "1.234.567").
  [[nodiscard]] static String FillEachPosition(StringView Content, StringView Element, int32_t LetterCount,
                                               int32_t Times, bool FromBehind);
  // Every run of Element collapsed to one Element; the text unchanged for an empty Element.
  [[nodiscard]] static String RemoveMoreThenOn(StringView Content, StringView Element);
  // The same from StartPos on; the characters before it stay as they are.
  [[nodiscard]] static String RemoveMoreThenOn(StringView Content, StringView Element, int32_t StartPos);
  // True when Content begins with one of the entries (BeginWith with the same flags).
  [[nodiscard]] static bool BeginWithOneOfElements(StringView Content, const TStrings& BeginStrings, bool IgnoreCase,
                                                   bool TrimBefore);
  // True when Content ends with one of the entries; TrimBefore trims the text and every entry.
  [[nodiscard]] static bool EndsWithOneOfElements(StringView Content, const TStrings& EndStrings, bool IgnoreCase,
                                                  bool TrimBefore);

  // ---- Numbers, currencies, abbreviations ----

  // Trims Content and moves a minus sign at either end to the place Position names (FIRST_POS in
  // front, LAST_POS behind, EACH_POS where it was); false when a minus sign stands inside.
  static bool StandardizeMinusInNumeric(String& Content, TSEARCH_TYPE Position);
  // "." or "," by a vote over the numbers of Content (ties and texts without numbers: ","). With
  // ReplaceO / Replacel the letters O and l read as digits. WithoutMinusValues is not used.
  [[nodiscard]] static String GetDezimalSign(StringView Content, bool ReplaceO, bool Replacel, bool WithoutMinusValues);
  // Appends the currency codes (EUR, USD, CHF, RUB, JPY, CNY) of the names found in Content, one per
  // occurrence, in the order of the currencies.
  static void GetAllCurrencies(StringView Content, TStrings& AllCurrencies);
  // Appends abbreviations of the word Content of at least MinLength characters, longest first: its
  // prefixes, their transliterated forms and its consonant form, each followed by "." with
  // UsePointAtEnd.
  static void GetAbbreviationList(StringView Content, int32_t MinLength, bool UsePointAtEnd, TStrings& ResultList);

  // ---- Encodings ----

  // The simple quoted-printable table (control escapes, "=20" and "=2C" removed; "=2E", "=3D" and
  // "=7E" to "=FF" but "=DD", "=ED", "=FD" decoded), then soft line breaks removed.
  [[nodiscard]] static AnsiString ReplaceQuotedPrintableSimple(AnsiStringView Content);
  // Quoted-printable decoding: soft line breaks removed, every "=" with the two characters behind it
  // read as a hexadecimal byte or dropped.
  [[nodiscard]] static AnsiString ReplaceQuotedPrintable(AnsiStringView Content);
  // The rendered plain text of the HTML text's body (lines end with CR LF).
  [[nodiscard]] static String HtmlToText(StringView _html);
};

}  // namespace zo
