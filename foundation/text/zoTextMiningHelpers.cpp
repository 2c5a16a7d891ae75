// zoTextMiningHelpers.cpp: counting, editing, numbers, currencies, abbreviations and encodings.
#include "foundation/text/zoTextMiningHelpers.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoRegExSearch.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStringSplit.h"
#include "platform/html/zoHtmlText.h"

namespace zo {
namespace {

using strings_detail::TrimView;

// True for an empty text or one of only trimmable characters; the abbreviation list uses it to
// leave out prefixes made of blanks.
bool IsBlank(StringView text) { return TrimView(text).empty(); }

// Collects the text of every match of regex in content, in the order ForEachRegExResult reports
// them; an empty vector when nothing matches.
std::vector<String> Matches(StringView content, StringView regex) {
  std::vector<String> matches;
  strings_detail::ForEachRegExResult(content, regex, [&](StringView match) {
    matches.emplace_back(match);
    return true;
  });
  return matches;
}

// ---- GetDezimalSign ----

constexpr StringView kDecimalOAndL =
    u"(([0-9]{1,1})|([l-]{1,1}))(([0-9lO\\,\\.]{0,19})|([0-9lO\\.\\,]{0,19}))"
    u"(([ ]{0,1}[.,]{1,1}[ ]{0,1})([0-9]{0,5})|[ ]{0,1})";
constexpr StringView kDecimalO =
    u"(([0-9]{1,1})|([O]{1,1}))(([0-9O\\.\\,]{0,19})|([0-9O\\,\\.]{0,19}))"
    u"(([ ]{0,1}[.,]{1,1}[ ]{0,1})([0-9O]{0,5})|[ ]{0,1})";
constexpr StringView kDecimalL =
    u"(([0-9]{1,1})|([l-]{1,1}))(([0-9lO\\,\\.]{0,19})|([0-9l\\,\\.]{0,19}))"
    u"(([ ]{0,1}[.,]{1,1}[ ]{0,1})([0-9]{0,5})|[ ]{0,1})";
constexpr StringView kDecimalPlain = u"([0-9]{1,1})([0-9,\\.]{0,200})";

// Both flags admit "l", "-" and "O" as number characters, one flag only its own letter, and
// neither flag only digits, commas and points behind a leading digit.
StringView DecimalPattern(bool replaceO, bool replaceL) {
  if (replaceO && replaceL) return kDecimalOAndL;
  if (replaceO) return kDecimalO;
  if (replaceL) return kDecimalL;
  return kDecimalPlain;
}

// Entries that are only the letter (once or twice) go empty; then the letter becomes the digit.
void LetterToDigit(std::vector<String>& entries, StringView letter, StringView digit) {
  const String twice = String(letter) + String(letter);
  for (String& entry : entries) {
    // A lone "O" or "OO" (or "l", "ll") is cleared before the replacement, so a stray letter never
    // votes as a number; GetDezimalSign skips the empty entries.
    if (entry == letter || entry == twice) entry.clear();
    entry = StringSearch::ReplaceW(entry, letter, digit);
  }
}

String NormaliseSeparators(StringView entry) {
  String text(entry);
  for (const auto& [from, to] : std::array<std::pair<StringView, StringView>, 7>{{{u" , ", u","},
                                                                                  {u" ,", u","},
                                                                                  {u", ", u","},
                                                                                  {u" . ", u"."},
                                                                                  {u" .", u"."},
                                                                                  {u". ", u"."},
                                                                                  {u",", u"*"}}}) {
    // Blanks around a separator go first and commas become "*" last, so "1 , 5" gives "1,5" and
    // then "1*5", the marker GetDezimalSign looks for.
    text = StringSearch::ReplaceW(text, from, to);
  }
  return text;
}

// ---- GetAllCurrencies ----

constexpr std::array<StringView, 6> kCurrencyPatterns = {
    u"EUR|EURO|\u20AC",
    u"USD|DOLLAR|AMERIKANISCHE.DOLLAR|\\$|US\\$",
    u"CHF|(SFr.)|SFr|FRANKEN|SCHWEIZER.FRANKEN",
    u"RUB|RUBEL|RUSSISCHER.RUBEL",
    u"JPY|YEN|JAPANISCHER.YEN",
    u"CNY|CHINESISCHER.YUAN|YUAN",
};
// Found names and their codes; a found text that is no name here is a code already.
constexpr std::array<std::pair<StringView, StringView>, 14> kCurrencyCodes = {{
    {u"EURO", u"EUR"},
    {u"\u20AC", u"EUR"},
    {u"DOLLAR", u"USD"},
    {u"AMERIKANISCHE.DOLLAR", u"USD"},
    {u"US$", u"USD"},
    {u"$", u"USD"},
    {u"FRANKEN", u"CHF"},
    {u"SCHWEIZER.FRANKEN", u"CHF"},
    {u"RUBEL", u"RUB"},
    {u"RUSSISCHER.RUBEL", u"RUB"},
    {u"YEN", u"JPY"},
    {u"JAPANISCHER.YEN", u"JPY"},
    {u"CHINESISCHER.YUAN", u"CNY"},
    {u"YUAN", u"CNY"},
}};

// The code of one found name. The whole name is looked up, so "SCHWEIZER.FRANKEN" does not turn
// into "SCHWEIZER.CHF" by way of its second word.
String CurrencyCode(StringView name) {
  for (const auto& [currencyName, code] : kCurrencyCodes) {
    if (name == currencyName) return String(code);
  }
  return String(name);
}

// ---- GetAbbreviationList ----

constexpr StringView kConsonants = u"BCDFGHJKLMNPQRSTVWXYZbcdfghjklmnpqrstvwxyz";

// Each pair maps one UTF-16 unit to its plain-letter text; some replacements have two letters, so
// a transliterated text can be longer than its source.
constexpr std::array<std::pair<char16_t, StringView>, 63> kTransliteration = {{
    {u'\u00E0', u"a"},  {u'\u00E1', u"a"}, {u'\u00E2', u"a"},  {u'\u00E3', u"a"}, {u'\u00E4', u"ae"},
    {u'\u00E5', u"a"},  {u'\u00E6', u"ae"}, {u'\u00E7', u"c"}, {u'\u00E8', u"e"}, {u'\u00E9', u"e"},
    {u'\u00EA', u"e"},  {u'\u00EB', u"e"}, {u'\u00EC', u"i"},  {u'\u00ED', u"i"}, {u'\u00EE', u"i"},
    {u'\u00EF', u"i"},  {u'\u00F0', u"o"}, {u'\u00F1', u"n"},  {u'\u00F2', u"o"}, {u'\u00F3', u"o"},
    {u'\u00F4', u"o"},  {u'\u00F5', u"o"}, {u'\u00F6', u"oe"}, {u'\u00F8', u"o"}, {u'\u00F9', u"u"},
    {u'\u00FA', u"u"},  {u'\u00FB', u"u"}, {u'\u00FC', u"ue"}, {u'\u00FD', u"y"}, {u'\u00FE', u"p"},
    {u'\u00FF', u"yu"}, {u'\u00DF', u"ss"}, {u'\u00C0', u"A"}, {u'\u00C1', u"A"}, {u'\u00C2', u"A"},
    {u'\u00C3', u"A"},  {u'\u00C4', u"Ae"}, {u'\u00C5', u"A"}, {u'\u00C6', u"AE"}, {u'\u00C7', u"C"},
    {u'\u00C8', u"E"},  {u'\u00C9', u"E"}, {u'\u00CA', u"E"},  {u'\u00CB', u"E"}, {u'\u00CC', u"I"},
    {u'\u00CD', u"I"},  {u'\u00CE', u"I"}, {u'\u00CF', u"I"},  {u'\u00D0', u"D"}, {u'\u00D1', u"N"},
    {u'\u00D2', u"O"},  {u'\u00D3', u"O"}, {u'\u00D4', u"O"},  {u'\u00D5', u"O"}, {u'\u00D6', u"Oe"},
    {u'\u00D8', u"O"},  {u'\u00D9', u"U"}, {u'\u00DA', u"U"},  {u'\u00DB', u"U"}, {u'\u00DC', u"Ue"},
    {u'\u00DD', u"Y"},  {u'\u00DE', u"p"}, {u'\u0178', u"Y"},
}};

String Transliterate(StringView text) {
  // The pairs replace single characters with texts free of the others, so one pass over the text
  // gives what replacing pair after pair gives.
  String out;
  out.reserve(text.size());
  for (const char16_t unit : text) {
    const auto* pair = std::find_if(kTransliteration.begin(), kTransliteration.end(),
                                    [&](const auto& p) { return p.first == unit; });
    if (pair == kTransliteration.end()) {
      out.push_back(unit);
    } else {
      out += pair->second;
    }
  }
  return out;
}

// ---- Quoted-printable ----

int HexDigit(char c) {
  // The value 0 to 15 of one hexadecimal digit in either case, -1 for any other character;
  // ReplaceQuotedPrintable uses it both to test and to convert.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "=" and the code as two upper-case hexadecimal digits.
AnsiString Escape(int code) {
  constexpr char kHex[] = "0123456789ABCDEF";
  return AnsiString{'=', kHex[(code >> 4) & 0xF], kHex[code & 0xF]};
}

// Removes every occurrence of pattern until none is left, in one pass: a removal can join the
// text before and behind it into a new occurrence, which the stack form catches at once.
AnsiString RemoveNested(AnsiStringView text, AnsiStringView pattern) {
  AnsiString out;
  out.reserve(text.size());
  for (const char c : text) {
    out.push_back(c);
    // Example with pattern "=\r\n" on "==\r\n\r\n": after the first "=\r\n" is dropped, the kept
    // "=" meets the second "\r\n" and goes too, leaving an empty text.
    if (out.ends_with(pattern)) out.resize(out.size() - pattern.size());
  }
  return out;
}

}  // namespace

// ---- Counting ----

int32_t TextMiningHelpers::GetWordCount(StringView Content) {
  const StringView trimmed = TrimView(Content);
  if (trimmed.empty()) return 0;
  const String collapsed = StringSearch::RemoveMoreThenOneBlanks(trimmed);
  // Only u' ' separates words; "a  b c" collapses to "a b c", two blanks, three words.
  return static_cast<int32_t>(std::count(collapsed.begin(), collapsed.end(), u' ')) + 1;
}

int32_t TextMiningHelpers::GetWordCountAfter(StringView Content, StringView SearchElement, int32_t DefaultValue) {
  const int pos = StringSearch::PosW(Content, SearchElement, 1, true);
  if (pos == 0) return DefaultValue;
  // PosW is 1-based, so pos - 1 is the start index; "to be or" with "be" gives 4, and the rest "
  // or" has one word.
  return GetWordCount(Content.substr(static_cast<size_t>(pos) - 1 + SearchElement.size()));
}

int32_t TextMiningHelpers::GetStrCountExW(String& Text, StringView Find, bool IgnoreCase) {
  if (!IgnoreCase) return strings_detail::CountOverlapping(StringView(Text), Find);
  Text = LowerCaseText(Text);
  return strings_detail::CountOverlapping(StringView(Text), StringView(LowerCaseText(Find)));
}

int32_t TextMiningHelpers::GetIncludedElementCountW(StringView Content, const TStrings& SearchElements) {
  int32_t count = 0;
  for (int32_t i = 0; i < SearchElements.Count(); ++i) {
    if (StringSearch::Contains(Content, SearchElements.Get(i), true)) ++count;
  }
  return count;
}

int32_t TextMiningHelpers::GetLengthIgnoreLetters(StringView Content, StringView CommaSeparatedLetters,
                                                  bool TrimBefore) {
  String work(TrimBefore ? TrimView(Content) : Content);
  // Elements are removed in list order, so a removal can join text into a later element; "a-b-c"
  // with "-" gives 3.
  strings_detail::ParseDelimited(CommaSeparatedLetters, u',',
                                 [&](const String& element) { work = StringSearch::ReplaceW(work, element, u""); });
  return static_cast<int32_t>(work.size());
}

// ---- Editing ----

String TextMiningHelpers::Add(StringView Content, StringView AddString, int32_t Pos) {
  // Pos is clamped: 0 or less inserts in front, past the end appends; "abc", "X", 2 gives "abXc".
  const size_t at = Pos <= 0 ? 0 : std::min(static_cast<size_t>(Pos), Content.size());
  String out(Content.substr(0, at));
  out.append(AddString).append(Content.substr(at));
  return out;
}

String TextMiningHelpers::FillEachPosition(StringView Content, StringView Element, int32_t LetterCount,
                                           int32_t Times, bool FromBehind) {
  // Rejecting a step of zero or less also keeps the modulo below from dividing by zero.
  if (LetterCount <= 0 || Times <= 0) return String(Content);
  const auto step = static_cast<size_t>(LetterCount);
  const auto limit = static_cast<size_t>(Times);
  // From behind the text is built reversed (the element reversed too) and turned round at the end.
  const String source = FromBehind ? String(Content.rbegin(), Content.rend()) : String(Content);
  const String element = FromBehind ? String(Element.rbegin(), Element.rend()) : String(Element);
  String out;
  out.reserve(source.size() + std::min(limit, source.size() / step) * element.size());
  size_t inserted = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    out.push_back(source[i]);
    // Every full step gets the element, the last one too: from behind, "1234567" with "." and 3 is
    // reversed to "7654321", gets dots after units 3 and 6, and turns back into "1.234.567", while
    // "123456" gives ".123.456" unless Times is 1.
    if ((i + 1) % step == 0 && inserted < limit) {
      out += element;
      ++inserted;
    }
  }
  if (FromBehind) std::reverse(out.begin(), out.end());
  return out;
}

String TextMiningHelpers::RemoveMoreThenOn(StringView Content, StringView Element) {
  // An empty Element would make the doubled form empty too, which find always locates, so the loop
  // below would never end.
  if (Element.empty()) return String(Content);
  const String twice = String(Element) + String(Element);
  String work(Content);
  while (work.find(twice) != String::npos) work = StringSearch::ReplaceW(work, twice, Element);
  return work;
}

String TextMiningHelpers::RemoveMoreThenOn(StringView Content, StringView Element, int32_t StartPos) {
  // StartPos is 1-based and clamped; "a--b--" from 3 keeps "a-", collapses "-b--" to "-b-" and
  // gives "a--b-", as the run across StartPos is split.
  const size_t keep = StartPos <= 1 ? 0 : std::min(static_cast<size_t>(StartPos) - 1, Content.size());
  return String(Content.substr(0, keep)) + RemoveMoreThenOn(Content.substr(keep), Element);
}

bool TextMiningHelpers::BeginWithOneOfElements(StringView Content, const TStrings& BeginStrings, bool IgnoreCase,
                                               bool TrimBefore) {
  for (int32_t i = 0; i < BeginStrings.Count(); ++i) {
    if (StringSearch::BeginWith(Content, BeginStrings.Get(i), IgnoreCase, TrimBefore)) return true;
  }
  return false;
}

bool TextMiningHelpers::EndsWithOneOfElements(StringView Content, const TStrings& EndStrings, bool IgnoreCase,
                                              bool TrimBefore) {
  const StringView text = TrimBefore ? TrimView(Content) : Content;
  for (int32_t i = 0; i < EndStrings.Count(); ++i) {
    const StringView entry = StringView(EndStrings.Get(i));
    if (StringSearch::EndsWith(text, TrimBefore ? TrimView(entry) : entry, IgnoreCase)) return true;
  }
  return false;
}

// ---- Numbers, currencies, abbreviations ----

bool TextMiningHelpers::StandardizeMinusInNumeric(String& Content, TSEARCH_TYPE Position) {
  Content = String(TrimView(StringView(Content)));
  const String number = StringSplit::DeleteFlagWhenBeginOrEnd(Content, u"-", TSEARCH_TYPE::EACH_POS);
  // A minus left after stripping the ends stands inside the number; Content stays trimmed even on
  // this false.
  if (number.find(u'-') != String::npos) return false;
  // Only when stripping changed the text is the minus placed anew; with EACH_POS the trimmed text
  // stays as it was.
  if (number != Content) {
    if (Position == TSEARCH_TYPE::FIRST_POS) Content = u"-" + number;
    if (Position == TSEARCH_TYPE::LAST_POS) Content = number + u"-";
  }
  return true;
}

String TextMiningHelpers::GetDezimalSign(StringView Content, bool ReplaceO, bool Replacel,
                                         bool /*WithoutMinusValues*/) {
  std::vector<String> entries = Matches(Content, DecimalPattern(ReplaceO, Replacel));
  if (ReplaceO) LetterToDigit(entries, u"O", u"0");
  if (Replacel) LetterToDigit(entries, u"l", u"1");
  int points = 0;
  int commas = 0;
  for (const String& raw : entries) {
    const String entry = NormaliseSeparators(raw);
    if (entry.empty()) continue;
    const size_t comma = entry.rfind(u'*');
    const size_t point = entry.rfind(u'.');
    // 1-based positions, 0 when absent.
    const size_t c = comma == String::npos ? 0 : comma + 1;
    const size_t d = point == String::npos ? 0 : point + 1;
    // A point votes only as the single point behind every comma, a comma only as the single comma
    // at or behind every point; entries without a separator match neither branch.
    if (c < d && std::count(entry.begin(), entry.end(), u'.') == 1) {
      // Two characters behind the separator, as with cents, weigh 2, others 1; "12.5" has d = 3, c
      // = 0 and 4 - 3 = 1, so points gains 1.
      points += entry.size() - d == 2 ? 2 : 1;
    } else if (c >= d && std::count(entry.begin(), entry.end(), u'*') == 1) {
      // "1.234,56" becomes "1.234*56" with c = 6, d = 2 and one "*"; 8 - 6 = 2, so commas gains 2
      // and wins over the point.
      commas += entry.size() - c == 2 ? 2 : 1;
    }
  }
  return points > commas ? u"." : u",";
}

void TextMiningHelpers::GetAllCurrencies(StringView Content, TStrings& AllCurrencies) {
  const String upper = UpperCaseText(Content);
  // Each currency pattern scans the whole upper-cased text in turn, so codes come grouped by
  // currency, not in text order.
  for (const StringView pattern : kCurrencyPatterns) {
    for (const String& match : Matches(upper, pattern)) {
      // Blanks become points so a match spanning a blank, such as "SCHWEIZER FRANKEN", is looked
      // up as the table's "SCHWEIZER.FRANKEN".
      const String name = StringSearch::ReplaceW(match, u" ", u".");
      const String code = StringSearch::ReplaceW(CurrencyCode(name), u" ", u"");
      if (!code.empty()) AllCurrencies.Add(code);
    }
  }
}

void TextMiningHelpers::GetAbbreviationList(StringView Content, int32_t MinLength, bool UsePointAtEnd,
                                            TStrings& ResultList) {
  if (Content.empty()) return;
  String consonants;
  for (const char16_t unit : Content) {
    if (kConsonants.find(unit) != StringView::npos) consonants.push_back(unit);
  }
  // A word that does not begin with a consonant, or has none, gets its first character in front:
  // "Anton" gives "Antn".
  if (consonants.empty() || consonants.front() != Content.front()) consonants.insert(consonants.begin(), Content.front());
  const String transliterated = Transliterate(Content);
  const String suffix = UsePointAtEnd ? u"." : u"";
  const String consonantForm = consonants + suffix;
  std::vector<String> collected;
  const auto isCollected = [&](const String& text) {
    return std::find(collected.begin(), collected.end(), text) != collected.end();
  };
  // Only prefixes shorter than the word are taken; k below MinLength is skipped, and MinLength 0
  // or less skips nothing.
  for (size_t k = 1; k < Content.size(); ++k) {
    if (static_cast<int64_t>(k) < MinLength) continue;
    const StringView prefix = Content.substr(0, k);
    // After a two-letter replacement the first k transliterated units cover fewer characters of
    // Content than prefix does.
    const StringView translit = StringView(transliterated).substr(0, k);
    if (k == consonants.size() && !IsBlank(prefix)) collected.push_back(consonantForm);
    if (!IsBlank(prefix)) collected.push_back(String(prefix) + suffix);
    // Transliterated forms are added only where they differ and were not collected before; plain
    // prefixes are not checked.
    if (translit != prefix && !IsBlank(translit) && !isCollected(String(translit) + suffix)) {
      collected.push_back(String(translit) + suffix);
    }
  }
  // A word of consonants only is its own consonant form, which the loop never reaches, so it is
  // added here, first.
  if (consonants.size() == Content.size() && !isCollected(consonantForm)) ResultList.Add(consonantForm);
  // Collected runs from short to long, so reversing gives the longest first; "Haus" with MinLength
  // 2 and UsePointAtEnd yields "Hau.", "Ha.", "Hs.".
  for (auto it = collected.rbegin(); it != collected.rend(); ++it) ResultList.Add(*it);
}

// ---- Encodings ----

AnsiString TextMiningHelpers::ReplaceQuotedPrintableSimple(AnsiStringView Content) {
  AnsiString work(Content);
  const auto step = [&](int code, AnsiStringView replacement) {
    work = StringSearch::ReplaceA(work, Escape(code), replacement, true);
  };
  // Control-character escapes, and "=20" and "=2C" below, are dropped, not decoded.
  for (int code = 0x00; code <= 0x1F; ++code) step(code, "");
  step(0x20, "");
  step(0x2C, "");
  step(0x2E, ".");
  // Order matters: "=3D" is decoded before the high codes, so "=3DE4" becomes "=E4" and then the
  // byte E4.
  step(0x3D, "=");
  for (int code = 0x7E; code <= 0xFF; ++code) {
    if (code == 0xDD || code == 0xED || code == 0xFD) continue;
    step(code, AnsiString(1, static_cast<char>(code)));
  }
  return strings_detail::ReplaceAllExact(AnsiStringView(work), AnsiStringView("=\r\n"), AnsiStringView());
}

AnsiString TextMiningHelpers::ReplaceQuotedPrintable(AnsiStringView Content) {
  // CR LF breaks go before the bare forms; removing "=\r" first would leave the "\n" of "=\r\n"
  // behind.
  const AnsiString text = RemoveNested(RemoveNested(RemoveNested(Content, "=\r\n"), "=\n"), "=\r");
  AnsiString out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t eq = text.find('='); eq != AnsiString::npos; eq = text.find('=', from)) {
    out.append(text, from, eq - from);
    // Up to two characters behind "="; at the end of the text substr gives fewer, so a trailing
    // "=4" yields the byte 4.
    const AnsiStringView digits = AnsiStringView(text).substr(eq + 1, 2);
    // A "=" followed by a non-hex character is dropped together with the characters read: "a=zzb"
    // gives "ab".
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return HexDigit(c) >= 0; })) {
      int value = 0;
      for (const char c : digits) value = value * 16 + HexDigit(c);
      out.push_back(static_cast<char>(value));
    }
    // Scanning goes on in text, not in out, so a decoded "=" is never read again: "=3D41" gives
    // "=41".
    from = eq + 1 + digits.size();
  }
  out.append(text, from);
  return out;
}

String TextMiningHelpers::HtmlToText(StringView _html) {
  // The platform helper works on UTF-8, so the text is converted there and back.
  return Utf8ToString(platform::HtmlToPlainText(StringToUtf8(_html)));
}

}  // namespace zo
