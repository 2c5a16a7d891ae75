/*
 * Reads dates, times and time stamps from text. Scanner walks a text and skips blanks. ScanDate,
 * ScanTime and ScanDateTime build values from numbers split by the separators and date order that
 * a ScanSettings derives from a mask. The public readers try their masks in order and return the
 * first value that scans, or a default; the ISO 8601 reader checks an exact layout and shifts by a
 * zone offset. Time-stamp texts are read as an 'h'- or '#'-delimited pair and fall back to the
 * date masks through ReadTimeStamp and ReadDateValueAt, which call each other up to a fixed depth.
 */
#include "foundation/text/zoDateTimeText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "foundation/text/zoConversion.h"
#include "foundation/text/zoDateTimeFormat.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoStringCore.h"

namespace zo {

namespace {

constexpr bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
constexpr char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

[[noreturn]] void ThrowConvert(std::string_view message) {
  // Each conversion failure is raised with kConvertErrorClass as its class name.
  throw Exception(std::string(message), std::string(kConvertErrorClass));
}

// A strict 32-bit read: the integer reader's value when it fits.
std::optional<int32_t> ReadInt32(StringView s) {
  const auto value = TzoConversion::ReadInteger(s);
  // A value beyond the 32-bit range gives none instead of being narrowed.
  if (!value || *value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(*value);
}

int32_t StrictInt(StringView s) {
  const auto value = ReadInt32(s);
  // A non-numeric or out-of-range part of a fixed-layout date throws kMsgInvalidDate rather than
  // turning into 0.
  if (!value) ThrowConvert(kMsgInvalidDate);
  return *value;
}

// ---- scanners ----

enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

// A read position over a text view; Number and Char first skip spaces (only ' '), and a failed
// read may leave pos past those spaces.
struct Scanner {
  StringView s;
  size_t pos = 0;

  void SkipBlanks() {
    while (pos < s.size() && s[pos] == u' ') ++pos;
  }
  [[nodiscard]] bool AtEnd() const { return pos == s.size(); }
  bool Number(int32_t& value, size_t& digits) {
    SkipBlanks();
    const size_t start = pos;
    int32_t v = 0;
    while (pos < s.size() && IsDigit(s[pos]) && v <= 999) v = v * 10 + (s[pos++] - u'0');
    if (pos == start) return false;
    value = v;
    digits = pos - start;
    return true;
  }
  bool Char(char16_t c) {
    SkipBlanks();
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
  }
  // 0 for "AM", 1 for "PM" (either case) at the position, which it then passes; -1 otherwise.
  int Marker() {
    // Two characters must remain, with 'a' or 'p' followed by 'm' in either case; "am" and "PM"
    // match, "a.m." does not.
    if (s.size() - pos < 2 || Lower(s[pos + 1]) != u'm') return -1;
    const char16_t c = Lower(s[pos]);
    if (c != u'a' && c != u'p') return -1;
    pos += 2;
    return c == u'p' ? 1 : 0;
  }
};

// The settings of one reading: separators, date order and the current year for short years.
struct ScanSettings {
  char16_t dateSeparator = u'.';
  char16_t timeSeparator = u':';
  DateOrder order = DateOrder::DayMonthYear;
  int32_t currentYear = 0;
};

int32_t WithCentury(int32_t year, int32_t currentYear) {
  // Two-digit years fall in a 100-year window that starts 70 years before the current year: for
  // 2024 the base is 1954, so 5 gives 2005 and 60 gives 1960.
  const int32_t base = currentYear - 70;
  year += base / 100 * 100;
  return year < base ? year + 100 : year;
}

bool ScanDate(Scanner& sc, const ScanSettings& set, TDateTime& date) {
  int32_t n1 = 0, n2 = 0, n3 = 0;
  size_t digits1 = 0, digits2 = 0, digits3 = 0;
  // A date needs at least two numbers with the separator between them; a third number is read only
  // after a second separator.
  if (!sc.Number(n1, digits1) || !sc.Char(set.dateSeparator) || !sc.Number(n2, digits2)) return false;
  int32_t year = set.currentYear, month = 0, day = 0;
  if (sc.Char(set.dateSeparator)) {
    if (!sc.Number(n3, digits3)) return false;
    size_t yearDigits = digits3;
    switch (set.order) {
      case DateOrder::DayMonthYear: day = n1, month = n2, year = n3; break;
      case DateOrder::MonthDayYear: month = n1, day = n2, year = n3; break;
      case DateOrder::YearMonthDay: year = n1, month = n2, day = n3, yearDigits = digits1; break;
    }
    // Only a year written with one or two digits gets a century; in year-first order the digit
    // count of the first number decides.
    if (yearDigits <= 2) year = WithCentury(year, set.currentYear);
  } else if (set.order == DateOrder::DayMonthYear) {
    day = n1, month = n2;
  } else {
    month = n1, day = n2;
  }
  // A trailing separator and blanks are passed, so the caller can test for the end or start the
  // time after them.
  sc.Char(set.dateSeparator);
  sc.SkipBlanks();
  return DateTimeCalendar::TryEncodeDate(year, month, day, date);
}

// Reads the digits of a fraction of a second after the seconds (the point already passed).
double ScanFraction(Scanner& sc) {
  double fraction = 0;
  double scale = 0.1;
  // Each digit weighs a tenth of the one before: "25" gives 0.2 + 0.05 = 0.25.
  for (; sc.pos < sc.s.size() && IsDigit(sc.s[sc.pos]); ++sc.pos, scale /= 10) fraction += (sc.s[sc.pos] - u'0') * scale;
  return fraction;
}

bool ScanTime(Scanner& sc, char16_t separator, TDateTime& time) {
  sc.SkipBlanks();
  // The AM/PM marker may stand before the hour ("PM 3:15") or after the clock; the second look
  // runs only when none came first.
  int marker = sc.Marker();
  if (marker >= 0) sc.SkipBlanks();
  int32_t hour = 0, minute = 0, second = 0;
  size_t digits = 0;
  double fraction = 0;
  if (!sc.Number(hour, digits)) return false;
  // Minutes and seconds are optional, so "14" alone is 14:00:00; a fraction is read only when a
  // digit follows the point.
  if (sc.Char(separator)) {
    if (!sc.Number(minute, digits)) return false;
    if (sc.Char(separator)) {
      if (!sc.Number(second, digits)) return false;
      if (sc.pos + 1 < sc.s.size() && sc.s[sc.pos] == u'.' && IsDigit(sc.s[sc.pos + 1])) {
        ++sc.pos;
        fraction = ScanFraction(sc);
      }
    }
  }
  if (marker < 0) {
    sc.SkipBlanks();
    marker = sc.Marker();
  }
  if (marker >= 0) {
    // With a marker the hour must be 1 to 12: 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
    if (hour < 1 || hour > 12) return false;
    hour = (hour == 12 ? 0 : hour) + (marker == 1 ? 12 : 0);
  }
  sc.SkipBlanks();
  TDateTime whole = 0;
  if (!DateTimeCalendar::TryEncodeTime(hour, minute, second, 0, whole)) return false;
  // Milliseconds are encoded as 0 and the fraction is added as a share of a day, so 0.5 s adds
  // 0.5/86400.
  time = whole + fraction / 86400;
  return true;
}

size_t FindDigit(StringView s, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    if (IsDigit(s[i])) return i;
  }
  return StringView::npos;
}

bool ScanDateTime(StringView s, const ScanSettings& set, TDateTime& value) {
  const size_t first = FindDigit(s, 0);
  // Leading non-digit text is skipped for the date; with no digit at all the scanner starts at the
  // end and the date read fails.
  Scanner sc{s, first == StringView::npos ? s.size() : first};
  TDateTime date = 0;
  if (ScanDate(sc, set, date)) {
    const size_t digit = FindDigit(s, sc.pos);
    // No digit after the date, or a single digit that is the last character, leaves the date alone
    // as the value.
    if (digit == StringView::npos || digit + 1 == s.size()) {
      value = date;
      return true;
    }
    size_t start = digit;
    // A marker with a blank before it, between the date and the first time digit, moves the time
    // start onto the marker, so a date followed by " PM 3:15" keeps its marker.
    for (size_t p = std::max<size_t>(sc.pos, 1); p < digit; ++p) {
      Scanner probe{s, p};
      if (s[p - 1] == u' ' && probe.Marker() >= 0) {
        start = p;
        break;
      }
    }
    Scanner ts{s, start};
    TDateTime time = 0;
    if (!ScanTime(ts, set.timeSeparator, time)) return false;
    value = DateTimeCalendar::ComposeDateTime(date, time);
    return true;
  }
  // When no date scans, the whole text from position 0 must be one time with nothing left after
  // it.
  Scanner ts{s, 0};
  TDateTime time = 0;
  if (!ScanTime(ts, set.timeSeparator, time) || !ts.AtEnd()) return false;
  value = time;
  return true;
}

// ---- masks ----

DateOrder OrderOfMask(StringView mask) {
  // The first of d, y or m decides: "mm/dd/yyyy" gives month-day-year, "yyyy-mm-dd"
  // year-month-day; a mask with none of them gives month-day-year.
  for (const char16_t c : mask) {
    switch (Lower(c)) {
      case u'd': return DateOrder::DayMonthYear;
      case u'y': return DateOrder::YearMonthDay;
      case u'm': return DateOrder::MonthDayYear;
      default: break;
    }
  }
  return DateOrder::MonthDayYear;
}

// The first character of the lower-cased mask that is none of letters; fallback when none.
char16_t MaskSeparator(StringView mask, std::u16string_view letters, char16_t fallback) {
  // The found character is returned lower-cased; "dd.mm.yyyy" with "dmy" gives '.', and "yyyymmdd"
  // gives the fallback.
  for (const char16_t c : mask) {
    if (letters.find(Lower(c)) == std::u16string_view::npos) return Lower(c);
  }
  return fallback;
}

bool EqualsLower(StringView mask, std::u16string_view word) {
  if (mask.size() != word.size()) return false;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (Lower(mask[i]) != word[i]) return false;
  }
  return true;
}

int32_t CurrentYear() {
  try {
    return DateTimeCalendar::DecodeDateTime(DateTimeCalendar::Now()).Year;
  } catch (const Exception&) {
    return DateTimeCalendar::DecodeDateTime(DateTimeCalendar::GMTNow()).Year;
  }
}

std::vector<String> ToStrings(const std::vector<AnsiString>& masks) {
  std::vector<String> out;
  out.reserve(masks.size());
  for (const AnsiString& mask : masks) out.push_back(AnsiToString(mask));
  return out;
}

TDateTime FromLinear(double x) {
  const double day = std::floor(x);
  // Splitting at the floor keeps the time part in [0, 1): -0.25 becomes day -1 with time 0.75.
  return DateTimeCalendar::ComposeDateTime(day, x - day);
}

// ---- ISO 8601 extended form ----

struct IsoReader {
  StringView s;
  size_t pos = 0;

  bool Digits(size_t count, int32_t& value) {
    // Exactly count digits must follow; fewer remaining characters or a non-digit fail the read.
    if (s.size() - pos < count) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i, ++pos) {
      if (!IsDigit(s[pos])) return false;
      value = value * 10 + (s[pos] - u'0');
    }
    return true;
  }
  bool Char(char16_t c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
  }
};

std::optional<TDateTime> ReadIso8601(StringView s) {
  IsoReader r{s};
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Date and hour are required in "YYYY-MM-DDTHH" form; minutes, then seconds, then a fraction
  // after '.' or ',' are each optional in turn.
  if (!r.Digits(4, year) || !r.Char(u'-') || !r.Digits(2, month) || !r.Char(u'-') || !r.Digits(2, day) ||
      !r.Char(u'T') || !r.Digits(2, hour)) {
    return std::nullopt;
  }
  double fraction = 0;
  if (r.Char(u':')) {
    if (!r.Digits(2, minute)) return std::nullopt;
    if (r.Char(u':')) {
      if (!r.Digits(2, second)) return std::nullopt;
      if (r.Char(u'.') || r.Char(u',')) {
        Scanner sc{s, r.pos};
        if (sc.pos >= s.size() || !IsDigit(s[sc.pos])) return std::nullopt;
        fraction = ScanFraction(sc);
        r.pos = sc.pos;
      }
    }
  }
  int32_t offsetMinutes = 0;
  if (r.pos < s.size() && (s[r.pos] == u'+' || s[r.pos] == u'-')) {
    const int sign = s[r.pos++] == u'-' ? -1 : 1;
    int32_t oh = 0, om = 0;
    if (!r.Digits(2, oh)) return std::nullopt;
    // Offset minutes are read after ':' or directly after the hours, so "+02", "+0230" and
    // "+02:30" all fit; a ':' without two digits after it fails.
    if (r.pos < s.size() && (r.Char(u':') || IsDigit(s[r.pos])) && !r.Digits(2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offsetMinutes = sign * (oh * 60 + om);
  } else {
    // Without an offset a closing 'Z' is passed; with or without it the offset stays 0.
    r.Char(u'Z');
  }
  TDateTime date = 0, time = 0;
  // Any text left unread, or an invalid date or time, rejects the whole text.
  if (r.pos != s.size() || !DateTimeCalendar::TryEncodeDate(year, month, day, date) ||
      !DateTimeCalendar::TryEncodeTime(hour, minute, second, 0, time)) {
    return std::nullopt;
  }
  // The offset is subtracted to reach UTC: "10:00+02:00" gives 120 minutes, 120/1440 of a day, so
  // 08:00.
  return FromLinear(date + time + fraction / 86400 - offsetMinutes / 1440.0);
}

std::optional<TDateTime> ReadIso8601Text(StringView s) {
  const bool hasColon = s.find(u':') != StringView::npos;
  const bool hasDash = s.find(u'-') != StringView::npos;
  // Text with a dash, or with no colon, is a date or date-time: a 'T' sends it to the strict ISO
  // form, otherwise it is scanned year-first with '-' and ':'.
  if (!hasColon || hasDash) {
    if (s.find(u'T') != StringView::npos) return ReadIso8601(s);
    const ScanSettings set{u'-', u':', DateOrder::YearMonthDay, CurrentYear()};
    TDateTime value = 0;
    if (!ScanDateTime(s, set, value)) return std::nullopt;
    return value;
  }
  // A time of day; the text after the first "." is the fraction of a second.
  const size_t dot = s.find(u'.');
  // The clock ends before the dot: "10:30:15.25" gives clock "10:30:15" and fraction 0.25, and the
  // fraction digits must run to the end.
  const StringView clock = s.substr(0, dot);
  double fraction = 0;
  if (dot != StringView::npos) {
    Scanner sc{s, dot + 1};
    fraction = ScanFraction(sc);
    if (!sc.AtEnd()) return std::nullopt;
  }
  Scanner sc{clock};
  TDateTime time = 0;
  if (!ScanTime(sc, u':', time) || !sc.AtEnd()) return std::nullopt;
  return time + fraction / 86400;
}

// Time-stamp texts that fall back to a date may hold time-stamp texts again; past this depth the
// rest is read by the date masks alone, so a hostile text costs linear time and no deep stack.
constexpr int kMaxStampNesting = 4;

// The date of text by the masks of the canonical texts; day 0 when none fits.
TDateTime ReadDateMasks(StringView text) {
  // Every date mask is tried with every time mask, and the default is 0, so text that fits none
  // gives day 0.
  const auto settings = FormatSettings();
  return DateTimeText::StrToDateTimeExt(
      text, {u"yyyy-mm-dd", DateTimeFormat::ShortDateFormat(*settings), u"dd.mm.yyyy"},
      {u"hh:nn:ss", settings->LongTimeFormat}, 0);
}

// Declared ahead because ReadTimeStamp and ReadDateValueAt call each other.
bool ReadTimeStamp(StringView stampStr, TTimeStamp& timeStamp, int depth);

// The date a text gives as a date value: a text with "#" or "h" is read as a time stamp first, and
// when that gives day 0 (or nesting is too deep) by the masks. None when a time stamp on the way is
// no valid stamp.
std::optional<TDateTime> ReadDateValueAt(StringView text, int depth) {
  TDateTime value = 0;
  // Only text holding '#' or 'h' is tried as a stamp, and only below the nesting limit; deeper
  // text goes straight to the masks.
  if (depth < kMaxStampNesting && text.find_first_of(u"#h") != StringView::npos) {
    TTimeStamp stamp;
    ReadTimeStamp(strings_detail::TrimView(text), stamp, depth + 1);
    // A negative time or a date at or below 0 marks no valid stamp; the {0, 0} that ReadTimeStamp
    // leaves on failure lands here too.
    if (stamp.Time < 0 || stamp.Date <= 0) return std::nullopt;
    value = DateTimeCalendar::TimeStampToDateTime(stamp);
  }
  // A stamp giving day 0, or text never tried as a stamp, is read by the masks.
  if (value == 0) value = ReadDateMasks(text);
  return value;
}

bool ReadTimeStamp(StringView stampStr, TTimeStamp& timeStamp, int depth) {
  StringView rest = strings_detail::TrimView(stampStr);
  std::optional<int32_t> date, time;
  // Without '#' the text is the "<Date>h<Time>h" form: the date is the text before the first 'h'
  // and the time the text up to the next 'h'; each part gets a "$" in front for the integer
  // reader.
  if (rest.find(u'#') == StringView::npos) {
    const size_t h = rest.find(u'h');
    const StringView datePart = h == StringView::npos ? StringView() : rest.substr(0, h);
    if (h != StringView::npos) rest.remove_prefix(h + 1);
    const StringView timePart = rest.substr(0, rest.find(u'h') == StringView::npos ? 0 : rest.find(u'h'));
    time = ReadInt32(u"$" + String(timePart));
    // The date part is read only when the time part reads.
    if (time) date = ReadInt32(u"$" + String(datePart));
  } else {
    // In the '#' form the text after the first '#' up to the next one is the date, all after it
    // the time, both read as plain integers.
    rest.remove_prefix(rest.find(u'#') + 1);
    const size_t hash = rest.find(u'#');
    const StringView datePart = hash == StringView::npos ? StringView() : rest.substr(0, hash);
    if (hash != StringView::npos) rest.remove_prefix(hash + 1);
    time = ReadInt32(rest);
    if (time) date = ReadInt32(datePart);
  }
  if (time && date) {
    timeStamp = {*time, *date};
    return true;
  }
  // The rest is read as a date value would be: a text that fits no mask is day 0.
  try {
    if (const auto value = ReadDateValueAt(rest, depth)) {
      timeStamp = DateTimeCalendar::DateTimeToTimeStamp(*value);
      return true;
    }
  } catch (const Exception&) {
    // A stamp outside the calendar is the failure below.
  }
  // {0, 0} is the failure result that TimeStampStrToDateTime tests for.
  timeStamp = {0, 0};
  return false;
}

}  // namespace

TDateTime DateTimeText::StrToDateExt(StringView Str, const std::vector<String>& Formats, TDateTime Default) {
  String text(strings_detail::TrimView(Str));
  const int32_t year = CurrentYear();
  for (const String& mask : Formats) {
    // A mask without a separator character is read with '.'.
    char16_t separator = MaskSeparator(mask, u"dmy", 0);
    if (separator == 0) {
      separator = u'.';
      // "yyyymmdd" against text of the same length gets dots: "12345678" becomes "1234.56.78";
      // inserting at 6 before 4 keeps the second position valid, and the changed text stays for
      // later masks.
      if (EqualsLower(mask, u"yyyymmdd") && text.size() == mask.size()) {
        text.insert(6, 1, u'.');
        text.insert(4, 1, u'.');
      }
    }
    // A mask whose separator the text lacks is passed over, and a match must use the whole text.
    if (text.find(separator) == String::npos) continue;
    Scanner sc{text};
    TDateTime date = 0;
    if (ScanDate(sc, {separator, u':', OrderOfMask(mask), year}, date) && sc.AtEnd()) return date;
  }
  return Default;
}

TDateTime DateTimeText::StrToDateExt(StringView Str, const std::vector<AnsiString>& Formats, TDateTime Default) {
  return StrToDateExt(Str, ToStrings(Formats), Default);
}

TDateTime DateTimeText::StrToTimeExt(StringView Str, const std::vector<String>& Formats, TDateTime Default) {
  String text(strings_detail::TrimView(Str));
  for (const String& mask : Formats) {
    char16_t separator = MaskSeparator(mask, u"hnsz", 0);
    if (separator == 0) {
      separator = u':';
      // "hhnnss" against six-character text gets colons: "103000" becomes "10:30:00", with the
      // insert at 4 done first so position 2 stays right.
      if (EqualsLower(mask, u"hhnnss") && text.size() == mask.size()) {
        text.insert(4, 1, u':');
        text.insert(2, 1, u':');
      }
    }
    if (text.find(separator) == String::npos) continue;
    Scanner sc{text};
    TDateTime time = 0;
    if (ScanTime(sc, separator, time) && sc.AtEnd()) return time;
  }
  return Default;
}

TDateTime DateTimeText::StrToDateTimeExt(StringView Str, const std::vector<String>& DateFormats,
                                         const std::vector<String>& TimeFormats, TDateTime Default) {
  const StringView text = strings_detail::TrimView(Str);
  const int32_t year = CurrentYear();
  // Every date mask is paired with every time mask in order, and the first pair under which
  // ScanDateTime succeeds wins.
  for (const String& dateMask : DateFormats) {
    const char16_t dateSeparator = MaskSeparator(dateMask, u"dmy", u'.');
    for (const String& timeMask : TimeFormats) {
      const char16_t timeSeparator = MaskSeparator(timeMask, u"hns", u':');
      // A pair is tried only when the text holds at least one of its separators.
      if (text.find(dateSeparator) == StringView::npos && text.find(timeSeparator) == StringView::npos) continue;
      TDateTime value = 0;
      if (ScanDateTime(text, {dateSeparator, timeSeparator, OrderOfMask(dateMask), year}, value)) return value;
    }
  }
  return Default;
}

TDateTime DateTimeText::StrToDateTimeExt(StringView Str, const std::vector<AnsiString>& DateFormats,
                                         const std::vector<AnsiString>& TimeFormats, TDateTime Default) {
  return StrToDateTimeExt(Str, ToStrings(DateFormats), ToStrings(TimeFormats), Default);
}

TDateTime DateTimeText::StrToDate(StringView Str, TDateTime Default) {
  // The short date pattern of the process settings is tried before the ISO form.
  return StrToDateExt(Str, std::vector<String>{DateTimeFormat::ShortDateFormat(), u"yyyy-mm-dd"}, Default);
}

TDateTime DateTimeText::StrToDate_ISO(StringView Str) {
  return StrToDateExt(Str, std::vector<String>{u"yyyy-mm-dd"}, 0);
}

TDateTime DateTimeText::StrToDateTime_ISO(StringView Str) {
  return StrToDateTimeExt(Str, std::vector<String>{u"yyyy-mm-dd"}, std::vector<String>{u"hh:nn:ss"}, 0);
}

TDateTime DateTimeText::StrToDateTime_YYYYMMDDHHNNSS(StringView Str) {
  // Parts are cut at positions counting from 1: "20001231235959" gives year 2000, month 12, day 31
  // and 23:59:59.
  auto part = [Str](int64_t index, int64_t count) {
    return static_cast<int32_t>(TzoConversion::StrToInt(strings_detail::Cut(Str, index, count), 0));
  };
  TDateTime date = 0, time = 0;
  if (!DateTimeCalendar::TryEncodeDate(part(1, 4), part(5, 2), part(7, 2), date)) ThrowConvert(kMsgInvalidDate);
  if (!DateTimeCalendar::TryEncodeTime(part(9, 2), part(11, 2), part(13, 2), 0, time)) ThrowConvert(kMsgInvalidTime);
  return DateTimeCalendar::ComposeDateTime(date, time);
}

TDateTime DateTimeText::StrToDateTime_YYYYMMDD(StringView Str) {
  // Each part must be a strict integer, else kMsgInvalidDate is thrown.
  return DateTimeCalendar::EncodeDate(StrictInt(strings_detail::Cut(Str, 1, 4)), StrictInt(strings_detail::Cut(Str, 5, 2)),
                                      StrictInt(strings_detail::Cut(Str, 7, 2)));
}

TDateTime DateTimeText::ISO8601ToDateTime(StringView ADateTime, bool ARaiseExceptions) {
  const auto value = ReadIso8601Text(ADateTime);
  // A failure gives 0 unless ARaiseExceptions asks for kMsgInvalidISO8601.
  if (value) return *value;
  if (ARaiseExceptions) ThrowConvert(kMsgInvalidISO8601);
  return 0;
}

bool DateTimeText::StrToTimeStamp(StringView StampStr, TTimeStamp& TimeStamp) {
  return ReadTimeStamp(StampStr, TimeStamp, 0);
}

std::optional<TDateTime> ReadDateValue(StringView text) { return ReadDateValueAt(text, 0); }

TDateTime DateTimeText::TimeStampStrToDateTime(StringView StampStr) {
  TTimeStamp stamp;
  // The return value is not needed: a failed read leaves the stamp {0, 0}, which the check below
  // throws on.
  StrToTimeStamp(strings_detail::TrimView(StampStr), stamp);
  if (stamp.Date == 0 && stamp.Time == 0) ThrowConvert(kMsgInvalidTimeStamp);
  return DateTimeCalendar::TimeStampToDateTime(stamp);
}

}  // namespace zo
