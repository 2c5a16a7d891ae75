// zoStringSearch.cpp: tests, searches, pieces, replacement and the wildcard comparison.
#include "foundation/text/zoStringSearch.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "foundation/text/zoException.h"
#include "foundation/text/zoMath.h"
#include "platform/locale/zoLocale.h"

namespace zo {
namespace {

using strings_detail::Cut;
using strings_detail::npos;
using strings_detail::Search;
using strings_detail::TrimView;

// A count large enough that Cut runs to the end of any text indexed by int32; Cut shortens it to
// what is available.
constexpr int64_t kToEnd = std::numeric_limits<int32_t>::max();
// The marker in exclusion and rule templates that stands for the search text.
constexpr StringView kPlaceholder = u"%SEARCH_STRING%";

// Narrows 1-based positions to the int the public methods return.
int ToInt(int64_t value) { return static_cast<int>(value); }

// The case rule for one UTF-16 unit (UpperCaseText maps unit by unit, so folding per unit is the
// same as upper-casing both texts first).
char16_t FoldW(char16_t unit) {
  // ASCII letters a to z shift down by 32 to upper case; every other unit goes through the
  // platform's upper-case mapping.
  if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - 32) : unit;
  return platform::UpperCaseUnit(unit);
}

// The 8-bit case rule: Windows-1252 to UTF-16, the case rule, back. A byte whose upper case has no
// Windows-1252 byte (µ) keeps itself rather than becoming "?", so it never equals a question mark.
const std::array<char, 256>& AnsiFoldTable() {
  // The table is built once, on the first call, as a function-local static, so later calls only
  // index it.
  static const std::array<char, 256> table = [] {
    std::array<char, 256> t{};
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      const char16_t upper = platform::UpperCaseUnit(AnsiToUnit(byte));
      const char mapped = UnitToAnsi(upper);
      // UnitToAnsi yields '?' for an upper case it cannot encode; the byte keeps itself then,
      // unless its upper case really is '?'.
      t[static_cast<size_t>(b)] = (mapped == '?' && upper != u'?') ? byte : mapped;
    }
    return t;
  }();
  return table;
}

// Indexing through unsigned char keeps bytes 128 to 255 from giving a negative index.
char FoldAnsi(char c) { return AnsiFoldTable()[static_cast<unsigned char>(c)]; }
// Folds only a to z; PosA and ReplaceA use it, so they ignore the case of fewer bytes than the
// table-based A methods.
char FoldAZ(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

template <class Ch, class Fold>
std::basic_string<Ch> FoldAll(std::basic_string_view<Ch> text, Fold fold) {
  // Folding maps one unit to one unit, so the copy keeps its length.
  std::basic_string<Ch> out(text);
  for (Ch& c : out) c = fold(c);
  return out;
}

template <class Ch, class Fold>
bool EqualFolded(std::basic_string_view<Ch> a, std::basic_string_view<Ch> b, Fold fold) {
  // Per-unit folding never changes a length, so texts of different lengths can never be equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// PosW/PosA: FromPos below 1 counts as 1; with ignoreCase both sides folded by fold.
template <class Ch, class Fold>
int64_t PosFolded(std::basic_string_view<Ch> content, std::basic_string_view<Ch> search, int64_t fromPos,
                  bool ignoreCase, Fold fold) {
  if (fromPos < 1) fromPos = 1;
  // An empty content gives 0 whatever the search or position.
  if (content.empty()) return 0;
  // The exact search returns 0 for an empty needle or a start past the end.
  if (!ignoreCase) return Search(content, search, fromPos);
  if (search.empty()) return 0;
  // The needle is folded once here; FindFolded folds the text units as it compares them.
  const std::basic_string<Ch> folded = FoldAll(search, fold);
  // FromPos 3 starts at index 2; a start past the end makes FindFolded return npos and so 0.
  const size_t found = strings_detail::FindFolded(content, std::basic_string_view<Ch>(folded),
                                                  static_cast<size_t>(fromPos - 1), fold);
  return found == npos ? 0 : static_cast<int64_t>(found) + 1;
}

int64_t PosWide(StringView content, StringView search, int64_t fromPos, bool ignoreCase) {
  return PosFolded(content, search, fromPos, ignoreCase, FoldW);
}

// Replacement ignoring case: each match (found on folded units) replaced, the scan going on behind
// it, so the inserted text is never searched again.
template <class Ch, class Fold>
std::basic_string<Ch> ReplaceFolded(std::basic_string_view<Ch> content, std::basic_string_view<Ch> search,
                                    std::basic_string_view<Ch> replace, Fold fold) {
  // Empty search or content returns the content unchanged.
  if (search.empty() || content.empty()) return std::basic_string<Ch>(content);
  const std::basic_string<Ch> foldedSearch = FoldAll(search, fold);
  const std::basic_string_view<Ch> needle(foldedSearch);
  std::basic_string<Ch> out;
  size_t from = 0;
  for (size_t found = strings_detail::FindFolded(content, needle, 0, fold); found != npos;
       found = strings_detail::FindFolded(content, needle, from, fold)) {
    out.append(content.substr(from, found - from)).append(replace);
    // A match covers as many units as search since folding keeps lengths: content "aXa", search
    // "x", replace "yy" gives "a" plus "yy", from 2, then "a", so "ayya".
    from = found + search.size();
  }
  out.append(content.substr(from));
  return out;
}

// "Equal apart from case" for the replace-all step: the user's locale must call the two equal when
// case is ignored, and they must be the same unit by unit under the case rule. The second test
// keeps ignorable units (controls, joiners), expansions (ß/ss) and normalisation forms replaceable.
bool EqualApartFromCase(StringView a, StringView b) {
  // The cheap per-unit test runs first and spares the locale call whenever it fails.
  return EqualFolded(a, b, FoldW) && platform::CompareLocale(a, b, true) == 0;
}

// The replace-all step.
String ReplaceAllStep(StringView content, StringView search, StringView replace) {
  // When search and replace are equal apart from case the content comes back unchanged, so
  // replacing "abc" with "ABC" has no effect here.
  if (search.empty() || content.empty() || EqualApartFromCase(search, replace)) return String(content);
  return strings_detail::ReplaceAllExact(content, search, replace);
}


template <class Ch>
std::basic_string<Ch> SubString(std::basic_string_view<Ch> content, int64_t pos, int64_t count, bool trimBefore,
                                bool trimAfter) {
  // Trimming before cutting makes positions count from the first non-blank unit.
  if (trimBefore) content = TrimView(content);
  // Positions are 1-based; Cut clamps a position below 1 and a count running past the end.
  std::basic_string_view<Ch> piece = Cut(content, pos, count);
  if (trimAfter) piece = TrimView(piece);
  return std::basic_string<Ch>(piece);
}

// Fields of a text split by SplitFields into owned strings.
std::vector<String> SplitAll(StringView text, StringView at) {
  std::vector<String> fields;
  // Every field becomes its own string, empty ones included; an empty text or separator gives no
  // fields.
  strings_detail::SplitFields(text, at, [&](StringView field) { fields.emplace_back(field); });
  return fields;
}

template <class Ch>
std::vector<std::basic_string<Ch>> ParseCommaText(std::basic_string_view<Ch> text) {
  std::vector<std::basic_string<Ch>> entries;
  // Entries follow the delimited-text rule: blanks around entries skipped, double quotes group, a
  // trailing comma adds an empty entry.
  strings_detail::ParseDelimited(text, static_cast<Ch>(','), [&](std::basic_string<Ch> e) {
    entries.push_back(std::move(e));
  });
  return entries;
}

// Three sources and two destinations append "3/2)" to the message.
[[noreturn]] void ThrowDiverentCounts(size_t sources, size_t destinations) {
  throw Exception(std::string(kMsgDiverentCounts) + std::to_string(sources) + "/" + std::to_string(destinations) +
                  ")");
}

// The wildcard comparison under the three EqualsExW overloads. An empty sign turns its mode off.
bool MatchWildcard(StringView text, StringView pattern, bool trimBefore, bool ignoreCase, StringView manySign,
                   StringView oneSign) {
  // Text and pattern are trimmed before any sign is handled, so positions refer to the trimmed
  // forms.
  if (trimBefore) {
    text = TrimView(text);
    pattern = TrimView(pattern);
  }
  // An empty sign turns its mode off; with both empty the pattern must equal the text.
  const bool many = !manySign.empty();
  const bool one = !oneSign.empty();
  // The pattern is turned into a concrete text: each sign is filled with the text units it stands
  // for, and the final comparison decides.
  String built(pattern);
  if (one && !many) {
    // Each sign of the pattern, once, takes the unit of the text at its place.
    for (size_t i = pattern.find(oneSign); i != npos; i = pattern.find(oneSign, i + oneSign.size())) {
      // A sign lying beyond the end of the text has no unit to take, so the match fails.
      if (i >= text.size()) return false;
      built[i] = text[i];
    }
  } else if (many) {
    // The pattern splits at each many-sign: "a*b*c" gives "a", "b" and "c"; "*x" gives "" and "x".
    std::vector<String> parts = SplitAll(pattern, manySign);
    if (parts.empty()) parts.emplace_back();  // an empty pattern is one empty part
    String b;
    // The part before the first many-sign must begin the text; each one-sign in it takes the text
    // unit at the built length.
    if (!one) {
      b = parts[0];
    } else {
      const std::vector<String> pieces = SplitAll(parts[0], oneSign);
      for (size_t k = 0; k < pieces.size(); ++k) {
        // Text "cat", part "c_": pieces "c" and "" give "c", then the sign adds text[1] 'a', so
        // "ca".
        if (k > 0 && b.size() < text.size()) b.push_back(text[b.size()]);
        b += pieces[k];
      }
    }
    // An empty prefix (pattern starting with a many-sign) skips the test, since BeginWith is false
    // for an empty start.
    if (!b.empty() && !StringSearch::BeginWith(text, b, ignoreCase, false)) return false;
    for (size_t i = 1; i < parts.size(); ++i) {
      const String& part = parts[i];
      // c is the number of text units the built text already covers.
      const int64_t c = static_cast<int64_t>(b.size());
      const bool lastPart = i + 1 == parts.size();
      if (one && part.find(oneSign) != String::npos) {
        const std::vector<String> pieces = SplitAll(part, oneSign);
        bool anchored = false;
        for (size_t k = 0; k < pieces.size(); ++k) {
          const String& piece = pieces[k];
          if (!anchored) {
            // Leading empty pieces, from a part that starts with a one-sign, are passed over until
            // a piece with text anchors the part.
            if (piece.empty()) continue;
            // A c of 0 counts as position 1 in PosWide.
            const int64_t f = PosWide(text, piece, c, ignoreCase);
            if (f == 0) return false;  // a piece missing from the text cannot match
            // The text up to the end of the piece and the one unit its following sign stands for.
            b += Cut(text, c + 1, f + static_cast<int64_t>(piece.size()) - c);
            anchored = true;
          } else if (k + 1 == pieces.size()) {
            b += piece;
          } else {
            // The piece from the pattern (checked by the final comparison), then the unit of the
            // text that its following sign stands for.
            const int64_t d = static_cast<int64_t>(b.size()) + 1;
            b += piece;
            b += Cut(text, d + static_cast<int64_t>(piece.size()), 1);
          }
        }
      } else {
        // A plain part is searched from c + 1, the first unit not yet covered.
        const int64_t f = part.empty() ? 0 : PosWide(text, part, c + 1, ignoreCase);
        if (f > 0) {
          // The text gap up to the match is copied, then the part itself, whose case the final
          // comparison checks.
          b += Cut(text, c + 1, f - (c + 1));
          b += part;
        } else if (lastPart && (part.empty() || b.size() + part.size() == text.size())) {
          b += part;
          b += Cut(text, c + 1, kToEnd);
        } else {
          // A part other than the last one missing from the text fails at once.
          return false;
        }
      }
    }
    built = std::move(b);
  }
  // No trimming here, since the inputs were already trimmed when asked; lengths and every unit
  // must agree under the case rule.
  return StringSearch::EqualsW(text, built, false, ignoreCase);
}

}  // namespace

// ---- Tests ----

bool StringSearch::BeginWith(StringView Content, StringView BeginString, bool IgnoreCase, bool TrimBefore) {
  if (TrimBefore) {
    Content = TrimView(Content);
    BeginString = TrimView(BeginString);
  }
  // An empty start string is never a beginning, not even of an empty content.
  if (BeginString.empty() || BeginString.size() > Content.size()) return false;
  const StringView head = Content.substr(0, BeginString.size());
  // Only the head of the same length is compared, folded per unit when ignoring case.
  return IgnoreCase ? EqualFolded(head, BeginString, FoldW) : head == BeginString;
}

bool StringSearch::BeginWithA(AnsiStringView Content, AnsiStringView BeginString, bool IgnoreCase,
                              bool TrimBefore) {
  if (TrimBefore) {
    Content = TrimView(Content);
    BeginString = TrimView(BeginString);
  }
  if (BeginString.empty() || BeginString.size() > Content.size()) return false;
  const AnsiStringView head = Content.substr(0, BeginString.size());
  // Case is ignored through the 256-entry table, so letters above 127 fold as well.
  return IgnoreCase ? EqualFolded(head, BeginString, FoldAnsi) : head == BeginString;
}

bool StringSearch::EndsWith(StringView Content, StringView EndString, bool IgnoreCase) {
  // Like BeginWith, an empty end string or one longer than the content gives false.
  if (EndString.empty() || EndString.size() > Content.size()) return false;
  const StringView tail = Content.substr(Content.size() - EndString.size());
  return IgnoreCase ? EqualFolded(tail, EndString, FoldW) : tail == EndString;
}

bool StringSearch::EndsWithA(AnsiStringView Content, AnsiStringView EndString, bool IgnoreCase) {
  if (EndString.empty() || EndString.size() > Content.size()) return false;
  const AnsiStringView tail = Content.substr(Content.size() - EndString.size());
  return IgnoreCase ? EqualFolded(tail, EndString, FoldAnsi) : tail == EndString;
}

bool StringSearch::Contains(StringView Content, StringView SearchString, bool IgnoreCase) {
  // An empty search string gives position 0 and so false.
  return PosWide(Content, SearchString, 1, IgnoreCase) > 0;
}

bool StringSearch::ContainsBetween(StringView Content, StringView SearchString, int FromPos, int ToPos,
                                   bool IgnoreCase) {
  // ToPos minus FromPos is taken in int64 so the count cannot overflow; FromPos 2 and ToPos 5
  // search units 2 to 4.
  return Contains(Cut(Content, FromPos, int64_t{ToPos} - FromPos), SearchString, IgnoreCase);
}

bool StringSearch::ContainsBetweenIgnoreTemplates(StringView Content, StringView SearchString, int FromPos,
                                                  int ToPos, const std::vector<AnsiString>& ExclutionTemplates,
                                                  bool IgnoreCase) {
  return PosIgnoreTemplateW(Content, SearchString, FromPos, ToPos, ExclutionTemplates, IgnoreCase) > 0;
}

bool StringSearch::EqualsW(StringView String1, StringView String2, bool TrimBefore, bool IgnoreCase) {
  if (TrimBefore) {
    String1 = TrimView(String1);
    String2 = TrimView(String2);
  }
  // Without trimming, "a " and "a" differ.
  return IgnoreCase ? EqualFolded(String1, String2, FoldW) : String1 == String2;
}

bool StringSearch::EqualsAnsi(AnsiStringView String1, AnsiStringView String2, bool TrimBefore, bool IgnoreCase) {
  if (TrimBefore) {
    String1 = TrimView(String1);
    String2 = TrimView(String2);
  }
  return IgnoreCase ? EqualFolded(String1, String2, FoldAnsi) : String1 == String2;
}

bool StringSearch::EqualsWithDistanceW(StringView String1, StringView String2, bool TrimBefore, bool IgnoreCase,
                                       double MaxDistance, double& Percent) {
  if (TrimBefore) {
    String1 = TrimView(String1);
    String2 = TrimView(String2);
  }
  if (IgnoreCase) {
    // Both sides are folded before the distance so case never counts as an edit.
    Percent = TzoMath::GetDamerauLevenshteinAccuracy(FoldAll(String1, FoldW), FoldAll(String2, FoldW));
  } else {
    Percent = TzoMath::GetDamerauLevenshteinAccuracy(String1, String2);
  }
  // Percent is set in every case; the strings count as equal when it reaches MaxDistance.
  return MaxDistance <= Percent;
}

int StringSearch::StrCompW(StringView Value1, StringView Value2, bool UseTrim, bool UseUpper, bool UseDESC) {
  if (UseTrim) {
    Value1 = TrimView(Value1);
    Value2 = TrimView(Value2);
  }
  int result = 0;
  if (UseUpper) {
    // The folded texts compare by unit value, not by locale.
    result = FoldAll(Value1, FoldW).compare(FoldAll(Value2, FoldW));
  } else {
    result = Value1.compare(Value2);
  }
  // The result is clamped to -1, 0 or 1 so that negating it for descending order stays exact.
  result = (result > 0) - (result < 0);
  return UseDESC ? -result : result;
}

bool StringSearch::IsEmptyW(StringView Content, bool UseTrim) {
  return (UseTrim ? TrimView(Content) : Content).empty();
}

bool StringSearch::IsEmptyA(AnsiStringView Content, bool UseTrim) {
  return (UseTrim ? TrimView(Content) : Content).empty();
}

bool StringSearch::IsNotEmptyW(StringView Content, bool UseTrim) { return !IsEmptyW(Content, UseTrim); }
bool StringSearch::IsNotEmptyA(AnsiStringView Content, bool UseTrim) { return !IsEmptyA(Content, UseTrim); }

bool StringSearch::IsLengthBiggerAsW(StringView Content, int Count, bool TrimBefore) {
  // The length is compared as int64, so a negative Count is exceeded even by an empty text.
  return static_cast<int64_t>((TrimBefore ? TrimView(Content) : Content).size()) > Count;
}

bool StringSearch::IsLenghtSmallerAsW(StringView Content, int Count, bool TrimBefore) {
  return static_cast<int64_t>((TrimBefore ? TrimView(Content) : Content).size()) < Count;
}

// ---- Searches ----

int StringSearch::PosW(StringView Content, StringView SearchString, int FromPos, bool IgnoreCase) {
  return ToInt(PosWide(Content, SearchString, FromPos, IgnoreCase));
}

int StringSearch::PosA(AnsiStringView Content, AnsiStringView SearchString, int FromPos, bool IgnoreCase) {
  // Only a to z are folded here, unlike BeginWithA and EqualsAnsi.
  return ToInt(PosFolded(Content, SearchString, FromPos, IgnoreCase, FoldAZ));
}

int StringSearch::GetLastPosW(StringView Content, StringView SearchString, bool IgnoreCase) {
  // An empty content or search gives 0.
  if (Content.empty() || SearchString.empty()) return 0;
  size_t found = npos;
  if (IgnoreCase) {
    const String folded = FoldAll(SearchString, FoldW);
    // The search is folded once and the text units are folded during the backward scan.
    found = strings_detail::FindLastFolded(Content, StringView(folded), FoldW);
  } else {
    found = Content.rfind(SearchString);
  }
  return found == npos ? 0 : ToInt(static_cast<int64_t>(found) + 1);
}

int StringSearch::PosIgnoreTemplateW(StringView Content, StringView SearchString, int FromPos, int ToPos,
                                     const std::vector<AnsiString>& ExclutionTemplates, bool IgnoreCase) {
  const int64_t length = static_cast<int64_t>(SearchString.size());
  // ToPos in int64 keeps ToPos minus the search length from overflowing.
  const int64_t to = ToPos;
  // An empty content with a start at or behind the last search start throws instead of scanning.
  if (Content.empty() && FromPos >= to - length) {
    throw Exception(std::string(kMsgEndlessPosIgnoreTemplate), "EConvertError");
  }
  // Each template expanded once: the placeholder's offset k and the template with the search text.
  struct Expanded {
    // The 0-based offset of the placeholder in the template, -1 when the template has none.
    int64_t k;
    String text;
  };
  std::vector<Expanded> templates;
  templates.reserve(ExclutionTemplates.size());
  for (const AnsiString& raw : ExclutionTemplates) {
    const String wide = AnsiToString(raw);
    // The placeholder is replaced by the search text, turning each template into the surrounding
    // form to reject.
    templates.push_back({Search(StringView(wide), kPlaceholder, 1) - 1, ReplaceAllStep(wide, kPlaceholder, SearchString)});
  }
  // Every round moves s behind the occurrence it looked at, so the loop ends.
  for (int64_t s = FromPos; s < to - length;) {
    int64_t f = PosWide(Content, SearchString, s, IgnoreCase);
    // A match starting behind ToPos counts as none.
    if (f > to) f = 0;
    if (f == 0) return 0;
    bool rejected = false;
    for (const Expanded& t : templates) {
      // Template "x%SEARCH_STRING%" has k 1; for search "ab" in "xab" the match is at 2 and the
      // expansion "xab" at 1 = 2 - 1, so the match is rejected.
      if (PosWide(Content, t.text, s, IgnoreCase) == f - t.k) {
        rejected = true;
        break;
      }
    }
    if (!rejected) return ToInt(f);
    // The next search starts behind the rejected match.
    s = f + length;
  }
  return 0;
}

bool StringSearch::CheckStringTemplate(StringView Content, StringView Pre, StringView SearchText, StringView Post,
                                       TSEARCH_TYPE SearchType) {
  // An empty search text counts as standing inside the template.
  if (SearchText.empty()) return true;
  String pattern;
  pattern.reserve(Pre.size() + SearchText.size() + Post.size());
  pattern.append(Pre).append(SearchText).append(Post);
  // An occurrence at index i stands inside the template when the template begins at i - |Pre|.
  auto standsInside = [&](size_t i) {
    // Content "[ab]" with Pre "[", SearchText "ab", Post "]": the match at 1 leaves "[ab]" at 0,
    // which starts with the pattern.
    return i >= Pre.size() && Content.substr(i - Pre.size()).starts_with(pattern);
  };
  const size_t first = Content.find(SearchText);
  // A search text the content lacks counts as fulfilled.
  if (first == npos) return true;
  switch (SearchType) {
    case TSEARCH_TYPE::FIRST_POS:
      return standsInside(first);
    case TSEARCH_TYPE::LAST_POS:
      return standsInside(Content.rfind(SearchText));
    case TSEARCH_TYPE::EACH_POS:
      // Stepping one unit on checks overlapping occurrences as well.
      for (size_t i = first; i != npos; i = Content.find(SearchText, i + 1)) {
        if (!standsInside(i)) return false;
      }
      return true;
  }
  // Any other SearchType value passes.
  return true;
}

// ---- Pieces ----

String StringSearch::SubStringW(StringView Content, int From, bool TrimBefore, bool TrimAfter) {
  return SubString(Content, From, kToEnd, TrimBefore, TrimAfter);
}

String StringSearch::SubStringW(StringView Content, int FromPos, int ToPos, bool TrimBefore, bool TrimAfter) {
  // Units FromPos to ToPos - 1, counted after the optional trim.
  return SubString(Content, FromPos, int64_t{ToPos} - FromPos, TrimBefore, TrimAfter);
}

AnsiString StringSearch::SubStringA(AnsiStringView Content, int From, bool TrimBefore, bool TrimAfter) {
  return SubString(Content, From, kToEnd, TrimBefore, TrimAfter);
}

AnsiString StringSearch::SubStringA(AnsiStringView Content, int FromPos, int ToPos, bool TrimBefore,
                                    bool TrimAfter) {
  return SubString(Content, FromPos, int64_t{ToPos} - FromPos, TrimBefore, TrimAfter);
}

String StringSearch::GetCharsBeforeString(StringView Content, StringView SearchString, int FromPos, int CountChars,
                                          bool IgnoreCase) {
  const int64_t p = PosWide(Content, SearchString, FromPos, IgnoreCase);
  if (p == 0) return String();
  // The units just before the match: p 6 and CountChars 3 take units 3 to 5.
  return String(Cut(Content, p - CountChars, CountChars));
}

String StringSearch::GetLastWords(StringView Content, int Count) {
  std::vector<String> words;
  // Words split at blanks; a quoted word keeps its blanks and loses its quotes.
  strings_detail::ParseDelimited(Content, u' ', [&](String word) { words.push_back(std::move(word)); });
  String result;
  int taken = 0;
  // Words are taken from the end and blank ones skipped; a Count of 0 or below never stops the
  // loop, so every word is kept.
  for (size_t i = words.size(); i-- > 0;) {
    if (TrimView(StringView(words[i])).empty()) continue;
    result = words[i] + (result.empty() ? u"" : u" ") + result;
    if (++taken == Count) break;
  }
  return String(TrimView(StringView(result)));
}

String StringSearch::GetLastElement(StringView Content, StringView Separator, bool IgnoreWhenItsLastPosition) {
  int64_t a = GetLastPosW(Content, Separator, false);
  // A separator at the end is dropped first: "a/b/" with "/" has it at 4, is cut to "a/b" and
  // finds "/" at 2.
  if (IgnoreWhenItsLastPosition && a > 0 &&
      a + static_cast<int64_t>(Separator.size()) >= static_cast<int64_t>(Content.size())) {
    Content = Cut(Content, 1, a - 1);
    a = GetLastPosW(Content, Separator, false);
  }
  // Without a separator the whole content, trimmed, is the last element.
  const int64_t from = a > 0 ? a + static_cast<int64_t>(Separator.size()) : 1;
  return String(TrimView(Cut(Content, from, kToEnd)));
}

// ---- Replacement and building ----

String StringSearch::ReplaceW(StringView Content, StringView SearchText, StringView ReplaceText, bool IgnoreCase) {
  return IgnoreCase ? ReplaceFolded(Content, SearchText, ReplaceText, FoldW)
                    : ReplaceAllStep(Content, SearchText, ReplaceText);
}

AnsiString StringSearch::ReplaceA(AnsiStringView Content, AnsiStringView SearchText, AnsiStringView ReplaceText,
                                  bool IgnoreCase) {
  // Ignoring case folds only a to z; exact replacement repeats until no FromStr remains.
  return IgnoreCase ? ReplaceFolded(Content, SearchText, ReplaceText, FoldAZ)
                    : FastReplaceA(Content, SearchText, ReplaceText);
}

AnsiString StringSearch::FastReplaceA(AnsiStringView SourceStr, AnsiStringView FromStr, AnsiStringView ToStr) {
  // Replacing a text by itself would change nothing, so the source returns unchanged.
  if (FromStr.empty() || FromStr == ToStr) return AnsiString(SourceStr);
  AnsiString work = strings_detail::ReplaceAllExact(SourceStr, FromStr, ToStr);
  // When ToStr contains FromStr every further pass would recreate it, so one pass is final.
  if (ToStr.find(FromStr) != npos) return work;
  // Each further pass replaces what the previous one created. A shrinking pair always ends; a
  // growing or same-length pair may recreate FromStr for ever, so its passes share a work budget.
  const bool shrinking = ToStr.size() < FromStr.size();
  // The budget is 64 times the source length plus 16 << 20 (16,777,216) units of output over all
  // passes.
  const size_t budget = 64 * SourceStr.size() + (size_t{16} << 20);
  size_t work_done = work.size();
  // "aab" with "ab" to "b" becomes "ab" after the first pass and "b" after the second.
  while (work.find(FromStr) != npos) {
    work = strings_detail::ReplaceAllExact(AnsiStringView(work), FromStr, ToStr);
    work_done += work.size();
    if (!shrinking && work_done > budget) throw Exception(std::string(kMsgEndlessFastReplace));
  }
  return work;
}

String StringSearch::ReplaceEachElementW(StringView Content, StringView ComaSeperatedListSource,
                                         StringView ComaSeperatedListDestination, bool IgnoreCase) {
  const std::vector<String> sources = ParseCommaText(ComaSeperatedListSource);
  const std::vector<String> destinations = ParseCommaText(ComaSeperatedListDestination);
  // The two lists must pair up one to one, else an exception names both counts.
  if (sources.size() != destinations.size()) ThrowDiverentCounts(sources.size(), destinations.size());
  String work(Content);
  // Pairs apply in order, so a later pair also sees what earlier pairs inserted.
  for (size_t i = 0; i < sources.size(); ++i) work = ReplaceW(work, sources[i], destinations[i], IgnoreCase);
  return work;
}

AnsiString StringSearch::ReplaceEachElement(AnsiStringView Content, AnsiStringView ComaSeperatedListSource,
                                            AnsiStringView ComaSeperatedListDestination, bool IgnoreCase) {
  const std::vector<AnsiString> sources = ParseCommaText(ComaSeperatedListSource);
  const std::vector<AnsiString> destinations = ParseCommaText(ComaSeperatedListDestination);
  if (sources.size() != destinations.size()) ThrowDiverentCounts(sources.size(), destinations.size());
  AnsiString work(Content);
  for (size_t i = 0; i < sources.size(); ++i) work = ReplaceA(work, sources[i], destinations[i], IgnoreCase);
  return work;
}

String StringSearch::ReplaceWithoutPos(StringView Content, StringView SearchText, StringView ReplaceText,
                                       TSEARCH_TYPE Pos_id) {
  if (Content.empty()) return String();
  if (SearchText.empty()) return String(Content);
  // SplitFields adds the field behind the last occurrence too, so there is one piece more than
  // occurrences.
  const std::vector<String> pieces = SplitAll(Content, SearchText);
  // FIRST_POS keeps the first occurrence, LAST_POS the last and any other value both: "a-b-c-d"
  // with "-" to "+" and FIRST_POS gives "a-b+c+d".
  const bool keepFirst = Pos_id != TSEARCH_TYPE::LAST_POS;
  const bool keepLast = Pos_id != TSEARCH_TYPE::FIRST_POS;
  String result;
  result.reserve(Content.size());
  const size_t occurrences = pieces.size() - 1;
  for (size_t i = 0; i < occurrences; ++i) {
    result += pieces[i];
    const bool kept = (keepFirst && i == 0) || (keepLast && i + 1 == occurrences);
    result += kept ? SearchText : ReplaceText;
  }
  result += pieces.back();
  return result;
}

String StringSearch::RuleReplace(StringView Content, StringView SearchText, StringView ReplaceText,
                                 const std::vector<AnsiString>& RuleTemplates, int Pos1RuleId) {
  String work(Content);
  for (size_t i = 0; i < RuleTemplates.size(); ++i) {
    const String rule = AnsiToString(RuleTemplates[i]);
    // Each rule becomes a search form by putting the search text in place of the placeholder.
    const String searchForm = ReplaceAllStep(rule, kPlaceholder, SearchText);
    const int64_t p = Search(StringView(work), StringView(searchForm), 1);
    if (static_cast<int64_t>(i) != Pos1RuleId) {
      if (p >= 1) work = ReplaceAllStep(work, searchForm, ReplaceAllStep(rule, kPlaceholder, ReplaceText));
    } else if (p == 1) {
      work = String(ReplaceText) + String(Cut(StringView(work), static_cast<int64_t>(SearchText.size()) + 1, kToEnd));
    }
    // Once the search text no longer occurs, later rules are skipped.
    if (Search(StringView(work), SearchText, 1) == 0) break;
  }
  return work;
}

String StringSearch::ReplaceAfterElement(StringView Content, StringView AfterElement, StringView Source,
                                         StringView Destination) {
  // Without an element to follow there is nothing to replace.
  if (AfterElement.empty()) return String(Content);
  String result;
  result.reserve(Content.size() + Destination.size());
  StringView rest = Content;
  // "k=a;k=b" with AfterElement "k=", Source ";" and Destination "|" gives "k=a|k=b|": a missing
  // Source appends the rest plus Destination and ends the scan.
  for (size_t at = rest.find(AfterElement); at != npos; at = rest.find(AfterElement)) {
    result.append(rest.substr(0, at)).append(AfterElement);
    rest.remove_prefix(at + AfterElement.size());
    const size_t source = Source.empty() ? npos : rest.find(Source);
    if (source == npos) {
      result.append(rest).append(Destination);
      rest = StringView();
    } else {
      result.append(rest.substr(0, source)).append(Destination);
      rest.remove_prefix(source + Source.size());
    }
  }
  result.append(rest);
  return result;
}

String StringSearch::ReplaceCharsBeforeString(StringView Content, StringView SearchString, StringView ReplaceString,
                                              int FromPos, int CountChars, bool IgnoreCase) {
  const int64_t p = PosWide(Content, SearchString, FromPos, IgnoreCase);
  if (p == 0) return String(Content);
  const int64_t count = std::max(CountChars, 0);  // a negative count removes nothing
  // "abcdef" with search "e" (p 5) and count 2 keeps "ab", adds the replacement, then "ef" from p
  // onwards.
  String result(Cut(Content, 1, p - count - 1));
  result.append(ReplaceString).append(Cut(Content, p, kToEnd));
  return result;
}

String StringSearch::RemoveCharsBeforeString(StringView Content, StringView SearchString, int FromPos,
                                             int CountChars, bool IgnoreCase) {
  return ReplaceCharsBeforeString(Content, SearchString, StringView(), FromPos, CountChars, IgnoreCase);
}

String StringSearch::RemoveBlankBetween(StringView Content, StringView FromString, StringView ToString) {
  constexpr StringView kAll = u"%ALL%";
  String from(FromString);
  String to(ToString);
  // With ToString "%ALL%" every blank behind FromString goes; the next line handles a blank before
  // ToString the same way.
  if (ToString == kAll && FromString != kAll) return ReplaceAllStep(Content, from + u" ", from);
  if (FromString == kAll && ToString != kAll) return ReplaceAllStep(Content, u" " + to, to);
  // Otherwise one blank between the two texts is removed; both set to "%ALL%" are used literally.
  return ReplaceAllStep(Content, from + u" " + to, from + to);
}

String StringSearch::RemoveMoreThenOneBlanks(StringView Content) {
  String result;
  result.reserve(Content.size());
  for (const char16_t unit : Content) {
    // Only code 32 counts: a run of blanks shrinks to one, tabs are kept.
    if (unit == u' ' && !result.empty() && result.back() == u' ') continue;
    result.push_back(unit);
  }
  return result;
}

String StringSearch::ReplaceElementWhenInQuotationMarks(StringView Content, char16_t SearchForReplace,
                                                        char16_t ReplaceIn) {
  String result(Content);
  bool inside = false;
  for (char16_t& unit : result) {
    // Each double quote flips the state and is kept; a SearchForReplace that is itself a quote is
    // never replaced.
    if (unit == u'"') {
      inside = !inside;
    } else if (inside && unit == SearchForReplace) {
      unit = ReplaceIn;
    }
  }
  return result;
}

// An empty separator yields no fields, so the allowed list is empty.
String StringSearch::ClearIfNotValid(StringView Content, StringView AllowedStringsAsCSVString, StringView Seperator,
                                     bool TrimBefore, bool IgnoreCase) {
  // Split into a list of our own, which never refuses an entry.
  return ClearIfNotValid(Content, SplitAll(AllowedStringsAsCSVString, Seperator), TrimBefore, IgnoreCase);
}

String StringSearch::AppendW(StringView Content, StringView AppendAllwaysText, StringView AppendOnRule, bool Rule,
                             TAPPEND_TYPE AppendType) {
  String result;
  // Content "x", always "a", rule "r": REPLACE_LAST gives "xar", any other type "rax".
  if (AppendType == TAPPEND_TYPE::REPLACE_LAST) {
    result.append(Content).append(AppendAllwaysText);
    if (Rule) result.append(AppendOnRule);
  } else {
    if (Rule) result.append(AppendOnRule);
    result.append(AppendAllwaysText).append(Content);
  }
  return result;
}

String StringSearch::AddWhenNotBeginOrEnd(StringView Content, StringView Flag, TSEARCH_TYPE Pos_id) {
  String result(Content);
  if (Flag.empty()) return result;
  // The start test trims both sides, the end test does not; both look at the original content, so
  // "ab" with "/" and EACH_POS gives "/ab/".
  if (Pos_id != TSEARCH_TYPE::LAST_POS && !BeginWith(Content, Flag, false, true)) result.insert(0, Flag);
  if (Pos_id != TSEARCH_TYPE::FIRST_POS && !EndsWith(Content, Flag, false)) result.append(Flag);
  return result;
}

// ---- Conversions ----

TbyteArray StringSearch::StringToByteArray(AnsiStringView S) { return TbyteArray(S.begin(), S.end()); }

AnsiString StringSearch::ByteArrayToString(const TbyteArray& A) { return AnsiString(A.begin(), A.end()); }

String StringSearch::StringToJScriptString(StringView AValue) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  String out;
  out.reserve(AValue.size() + AValue.size() / 4);
  for (const char16_t unit : AValue) {
    switch (unit) {
      // The five control units with a short JSON escape get it.
      case 8: out += u"\\b"; continue;
      case 9: out += u"\\t"; continue;
      case 10: out += u"\\n"; continue;
      case 12: out += u"\\f"; continue;
      case 13: out += u"\\r"; continue;
      case u'"':
      // The slash is escaped along with the quote and backslash.
      case u'/':
      case u'\\':
        out.push_back(u'\\');
        out.push_back(unit);
        continue;
      default:
        break;
    }
    if (unit < 32 || unit >= 128) {
      out += u"\\u";
      // Shifts 12, 8, 4 and 0 write the unit's four hex digits, most significant first.
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
    } else {
      out.push_back(unit);
    }
  }
  return out;
}

// ---- Wildcard comparison ----

bool StringSearch::EqualsExW(StringView String1, StringView StringWithReplacer, bool TrimBefore, bool IgnoreCase,
                             bool UseStar, bool UseUnderline, int32_t& Percent) {
  const bool match = EqualsExW(String1, StringWithReplacer, TrimBefore, IgnoreCase, UseStar, UseUnderline);
  // Percent is 100 on a match and 0 otherwise; nothing in between.
  Percent = match ? 100 : 0;
  return match;
}

bool StringSearch::EqualsExW(StringView String1, StringView StringWithReplacer, bool TrimBefore, bool IgnoreCase,
                             StringView MoreVariableCharSign, StringView OneVariableCharSign) {
  // Equal signs would be ambiguous, so the one-sign mode is dropped and the sign acts as a
  // many-sign.
  const StringView one = OneVariableCharSign == MoreVariableCharSign ? StringView() : OneVariableCharSign;
  return MatchWildcard(String1, StringWithReplacer, TrimBefore, IgnoreCase, MoreVariableCharSign, one);
}

bool StringSearch::EqualsExW(StringView String1, StringView StringWithReplacer, bool TrimBefore, bool IgnoreCase,
                             bool UseStar, bool UseUnderline) {
  // "*" stands for any run of units and "_" for exactly one.
  return MatchWildcard(String1, StringWithReplacer, TrimBefore, IgnoreCase, UseStar ? u"*" : u"",
                       UseUnderline ? u"_" : u"");
}

}  // namespace zo
