// zoRegExSearch.cpp: regular-expression searches over texts and lists.
#include "foundation/text/zoRegExSearch.h"

#include <optional>
#include <string>
#include <vector>

#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStringSearch.h"

namespace zo {
namespace {

using strings_detail::ForEachRegExResult;

// GetFromRegularExpressionEx uses this to list a fragment's parenthesised groups, left to right.
// For example, "x(a)y(b)" yields "(a)" and "(b)".
constexpr StringView kGroupPattern = u"[(]{1,1}[^(]{1,50}[)]{1,1}";

// The first match of regex in content that is not empty after trimming; nullopt when none (an
// empty regex has none).
std::optional<String> FirstResult(StringView content, StringView regex) {
  std::optional<String> first;
  // When a fragment has no groups on one side, front or back is empty. Returning here means no
  // expression is compiled and CutToGroup cuts nothing on that side.
  if (regex.empty()) return first;
  ForEachRegExResult(content, regex, [&](StringView match) {
    first = String(match);
    // Returning false stops the walk, so first keeps the earliest non-blank match.
    return false;
  });
  return first;
}

// Cuts the first match of front off the beginning of entry and the first match of back (in what
// is left) off its end, each only where entry begins or ends with it.
String CutToGroup(StringView entry, StringView front, StringView back) {
  String text(entry);
  // The match may lie anywhere in the entry, but it is cut only when it is the entry's prefix.
  if (const std::optional<String> head = FirstResult(text, front); head && text.starts_with(*head)) {
    text.erase(0, head->size());
  }
  // The tail is searched in the text after the head is cut, so a match overlapping the removed
  // head cannot be found.
  if (const std::optional<String> tail = FirstResult(text, back); tail && text.ends_with(*tail)) {
    text.erase(text.size() - tail->size());
  }
  return text;
}

}  // namespace

void RegExSearch::GetAllRegExResults(StringView Content, StringView RegEx, TStrings& Results) {
  ForEachRegExResult(Content, RegEx, [&](StringView match) {
    Results.Add(String(match));
    return true;
  });
}

void RegExSearch::GetAllRegExResults(AnsiStringView Content, AnsiStringView RegEx, TAnsiStrings& Results) {
  // Both texts are widened so the engine runs on UTF-16, and each match is narrowed back.
  ForEachRegExResult(AnsiToString(Content), AnsiToString(RegEx), [&](StringView match) {
    Results.Add(StringToAnsi(match));
    return true;
  });
}

bool RegExSearch::CheckRegularExpressionOnStr(StringView Pattern, StringView Content) {
  bool found = false;
  ForEachRegExResult(Content, Pattern, [&](StringView) {
    found = true;
    return false;
  });
  return found;
}

bool RegExSearch::EqualsRegExW(StringView String1, StringView StringWithPattern, int32_t& Percent) {
  Percent = 0;
  const platform::RegExpr expression(StringWithPattern);
  // This calls the engine directly rather than ForEachRegExResult, so a match made only of blanks
  // still counts.
  const std::optional<platform::RegExpr::Match> first = expression.Find(String1);
  // A zero-length match fails. For example, "a*" on "bbb" matches empty at 0, giving false with
  // Percent 0.
  if (!first || first->len == 0) return false;
  Percent = 100;
  return true;
}

String RegExSearch::GetFirstRegExResultAndIndexFromList(StringView Content, const TStrings& RegExPhases,
                                                        int32_t StartIndex, int32_t& FoundIndex) {
  FoundIndex = -1;
  for (int32_t i = StartIndex < 0 ? 0 : StartIndex; i < RegExPhases.Count(); ++i) {
    const String& phase = RegExPhases.Get(i);
    if (strings_detail::TrimView(StringView(phase)).empty()) continue;
    // Each entry is compiled on its own, so an invalid entry throws before any later entry is
    // tried.
    if (std::optional<String> found = FirstResult(Content, phase)) {
      FoundIndex = i;
      return std::move(*found);
    }
  }
  return String();
}

String RegExSearch::GetFirstRegExResultAndIndexFromList(StringView Content, const TStrings& RegExPhases,
                                                        int32_t& FoundIndex) {
  return GetFirstRegExResultAndIndexFromList(Content, RegExPhases, 0, FoundIndex);
}

void RegExSearch::GetFromRegularExpressionEx(StringView SearchFragment, StringView Content, int32_t ElementNo,
                                             int32_t /*FromCharNumber*/, int32_t /*ToCharNumber*/,
                                             TStrings& Results) {
  std::vector<String> groups;
  ForEachRegExResult(SearchFragment, kGroupPattern, [&](StringView group) {
    groups.emplace_back(group);
    return true;
  });
  const int64_t n = static_cast<int64_t>(groups.size());
  // ElementNo counts from 1, and the subtraction is done in 64 bits so it cannot overflow. With
  // two groups, ElementNo 3 throws; 0 or below passes with every group in back.
  if (static_cast<int64_t>(ElementNo) - 1 >= n) throw Exception(std::string(kMsgElementNoNotFound));
  String front;
  String back;
  for (int64_t i = 0; i < n; ++i) {
    // Group ElementNo - 1 goes to neither side. With groups "(a)", "(b)", "(c)" and ElementNo 2,
    // front is "(a)" and back is "(c)", each used as an expression.
    if (i < static_cast<int64_t>(ElementNo) - 1) front += groups[static_cast<size_t>(i)];
    if (i >= ElementNo) back += groups[static_cast<size_t>(i)];
  }
  GetAllRegExResults(Content, SearchFragment, Results);
  // Every entry is rewritten, including those present before this call.
  for (int32_t i = 0; i < Results.Count(); ++i) Results.Put(i, CutToGroup(Results.Get(i), front, back));
}

void RegExSearch::GetFromRegularExpressionEx(AnsiStringView SearchFragment, AnsiStringView Content,
                                             int32_t ElementNo, int32_t FromCharNumber, int32_t ToCharNumber,
                                             TStrings& Results) {
  GetFromRegularExpressionEx(AnsiToString(SearchFragment), AnsiToString(Content), ElementNo, FromCharNumber,
                             ToCharNumber, Results);
}

void RegExSearch::GetAllIDs(StringView Content, StringView BeginWith, StringView EndWith,
                            StringView IgnoreCharsCommaList, int32_t MinLength, int32_t MaxLength, TStrings& AllIDs) {
  String ignore;
  for (const char16_t unit : IgnoreCharsCommaList) {
    if (unit != u',') ignore.push_back(unit);
  }
  // The ignore characters sit inside a bracket class, so they are read as class syntax. The bound
  // is computed in 64 bits, and the extra 20 leaves room for ignore characters: MaxLength 8 gives
  // "{1,28}".
  const String expression = u"(" + String(BeginWith) + u")([0-9" + ignore + u"]{1," +
                            DecimalText(static_cast<int64_t>(MaxLength) + 20) + u"})" + String(EndWith);
  ForEachRegExResult(Content, expression, [&](StringView match) {
    String id;
    for (const char16_t unit : match) {
      // Ignore characters are dropped from the whole match, including the BeginWith part. With
      // BeginWith "ID-" and ignore "-", "ID-12-34" becomes "ID1234", length 6.
      if (ignore.find(unit) == String::npos) id.push_back(unit);
    }
    const auto length = static_cast<int64_t>(id.size());
    if (length >= MinLength && length <= MaxLength) AllIDs.Add(std::move(id));
    return true;
  });
}

void RegExSearch::GetAllNumbers(StringView Content, bool WithPoint, bool WithComma, TStrings& NumberList) {
  String expression = u"[0-9]{1,1}[0-9";
  if (WithPoint) expression += u".";
  if (WithComma) expression += u",";
  expression += u"]{0,200}";
  ForEachRegExResult(Content, expression, [&](StringView match) {
    if (match.ends_with(u'.') || match.ends_with(u',')) {
      // Only one final separator is dropped before trimming: "3.5." gives "3.5", but "12,," gives
      // "12,".
      match = strings_detail::TrimView(match.substr(0, match.size() - 1));
    }
    NumberList.Add(String(match));
    return true;
  });
}

}  // namespace zo
