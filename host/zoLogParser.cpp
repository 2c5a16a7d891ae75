// zoLogParser.cpp: a forward cursor over the line; each field is the text up to its separator.
#include "host/zoLogParser.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "host/zoLogLine.h"

namespace zo {
namespace {

// A "<" up to this character position marks the older form.
constexpr size_t kOldFormMarkerLimit = 29;

// Reads only move forward, so the order of the UpTo and Skip calls must follow the order of the
// fields in the line.
class Cursor {
 public:
  explicit Cursor(StringView text) : text_(text) {}
  // The text up to `separator`, which is then passed; the whole rest when there is none.
  StringView UpTo(char16_t separator) {
    const size_t end = text_.find(separator, pos_);
    const StringView piece = text_.substr(pos_, end == StringView::npos ? StringView::npos : end - pos_);
    // With no separator left, the cursor jumps to the end, so every later read returns empty text.
    pos_ = end == StringView::npos ? text_.size() : end + 1;
    return piece;
  }
  // Skipping is clamped, so skipping past the end of a short line leaves the cursor at the end.
  void Skip(size_t count) { pos_ = std::min(text_.size(), pos_ + count); }
  [[nodiscard]] StringView Rest() const { return text_.substr(pos_); }

 private:
  StringView text_;
  size_t pos_ = 0;
};

int32_t TimePart(StringView time, size_t first, size_t length) {
  // A part that starts past the end of a short time text gives -1, as does text that is no number;
  // EncodeTime receives that value.
  if (first >= time.size()) return -1;
  return static_cast<int32_t>(TzoConversion::StrToInt(time.substr(first, length), -1));
}

// The time is read by fixed positions in "hh:nn:ss-zzz", and the separator characters are never
// checked: "09:05:07-042" gives 9, 5, 7 and 42.
TDateTime ReadTime(StringView time) {
  return TzoDateTime::EncodeTime(TimePart(time, 0, 2), TimePart(time, 3, 2), TimePart(time, 6, 2),
                                 TimePart(time, 9, 3));
}

String WithoutDots(StringView text) {
  String out;
  for (const char16_t c : text) {
    if (c != u'.') out += c;
  }
  return out;
}

void Fill(TzoLogRecord& record, StringView date, const char16_t* mask, StringView time, StringView address,
          StringView type, StringView message) {
  // Each line form passes its own date mask, and the time is added to the date as a fraction of a
  // day.
  record.TimeStamp = TzoDateTime::StrToDateExt(date, std::vector<String>{mask}, 0) + ReadTime(time);
  record.Address = String(address);
  // LogType keeps the lower-cased word even when the word names no known kind.
  record.LogInfoType = LogLine::GetLogTypeFromText(type);
  record.LogType = LowerCaseText(type);
  record.Text = String(strings_detail::TrimView(message));
}

// The entry's kind must be wanted at this level or above.
int32_t RequiredLevel(TzoLogInfoType kind) noexcept {
  // Kinds not listed, such as notes, need level 3 here.
  switch (kind) {
    case zoLog_Error:
    case zoLog_Critical:
      return 1;
    case zoLog_Warning:
      return 2;
    case zoLog_Debug:
      return 4;
    case zoLog_Trace:
      return 5;
    default:
      return 3;
  }
}

}  // namespace

TzoLogRecord LogParser::ParseLogLineW(StringView Line) {
  TzoLogRecord record;
  Cursor cursor(Line);
  const StringView date = cursor.UpTo(u' ');
  const StringView time = cursor.UpTo(u' ');
  // The "<" is searched for in the whole line but counts only near the start, so a "<" inside the
  // message of a current-form line does not switch the form.
  const size_t marker = Line.find(u'<');
  if (marker != StringView::npos && marker < kOldFormMarkerLimit) {
    // In the old form, everything up to "<" is skipped, the address is read up to ">", and one
    // character after it is passed before the type.
    cursor.UpTo(u'<');
    const StringView address = cursor.UpTo(u'>');
    cursor.Skip(1);
    const StringView type = cursor.UpTo(u'.');
    // The type ends at its first dot; the filling up to ":" is then skipped, together with the
    // blank after it.
    cursor.UpTo(u':');
    cursor.Skip(1);
    Fill(record, date, u"dd.mm.yyyy", time, address, type, cursor.Rest());
  } else {
    // In the current form, the address ends at its first blank, so the padding stays in front of
    // the type and is trimmed with the dots: "   info......" reads as "info".
    const StringView address = cursor.UpTo(u' ');
    const String type(strings_detail::TrimView(StringView(WithoutDots(cursor.UpTo(u':')))));
    cursor.Skip(1);
    Fill(record, date, u"dd.mm.yy", time, address, type, cursor.Rest());
  }
  return record;
}

TzoLogRecord LogParser::ParseLogLine(AnsiStringView Line) { return ParseLogLineW(Utf8ToString(Line)); }

bool LogParser::ParseLogFile(StringView LogFile, TStrings& LogList, int32_t MaxRecords, int32_t LogLevel) {
  const std::string path = StringToUtf8(LogFile);
  std::error_code error;
  // A missing path, a directory or a failed lookup all give false rather than an exception.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Exception("cannot open log file " + path);
  int32_t count = 0;
  std::string line;
  // The limit is checked before each read, so no line after the last wanted one is parsed; a
  // MaxRecords of 0 or less means no limit.
  while ((MaxRecords <= 0 || count < MaxRecords) && std::getline(file, line)) {
    // A CR left at the end by a CR LF file is removed before parsing.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    TzoLogRecord record = ParseLogLine(line);
    // Filtered lines do not count towards MaxRecords.
    if (LogLevel < RequiredLevel(record.LogInfoType)) continue;
    LogList.Add(std::move(record.Text));
    ++count;
  }
  // bad() separates a real read failure from the end of the file, which getline also reports as a
  // failure.
  if (file.bad()) throw Exception("cannot read log file " + path);
  return true;
}

}  // namespace zo
