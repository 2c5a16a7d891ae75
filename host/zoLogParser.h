// zoLogParser.h: reading log lines and log files back into records (host).
// LogParser is stateless and reentrant; call it as LogParser::ParseLogLineW.
//
// Two line forms are read: the current one (zoLogLine.h) and an older one with the address between
// "<" and ">" and a four-digit year, recognised by a "<" among the first 29 characters.
#pragma once

#include <cstdint>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "host/zoLogService.h"

namespace zo {

class LogParser {
 public:
  LogParser() = delete;

  // The record of one line: TimeStamp, Address, LogInfoType, LogType (lower-cased) and Text; the other
  // fields stay empty. A date that does not read gives day 0. Throws EConvertError when the time's
  // hours (characters 1-2), minutes (4-5), seconds (7-8) or milliseconds (10-12) are missing or out
  // of range.
  [[nodiscard]] static TzoLogRecord ParseLogLineW(StringView Line);
  // The same for a line of a log file in UTF-8.
  [[nodiscard]] static TzoLogRecord ParseLogLine(AnsiStringView Line);

  // Appends to LogList the message of each line of LogFile (oldest first) whose kind is wanted at
  // LogLevel: errors and critical entries from 1, warnings from 2, success and other kinds from 3,
  // debug from 4, trace from 5. Stops after MaxRecords messages when that is above 0. LogList is not
  // emptied first. False when the file does not exist; throws on read errors and on a line that
  // does not parse (ParseLogLine).
  static bool ParseLogFile(StringView LogFile, TStrings& LogList, int32_t MaxRecords, int32_t LogLevel);
};

}  // namespace zo
