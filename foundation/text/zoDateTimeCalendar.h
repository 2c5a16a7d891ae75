// zoDateTimeCalendar.h: date-time values, time stamps, local time and GMT, calendar helpers
// (foundation/text).
// DateTimeCalendar is one base of TzoDateTime (zoDateTime.h); it keeps no state. "Now" is read once
// per call through CurrentClock(); local time follows the process time zone (TZ or /etc/localtime).
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "foundation/text/zoText.h"

namespace zo {

// Days since 1899-12-30 (day 0); the fraction is the time of day (0.5 is noon). Before day 0 the
// integral part is the negative day and the fraction's magnitude is the time of day.
using TDateTime = double;

// The platform's time stamp: milliseconds since midnight and the day number (0001-01-01 is day 1,
// 1899-12-30 is day 693594).
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
  friend bool operator==(const TTimeStamp&, const TTimeStamp&) = default;
};

inline constexpr int32_t kDateDelta = 693594;      // stamp day number of 1899-12-30
inline constexpr double kUnixDateDelta = 25569;    // TDateTime of 1970-01-01
inline constexpr int32_t kMSecsPerDay = 86400000;

// Conversion errors carry this class name.
inline constexpr std::string_view kConvertErrorClass = "EConvertError";
inline constexpr std::string_view kMsgInvalidDate = "invalid date";
inline constexpr std::string_view kMsgInvalidTime = "invalid time";
inline constexpr std::string_view kMsgInvalidTimeStamp = "invalid time stamp";
inline constexpr std::string_view kMsgInvalidDateTime = "date-time value out of range";

// A value taken apart (the millisecond rounded to the nearest, halves to even).
struct TDateTimeParts {
  int32_t Year = 0;
  int32_t Month = 0;
  int32_t Day = 0;
  int32_t Hour = 0;
  int32_t Minute = 0;
  int32_t Second = 0;
  int32_t MilliSecond = 0;
  friend bool operator==(const TDateTimeParts&, const TDateTimeParts&) = default;
};

class DateTimeCalendar {
 public:
  // ---- calendar arithmetic (proleptic Gregorian, years 1 to 9999) ----

  [[nodiscard]] static bool IsLeapYear(int32_t Year) noexcept;
  // Days of the month; 0 for a month outside 1..12.
  [[nodiscard]] static int32_t DaysInMonth(int32_t Year, int32_t Month) noexcept;
  [[nodiscard]] static bool IsValidDate(int32_t Year, int32_t Month, int32_t Day) noexcept;
  // Sets Date to the day's value and returns true; false (Date untouched) for an invalid date.
  static bool TryEncodeDate(int32_t Year, int32_t Month, int32_t Day, TDateTime& Date) noexcept;
  // Throws EConvertError kMsgInvalidDate for an invalid date.
  [[nodiscard]] static TDateTime EncodeDate(int32_t Year, int32_t Month, int32_t Day);
  // Hour < 24, minute and second < 60, millisecond < 1000; false (Time untouched) otherwise.
  static bool TryEncodeTime(int32_t Hour, int32_t Min, int32_t Sec, int32_t MSec, TDateTime& Time) noexcept;
  // Throws EConvertError kMsgInvalidTime for an invalid time.
  [[nodiscard]] static TDateTime EncodeTime(int32_t Hour, int32_t Min, int32_t Sec, int32_t MSec);
  // The day plus the time of day, kept apart by sign for days before 1899-12-30.
  [[nodiscard]] static TDateTime ComposeDateTime(TDateTime Date, TDateTime Time) noexcept;
  // Throws EConvertError kMsgInvalidDateTime for a value outside the years 1 to 9999 or not finite.
  [[nodiscard]] static TDateTimeParts DecodeDateTime(TDateTime Value);
  // The weekday of the value's day: 1 = Sunday to 7 = Saturday.
  [[nodiscard]] static int32_t DayOfWeek(TDateTime Value);
  // The ISO 8601 week number (1..53) of the value's day; IsoYear receives the week's year.
  [[nodiscard]] static int32_t ISOWeekOfYear(TDateTime Value, int32_t& IsoYear);
  // 53 for ISO years with a week 53, else 52.
  [[nodiscard]] static int32_t ISOWeeksInYear(int32_t Year);

  // ---- time stamps ----

  // The stamp of a value; throws EConvertError kMsgInvalidDateTime outside the years 1 to 9999.
  [[nodiscard]] static TTimeStamp DateTimeToTimeStamp(TDateTime Value);
  // Throws EConvertError kMsgInvalidTimeStamp for Time < 0 or Date <= 0.
  [[nodiscard]] static TDateTime TimeStampToDateTime(const TTimeStamp& Stamp);

  // ---- local time and GMT ----

  // The instant as a value in UTC, to the millisecond.
  [[nodiscard]] static TDateTime InstantToDateTime(std::chrono::system_clock::time_point At);
  // The current local date and time; throws EOSError when the zone cannot be queried.
  [[nodiscard]] static TDateTime Now();
  // Today's local date (no time of day).
  [[nodiscard]] static TDateTime Today();
  // The local value as UTC, with the offset in effect at that local moment. A local time that
  // occurs twice (clocks set back) counts as its first occurrence, one skipped by a forward change
  // is taken with the offset before the change. Throws EOSError when the zone cannot be queried.
  [[nodiscard]] static TDateTime LocaleDateTimeToGMT(TDateTime AValue);
  // The UTC value as local time, with the offset in effect at that instant.
  [[nodiscard]] static TDateTime GMTToLocaleDateTime(TDateTime AValue);
  // The current time in UTC.
  [[nodiscard]] static TDateTime GMTNow();

  // ---- calendar helpers ----

  // The quarter (1..4) of the current local month.
  [[nodiscard]] static int32_t GetQuarter();
  // S seconds as [days " day(s) "]hh:nn:ss, e.g. 90061 gives "1 day 01:01:01".
  [[nodiscard]] static AnsiString SecToTimeExt(int32_t S);
  // S seconds in English words, e.g. 3661 gives "1 hour, 1 minute and 1 second"; 0 gives "".
  [[nodiscard]] static AnsiString SecToLangTime(uint32_t S);
  // 1 (Sunday) to 7 (Saturday) for the first English or German day name that begins with DayName
  // (letters a to z compared in upper case); 0 for the empty text or no match.
  [[nodiscard]] static int32_t GetDayNumberFromStr(AnsiStringView DayName);
  // True when today's local weekday is the one DayName names.
  [[nodiscard]] static bool StrIsToday(AnsiStringView DayName);
  // The Monday of ISO 8601 week Week of Year; for a week the year does not have (0, 54, or 53 in a
  // year of 52 weeks) the Monday of the week that contains 1 January. Throws EConvertError for a
  // year outside 1..9999.
  [[nodiscard]] static TDateTime WeekToDate(int32_t Week, int32_t Year);
  // Seconds since 1970-01-01 (milliseconds when above 999999999999) as a value; no zone conversion.
  [[nodiscard]] static TDateTime UnixTimeToDateTime(int64_t UnixTime) noexcept;
};

}  // namespace zo
