// zoStringSearch.h: tests, searches, pieces, replacement and the wildcard comparison (foundation/text).
// StringSearch is stateless and reentrant; reach it through TzoStrings (zoStrings.h).
// Positions are 1-based and count UTF-16 code units (bytes for AnsiString); 0 means not found.
// Trimming removes units up to the blank at both ends; ignoring case upper-cases both sides unit by
// unit with the one case rule and compares exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoText.h"

namespace zo {

// Where an operation looks: at the beginning, at the end, at both ends.
enum class TSEARCH_TYPE { FIRST_POS, LAST_POS, EACH_POS };

// Where AppendW puts its texts: in front, behind.
enum class TAPPEND_TYPE { REPLACE_FIRST, REPLACE_LAST };

struct TBetweenSearchResult {
  String ResultString;
  int32_t BeginPos = 0;
  int32_t EndPos = 0;
};

using TbyteArray = std::vector<uint8_t>;

// Message texts of the errors raised here.
inline constexpr std::string_view kMsgEndlessPosIgnoreTemplate =
    "endless execution exeption in TzoStrings.posIgnoreTemplateW";
inline constexpr std::string_view kMsgDiverentCounts = "the two given listStrings has diverent counts... (";
inline constexpr std::string_view kMsgEndlessFastReplace =
    "endless replacement in TzoStrings.FastReplaceA: the replacement keeps creating the searched text";

class StringSearch {
 public:
  // ---- Tests ----

  // True when Content begins with BeginString; false for an empty BeginString.
  [[nodiscard]] static bool BeginWith(StringView Content, StringView BeginString, bool IgnoreCase = false,
                                      bool TrimBefore = false);
  // As BeginWith on bytes; ignoring case maps through Windows-1252 and the case rule.
  [[nodiscard]] static bool BeginWithA(AnsiStringView Content, AnsiStringView BeginString,
                                       bool IgnoreCase = false, bool TrimBefore = false);
  // True when Content ends with EndString (no trimming); false for an empty EndString.
  [[nodiscard]] static bool EndsWith(StringView Content, StringView EndString, bool IgnoreCase = false);
  [[nodiscard]] static bool EndsWithA(AnsiStringView Content, AnsiStringView EndString, bool IgnoreCase = false);
  // True when Content ends with any entry of the list (first hit wins); false for an empty list.
  template <strings_detail::TextList L>
  [[nodiscard]] static bool EndsWith(StringView Content, const L& EndString, bool IgnoreCase = false);

  // True when SearchString occurs in Content; false for an empty SearchString.
  [[nodiscard]] static bool Contains(StringView Content, StringView SearchString, bool IgnoreCase = false);
  // Contains on SubStringW(Content, FromPos, ToPos): from FromPos up to but not including ToPos.
  [[nodiscard]] static bool ContainsBetween(StringView Content, StringView SearchString, int FromPos, int ToPos,
                                            bool IgnoreCase = false);
  // True when PosIgnoreTemplateW with the same arguments finds a position; throws as it does.
  [[nodiscard]] static bool ContainsBetweenIgnoreTemplates(StringView Content, StringView SearchString,
                                                           int FromPos, int ToPos,
                                                           const std::vector<AnsiString>& ExclutionTemplates,
                                                           bool IgnoreCase = false);

  // Equality after optional trimming and upper-casing.
  [[nodiscard]] static bool EqualsW(StringView String1, StringView String2, bool TrimBefore = false,
                                    bool IgnoreCase = false);
  [[nodiscard]] static bool EqualsAnsi(AnsiStringView String1, AnsiStringView String2, bool TrimBefore = false,
                                       bool IgnoreCase = false);
  // Percent receives the similarity (0 to 100) of the prepared texts; true when MaxDistance <= Percent.
  [[nodiscard]] static bool EqualsWithDistanceW(StringView String1, StringView String2, bool TrimBefore,
                                                bool IgnoreCase, double MaxDistance, double& Percent);
  // Ordinal comparison (unit by unit, then by length) after optional trimming and upper-casing:
  // -1, 0 or 1, negated with UseDESC.
  [[nodiscard]] static int StrCompW(StringView Value1, StringView Value2, bool UseTrim = false,
                                    bool UseUpper = false, bool UseDESC = false);

  [[nodiscard]] static bool IsEmptyW(StringView Content, bool UseTrim = false);
  [[nodiscard]] static bool IsEmptyA(AnsiStringView Content, bool UseTrim = false);
  [[nodiscard]] static bool IsNotEmptyW(StringView Content, bool UseTrim = false);
  [[nodiscard]] static bool IsNotEmptyA(AnsiStringView Content, bool UseTrim = false);
  // Length (after optional trimming) compared with Count.
  [[nodiscard]] static bool IsLengthBiggerAsW(StringView Content, int Count, bool TrimBefore = false);
  [[nodiscard]] static bool IsLenghtSmallerAsW(StringView Content, int Count, bool TrimBefore = false);
  // True when EqualsW (same flags) holds for Content and any entry of the list.
  template <strings_detail::TextList L>
  [[nodiscard]] static bool IsNotValid(StringView Content, const L& NotAllowedStrings, bool TrimBefore = false,
                                       bool IgnoreCase = false);

  // ---- Searches ----

  // Position of the first occurrence at or after FromPos (below 1 counts as 1); 0 when none, for
  // an empty Content or SearchString, or when the needle no longer fits.
  [[nodiscard]] static int PosW(StringView Content, StringView SearchString, int FromPos = 1,
                                bool IgnoreCase = false);
  // As PosW on bytes; ignoring case folds only a to z.
  [[nodiscard]] static int PosA(AnsiStringView Content, AnsiStringView SearchString, int FromPos = 1,
                                bool IgnoreCase = false);
  // Position of the last occurrence, overlapping occurrences included; 0 when none.
  [[nodiscard]] static int GetLastPosW(StringView Content, StringView SearchString, bool IgnoreCase = false);
  // First occurrence in the window [FromPos, ToPos] that is not part of an exclusion template
  // (templates hold "%SEARCH_STRING%"); 0 when none.
  // Throws zo::Exception (EConvertError, kMsgEndlessPosIgnoreTemplate) for an empty Content whose
  // window is empty from the start.
  [[nodiscard]] static int PosIgnoreTemplateW(StringView Content, StringView SearchString, int FromPos, int ToPos,
                                              const std::vector<AnsiString>& ExclutionTemplates,
                                              bool IgnoreCase = false);
  // The number (from 1) of the first occurrence of SearchText that stands in none of the templates
  // of the list; 0 when every occurrence stands in one or there is none.
  template <strings_detail::TextList L>
  [[nodiscard]] static int CheckSearchStringWithStringTemplates(StringView Content, StringView SearchText,
                                                                const L& TemplateList);
  // False when a looked-at occurrence of SearchText (the first, the last or each) does not stand
  // inside Pre + SearchText + Post; true otherwise (also without occurrences).
  [[nodiscard]] static bool CheckStringTemplate(StringView Content, StringView Pre, StringView SearchText,
                                                StringView Post, TSEARCH_TYPE SearchType);

  // ---- Pieces ----

  // The piece from From to the end; TrimBefore trims Content first, TrimAfter the result.
  [[nodiscard]] static String SubStringW(StringView Content, int From, bool TrimBefore = false,
                                         bool TrimAfter = false);
  // The piece from FromPos up to but not including ToPos.
  [[nodiscard]] static String SubStringW(StringView Content, int FromPos, int ToPos, bool TrimBefore = false,
                                         bool TrimAfter = false);
  [[nodiscard]] static AnsiString SubStringA(AnsiStringView Content, int From, bool TrimBefore = false,
                                             bool TrimAfter = false);
  [[nodiscard]] static AnsiString SubStringA(AnsiStringView Content, int FromPos, int ToPos,
                                             bool TrimBefore = false, bool TrimAfter = false);
  // The CountChars characters that start CountChars positions before the first SearchString at or
  // after FromPos; empty when it is not found.
  [[nodiscard]] static String GetCharsBeforeString(StringView Content, StringView SearchString, int FromPos,
                                                   int CountChars, bool IgnoreCase = false);
  // The last Count non-blank words (all for Count <= 0), joined by one blank.
  [[nodiscard]] static String GetLastWords(StringView Content, int Count);
  // The trimmed text behind the last Separator (the whole trimmed text without one); with
  // IgnoreWhenItsLastPosition a separator with at most one unit behind it is passed over.
  [[nodiscard]] static String GetLastElement(StringView Content, StringView Separator,
                                             bool IgnoreWhenItsLastPosition = false);

  // ---- Replacement and building ----

  // Every SearchText replaced by ReplaceText, left to right without overlap. Without IgnoreCase the
  // text comes back unchanged when the two are equal apart from case. Inserted text is never searched.
  [[nodiscard]] static String ReplaceW(StringView Content, StringView SearchText, StringView ReplaceText,
                                       bool IgnoreCase = false);
  // With IgnoreCase as ReplaceW folding only a to z; without it FastReplaceA (may throw as it does).
  [[nodiscard]] static AnsiString ReplaceA(AnsiStringView Content, AnsiStringView SearchText,
                                           AnsiStringView ReplaceText, bool IgnoreCase = false);
  // Replaces FromStr by ToStr pass after pass until FromStr no longer occurs (one pass when ToStr
  // holds FromStr). Throws zo::Exception (kMsgEndlessFastReplace) when growing or same-length passes
  // exceed their work budget (the pair keeps recreating FromStr).
  [[nodiscard]] static AnsiString FastReplaceA(AnsiStringView SourceStr, AnsiStringView FromStr,
                                               AnsiStringView ToStr);
  // Replaces each entry of the source comma text by the entry of the destination comma text at
  // the same index, in order, each step on the result of the one before.
  // Throws zo::Exception ("the two given listStrings has diverent counts... (n/m)") when the counts differ.
  [[nodiscard]] static String ReplaceEachElementW(StringView Content, StringView ComaSeperatedListSource,
                                                  StringView ComaSeperatedListDestination, bool IgnoreCase = false);
  [[nodiscard]] static AnsiString ReplaceEachElement(AnsiStringView Content, AnsiStringView ComaSeperatedListSource,
                                                     AnsiStringView ComaSeperatedListDestination,
                                                     bool IgnoreCase = false);
  // For each name=value entry in order, ReplaceW of the name by the value.
  template <strings_detail::TextList L>
  [[nodiscard]] static String ReplaceEachElementWEx(StringView Content, const L& AEqualsBList,
                                                    bool IgnoreCase = false);
  // Every SearchText replaced except the first, the last or both; Content unchanged for an empty
  // SearchText.
  [[nodiscard]] static String ReplaceWithoutPos(StringView Content, StringView SearchText, StringView ReplaceText,
                                                TSEARCH_TYPE Pos_id);
  // Replacement guided by rule templates holding "%SEARCH_STRING%"; template Pos1RuleId (from 0)
  // applies only at position 1.
  [[nodiscard]] static String RuleReplace(StringView Content, StringView SearchText, StringView ReplaceText,
                                          const std::vector<AnsiString>& RuleTemplates, int Pos1RuleId);
  // Behind each AfterElement the first following Source becomes Destination (Destination lands at the
  // end when no Source follows).
  [[nodiscard]] static String ReplaceAfterElement(StringView Content, StringView AfterElement, StringView Source,
                                                  StringView Destination);
  // The CountChars units in front of the first SearchString (at or after FromPos) replaced by
  // ReplaceString; Content unchanged when it is not found.
  [[nodiscard]] static String ReplaceCharsBeforeString(StringView Content, StringView SearchString,
                                                       StringView ReplaceString, int FromPos, int CountChars,
                                                       bool IgnoreCase = false);
  [[nodiscard]] static String RemoveCharsBeforeString(StringView Content, StringView SearchString, int FromPos,
                                                      int CountChars, bool IgnoreCase = false);
  // Removes one blank between FromString and ToString; either may be the wildcard "%ALL%".
  [[nodiscard]] static String RemoveBlankBetween(StringView Content, StringView FromString, StringView ToString);
  // Runs of blanks become one blank.
  [[nodiscard]] static String RemoveMoreThenOneBlanks(StringView Content);
  // Inside double quotes every SearchForReplace becomes ReplaceIn.
  [[nodiscard]] static String ReplaceElementWhenInQuotationMarks(StringView Content, char16_t SearchForReplace,
                                                                 char16_t ReplaceIn);
  // Empty when IsNotValid holds for Content and the list, else Content unchanged.
  template <strings_detail::TextList L>
  [[nodiscard]] static String ClearIfNotValid(StringView Content, const L& AllowedStrings, bool TrimBefore = false,
                                              bool IgnoreCase = false);
  // The list overload on AllowedStringsAsCSVString split at Seperator.
  [[nodiscard]] static String ClearIfNotValid(StringView Content, StringView AllowedStringsAsCSVString,
                                              StringView Seperator, bool TrimBefore = false,
                                              bool IgnoreCase = false);
  // AppendAllwaysText, and AppendOnRule when Rule, put behind (REPLACE_LAST) or in front of Content.
  [[nodiscard]] static String AppendW(StringView Content, StringView AppendAllwaysText, StringView AppendOnRule,
                                      bool Rule, TAPPEND_TYPE AppendType);
  // Flag put in front and/or behind unless Content already begins/ends with it.
  [[nodiscard]] static String AddWhenNotBeginOrEnd(StringView Content, StringView Flag, TSEARCH_TYPE Pos_id);

  // ---- Conversions ----

  [[nodiscard]] static TbyteArray StringToByteArray(AnsiStringView S);
  [[nodiscard]] static AnsiString ByteArrayToString(const TbyteArray& A);
  // The text as the body of a script string literal ("\t", "\"", "\u00E9", ...).
  [[nodiscard]] static String StringToJScriptString(StringView AValue);

  // ---- Wildcard comparison ----

  // "*" (UseStar) matches many units, "_" (UseUnderline) one; Percent is 100 on a match, else 0.
  [[nodiscard]] static bool EqualsExW(StringView String1, StringView StringWithReplacer, bool TrimBefore,
                                      bool IgnoreCase, bool UseStar, bool UseUnderline, int32_t& Percent);
  // Many-mode when MoreVariableCharSign is not empty; one-mode when OneVariableCharSign is not empty
  // and differs from it.
  [[nodiscard]] static bool EqualsExW(StringView String1, StringView StringWithReplacer, bool TrimBefore,
                                      bool IgnoreCase, StringView MoreVariableCharSign,
                                      StringView OneVariableCharSign);
  // Keeps literal signs (u"*", u"?") from converting to the bool flags below.
  [[nodiscard]] static bool EqualsExW(StringView String1, StringView StringWithReplacer, bool TrimBefore,
                                      bool IgnoreCase, const char16_t* MoreVariableCharSign,
                                      const char16_t* OneVariableCharSign) {
    return EqualsExW(String1, StringWithReplacer, TrimBefore, IgnoreCase, StringView(MoreVariableCharSign),
                     StringView(OneVariableCharSign));
  }
  [[nodiscard]] static bool EqualsExW(StringView String1, StringView StringWithReplacer, bool TrimBefore,
                                      bool IgnoreCase, bool UseStar, bool UseUnderline);
};

// ---- Inline bodies ----

template <strings_detail::TextList L>
bool StringSearch::EndsWith(StringView Content, const L& EndString, bool IgnoreCase) {
  bool found = false;
  strings_detail::ForEachText(EndString, [&](StringView entry) {
    found = EndsWith(Content, entry, IgnoreCase);
    return !found;
  });
  return found;
}

template <strings_detail::TextList L>
bool StringSearch::IsNotValid(StringView Content, const L& NotAllowedStrings, bool TrimBefore, bool IgnoreCase) {
  bool found = false;
  strings_detail::ForEachText(NotAllowedStrings, [&](StringView entry) {
    found = EqualsW(Content, entry, TrimBefore, IgnoreCase);
    return !found;
  });
  return found;
}

template <strings_detail::TextList L>
String StringSearch::ClearIfNotValid(StringView Content, const L& AllowedStrings, bool TrimBefore,
                                     bool IgnoreCase) {
  return IsNotValid(Content, AllowedStrings, TrimBefore, IgnoreCase) ? String() : String(Content);
}

template <strings_detail::TextList L>
String StringSearch::ReplaceEachElementWEx(StringView Content, const L& AEqualsBList, bool IgnoreCase) {
  String work(Content);
  strings_detail::ForEachText(AEqualsBList, [&](StringView entry) {
    // The name is the text before the first "=", the value the text behind it; an entry without
    // "=" has an empty name and replaces nothing.
    const size_t eq = entry.find(u'=');
    if (eq != StringView::npos) work = ReplaceW(work, entry.substr(0, eq), entry.substr(eq + 1), IgnoreCase);
    return true;
  });
  return work;
}

template <strings_detail::TextList L>
int StringSearch::CheckSearchStringWithStringTemplates(StringView Content, StringView SearchText,
                                                       const L& TemplateList) {
  constexpr StringView kPlaceholder = u"%SEARCH_STRING%";
  // Each template expanded once: its placeholder offset q (0 when absent) and its expanded text.
  struct Expanded {
    int64_t q;
    String text;
  };
  std::vector<Expanded> templates;
  strings_detail::ForEachText(TemplateList, [&](StringView entry) {
    templates.push_back({strings_detail::Search(entry, kPlaceholder, 1), ReplaceW(entry, kPlaceholder, SearchText)});
    return true;
  });
  const int count = strings_detail::CountOverlapping(Content, SearchText);
  int64_t p = 0;
  for (int j = 1; j <= count; ++j) {
    p = strings_detail::Search(Content, SearchText, p + 1);
    bool inTemplate = false;
    for (const Expanded& t : templates) {
      const int64_t start = p - t.q + 1;
      // The expanded template must begin exactly at start; a start before the text cannot hold it.
      if (start >= 1 && !t.text.empty() && static_cast<size_t>(start - 1) <= Content.size() &&
          Content.substr(static_cast<size_t>(start - 1)).starts_with(t.text)) {
        inTemplate = true;
        break;
      }
    }
    if (!inTemplate) return j;
  }
  return 0;
}

}  // namespace zo
