// zoRegExSearch.h: regular-expression searches over texts and lists (foundation/text).
// RegExSearch is stateless and reentrant; reach it through TzoStrings (zoStrings.h). Every
// operation compiles its expression per call with the engine's defaults ("." matches line breaks;
// case, multi-line and extended syntax off) and walks all non-overlapping matches from left to
// right. An invalid expression throws zo::Exception (class "ERegExpr"); what a list received until
// then stays in it.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoText.h"
#include "platform/regex/zoRegExpr.h"

namespace zo {

inline constexpr std::string_view kMsgElementNoNotFound = "elementNo not found...";

namespace strings_detail {

// Calls visit(match) for every match of regex in content that is not empty after trimming, until
// visit returns false. Throws as the engine does.
template <class Visit>
void ForEachRegExResult(StringView content, StringView regex, Visit&& visit) {
  const platform::RegExpr expression(regex);
  platform::ForEachMatch(expression, content, [&](StringView match) {
    return TrimView(match).empty() ? true : visit(match);
  });
}

}  // namespace strings_detail

class RegExSearch {
 public:
  // Appends every match of RegEx in Content that is not empty after trimming (untrimmed).
  static void GetAllRegExResults(StringView Content, StringView RegEx, TStrings& Results);
  // The same on Windows-1252 text: matched as text, each match appended as bytes.
  static void GetAllRegExResults(AnsiStringView Content, AnsiStringView RegEx, TAnsiStrings& Results);
  // True when some match of Pattern in Content is not empty after trimming.
  [[nodiscard]] static bool CheckRegularExpressionOnStr(StringView Pattern, StringView Content);
  // Percent becomes 0; true (and Percent 100) when the first match of StringWithPattern in String1
  // exists and is not empty (blanks count).
  static bool EqualsRegExW(StringView String1, StringView StringWithPattern, int32_t& Percent);

  // The first match (not empty after trimming) of the first entry of RegExPhases, from StartIndex
  // on (below 0 counts as 0), that has one; entries empty after trimming are skipped. FoundIndex
  // receives that entry's index; empty text and -1 when no entry matches.
  static String GetFirstRegExResultAndIndexFromList(StringView Content, const TStrings& RegExPhases,
                                                    int32_t StartIndex, int32_t& FoundIndex);
  // The same from index 0.
  static String GetFirstRegExResultAndIndexFromList(StringView Content, const TStrings& RegExPhases,
                                                    int32_t& FoundIndex);

  // Appends the matches of SearchFragment in Content to Results, then cuts every entry of Results
  // (also earlier ones) down to the text of parenthesised group ElementNo: the first match of the
  // groups before it is cut off the front when the entry begins with it, the first match of the
  // groups behind it off the end when the entry ends with it (a side without groups or without a
  // match cuts nothing). Groups are "(" up to 50 characters without "(" and ")". FromCharNumber and
  // ToCharNumber are not used. Throws zo::Exception (kMsgElementNoNotFound) when SearchFragment has
  // fewer than ElementNo groups; a sorted Results list throws on the rewrite.
  static void GetFromRegularExpressionEx(StringView SearchFragment, StringView Content, int32_t ElementNo,
                                         int32_t FromCharNumber, int32_t ToCharNumber, TStrings& Results);
  // The same on Windows-1252 texts.
  static void GetFromRegularExpressionEx(AnsiStringView SearchFragment, AnsiStringView Content, int32_t ElementNo,
                                         int32_t FromCharNumber, int32_t ToCharNumber, TStrings& Results);

  // Appends the identifiers "(BeginWith)([0-9<ignore>]{1,MaxLength+20})EndWith" found in Content,
  // each with the ignore characters (IgnoreCharsCommaList without its commas) removed, when that
  // leaves MinLength to MaxLength characters. BeginWith and EndWith are expression text.
  static void GetAllIDs(StringView Content, StringView BeginWith, StringView EndWith, StringView IgnoreCharsCommaList,
                        int32_t MinLength, int32_t MaxLength, TStrings& AllIDs);
  // Appends the numbers of Content: a digit followed by up to 200 digits (and points with WithPoint,
  // commas with WithComma); a final point or comma is dropped.
  static void GetAllNumbers(StringView Content, bool WithPoint, bool WithComma, TStrings& NumberList);
};

}  // namespace zo
