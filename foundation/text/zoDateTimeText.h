// zoDateTimeText.h: reading dates, times and time stamps from texts (foundation/text).
// DateTimeText is one base of TzoDateTime (zoDateTime.h); it keeps no state. Readers that need the
// current year (two-digit years, dates without a year) read the clock once per call.
#pragma once

#include <optional>
#include <vector>

#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoText.h"

namespace zo {

inline constexpr std::string_view kMsgInvalidISO8601 = "invalid ISO 8601 date-time";

// Masks name the order of day (d), month (m) and year (y) and the separator (the first other
// character); times take hours (h), minutes (n), seconds (s) and a fraction of a second after
// the seconds ("14:30:05.25", as in a mask "hh:nn:ss.zzz"). Numbers may stand after blanks and have
// one to four digits; a year of one or two digits falls into the 100 years from 70 years back.
class DateTimeText {
 public:
  // The date of trimmed Str by the first mask that reads all of it (a mask "yyyymmdd" also reads
  // eight characters without separators); Default when none does. Never throws.
  [[nodiscard]] static TDateTime StrToDateExt(StringView Str, const std::vector<String>& Formats, TDateTime Default);
  [[nodiscard]] static TDateTime StrToDateExt(StringView Str, const std::vector<AnsiString>& Formats,
                                              TDateTime Default);
  // The time of day of trimmed Str by the first mask that reads all of it (a mask "hhnnss" also
  // reads six characters without separators); "AM"/"PM" before or after the time switch to 12
  // hours. Default when no mask fits. Never throws.
  [[nodiscard]] static TDateTime StrToTimeExt(StringView Str, const std::vector<String>& Formats, TDateTime Default);
  // Date and time of trimmed Str by the first pair of date and time masks whose separators occur in
  // it: text before the first digit is skipped, a date may be followed by a time, a text without a
  // date must be a time as a whole (on day 0). Default when no pair fits. Never throws.
  [[nodiscard]] static TDateTime StrToDateTimeExt(StringView Str, const std::vector<String>& DateFormats,
                                                  const std::vector<String>& TimeFormats, TDateTime Default);
  [[nodiscard]] static TDateTime StrToDateTimeExt(StringView Str, const std::vector<AnsiString>& DateFormats,
                                                  const std::vector<AnsiString>& TimeFormats, TDateTime Default);
  // Str by the process's short date pattern, then by "yyyy-mm-dd"; Default when neither fits.
  [[nodiscard]] static TDateTime StrToDate(StringView Str, TDateTime Default);
  // StrToDateExt with "yyyy-mm-dd" and Default 0.
  [[nodiscard]] static TDateTime StrToDate_ISO(StringView Str);
  // StrToDateTimeExt with "yyyy-mm-dd", "hh:nn:ss" and Default 0.
  [[nodiscard]] static TDateTime StrToDateTime_ISO(StringView Str);
  // Year, month, day, hour, minute, second from characters 1-4, 5-6, 7-8, 9-10, 11-12, 13-14 (a bad
  // or missing part reads as 0). Throws EConvertError when they form no valid date or time.
  [[nodiscard]] static TDateTime StrToDateTime_YYYYMMDDHHNNSS(StringView Str);
  // Year, month, day from characters 1-4, 5-6, 7-8. Throws EConvertError for a part that is no
  // integer or an invalid date.
  [[nodiscard]] static TDateTime StrToDateTime_YYYYMMDD(StringView Str);
  // A text without ":" or with "-" is a date-time: with "T" in ISO 8601 extended form
  // (yyyy-mm-ddThh[:nn[:ss[.fff]]][Z|+hh[:mm]|-hh[:mm]], converted to UTC; no zone means as written),
  // otherwise read as "yyyy-mm-dd hh:nn:ss". Any other text is a time of day "hh:nn[:ss]" with an
  // optional fraction of a second after "." (".5" is 500 ms). Failure throws EConvertError
  // kMsgInvalidISO8601 when ARaiseExceptions is set and gives 0 otherwise.
  [[nodiscard]] static TDateTime ISO8601ToDateTime(StringView ADateTime, bool ARaiseExceptions);

  // Reads "#<Date>#<Time>" (decimal) or "<Date>h<Time>h" (hexadecimal) from trimmed StampStr and
  // returns true. When that fails, the rest of the text is read by ReadDateValue and its stamp stored
  // (day 0 for a rest that fits nothing); only when that gives no value both parts become 0 and the
  // result is false.
  static bool StrToTimeStamp(StringView StampStr, TTimeStamp& TimeStamp);
  // The value of a time-stamp text. Throws EConvertError when the text gives no stamp or an
  // invalid one.
  [[nodiscard]] static TDateTime TimeStampStrToDateTime(StringView StampStr);
};

// A text as a date value: with "#" or "h" it is read as a time stamp first (a few nested fallbacks
// deep); when that gives day 0, by the masks "yyyy-mm-dd", the short date pattern and "dd.mm.yyyy"
// with "hh:nn:ss" and the long time pattern. A text that fits nothing gives day 0; none only when a
// time stamp on the way is no valid stamp. Throws nothing but allocation failures.
[[nodiscard]] std::optional<TDateTime> ReadDateValue(StringView text);

}  // namespace zo
