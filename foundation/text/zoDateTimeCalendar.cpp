/*
 * Implements the DateTimeCalendar operations: encoding and decoding of day values, time stamps,
 * local/UTC conversion and small calendar texts. Civil dates are turned into days since 1970 by
 * DaysFromCivil and back by CivilFromDays, then shifted by kUnixDay onto the day-0 scale of
 * TDateTime. Decoding, the weekday and ISO-week functions go through DateTimeToTimeStamp, which
 * rounds to the millisecond, so a value just short of midnight counts as the next day everywhere.
 * Local time comes from CurrentClock() plus a zone offset read with localtime_r. Local/UTC
 * conversions move values onto a straight day line (ToLinear/FromLinear) so that negative values
 * keep their sign convention.
 */
#include "foundation/text/zoDateTimeCalendar.h"

#include <time.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/text/zoClock.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringSplit.h"

namespace zo {

namespace {

constexpr int64_t kSecsPerDay = 86400;
// Day value of 0001-01-01 and of 9999-12-31.
constexpr int64_t kMinDay = -693593;
constexpr int64_t kMaxDay = 2958465;

[[noreturn]] void ThrowConvert(std::string_view message) {
  throw Exception(std::string(message), std::string(kConvertErrorClass));
}

// An errno of 0 (localtime_r failing without setting it) is replaced by EINVAL so the message
// still names an error.
[[noreturn]] void ThrowZoneError(int error) {
  throw Exception(std::string(std::strerror(error != 0 ? error : EINVAL)), "EOSError");
}

// Days from 1970-01-01 to the civil date (Howard Hinnant's algorithm, proleptic Gregorian).
constexpr int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March so the leap day ends the year; January and February belong to the
  // year before. Example: 2000-03-01 gives era 5, doe 0, result 11017.
  y -= m <= 2 ? 1 : 0;
  // Floor division for negative years: y = -1 gives era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year: (153*mp+2)/5 gives the month starts 0, 31, 61, ... with March as
  // mp 0.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int32_t year;
  int32_t month;
  int32_t day;
};

constexpr Civil CivilFromDays(int64_t z) {
  // Undoes the final shift of DaysFromCivil so that era and day-of-era match its scale.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // Adds back the year taken away for January and February.
  return {static_cast<int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0)), static_cast<int32_t>(m),
          static_cast<int32_t>(d)};
}

// With this shift DayValue(1970, 1, 1) is 25569 and DayValue(1899, 12, 30) is 0.
constexpr int64_t kUnixDay = static_cast<int64_t>(kUnixDateDelta);

// Day value (days since 1899-12-30) of a valid civil date.
constexpr int64_t DayValue(int32_t y, int32_t m, int32_t d) { return DaysFromCivil(y, m, d) + kUnixDay; }

Civil CivilOfDay(int64_t day) { return CivilFromDays(day - kUnixDay); }

// Rounds to the nearest integer, halves to even, whatever the current rounding mode.
double RoundHalfEven(double x) {
  const double r = std::round(x);
  // std::round sends halves away from zero; an odd result from an exact half is stepped back
  // toward zero: 2.5 gives 2, -2.5 gives -2, 3.5 stays 4.
  if (std::fabs(x - std::trunc(x)) == 0.5 && std::fmod(r, 2.0) != 0) return r - std::copysign(1.0, x);
  return r;
}

// 1 = Monday to 7 = Sunday.
int32_t IsoWeekday(int64_t day) {
  // The +7 keeps a negative remainder positive: day 0 gives 7 (Saturday, Sunday = 1), day -1 gives
  // 6 (Friday).
  const int64_t sundayBased = ((day % 7) + 7 + 6) % 7 + 1;  // day 0 was a Saturday
  // Moves to Monday = 1: Saturday 7 becomes 6, Sunday 1 becomes 7.
  return static_cast<int32_t>((sundayBased + 5) % 7 + 1);
}

// The day of the stamp of a value (so 23:59:59.9996 belongs to the next day).
int64_t DayOfValue(TDateTime value) {
  return DateTimeCalendar::DateTimeToTimeStamp(value).Date - int64_t{kDateDelta};
}

// A value as a straight line of days (day plus time of day), and back.
double ToLinear(TDateTime value) {
  if (!std::isfinite(value)) ThrowConvert(kMsgInvalidDateTime);
  const double day = std::trunc(value);
  // For days before day 0 the time is moved onto the line: -1.25 (06:00 on day -1) becomes -0.75;
  // FromLinear(-0.75) floors to -1 with fraction 0.25 and composes -1.25 again.
  return day + std::fabs(value - day);
}

TDateTime FromLinear(double x) {
  const double day = std::floor(x);
  return DateTimeCalendar::ComposeDateTime(day, x - day);
}

// The second since 1970 that holds the linear value x, taken to the nearest millisecond first so
// that 01:00:00 does not become 00:59:59.
int64_t WholeSecondOf(double x) {
  const double ms = RoundHalfEven((x - kUnixDateDelta) * kMSecsPerDay);
  // Floor division so a millisecond before 1970 belongs to second -1, not 0.
  return static_cast<int64_t>(std::floor(ms / 1000));
}

// Seconds east of UTC in effect at the instant t (seconds since 1970).
int64_t OffsetAt(int64_t t) {
  const time_t at = static_cast<time_t>(t);
  struct tm parts {};
  errno = 0;
  if (localtime_r(&at, &parts) == nullptr) ThrowZoneError(errno);
  // tm_gmtoff is the offset east of UTC that localtime_r reports for that instant.
  return parts.tm_gmtoff;
}

// The offset of the local wall-clock second local (seconds since 1970 as if it were UTC): the
// offset before a change when the time occurs twice or falls into a skipped hour.
int64_t OffsetForLocal(int64_t local) {
  const int64_t before = OffsetAt(local - kSecsPerDay);
  const int64_t after = OffsetAt(local + kSecsPerDay);
  // An offset fits when the UTC instant it gives has that same offset. The day-earlier offset is
  // tried first, so a repeated time takes its first occurrence. Example: forward change from +3600
  // to +7200: local 02:30 fits neither and gets +3600.
  if (OffsetAt(local - before) == before) return before;
  if (OffsetAt(local - after) == after) return after;
  return before;
}

struct LocalClock {
  struct tm parts;
  int32_t milliSecond;
};

// The zone offset in effect at the instant secs. Zone changes fall on quarter hours, so the offset is
// kept per thread for the current quarter hour and TZ setting: reading the clock on a busy server then
// takes no process-wide lock (tzset and localtime_r serialise every thread on one).
int64_t CurrentOffset(int64_t secs) {
  struct Cache {
    int64_t slot = INT64_MIN;
    bool tzSet = false;
    std::string tz;
    int64_t offset = 0;
  };
  thread_local Cache cache;
  constexpr int64_t kSlot = 900;
  // Floor division into 900-second slots: secs = -1 falls into slot -1.
  const int64_t slot = secs >= 0 ? secs / kSlot : -((-secs + kSlot - 1) / kSlot);
  const char* tz = std::getenv("TZ");
  // The offset is refreshed when the slot changes or TZ appears, disappears or changes in content;
  // only then are tzset and localtime_r called.
  if (slot != cache.slot || (tz != nullptr) != cache.tzSet || (tz != nullptr && cache.tz != tz)) {
    tzset();
    cache.offset = OffsetAt(secs);
    cache.slot = slot;
    cache.tzSet = tz != nullptr;
    cache.tz = tz != nullptr ? tz : "";
  }
  return cache.offset;
}

LocalClock LocalNowParts() {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(CurrentClock().Now()).time_since_epoch().count();
  // Floor division keeps milliSecond in 0..999: ms = -1 gives secs -1 and milliSecond 999.
  const int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  LocalClock now{};
  now.milliSecond = static_cast<int32_t>(ms - secs * 1000);
  const int64_t local = secs + CurrentOffset(secs);
  // Local seconds are split into days since 1970 and the second of the day (0..86399) by floor
  // division.
  const int64_t days = local >= 0 ? local / kSecsPerDay : -((-local + kSecsPerDay - 1) / kSecsPerDay);
  const int64_t second = local - days * kSecsPerDay;
  const year_month_day date{sys_days{std::chrono::days{days}}};
  struct tm& p = now.parts;
  p.tm_year = static_cast<int>(date.year()) - 1900;
  p.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  p.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  p.tm_hour = static_cast<int>(second / 3600);
  p.tm_min = static_cast<int>(second / 60 % 60);
  p.tm_sec = static_cast<int>(second % 60);
  // c_encoding gives 0 for Sunday, the same numbering as tm_wday.
  p.tm_wday = static_cast<int>(weekday{sys_days{std::chrono::days{days}}}.c_encoding());
  return now;
}

TDateTime LocalValue(const LocalClock& now) {
  const struct tm& p = now.parts;
  const TDateTime date = DateTimeCalendar::EncodeDate(p.tm_year + 1900, p.tm_mon + 1, p.tm_mday);
  const TDateTime time =
      DateTimeCalendar::EncodeTime(p.tm_hour, p.tm_min, p.tm_sec > 59 ? 59 : p.tm_sec, now.milliSecond);
  return DateTimeCalendar::ComposeDateTime(date, time);
}

std::string Unit(uint32_t count, std::string_view name) {
  std::string text = std::to_string(count);
  text += ' ';
  text += name;
  // "1 day", but "2 days" and "0 days".
  if (count != 1) text += 's';
  return text;
}

struct DayNames {
  std::string_view english;
  std::string_view german;
};

constexpr std::array<DayNames, 7> kDayNames = {{{"SUNDAY", "SONNTAG"},
                                                {"MONDAY", "MONTAG"},
                                                {"TUESDAY", "DIENSTAG"},
                                                {"WEDNESDAY", "MITTWOCH"},
                                                {"THURSDAY", "DONNERSTAG"},
                                                {"FRIDAY", "FREITAG"},
                                                {"SATURDAY", "SAMSTAG"}}};

}  // namespace

// ---- calendar arithmetic ----

bool DateTimeCalendar::IsLeapYear(int32_t Year) noexcept {
  return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

int32_t DateTimeCalendar::DaysInMonth(int32_t Year, int32_t Month) noexcept {
  static constexpr std::array<int32_t, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  // Month was checked first, so the index is within the table.
  return Month == 2 && IsLeapYear(Year) ? 29 : kDays[static_cast<size_t>(Month - 1)];
}

bool DateTimeCalendar::IsValidDate(int32_t Year, int32_t Month, int32_t Day) noexcept {
  // An invalid month makes DaysInMonth 0, so the Day test rejects it without a month check.
  return Year >= 1 && Year <= 9999 && Day >= 1 && Day <= DaysInMonth(Year, Month);
}

bool DateTimeCalendar::TryEncodeDate(int32_t Year, int32_t Month, int32_t Day, TDateTime& Date) noexcept {
  if (!IsValidDate(Year, Month, Day)) return false;
  Date = static_cast<double>(DayValue(Year, Month, Day));
  return true;
}

TDateTime DateTimeCalendar::EncodeDate(int32_t Year, int32_t Month, int32_t Day) {
  TDateTime date = 0;
  if (!TryEncodeDate(Year, Month, Day, date)) ThrowConvert(kMsgInvalidDate);
  return date;
}

bool DateTimeCalendar::TryEncodeTime(int32_t Hour, int32_t Min, int32_t Sec, int32_t MSec,
                                     TDateTime& Time) noexcept {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999) return false;
  // 12:00:00.000 gives 43200000 ms, and 43200000 / 86400000 is 0.5.
  const int64_t ms = ((int64_t{Hour} * 60 + Min) * 60 + Sec) * 1000 + MSec;
  Time = static_cast<double>(ms) / kMSecsPerDay;
  return true;
}

TDateTime DateTimeCalendar::EncodeTime(int32_t Hour, int32_t Min, int32_t Sec, int32_t MSec) {
  TDateTime time = 0;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, time)) ThrowConvert(kMsgInvalidTime);
  return time;
}

TDateTime DateTimeCalendar::ComposeDateTime(TDateTime Date, TDateTime Time) noexcept {
  // The time's magnitude is added away from zero: Date -1 and Time 0.25 give -1.25. Date 0 counts
  // as positive.
  return Date < 0 ? Date - std::fabs(Time) : Date + std::fabs(Time);
}

TDateTimeParts DateTimeCalendar::DecodeDateTime(TDateTime Value) {
  const TTimeStamp stamp = DateTimeToTimeStamp(Value);
  // Stamp day minus kDateDelta is the day value again.
  const Civil civil = CivilOfDay(int64_t{stamp.Date} - kDateDelta);
  TDateTimeParts parts;
  parts.Year = civil.year;
  parts.Month = civil.month;
  parts.Day = civil.day;
  parts.Hour = stamp.Time / 3600000;
  parts.Minute = stamp.Time / 60000 % 60;
  parts.Second = stamp.Time / 1000 % 60;
  parts.MilliSecond = stamp.Time % 1000;
  return parts;
}

int32_t DateTimeCalendar::DayOfWeek(TDateTime Value) {
  // Moves Monday = 1 .. Sunday = 7 to Sunday = 1: 7 becomes 1, 1 becomes 2, 6 becomes 7.
  return IsoWeekday(DayOfValue(Value)) % 7 + 1;
}

int32_t DateTimeCalendar::ISOWeekOfYear(TDateTime Value, int32_t& IsoYear) {
  const int64_t day = DayOfValue(Value);
  // The Thursday of the day's ISO week decides the ISO year. Example: Friday 2021-01-01 has its
  // Thursday on 2020-12-31, giving IsoYear 2020 and week 365 / 7 + 1 = 53.
  const int64_t thursday = day - IsoWeekday(day) + 4;
  IsoYear = CivilOfDay(thursday).year;
  return static_cast<int32_t>((thursday - DayValue(IsoYear, 1, 1)) / 7 + 1);
}

int32_t DateTimeCalendar::ISOWeeksInYear(int32_t Year) {
  int32_t isoYear = 0;
  // 28 December always lies in the last ISO week of its year; EncodeDate throws for a year outside
  // 1..9999.
  return ISOWeekOfYear(EncodeDate(Year, 12, 28), isoYear);
}

// ---- time stamps ----

TTimeStamp DateTimeCalendar::DateTimeToTimeStamp(TDateTime Value) {
  // A coarse check with a day of slack before the cast to int64; the exact bounds are checked
  // after rounding.
  if (!std::isfinite(Value) || Value < kMinDay - 1 || Value > kMaxDay + 1) ThrowConvert(kMsgInvalidDateTime);
  const auto n = static_cast<int64_t>(RoundHalfEven(Value * kMSecsPerDay));
  TTimeStamp stamp;
  // Division truncates toward zero, matching the sign convention: -1.25 gives n = -108000000, Date
  // 693593 and Time 21600000 (06:00).
  stamp.Date = static_cast<int32_t>(kDateDelta + n / kMSecsPerDay);
  stamp.Time = static_cast<int32_t>(std::llabs(n % kMSecsPerDay));
  // Below stamp day 1 is before 0001-01-01; kDateDelta + kMaxDay is the stamp of 9999-12-31.
  if (stamp.Date < 1 || stamp.Date > kDateDelta + kMaxDay) ThrowConvert(kMsgInvalidDateTime);
  return stamp;
}

TDateTime DateTimeCalendar::TimeStampToDateTime(const TTimeStamp& Stamp) {
  if (Stamp.Time < 0 || Stamp.Date <= 0) ThrowConvert(kMsgInvalidTimeStamp);
  const double day = static_cast<double>(int64_t{Stamp.Date} - kDateDelta);
  const double time = static_cast<double>(Stamp.Time) / kMSecsPerDay;
  // Subtracting for negative days mirrors ComposeDateTime.
  return day < 0 ? day - time : day + time;
}

// ---- local time and GMT ----

TDateTime DateTimeCalendar::InstantToDateTime(std::chrono::system_clock::time_point At) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(At).time_since_epoch().count();
  // FromLinear turns instants before 1899-12-30 into the negative-day form.
  return FromLinear(kUnixDateDelta + static_cast<double>(ms) / kMSecsPerDay);
}

TDateTime DateTimeCalendar::Now() { return LocalValue(LocalNowParts()); }

TDateTime DateTimeCalendar::Today() {
  const struct tm p = LocalNowParts().parts;
  return EncodeDate(p.tm_year + 1900, p.tm_mon + 1, p.tm_mday);
}

TDateTime DateTimeCalendar::LocaleDateTimeToGMT(TDateTime AValue) {
  const double x = ToLinear(AValue);
  // tzset before OffsetForLocal so a changed TZ is seen; these conversions bypass the per-thread
  // offset cache.
  tzset();
  const int64_t local = WholeSecondOf(x);
  // With offset +3600, local 12:00 loses 3600 / 86400 of a day and becomes 11:00.
  return FromLinear(x - static_cast<double>(OffsetForLocal(local)) / kSecsPerDay);
}

TDateTime DateTimeCalendar::GMTToLocaleDateTime(TDateTime AValue) {
  const double x = ToLinear(AValue);
  tzset();
  const int64_t utc = WholeSecondOf(x);
  return FromLinear(x + static_cast<double>(OffsetAt(utc)) / kSecsPerDay);
}

// The clock's instant itself: converting the local reading back would pick the wrong hour while
// the clocks are set back.
TDateTime DateTimeCalendar::GMTNow() { return InstantToDateTime(CurrentClock().Now()); }

// ---- calendar helpers ----

int32_t DateTimeCalendar::GetQuarter() { return LocalNowParts().parts.tm_mon / 3 + 1; }

AnsiString DateTimeCalendar::SecToTimeExt(int32_t S) {
  const int32_t days = S / 86400;
  const int32_t hours = S / 3600 - 24 * days;
  // Example 90061: days 1, hours 25 - 24 = 1, minutes 1501 - 1500 = 1, seconds 1.
  const int32_t minutes = S / 60 - 60 * (S / 3600);
  const int32_t seconds = S % 60;
  auto two = [](int32_t v) { return StringToAnsi(StringSplit::FillStrNullW(Widen(std::to_string(v)), 2)); };
  AnsiString text = two(hours) + ":" + two(minutes) + ":" + two(seconds);
  if (days == 0) return text;
  return std::to_string(days) + (days == 1 ? " day " : " days ") + text;
}

AnsiString DateTimeCalendar::SecToLangTime(uint32_t S) {
  const std::array<uint32_t, 4> counts = {S / 86400, (S / 3600) % 24, (S / 60) % 60, S % 60};
  static constexpr std::array<std::string_view, 4> kNames = {"day", "hour", "minute", "second"};
  std::array<std::string, 4> units;
  size_t used = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    // Zero parts are left out, so 86400 gives "1 day" alone.
    if (counts[i] != 0) units[used++] = Unit(counts[i], kNames[i]);
  }
  AnsiString text;
  for (size_t i = 0; i < used; ++i) {
    // The last part is joined with " and ", the others with ", ": 3661 gives "1 hour, 1 minute and
    // 1 second".
    if (i > 0) text += i + 1 == used ? " and " : ", ";
    text += units[i];
  }
  return text;
}

int32_t DateTimeCalendar::GetDayNumberFromStr(AnsiStringView DayName) {
  if (DayName.empty()) return 0;
  std::string upper(DayName);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (size_t row = 0; row < kDayNames.size(); ++row) {
    // Prefix match scanned from Sunday: "S" gives 1 (SUNDAY), "SA" gives 7 (SATURDAY), "D" gives 3
    // (DIENSTAG) before DONNERSTAG.
    if (kDayNames[row].english.starts_with(upper) || kDayNames[row].german.starts_with(upper)) {
      return static_cast<int32_t>(row + 1);
    }
  }
  return 0;
}

bool DateTimeCalendar::StrIsToday(AnsiStringView DayName) {
  // tm_wday counts Sunday as 0, so +1 lines up with GetDayNumberFromStr.
  return LocalNowParts().parts.tm_wday + 1 == GetDayNumberFromStr(DayName);
}

TDateTime DateTimeCalendar::WeekToDate(int32_t Week, int32_t Year) {
  const int64_t jan1 = static_cast<int64_t>(EncodeDate(Year, 1, 1));
  // Monday of the week holding 1 January; may lie in the previous year.
  const int64_t firstMonday = jan1 - IsoWeekday(jan1) + 1;
  if (Week < 1 || Week > ISOWeeksInYear(Year)) return static_cast<double>(firstMonday);
  // Week 1 is the week with the year's first Thursday.
  const int64_t week1 = IsoWeekday(jan1) <= 4 ? firstMonday : firstMonday + 7;
  return static_cast<double>(week1 + 7 * int64_t{Week - 1});
}

TDateTime DateTimeCalendar::UnixTimeToDateTime(int64_t UnixTime) noexcept {
  // Values above 999999999999 are read as milliseconds: 1000000000000 adds about 11574.07 days.
  // Negative values are always seconds.
  if (UnixTime > 999999999999) return kUnixDateDelta + static_cast<double>(UnixTime) / kMSecsPerDay;
  return kUnixDateDelta + static_cast<double>(UnixTime) / kSecsPerDay;
}

}  // namespace zo
