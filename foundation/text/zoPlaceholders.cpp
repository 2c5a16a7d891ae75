// zoPlaceholders.cpp: the placeholder table and its left-to-right replacement passes.
#include "foundation/text/zoPlaceholders.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoClock.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoStringCompression.h"
#include "platform/host/zoHost.h"

namespace zo {
namespace {

// Where a row's value comes from: its mask, a pattern of the format settings, a new identifier, or a
// name. kUser and kHost prefer the caller's argument; kUserPrincipal and kHostFullyQualified always
// ask the system.
enum class Source : uint8_t {
  kMask,
  kShortDate,
  kLongDate,
  kShortTime,
  kLongTime,
  kQuarter,
  kId,
  kGuid,
  kUser,
  kUserPrincipal,
  kHost,
  kHostFullyQualified,
};

struct Row {
  std::u16string_view lower;
  std::u16string_view upper;
  Source source;
  std::u16string_view mask = {};
};

// Applied in this order: every name comes before the names that are prefixes of it.
constexpr std::array<Row, 39> kRows = {{
    {u"%timestamp", u"%TIMESTAMP", Source::kMask, u"yyyymmddhhnnsszzz"},
    {u"%date", u"%DATE", Source::kShortDate},
    {u"%longdate", u"%LONGDATE", Source::kLongDate},
    {u"%shortdate", u"%SHORTDATE", Source::kShortDate},
    {u"%time", u"%TIME", Source::kLongTime},
    {u"%shorttime", u"%SHORTTIME", Source::kShortTime},
    {u"%longtime", u"%LONGTIME", Source::kLongTime},
    {u"%dayname", u"%DAYNAME", Source::kMask, u"dddd"},
    {u"%day", u"%DAY", Source::kMask, u"dddd"},
    {u"%month", u"%MONTH", Source::kMask, u"mmmm"},
    {u"%year", u"%YEAR", Source::kMask, u"yyyy"},
    {u"%hour", u"%HOUR", Source::kMask, u"hh"},
    {u"%minute", u"%MINUTE", Source::kMask, u"nn"},
    {u"%dddddd", u"%DDDDDD", Source::kMask, u"dddddd"},
    {u"%ddddd", u"%DDDDD", Source::kMask, u"ddddd"},
    {u"%dddd", u"%DDDD", Source::kMask, u"dddd"},
    {u"%ddd", u"%DDD", Source::kMask, u"ddd"},
    {u"%dd", u"%DD", Source::kMask, u"dd"},
    {u"%d", u"%D", Source::kMask, u"d"},
    {u"%mmmm", u"%MMMM", Source::kMask, u"mmmm"},
    {u"%mmm", u"%MMM", Source::kMask, u"mmm"},
    {u"%mm", u"%MM", Source::kMask, u"mm"},
    {u"%m", u"%M", Source::kMask, u"m"},
    {u"%yyyy", u"%YYYY", Source::kMask, u"yyyy"},
    {u"%yy", u"%YY", Source::kMask, u"yy"},
    {u"%hh", u"%HH", Source::kMask, u"hh"},
    {u"%nn", u"%NN", Source::kMask, u"nn"},
    {u"%ss", u"%SS", Source::kMask, u"ss"},
    {u"%zzz", u"%ZZZ", Source::kMask, u"zzz"},
    {u"%quarter", u"%QUARTER", Source::kQuarter},
    {u"%id", u"%ID", Source::kId},
    {u"%guid", u"%GUID", Source::kGuid},
    {u"%username", u"%USERNAME", Source::kUser},
    {u"%userprincipal", u"%USERPRINCIPAL", Source::kUserPrincipal},
    {u"%user", u"%USER", Source::kUser},
    {u"%computername", u"%COMPUTERNAME", Source::kHost},
    {u"%computer", u"%COMPUTER", Source::kHost},
    {u"%hostdnsfullqualified", u"%HOSTDNSFULLQUALIFIED", Source::kHostFullyQualified},
    {u"%host", u"%HOST", Source::kHost},
}};

// The replacement below relies on this shape: "%" only in front, the upper form the ASCII upper case
// of the lower one, and no row shadowed by an earlier row that is its prefix.
constexpr bool RowsAreWellFormed() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const Row& row = kRows[i];
    if (row.lower.size() < 2 || row.lower.size() != row.upper.size() || row.lower[0] != u'%' ||
        row.upper[0] != u'%')
      return false;
    for (std::size_t k = 1; k < row.lower.size(); ++k) {
      const char16_t c = row.lower[k];
      if (c < u'a' || c > u'z' || row.upper[k] != c - u'a' + u'A') return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (row.lower.starts_with(kRows[j].lower)) return false;
    }
  }
  return true;
}
static_assert(RowsAreWellFormed());

// Position of the first occurrence of either form at or after from; npos when there is none. The
// forms hold one "%" each, at their start, so occurrences never overlap and one scan finds both.
std::size_t FindEither(StringView text, std::size_t from, const Row& row) {
  const std::size_t length = row.lower.size();
  for (std::size_t at = text.find(u'%', from); at != StringView::npos; at = text.find(u'%', at + 1)) {
    const StringView candidate = text.substr(at, length);
    if (candidate == row.lower || candidate == row.upper) return at;
  }
  return StringView::npos;
}

// Replacing the lower form by the upper one and then the upper form by the value gives the same text
// as replacing both forms by the value in one left-to-right pass (see FindEither).
void ReplaceAll(String& text, std::size_t first, const Row& row, StringView value) {
  String out;
  out.reserve(text.size() + value.size());
  std::size_t from = 0;
  for (std::size_t at = first; at != StringView::npos; at = FindEither(text, from, row)) {
    out.append(text, from, at - from);
    out.append(value);
    from = at + row.lower.size();
  }
  out.append(text, from, String::npos);
  text = std::move(out);
}

String TrimControls(StringView s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && s[begin] <= u' ') ++begin;
  while (end > begin && s[end - 1] <= u' ') --end;
  return String(s.substr(begin, end - begin));
}

// A name becomes part of a file path: it must not add a folder level or climb out of one.
String SafeName(String name) {
  for (char16_t& c : name) {
    if (c == u'/' || c == u'\\') c = u'_';
  }
  if (name == u"." || name == u"..") name.assign(name.size(), u'_');
  return name;
}

String AccountName() { return TrimControls(Utf8ToString(platform::UserName())); }

String ComputerName() { return Utf8ToString(platform::ComputerName()); }

// The principal name; without a directory service the system answers nothing and the name is built
// as the upper-cased computer name, "\" and the account name.
String UserPrincipalName() {
  constexpr auto kUserPrincipal = static_cast<uint32_t>(platform::UserNameFormat::kUserPrincipal);
  if (const std::optional<std::string> name = platform::UserNameEx(kUserPrincipal)) {
    return TrimControls(Utf8ToString(*name));
  }
  return UpperCaseText(ComputerName()) + u"\\" + AccountName();
}

String FullyQualifiedHostName() {
  constexpr auto kFullyQualified = static_cast<uint32_t>(platform::ComputerNameFormat::kDnsFullyQualified);
  return Utf8ToString(platform::ComputerNameEx(kFullyQualified));
}

// The values of one call. Every date and time comes from the one clock reading taken on
// construction, so a call running across midnight cannot mix two days. Names and identifiers are
// made when a row first needs them and then reused for the rest of the call.
class CallValues {
 public:
  CallValues(StringView userName, StringView hostName)
      : userArgument_(userName),
        hostArgument_(hostName),
        settings_(FormatSettings()),
        local_(TzoDateTime::GMTToLocaleDateTime(TzoDateTime::InstantToDateTime(CurrentClock().Now()))) {}

  String ValueOf(const Row& row) {
    switch (row.source) {
      case Source::kMask:
        return Format(row.mask);
      case Source::kShortDate:
        return Format(settings_->ShortDateFormat);
      case Source::kLongDate:
        return Format(settings_->LongDateFormat);
      case Source::kShortTime:
        return Format(settings_->ShortTimeFormat);
      case Source::kLongTime:
        return Format(settings_->LongTimeFormat);
      case Source::kQuarter:
        return Widen(std::to_string((TzoDateTime::DecodeDateTime(local_).Month - 1) / 3 + 1));
      case Source::kId:
        return AnsiToString(StringCompression::CreateId());
      case Source::kGuid:
        return AnsiToString(StringCompression::CreateGuidStr());
      case Source::kUser:
        return User();
      case Source::kUserPrincipal:
        return SafeName(UserPrincipalName());
      case Source::kHost:
        return Host();
      case Source::kHostFullyQualified:
        return SafeName(FullyQualifiedHostName());
    }
    return {};
  }

 private:
  String Format(StringView pattern) const { return TzoDateTime::FormatDateTime(pattern, local_, *settings_); }

  // The plain names serve several rows: settle each once per call.
  const String& User() {
    if (!user_) user_ = SafeName(userArgument_.empty() ? AccountName() : String(userArgument_));
    return *user_;
  }
  const String& Host() {
    if (!host_) host_ = SafeName(hostArgument_.empty() ? ComputerName() : String(hostArgument_));
    return *host_;
  }

  const StringView userArgument_;
  const StringView hostArgument_;
  const std::shared_ptr<const TFormatSettings> settings_;
  const TDateTime local_;
  std::optional<String> user_;
  std::optional<String> host_;
};

}  // namespace

String Placeholders::CheckDefaultPlaceHolders(StringView Text, StringView UserName, StringView HostName) {
  CallValues values(UserName, HostName);
  String text(Text);
  for (const Row& row : kRows) {
    const std::size_t first = FindEither(text, 0, row);
    if (first == StringView::npos) continue;  // the value would not be seen: skip making it
    ReplaceAll(text, first, row, values.ValueOf(row));
  }
  return text;
}

}  // namespace zo
