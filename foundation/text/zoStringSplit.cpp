// zoStringSplit.cpp: padding, positions, cutting, splitting and character sets.
#include "foundation/text/zoStringSplit.h"

#include <algorithm>
#include <limits>
#include <string>

#include "foundation/text/zoTypeDefs.h"

namespace zo {
namespace {

using strings_detail::Cut;
using strings_detail::npos;
using strings_detail::Search;
using strings_detail::TrimView;

// Used as the count for Cut wherever the whole rest of the text behind a start position is wanted,
// and as a PadFront limit that never binds.
constexpr int64_t kToEnd = std::numeric_limits<int32_t>::max();
// Caps the zeros that FillIntNull and FillStrNull add: with Max 100 and "7", 99 are missing, but
// only min(99, 61) = 61 zeros go in front, giving 62 characters.
constexpr int64_t kMaxZeros = 61;

template <class Ch>
std::basic_string<Ch> PadFront(std::basic_string_view<Ch> text, int max, Ch fill, int64_t limit) {
  // Done in int64_t so a negative Max or a text longer than Max gives a negative count rather than
  // wrapping; for "42" and Max 5 it is 3, giving "00042" with fill '0'.
  const int64_t missing = int64_t{max} - static_cast<int64_t>(text.size());
  // A text already at or beyond max comes back as a copy; padding never cuts.
  if (missing <= 0) return std::basic_string<Ch>(text);
  std::basic_string<Ch> out(static_cast<size_t>(std::min(missing, limit)), fill);
  out.append(text);
  return out;
}

template <class Ch>
std::basic_string<Ch> PadBack(std::basic_string_view<Ch> text, int max) {
  // Unlike PadFront there is no cap here, so every missing unit becomes a blank: "ab" with max 4
  // gives "ab  ".
  std::basic_string<Ch> out(text);
  const int64_t missing = int64_t{max} - static_cast<int64_t>(text.size());
  if (missing > 0) out.append(static_cast<size_t>(missing), static_cast<Ch>(' '));
  return out;
}

// 0-based index of the last unit equal to the one-unit z; npos when none or z is not one unit.
template <class Ch>
size_t LastUnit(std::basic_string_view<Ch> z, std::basic_string_view<Ch> text) {
  // For z "/" and text "a/b/c" this is 3; an empty or longer z never matches, so callers only ever
  // see npos for it.
  return z.size() == 1 ? text.rfind(z.front()) : npos;
}

template <class Ch>
std::basic_string<Ch> GetBetweenFirst(std::basic_string_view<Ch> str, std::basic_string_view<Ch> f,
                                      std::basic_string_view<Ch> l) {
  // Positions from Search are 1-based, and a 0 is treated as not found; p is F and q the first L
  // anywhere in str.
  const int64_t p = Search(str, f, 1);
  int64_t q = Search(str, l, 1);
  if (p == 0 || q == 0) {
    if (!l.empty()) return {};
    // With a non-empty L either missing yields empty text; with an empty L the trimmed rest behind
    // F is taken, computed as p plus the length of F.
    return std::basic_string<Ch>(TrimView(Cut(str, p + static_cast<int64_t>(f.size()), kToEnd)));
  }
  // An L before the F is cut away with everything in front of it; the F stays where it was.
  while (q > 0 && q < p) q = Search(str, l, q + 1);
  // Worked case: "]a[b]" with F "[" and L "]" gives p 3, first q 1, which the loop moves on to 5;
  // count is 5 - 3 - 1 = 1 and Cut(str, 4, 1) is "b". If no L follows F, q ends as 0 and count
  // goes negative, so the result is empty.
  const int64_t count = q - p - static_cast<int64_t>(f.size());
  if (count <= 0) return {};
  return std::basic_string<Ch>(TrimView(Cut(str, p + static_cast<int64_t>(f.size()), count)));
}

template <class Ch>
bool SplitFirst(std::basic_string_view<Ch> source, std::basic_string_view<Ch> splitAt, std::basic_string<Ch>& left,
                std::basic_string<Ch>& right) {
  // An empty separator counts as not found rather than matching at 0, so Left gets the whole
  // source.
  const size_t at = splitAt.empty() ? npos : source.find(splitAt);
  // Built before assigning: left or right may be the caller's source.
  std::basic_string<Ch> newLeft(at == npos ? source : source.substr(0, at));
  // Right starts behind the whole separator: "key=value" at "=" gives "key" and "value".
  std::basic_string<Ch> newRight(at == npos ? std::basic_string_view<Ch>() : source.substr(at + splitAt.size()));
  // Assignment comes only after both parts are copied, because source may view the memory of left
  // or right.
  left = std::move(newLeft);
  right = std::move(newRight);
  return at != npos;
}

template <class Ch>
std::basic_string<Ch> ClearZeros(std::basic_string_view<Ch> str) {
  // Only '0' units are skipped, not blanks or signs: "007" gives "7", " 07" stays as it is, and
  // "000" comes back unchanged because no other unit exists.
  const size_t first = str.find_first_not_of(static_cast<Ch>('0'));
  return std::basic_string<Ch>(first == npos ? str : str.substr(first));
}

template <class Ch, class BeginsWith>
std::basic_string<Ch> DeleteFlag(std::basic_string_view<Ch> content, std::basic_string_view<Ch> flag,
                                 TSEARCH_TYPE pos, BeginsWith beginsWith) {
  if (flag.empty()) return std::basic_string<Ch>(content);
  // The 1-based start flag.size() + 1 drops exactly the flag's length from the front. LAST_POS
  // skips this step and FIRST_POS skips the next one; any other value does both.
  if (pos != TSEARCH_TYPE::LAST_POS && beginsWith(content, flag)) content = Cut(content, static_cast<int64_t>(flag.size()) + 1, kToEnd);
  // The end is matched exactly, and only once: "xx" with Content "axxxx" loses only the last two
  // units.
  if (pos != TSEARCH_TYPE::FIRST_POS && content.ends_with(flag)) content.remove_suffix(flag.size());
  return std::basic_string<Ch>(content);
}

// Only ASCII '0' to '9' count as digits; other Unicode digits do not.
bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

template <class Ch>
std::basic_string<Ch> ControlsToBlanks(std::basic_string_view<Ch> str) {
  std::basic_string<Ch> out(str);
  for (Ch& c : out) {
    // The unsigned cast keeps bytes above 127 in a signed char from reading as negative and being
    // turned into blanks.
    if (static_cast<std::make_unsigned_t<Ch>>(c) < 32) c = static_cast<Ch>(' ');
  }
  return out;
}

template <class Ch>
std::basic_string<Ch> BreaksToBlanks(std::basic_string_view<Ch> text) {
  constexpr Ch kCr = static_cast<Ch>('\r');
  constexpr Ch kLf = static_cast<Ch>('\n');
  std::basic_string<Ch> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR followed by LF becomes one blank and the LF is skipped; "a\r\nb\nc" gives "a b c",
    // while a CR standing alone is copied.
    if (text[i] == kCr && i + 1 < text.size() && text[i + 1] == kLf) {
      out.push_back(static_cast<Ch>(' '));
      ++i;
    } else {
      out.push_back(text[i] == kLf ? static_cast<Ch>(' ') : text[i]);
    }
  }
  return out;
}

// Membership in a set of UTF-16 units given as text: a bit set for the low units, a sorted list
// for the rest, so filtering stays linear in the filtered text.
class UnitSet {
 public:
  // Units up to 255 go into the bit set and the others into high_. Duplicates in high_ are kept,
  // which binary_search tolerates.
  explicit UnitSet(StringView units) {
    for (const char16_t unit : units) {
      if (unit <= 255) {
        low_.Include(static_cast<uint8_t>(unit));
      } else {
        high_.push_back(unit);
      }
    }
    // Contains uses binary_search, so high_ must be sorted before the first call.
    std::sort(high_.begin(), high_.end());
  }
  [[nodiscard]] bool Contains(char16_t unit) const {
    return unit <= 255 ? low_.Contains(unit) : std::binary_search(high_.begin(), high_.end(), unit);
  }

 private:
  // Bits for units 0 to 255.
  TzoCharSet low_;
  // Sorted units above 255, held as a String of char16_t.
  String high_;
};

}  // namespace

// ---- Plural suffix ----

AnsiString StringSplit::ShowPluralS(int Count) { return Count == 1 ? AnsiString() : AnsiString("s"); }
// Same result as ShowPluralS: empty for 1, "s" for any other count, including 0 and negative
// counts.
AnsiString StringSplit::Sps(int Count) { return ShowPluralS(Count); }
String StringSplit::ShowPluralSW(int Count) { return Count == 1 ? String() : String(u"s"); }
String StringSplit::SpsW(int Count) { return ShowPluralSW(Count); }
AnsiString StringSplit::ShowPluralStr(int Count, AnsiStringView Str) {
  return Count == 1 ? AnsiString() : AnsiString(Str);
}
String StringSplit::ShowPluralStrW(int Count, StringView Str) { return Count == 1 ? String() : String(Str); }

// ---- Padding ----

AnsiString StringSplit::FillIntNull(int64_t Nr, int Max) {
  // std::to_string keeps the minus sign, so zeros go in front of it: -5 with Max 4 gives "00-5".
  const std::string digits = std::to_string(Nr);
  return PadFront(AnsiStringView(digits), Max, '0', kMaxZeros);
}

String StringSplit::FillIntNullW(int64_t Nr, int Max) {
  // Widen turns the ASCII digits of std::to_string into UTF-16 before padding.
  const String digits = Widen(std::to_string(Nr));
  return PadFront(StringView(digits), Max, u'0', kMaxZeros);
}

AnsiString StringSplit::FillStrNull(AnsiStringView Str, int Max) { return PadFront(Str, Max, '0', kMaxZeros); }
String StringSplit::FillStrNullW(StringView Str, int Max) { return PadFront(Str, Max, u'0', kMaxZeros); }

// kToEnd as the limit means blanks are added up to L without the 61-unit cap.
AnsiString StringSplit::FillBlankFront(AnsiStringView Str, int L) { return PadFront(Str, L, ' ', kToEnd); }
String StringSplit::FillBlankFront(StringView Str, int L) { return PadFront(Str, L, u' ', kToEnd); }
AnsiString StringSplit::FillBlankBack(AnsiStringView Str, int L) { return PadBack(Str, L); }
String StringSplit::FillBlankBack(StringView Str, int L) { return PadBack(Str, L); }

// ---- Positions ----

int StringSplit::RightPosL(AnsiStringView Z, AnsiStringView Text) {
  const size_t at = LastUnit(Z, Text);
  // The + 1 turns the 0-based index into a 1-based position: "/" in "a/b/c" gives 4.
  return at == npos ? -1 : static_cast<int>(at) + 1;
}

int StringSplit::RightPosWL(StringView Z, StringView Text) {
  const size_t at = LastUnit(Z, Text);
  return at == npos ? -1 : static_cast<int>(at) + 1;
}

int StringSplit::RightPos(AnsiStringView Z, AnsiStringView Text) {
  const size_t at = LastUnit(Z, Text);
  // Counted from the right with the last unit as 1: "/" in "a/b/c" has index 3, and 5 - 3 gives 2.
  return at == npos ? -1 : static_cast<int>(Text.size() - at);
}

int StringSplit::RightPosW(StringView Z, StringView Text) {
  const size_t at = LastUnit(Z, Text);
  return at == npos ? -1 : static_cast<int>(Text.size() - at);
}

int StringSplit::LastPos(AnsiStringView SubStr, AnsiStringView S) {
  if (SubStr.empty()) return 0;
  const size_t at = S.rfind(SubStr);
  // Unlike the RightPos functions, a miss here gives 0, not -1.
  return at == npos ? 0 : static_cast<int>(at) + 1;
}

int StringSplit::OptPos(const std::vector<AnsiString>& SubStr, AnsiStringView S) {
  if (SubStr.empty()) return -1;
  for (size_t i = 0; i < SubStr.size(); ++i) {
    // a is where entry i first occurs; b is where the next entry first occurs, or a itself for the
    // last entry, so the last entry is accepted whenever it is found.
    const int64_t a = Search(S, AnsiStringView(SubStr[i]), 1);
    const int64_t b = i + 1 < SubStr.size() ? Search(S, AnsiStringView(SubStr[i + 1]), 1) : a;
    // Entry i wins when it is found and the next entry is missing or not earlier. For S "x,y;z"
    // and {";", ","}, ";" at 4 loses to "," at 2, and "," then returns 2.
    if (a > 0 && (b >= a || b <= 0)) return static_cast<int>(a);
  }
  // When no entry qualifies, the first position of the last entry is returned, which may be 0.
  return static_cast<int>(Search(S, AnsiStringView(SubStr.back()), 1));
}

int StringSplit::PartPos(StringView Source, StringView CheckStr, StringView Delimiter) {
  if (Delimiter.empty()) return -1;
  String needle;
  // Each round goes on one unit behind the start of the delimiter, so the loop ends.
  for (size_t at = Source.find(Delimiter); at != npos; at = Source.find(Delimiter)) {
    // The needle is the remaining source up to the delimiter plus the delimiter. For Source
    // "a,b,c", CheckStr "zb," and ",", "a," is missed, then "b," is found at 2.
    needle.assign(Source.substr(0, at)).append(Delimiter);
    Source.remove_prefix(at + 1);
    const int64_t found = Search(CheckStr, StringView(needle), 1);
    if (found > 0) return static_cast<int>(found);
  }
  return -1;
}

// ---- Cutting ----

AnsiString StringSplit::GetBetween(AnsiStringView Str, AnsiStringView F, AnsiStringView L) {
  return GetBetweenFirst(Str, F, L);
}

String StringSplit::GetBetweenW(StringView Str, StringView F, StringView L) {
  const int64_t p = Search(Str, F, 1);
  // Unlike GetBetween, the end marker is the last L in the whole text and must be one unit:
  // "a(b)c)" with "(" and ")" gives p 2, q 6 and the trimmed "b)c".
  const int64_t q = RightPosWL(L, Str);  // -1 when L is not one unit or absent
  if (p == 0) {
    if (!L.empty()) return String();
    return String(TrimView(Cut(Str, static_cast<int64_t>(F.size()), kToEnd)));
  }
  const int64_t count = q - p - static_cast<int64_t>(F.size());
  // A missing L (q -1), or an L at or before the end of F, leaves count at 0 or below and gives
  // empty text.
  if (count <= 0) return String();
  return String(TrimView(Cut(Str, p + static_cast<int64_t>(F.size()), count)));
}

TBetweenSearchResult StringSplit::GetBetweenW(StringView Content, StringView StartLetter, StringView StopLetter,
                                              int PosBeginSearchStartLetter, int PosBeginSearchEndLetter) {
  TBetweenSearchResult result;
  const int64_t length = static_cast<int64_t>(Content.size());
  const int64_t startLength = static_cast<int64_t>(StartLetter.size());
  int64_t e = PosBeginSearchEndLetter;
  // Start positions outside Content return the result untouched, so BeginPos and EndPos keep their
  // initial values.
  if (e < PosBeginSearchStartLetter || length < PosBeginSearchStartLetter || length < e) return result;
  const int64_t begin = Search(Content, StartLetter, PosBeginSearchStartLetter);
  result.BeginPos = static_cast<int32_t>(begin);
  // A stop search set to start before StartLetter is moved just behind it. For "x[ab]y" with "["
  // and "]" from 1 and 1, begin 2 moves e to 3, the stop is found at 5, and the text is Cut(4, 2)
  // = "ab".
  if (e < begin) e = begin + startLength;
  if (length < e) return result;
  const int64_t end = Search(Content, StopLetter, e);
  result.EndPos = static_cast<int32_t>(end);
  if (begin >= 1 && end >= 1) {
    result.ResultString = String(TrimView(Cut(Content, begin + startLength, end - begin - startLength)));
  } else if (StopLetter.empty()) {
    result.ResultString = String(TrimView(Cut(Content, begin + startLength, kToEnd)));
  }
  return result;
}

AnsiString StringSplit::CheckStringSuffix(AnsiStringView Str, AnsiStringView Suffix) {
  // "dir" with "/" gives "dir/", while "dir/" comes back unchanged.
  if (Str.empty() || Suffix.empty() || Str.ends_with(Suffix)) return AnsiString(Str);
  return AnsiString(Str).append(Suffix);
}

String StringSplit::CheckStringSuffixW(StringView Str, StringView Suffix) {
  if (Str.empty() || Suffix.empty() || Str.ends_with(Suffix)) return String(Str);
  return String(Str).append(Suffix);
}

bool StringSplit::SplitFirstString(AnsiStringView Source, AnsiStringView SplitAt, AnsiString& Left,
                                   AnsiString& Right) {
  return SplitFirst(Source, SplitAt, Left, Right);
}

bool StringSplit::SplitFirstStringW(StringView Source, StringView SplitAt, String& Left, String& Right) {
  return SplitFirst(Source, SplitAt, Left, Right);
}

bool StringSplit::SplitBeforeFirstNumber(StringView Content, String& StringBefore, String& StringBehind) {
  const auto digit = std::find_if(Content.begin(), Content.end(), IsDigit);
  if (digit == Content.end()) return false;
  // The index of the first digit is where the split falls: "abc12" gives "abc" and "12".
  const size_t at = static_cast<size_t>(digit - Content.begin());
  String before(Content.substr(0, at));
  String behind(Content.substr(at));
  // Both parts are copied before assignment, since Content may view either output.
  StringBefore = std::move(before);
  StringBehind = std::move(behind);
  return true;
}

bool StringSplit::SplitAfterLastNumber(StringView Content, String& StringBefore, String& StringBehind,
                                       bool AllowTypicleTypeSeparators, int TypeId) {
  StringView extra;
  if (AllowTypicleTypeSeparators && TypeId == zoFDT_Currency) extra = u".,";
  if (AllowTypicleTypeSeparators && TypeId == zoFDT_Date) extra = u".-/";
  // The condition i-- > 0 walks from the last index down to 0 without unsigned wrap-around. The
  // first unit that is a digit, or one of the extra separators, ends the search.
  for (size_t i = Content.size(); i-- > 0;) {
    if (!IsDigit(Content[i]) && extra.find(Content[i]) == npos) continue;
    // The found unit stays on the left: "Total 1.234,50 EUR" as currency gives "Total 1.234,50"
    // and " EUR".
    String before(Content.substr(0, i + 1));
    String behind(Content.substr(i + 1));
    StringBefore = std::move(before);
    StringBehind = std::move(behind);
    return true;
  }
  return false;
}

AnsiString StringSplit::ClearLeadingZeros(AnsiStringView Str) { return ClearZeros(Str); }
String StringSplit::ClearLeadingZerosW(StringView Str) { return ClearZeros(Str); }

String StringSplit::DeleteFlagWhenBeginOrEnd(StringView Content, StringView Flag, TSEARCH_TYPE Pos_id) {
  return DeleteFlag(Content, Flag, Pos_id,
                    [](StringView c, StringView f) { return StringSearch::BeginWith(c, f, false, true); });
}

AnsiString StringSplit::DeleteFlagWhenBeginOrEndA(AnsiStringView Content, AnsiStringView Flag, TSEARCH_TYPE Pos_id) {
  return DeleteFlag(Content, Flag, Pos_id,
                    [](AnsiStringView c, AnsiStringView f) { return StringSearch::BeginWithA(c, f, false, true); });
}

// ---- Counting and splitting ----

int StringSplit::GetStrCount(AnsiStringView Text, AnsiStringView Find) {
  return strings_detail::CountOverlapping(Text, Find);
}

int StringSplit::GetStrCountW(StringView Text, StringView Find) { return strings_detail::CountOverlapping(Text, Find); }

String StringSplit::GetReplacerStringForReplaceEachElement(StringView Content, StringView ReplaceSign) {
  // The element count is commas plus one, so an empty Content still gets one sign, and "a,b,c"
  // with "?" gives "?,?,?".
  const size_t elements = static_cast<size_t>(std::count(Content.begin(), Content.end(), u',')) + 1;
  String out;
  out.reserve(elements * (ReplaceSign.size() + 1));
  for (size_t i = 0; i < elements; ++i) {
    if (i > 0) out.push_back(u',');
    out.append(ReplaceSign);
  }
  return out;
}

// ---- Character tests and filters ----

bool StringSplit::IsNumeric(AnsiStringView Txt, bool AllowBlanks) {
  return std::all_of(Txt.begin(), Txt.end(),
                     [&](char c) { return (c >= '0' && c <= '9') || (AllowBlanks && c == ' '); });
}

bool StringSplit::IsNumeric(StringView Txt, bool AllowBlanks, bool AllowNumRelChars) {
  constexpr StringView kNumberRelated = u" +,-.";
  // Only both flags together allow " +,-."; AllowNumRelChars on its own changes nothing.
  const bool related = AllowBlanks && AllowNumRelChars;
  return std::all_of(Txt.begin(), Txt.end(), [&](char16_t unit) {
    if (IsDigit(unit)) return true;
    if (related) return kNumberRelated.find(unit) != npos;
    return AllowBlanks && unit == u' ';
  });
}

bool StringSplit::ContainsNumbers(StringView Txt) { return std::any_of(Txt.begin(), Txt.end(), IsDigit); }

bool StringSplit::VerifyCharset(StringView Charset, StringView Str) {
  const UnitSet set(Charset);
  // An empty Charset rejects every non-empty Str, while ApplyCharset returns Str unchanged for
  // one; an empty Str passes either way.
  return std::all_of(Str.begin(), Str.end(), [&](char16_t unit) { return set.Contains(unit); });
}

String StringSplit::ApplyCharset(StringView Charset, StringView Str) {
  if (Charset.empty()) return String(Str);
  const UnitSet set(Charset);
  String out;
  out.reserve(Str.size());
  for (const char16_t unit : Str) {
    if (set.Contains(unit)) out.push_back(unit);
  }
  return out;
}

String StringSplit::ApplyTzoCharset(StringView AString, const TzoCharSet& ACharset, bool AInverted) {
  String out;
  out.reserve(AString.size());
  for (const char16_t unit : AString) {
    // Comparing with AInverted keeps members when it is false and non-members when it is true, so
    // units above 255 survive only an inverted filter.
    if (ACharset.Contains(unit) != AInverted) out.push_back(unit);
  }
  return out;
}

AnsiString StringSplit::ApplyCharsetA(AnsiStringView Str, AnsiStringView Charset, bool RemoveControlChars,
                                      bool RemoveBlanks) {
  TzoCharSet allowed;
  // Only bytes listed in Charset are allowed; a blank not listed is turned into a blank anyway by
  // the next steps.
  for (const char c : Charset) allowed.Include(static_cast<uint8_t>(c));
  AnsiString out;
  out.reserve(Str.size());
  for (char c : Str) {
    // Worked case: "a\tb  c" with Charset "abc " and RemoveControlChars gives a, blank, b, blank,
    // with the second blank skipped, then c, ending as "a b c".
    if (RemoveControlChars && static_cast<unsigned char>(c) < 32) c = ' ';
    if (!allowed.Contains(static_cast<unsigned char>(c))) c = ' ';
    // Blanks are dropped, or a run of them kept as one.
    if (c == ' ' && (RemoveBlanks || (!out.empty() && out.back() == ' '))) continue;
    out.push_back(c);
  }
  // Collapsing can leave one blank at each end, which the trim removes.
  return AnsiString(TrimView(AnsiStringView(out)));
}

// The byte, UTF-16 and W variants all share ControlsToBlanks, so they differ only in unit type.
AnsiString StringSplit::DeleteControlChars(AnsiStringView Str) { return ControlsToBlanks(Str); }
String StringSplit::DeleteControlChars(StringView Str) { return ControlsToBlanks(Str); }
String StringSplit::DeleteControlCharsW(StringView Str) { return ControlsToBlanks(Str); }

// Both call BreaksToBlanks, so a lone CR survives in each.
AnsiString StringSplit::Breaks2Blanks(AnsiStringView Text) { return BreaksToBlanks(Text); }
String StringSplit::Breaks2BlanksW(StringView Text) { return BreaksToBlanks(Text); }

}  // namespace zo
