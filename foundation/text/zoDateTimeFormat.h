// zoDateTimeFormat.h: date-time patterns, the system's fixed date-time texts and the time-stamp
// texts (foundation/text).
// DateTimeFormat is one base of TzoDateTime (zoDateTime.h); it keeps no state. The fixed texts
// (ISO forms, time stamps) use ":" and "-" whatever the process format settings say.
#pragma once

#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoText.h"

namespace zo {

class DateTimeFormat {
 public:
  // Writes Value by Pattern. Letters in either case: "yyyy" (three or more y) four-digit year, "yy"
  // (one or two) two-digit year; "m"/"mm" month (minute right after an hour), "mmm"/"mmmm" short and
  // long month name; "d"/"dd" day, "ddd"/"dddd" short and long day name, "ddddd"/"dddddd" the short
  // and long date pattern; "h"/"hh", "n"/"nn", "s"/"ss"; "z" and "zzz" (three or more) milliseconds;
  // "t"/"tt" the short and long time pattern; "c" short date and long time; "am/pm", "a/p" and
  // "ampm" switch the hours to 12 and write the marker. "/" writes Settings.DateSeparator, ":"
  // Settings.TimeSeparator; text in '...' or "..." and every other character stand for themselves.
  // Throws EConvertError kMsgInvalidDateTime for a value outside the years 1 to 9999.
  [[nodiscard]] static String FormatDateTime(StringView Pattern, TDateTime Value, const TFormatSettings& Settings);
  // As above with the process format settings.
  [[nodiscard]] static String FormatDateTime(StringView Pattern, TDateTime Value);

  // "yyyy-mm-dd hh:nn:ss" (the milliseconds are dropped, not rounded into the seconds).
  [[nodiscard]] static String DateTimeToISOStr(TDateTime MyDateTime);
  // "yyyy-mm-ddThh:nn:ss.zzzZ" for a value with a time of day and a day other than 0, "hh:nn:ss" for a
  // time of day on day 0, "yyyy-mm-dd" for a value without time of day; no zone conversion.
  [[nodiscard]] static String DateTimeToISO8601Str(TDateTime MyDateTime);

  // With CompMode "#<Date>#<Time>" in decimal, else "<Date>h<Time>h" as eight upper-case hexadecimal
  // digits each.
  [[nodiscard]] static AnsiString TimeStampToStr(const TTimeStamp& Stamp, bool CompMode);
  // TimeStampToStr of the value's stamp; throws as DateTimeToTimeStamp does.
  [[nodiscard]] static AnsiString DateTimeToTimeStampStr(TDateTime MyDateTime, bool CompMode);
  // The current local time as "yyyymmddhhnnsszzz" (17 digits).
  [[nodiscard]] static String CreateTimeStampStr();
  // The current UTC time as "yyyymmddhhnnsszzz".
  [[nodiscard]] static String CreateGMTTimeStampStr();

  // The short date pattern of the process format settings with each "/" replaced by its date
  // separator ("dd.mm.yyyy" under the defaults).
  [[nodiscard]] static String ShortDateFormat();
  // The same for the given settings.
  [[nodiscard]] static String ShortDateFormat(const TFormatSettings& LocaleFormat);
  // The short date pattern of a locale. Locale is trimmed; a code of two or three letters (any case)
  // names the locale of the first language table row that has a language identifier and holds the
  // code (two-letter, ISO 639-2 or Windows abbreviation); any other text is a locale name ("de-CH").
  // "dd.mm.yyyy" for "DE". Throws Exception kMsgLcidForLocale + text + kMsgNotFound for a code that
  // no such row holds and for a name without locale data.
  [[nodiscard]] static String ShortDateFormat(StringView Locale);
};

inline constexpr std::string_view kMsgLcidForLocale = "LCID for locale ";
inline constexpr std::string_view kMsgNotFound = " not found!";

}  // namespace zo
