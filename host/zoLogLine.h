// zoLogLine.h: the one renderer of log lines (host).
// LogLine is a base of TzoConsoleTools (zoConsoleTools.h); call it as TzoConsoleTools::CreateLogTextW.
// Stateless and reentrant. A line is fixed-width up to the message so it can be read back by position:
//   positions  1-21  time stamp "dd.mm.yy hh:nn:ss-zzz" (":" is the process time separator)
//              22    blank
//              23-37 address, filled with blanks (a longer address widens the line)
//              38    blank
//              39-48 type text, cut to 10 or filled with dots
//              49-50 ": "
//              51-   message, each CR LF and then each remaining LF turned into one blank
#pragma once

#include <cstddef>

#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

inline constexpr char16_t kLogTimeStampPattern[] = u"dd.mm.yy hh:nn:ss-zzz";
inline constexpr size_t kLogAddressWidth = 15;
inline constexpr size_t kLogTypeWidth = 10;
// The length an over-long address is cut to before "..." when shortening.
inline constexpr size_t kLogShortAddressKeep = 12;

class LogLine {
 public:
  // The line of one entry. With ShortenIPV6Address an address of more than 15 characters becomes its
  // first 12 and "..." (the log file and console form); otherwise the address stays whole (the form
  // returned by a log call and kept in the rings). Throws EConvertError when TimeStamp lies outside the
  // years 1 to 9999.
  [[nodiscard]] static String CreateLogTextW(StringView Typ, StringView Msg, TDateTime TimeStamp,
                                             StringView Address, bool ShortenIPV6Address);
  // The same line for a kind's word.
  [[nodiscard]] static String CreateLogTextW(TzoLogInfoType Typ, StringView Msg, TDateTime TimeStamp,
                                             StringView Address, bool ShortenIPV6Address);
  // The same line as UTF-8 bytes (time stamp, address, blanks and dots are ASCII).
  [[nodiscard]] static AnsiString CreateLogText(StringView Typ, StringView Msg, TDateTime TimeStamp,
                                                StringView Address, bool ShortenIPV6Address);
  [[nodiscard]] static AnsiString CreateLogText(TzoLogInfoType Typ, StringView Msg, TDateTime TimeStamp,
                                                StringView Address, bool ShortenIPV6Address);

  // The kind's lower-case word ("info" .. "unknown").
  [[nodiscard]] static String GetLogTypeText(TzoLogInfoType Typ);
  // The kind a word names (lower-cased and trimmed first); zoLog_Unknown for a free word.
  [[nodiscard]] static TzoLogInfoType GetLogTypeFromText(StringView Typ);
};

}  // namespace zo
