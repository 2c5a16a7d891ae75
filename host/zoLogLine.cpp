// zoLogLine.cpp: the one renderer of log lines (host).
#include "host/zoLogLine.h"

#include <algorithm>

#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoTypes.h"

namespace zo {
namespace {

// Appends the message with CR LF pairs and then lone LFs turned into single blanks; a CR not
// followed by LF stays. One pass gives the same result as the two replacements in turn.
void AppendMessage(String& line, StringView msg) {
  const size_t n = msg.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = msg[i];
    // A CR pairs only with an LF directly behind it, so the pair yields one blank and the LF is
    // skipped: "a\r\nb\nc\rd" becomes "a b c\rd".
    if (c == u'\r' && i + 1 < n && msg[i + 1] == u'\n') {
      line.push_back(u' ');
      ++i;
    } else if (c == u'\n') {
      line.push_back(u' ');
    } else {
      line.push_back(c);
    }
  }
}

}  // namespace

String LogLine::CreateLogTextW(StringView Typ, StringView Msg, TDateTime TimeStamp, StringView Address,
                               bool ShortenIPV6Address) {
  const String stamp = TzoDateTime::FormatDateTime(kLogTimeStampPattern, TimeStamp);
  // The type is cut to the column width first, so the dot fill below can never go negative:
  // "information" becomes "informatio".
  const StringView type = Typ.substr(0, kLogTypeWidth);
  // Only addresses longer than the column are shortened: a text of 16 or more characters becomes
  // its first 12 plus "...", exactly the 15 of the column.
  const bool shorten = ShortenIPV6Address && Address.size() > kLogAddressWidth;
  const size_t addressLength = shorten ? kLogAddressWidth : Address.size();

  String line;
  // The reservation covers the fixed parts and the longer of the address length and the column;
  // the message never grows in AppendMessage.
  line.reserve(stamp.size() + 2 + std::max(addressLength, kLogAddressWidth) + kLogTypeWidth + 2 + Msg.size());
  line += stamp;
  line.push_back(u' ');
  if (shorten) {
    line += Address.substr(0, kLogShortAddressKeep);
    line += u"...";
  } else {
    line += Address;
  }
  if (addressLength < kLogAddressWidth) line.append(kLogAddressWidth - addressLength, u' ');
  line.push_back(u' ');
  line += type;
  // For example, "info" is filled to "info......"; LogParser strips these dots to read the type
  // back.
  line.append(kLogTypeWidth - type.size(), u'.');
  line += u": ";
  AppendMessage(line, Msg);
  return line;
}

String LogLine::CreateLogTextW(TzoLogInfoType Typ, StringView Msg, TDateTime TimeStamp, StringView Address,
                               bool ShortenIPV6Address) {
  return CreateLogTextW(TzoTypes::GetLogTypeText(Typ), Msg, TimeStamp, Address, ShortenIPV6Address);
}

AnsiString LogLine::CreateLogText(StringView Typ, StringView Msg, TDateTime TimeStamp, StringView Address,
                                  bool ShortenIPV6Address) {
  // The whole wide line is converted once, so non-ASCII message text comes out as UTF-8.
  return StringToUtf8(CreateLogTextW(Typ, Msg, TimeStamp, Address, ShortenIPV6Address));
}

AnsiString LogLine::CreateLogText(TzoLogInfoType Typ, StringView Msg, TDateTime TimeStamp, StringView Address,
                                  bool ShortenIPV6Address) {
  return StringToUtf8(CreateLogTextW(Typ, Msg, TimeStamp, Address, ShortenIPV6Address));
}

String LogLine::GetLogTypeText(TzoLogInfoType Typ) { return TzoTypes::GetLogTypeText(Typ); }

TzoLogInfoType LogLine::GetLogTypeFromText(StringView Typ) { return TzoTypes::GetLogTypeFromText(Typ); }

}  // namespace zo
