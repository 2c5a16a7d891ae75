// zoTextMiningDates.cpp: finding date texts in free text and cleaning them to calendar dates.
#include "foundation/text/zoTextMiningDates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoRegExSearch.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStringSearch.h"
#include "foundation/text/zoStringSplit.h"

namespace zo {
namespace {

// The pieces of the date expressions; the month names stand as they are used, misspellings and
// mixed languages included. A leading "|" makes a piece an alternative to the one before it.
constexpr StringView kNumericYear4 =
    u"([0-9]{1,2}[./\\-]{1,1}[0-9]{1,2}[./\\-]{1,1}(1|2)[0-9]{3,3})";
// The two-digit-year form, e.g. "3.12.21"; its bar makes it an alternative to the numeric form
// placed before it in each expression.
constexpr StringView kNumericYear2 = u"|([0-9]{1,2}[./\\-]{1,1}[0-9]{1,2}[./\\-]{1,1}[0-9]{2,2})";
// Year first, e.g. "2021-12-03"; used only for "us", where it takes the place of kNumericYear4.
constexpr StringView kNumericYearFirst =
    u"((1|2)[0-9]{3,3}[./\\-]{1,1}[0-9]{1,2}[./\\-]{1,1}[0-9]{1,2})";
// Blanks may separate the parts and separators are optional here ({0,2}), so "3. märz 2021" and
// "3märz2021" both fit.
constexpr StringView kGerman =
    u"|([0-9]{1,2}[./\\- ]{0,2}(januar|febuar|m\u00E4rz|april|mai|juni|juli|august|september|oktober|"
    u"november|dezember)[./\\- ]{0,2}(1|2)[0-9]{3,3})";
constexpr StringView kFrenchShort =
    u"|([0-9]{1,2}[./\\- ]{0,2}(jan|f\u00E9v|mar|avr|mai|jui|jul|ao\u00FB|sep|oct|nov|d\u00E9c)[./\\- ]{0,2}"
    u"(1|2)[0-9]{3,3})";
// Unlike the German and French short pieces, the full-name pieces need exactly one separator after
// the day and exactly one after the month.
constexpr StringView kFrench =
    u"|([0-9]{1,2}[./\\-]{1,1}(janvier|f\u00E9vrier|mars|avril|mai|juin|juillet|ao\u00FBt|septembre|octobre|"
    u"novembre|d\u00E9cembre)[./\\- ]{1,1}(1|2)[0-9]{3,3})";
constexpr StringView kEnglishShort =
    u"|([0-9]{1,2}[./\\-]{1,1}(jan|feb|mar|apr|mar|jun|jul|aug|sep|oct|nov|dec)[./\\- ]{1,2}(1|2)[0-9]{3,3})";
constexpr StringView kEnglish =
    u"|([0-9]{1,2}[./\\-]{1,1}(january|febuary|marche|april|may|juni|juli|august|september|october|november|"
    u"december)[./\\- ]{1,1}(1|2)[0-9]{3,3})";
constexpr StringView kItalian =
    u"|([0-9]{1,2}[./\\-]{1,1}(gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|"
    u"novembre|dicembre)[./\\- ]{1,1}(1|2)[0-9]{3,3})";
constexpr StringView kSpanishShort =
    u"|([0-9]{1,2}[./\\-]{1,1}(ene|feb|mar|abr|may|jun|jul|ago|sep|oct|nov|dic)[./\\- ]{1,2}(1|2)[0-9]{3,3})";
constexpr StringView kSpanish =
    u"|([0-9]{1,2}[./\\-]{1,1}(enero|febrero|marzo|abril|mayo|junio|julio|agosto|septiembre|octubre|noviembre|"
    u"diciembre)[./\\- ]{1,1}(1|2)[0-9]{3,3})";

// A piece without its leading bar, for the expressions it begins.
constexpr StringView Unbarred(StringView piece) { return piece.substr(1); }

String Join(std::initializer_list<StringView> pieces) {
  String out;
  for (const StringView piece : pieces) out += piece;
  return out;
}

// A known country gives one expression and any other id gives five. Each expression runs over the
// whole text in turn, so results are not merged across expressions, and the last three find no
// numeric dates.
std::vector<String> ExpressionsFor(StringView countryId) {
  const auto is = [&](StringView code) { return StringSearch::EqualsW(countryId, code, true, true); };
  if (is(u"de")) return {Join({kNumericYear4, kNumericYear2, kGerman, kFrenchShort})};
  if (is(u"fr")) return {Join({kNumericYear4, kNumericYear2, kFrench, kEnglishShort})};
  if (is(u"en")) return {Join({kNumericYear4, kNumericYear2, kEnglish, kEnglishShort})};
  if (is(u"us")) return {Join({kNumericYearFirst, kNumericYear2, kEnglish, kEnglishShort})};
  if (is(u"it")) return {Join({kNumericYear4, kNumericYear2, kItalian, kSpanishShort})};
  if (is(u"es")) return {Join({kNumericYear4, kNumericYear2, kSpanish, kSpanishShort})};
  return {Join({kNumericYear4, kNumericYear2, kGerman, kFrenchShort}),
          Join({kNumericYear4, kNumericYear2, kEnglish, kEnglishShort}),
          Join({Unbarred(kFrench), kEnglishShort}),
          Join({Unbarred(kItalian), kSpanishShort}),
          Join({Unbarred(kSpanish), kSpanishShort})};
}

// The month-name conversion: names and numbers as two comma texts of 120 entries.
const String& MonthNames() {
  // Lowercase, like the text being matched. Some entries carry a leading blank, which WithoutNames
  // removes along with every other blank after the replacement.
  static const String names =
      u"januar,febuar,m\u00E4rz,april,mai,juni,juli,august,september,oktober,november,dezember,"
      u"jan.,feb.,m\u00E4r.,apr.,mai.,jun.,jul.,aug.,sep.,okt.,nov.,dez.,"
      u"january, febuary, marche, april, may, juni, juli, august, september, october, november, december,"
      u"jan.,feb.,mar.,apr.,mar.,jun.,jul.,aug.,sep.,oct.,nov.,dec.,"
      u"janvier,f\u00E9vrier,mars,avril,mai,juin,juillet,ao\u00FBt,septembre,octobre,novembre,d\u00E9cembre,"
      u"jan.,f\u00E9v.,mar.,avr.,mai.,jui.,jul.,ao\u00FB.,sep.,oct.,nov.,d\u00E9c.,"
      u"enero,febrero,marzo,abril,mayo,junio,julio,agosto,septiembre,octubre,noviembre,diciembre,"
      u"ene.,feb.,mar.,abr.,may.,jun.,jul.,ago.,sep.,oct.,nov.,dic.,"
      u"gennaio,febbraio,marzo,aprile,maggio,giugno,luglio,agosto,settembre,ottobre,novembre,dicembre,"
      u"gen.,feb.,mar.,apr.,mag.,giu.,lug.,ago.,set.,ott.,nov.,dic.";
  return names;
}

const String& MonthNumbers() {
  // Ten groups of twelve give 120 entries, the same count as MonthNames. The first four groups end
  // each number with a point; the other six do not.
  static const String numbers = [] {
    constexpr StringView kWithPoints = u"01.,02.,03.,04.,05.,06.,07.,08.,09.,10.,11.,12.";
    constexpr StringView kPlain = u"01,02,03,04,05,06,07,08,09,10,11,12";
    String out;
    for (int i = 0; i < 10; ++i) {
      if (i > 0) out += u",";
      out += i < 4 ? kWithPoints : kPlain;
    }
    return out;
  }();
  return numbers;
}

String WithoutNames(StringView match) {
  // ReplaceEachElementW gets the name list and the number list as two comma texts. Blanks are
  // dropped afterwards, so the result keeps only ".", "/", "\\" or "-" as a separator for Clean to
  // find.
  const String numbered = StringSearch::ReplaceEachElementW(match, MonthNames(), MonthNumbers());
  return StringSearch::ReplaceW(numbered, u" ", u"");
}

// Calls add(found, converted) for every date text of content, expression after expression.
template <class Add>
void FindDates(StringView content, StringView countryId, bool withoutNames, Add&& add) {
  // The expressions hold lowercase names only, so matching runs on the lowercased content and each
  // reported match is lowercase too.
  const String lower = LowerCaseText(content);
  for (const String& expression : ExpressionsFor(countryId)) {
    strings_detail::ForEachRegExResult(lower, expression, [&](StringView match) {
      // The match is passed both as found and as converted text: with withoutNames the converted
      // text is its numbered form, otherwise it is the same text.
      add(match, withoutNames ? WithoutNames(match) : String(match));
      return true;
    });
  }
}

// One cleaned entry: the day, month and year texts (padded, year widened) and their date.
struct CleanDate {
  String day;
  String month;
  String year;
  // Set by Clean from the dd-mm-yyyy parse; when the text does not parse it is 0, the fallback
  // passed to StrToDateExt.
  TDateTime date = 0;
  // With a four-digit year and two-character day and month, this text sorts in date order, which
  // GetNewestDate and GetOldestDate rely on.
  [[nodiscard]] String Iso() const { return year + u"-" + month + u"-" + day; }
};

// Reads a day-month-year text; nullopt for a text that is not three parts or whose two-digit year
// is no number (such an entry is skipped, the walk goes on).
std::optional<CleanDate> Clean(StringView text) {
  StringView separator;
  // The first separator found in this order splits all three parts, so "3.12-2021" splits at "."
  // into two parts and is skipped.
  for (const StringView candidate : {StringView(u"."), StringView(u"/"), StringView(u"\\"), StringView(u"-")}) {
    if (text.find(candidate) != StringView::npos) {
      separator = candidate;
      break;
    }
  }
  if (separator.empty()) return std::nullopt;
  std::vector<String> parts;
  strings_detail::SplitFields(text, separator, [&](StringView part) { parts.emplace_back(part); });
  if (parts.size() != 3) return std::nullopt;
  CleanDate clean{StringSplit::FillStrNullW(parts[0], 2), StringSplit::FillStrNullW(parts[1], 2), parts[2]};
  if (clean.year.size() == 2) {
    if (!std::all_of(clean.year.begin(), clean.year.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
      return std::nullopt;
    }
    // Two-digit years below 71 go to the 2000s and the rest to the 1900s: "21" becomes "2021" and
    // "85" becomes "1985".
    clean.year = ((clean.year[0] - u'0') * 10 + (clean.year[1] - u'0') < 71 ? u"20" : u"19") + clean.year;
  }
  // A text that does not parse still yields an entry, with its date at the fallback 0, and only
  // Keep then decides whether it stays.
  clean.date = DateTimeText::StrToDateExt(clean.day + u"-" + clean.month + u"-" + clean.year, {u"dd-mm-yyyy"}, 0);
  return clean;
}

// inclusiveNow: NOT_IN_FUTURE keeps now itself.
bool Keep(TFUTURE_TYPE type, TDateTime date, TDateTime now, bool inclusiveNow) {
  // OLD_AND_FUTURE keeps every date and IN_FUTURE only dates after now; NOT_IN_FUTURE drops later
  // dates, and drops now itself unless inclusiveNow is set.
  switch (type) {
    case TFUTURE_TYPE::OLD_AND_FUTURE:
      return true;
    case TFUTURE_TYPE::IN_FUTURE:
      return date > now;
    case TFUTURE_TYPE::NOT_IN_FUTURE:
      return inclusiveNow ? date <= now : date < now;
  }
  return false;
}

// Applied to the caller's list without clearing it, so entries already there stay and take part in
// the ordering and the duplicate check.
void MakeSortedUnique(TStringList& list) {
  list.SetDuplicates(dupIgnore);
  list.SetSorted(true);
}

// "yyyy-mm-dd" read as "dd-mm-yyyy" after turning its parts around; 0 when it does not parse.
TDateTime IsoToDate(StringView iso) {
  // Splitting "2021-12-03" at "-" and reversing the parts gives "03-12-2021"; any count of parts
  // other than three gives 0.
  std::vector<String> parts;
  strings_detail::SplitFields(iso, StringView(u"-"), [&](StringView part) { parts.emplace_back(part); });
  if (parts.size() != 3) return 0;
  return DateTimeText::StrToDateExt(parts[2] + u"-" + parts[1] + u"-" + parts[0], {u"dd-mm-yyyy"}, 0);
}

}  // namespace

void TextMiningDates::GetAllDatesW(StringView Content, StringView CountryId, bool GetWithOutNames,
                                   TStrings& AllDatesList) {
  // Only the converted text is stored, one list entry per match.
  FindDates(Content, CountryId, GetWithOutNames,
            [&](StringView, String converted) { AllDatesList.Add(std::move(converted)); });
}

void TextMiningDates::GetAllDatesW(StringView Content, StringView CountryId, bool GetWithOutNames,
                                   THashedStringList& AllDatesList) {
  // Each entry is a name=value pair of the lowercased match and its converted form, which is the
  // input GetCleanDateHashedStringList reads.
  FindDates(Content, CountryId, GetWithOutNames, [&](StringView found, const String& converted) {
    AllDatesList.Add(String(found) + u"=" + converted);
  });
}

TDateTimes TextMiningDates::GetCleanDates(TFUTURE_TYPE FutureType, const TStrings& AllDatesList) {
  // Read once, so every entry of the call is measured against the same moment.
  const TDateTime now = DateTimeCalendar::Now();
  TDateTimes dates;
  for (int32_t i = 0; i < AllDatesList.Count(); ++i) {
    const std::optional<CleanDate> clean = Clean(AllDatesList.Get(i));
    // Here NOT_IN_FUTURE keeps a date equal to now; the list versions below do not.
    if (clean && Keep(FutureType, clean->date, now, true)) dates.push_back(clean->date);
  }
  return dates;
}

void TextMiningDates::GetCleanDateWideStringList(TFUTURE_TYPE FutureType, const TStrings& AllDatesList,
                                                 TStringList& ResultWideStringList) {
  MakeSortedUnique(ResultWideStringList);
  const TDateTime now = DateTimeCalendar::Now();
  for (int32_t i = 0; i < AllDatesList.Count(); ++i) {
    const std::optional<CleanDate> clean = Clean(AllDatesList.Get(i));
    if (clean && Keep(FutureType, clean->date, now, false)) ResultWideStringList.Add(clean->Iso());
  }
}

void TextMiningDates::GetCleanDateHashedStringList(TFUTURE_TYPE FutureType, const THashedStringList& AllDatesList,
                                                   THashedStringList& ResultWideStringList) {
  MakeSortedUnique(ResultWideStringList);
  const TDateTime now = DateTimeCalendar::Now();
  for (int32_t i = 0; i < AllDatesList.Count(); ++i) {
    // The found text is the name and its converted text the value; in the result the cleaned ISO
    // date takes the value's place.
    const String name = AllDatesList.Names(i);
    const std::optional<CleanDate> clean = Clean(AllDatesList.Values(name));
    if (clean && Keep(FutureType, clean->date, now, false)) ResultWideStringList.Add(name + u"=" + clean->Iso());
  }
}

TDateTime TextMiningDates::GetNewestDate(TFUTURE_TYPE FutureType, const TStrings& AllDatesList) {
  TStringList clean;
  GetCleanDateWideStringList(FutureType, AllDatesList, clean);
  // The sorted ISO texts put the newest date last; an empty result gives 0.
  return clean.Count() == 0 ? 0 : IsoToDate(clean.Get(clean.Count() - 1));
}

TDateTime TextMiningDates::GetOldestDate(TFUTURE_TYPE FutureType, const TStrings& AllDatesList) {
  TStringList clean;
  GetCleanDateWideStringList(FutureType, AllDatesList, clean);
  // The first sorted entry is the oldest; an empty result gives 0.
  return clean.Count() == 0 ? 0 : IsoToDate(clean.Get(0));
}

// With IsCleanlist the values are already yyyy-mm-dd texts and are read directly; otherwise the
// list is first cleaned as GetCleanDateHashedStringList does.
TDateTime TextMiningDates::GetNewestDate(TFUTURE_TYPE FutureType, bool IsCleanlist,
                                         const THashedStringList& AllDatesList) {
  std::optional<TDateTime> newest;
  const auto offer = [&](TDateTime date) {
    if (!newest || date > *newest) newest = date;
  };
  if (IsCleanlist) {
    const TDateTime now = DateTimeCalendar::Now();
    // With NaN as the fallback an unparsable value can be skipped, whereas a fallback of 0 would
    // be offered as a date.
    constexpr TDateTime kNoDate = std::numeric_limits<TDateTime>::quiet_NaN();
    for (int32_t i = 0; i < AllDatesList.Count(); ++i) {
      const TDateTime date = DateTimeText::StrToDateExt(AllDatesList.ValueFromIndex(i), {u"yyyy-mm-dd"}, kNoDate);
      if (std::isnan(date)) continue;
      // In this branch only NOT_IN_FUTURE filters, dropping dates after now.
      if (FutureType == TFUTURE_TYPE::NOT_IN_FUTURE && date > now) continue;
      offer(date);
    }
  } else {
    // The clean list is ordered by the found texts, so the newest date is looked for among all
    // entries rather than taken from the last one.
    THashedStringList clean;
    GetCleanDateHashedStringList(FutureType, AllDatesList, clean);
    // IsoToDate gives 0 for a value without three parts, and that 0 is offered like any other
    // date.
    for (int32_t i = 0; i < clean.Count(); ++i) offer(IsoToDate(clean.ValueFromIndex(i)));
  }
  // 0 when no date was offered.
  return newest.value_or(0);
}

}  // namespace zo
