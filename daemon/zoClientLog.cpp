// zoClientLog.cpp: client values cut for the log, refusals summed per address and minute (daemon).
#include "daemon/zoClientLog.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "foundation/text/zoLogText.h"
#include "foundation/text/zoSecret.h"
#include "host/zoConsoleTools.h"
#include "host/zoLogService.h"

namespace zo::daemon {
namespace {

bool IsHighSurrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }

// Bytes of a logged value per kept character: room for a few escapes (\xNN for each byte of a hidden
// character) without letting a value of nothing else grow the line many times over.
constexpr size_t kLoggedBytesPerChar = 4;

String LengthNote(size_t length) { return u"... (" + DecimalText(static_cast<int64_t>(length)) + u" characters)"; }

// The bytes of the first Count characters of Bytes (UTF-8 sequences, or single bytes that start none).
size_t CharacterBytes(std::string_view Bytes, size_t Count) {
  size_t at = 0;
  for (size_t n = 0; n < Count && at < Bytes.size(); ++n) at += LoggedCharacterBytes(Bytes.substr(at));
  return at;
}

// Window, the start of a value of Length characters as UTF-8 (all of it when Whole), as a log line
// carries it: Secret masked, then its first Keep characters escaped (AppendLogSafe) within
// kLoggedBytesPerChar * Keep bytes, and the length unless that holds the whole value.
String LoggedValue(std::string_view Window, bool Whole, size_t Length, AnsiStringView Secret, size_t Keep) {
  const std::string masked = MaskSecretInUtf8(Window, Secret);
  const size_t kept = CharacterBytes(masked, Keep);
  std::string safe;
  const bool all =
      AppendLogSafe(safe, std::string_view(masked).substr(0, kept), kLoggedBytesPerChar * Keep) == kept &&
      kept == masked.size() && Whole;
  return all ? Utf8ToString(safe) : Utf8ToString(safe) + LengthNote(Length);
}

// Characters of Text, a surrogate pair one.
size_t CodePoints(StringView Text) noexcept {
  size_t count = Text.size();
  for (size_t i = 0; i + 1 < Text.size(); ++i) {
    if (IsHighSurrogate(Text[i]) && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
      --count;
      ++i;
    }
  }
  return count;
}

// The units of Text's start that masking before a cut after Keep characters (each up to two units) must
// read; never half a surrogate pair.
size_t WindowUnits(StringView Text, size_t Keep, AnsiStringView Secret) {
  size_t units = std::min(Text.size(), 2 * Keep + SecretLookahead(Secret));
  if (units < Text.size() && units > 1 && IsHighSurrogate(Text[units - 1])) --units;
  return units;
}

// Lower is more severe: the lowest log level that shows the kind.
int32_t Severity(TzoLogInfoType kind) noexcept {
  for (int32_t level = 1; level < 5; ++level) {
    if (LogService::CheckLogLevel(level, kind)) return level;
  }
  return 5;
}

TzoLogInfoType MoreSevere(TzoLogInfoType a, TzoLogInfoType b) noexcept { return Severity(b) < Severity(a) ? b : a; }

}  // namespace

String ClientTextForLog(StringView Text, AnsiStringView Secret, size_t Keep) {
  const size_t units = WindowUnits(Text, Keep, Secret);
  return LoggedValue(StringToUtf8(Text.substr(0, units)), units == Text.size(), CodePoints(Text), Secret,
                     Keep);
}

String ClientTextForLog(AnsiStringView Text, AnsiStringView Secret, size_t Keep) {
  const AnsiStringView window = Text.substr(0, Keep + SecretLookahead(Secret));
  return LoggedValue(StringToUtf8(AnsiToString(window)), window.size() == Text.size(), Text.size(), Secret,
                     Keep);
}

String ClientUtf8ForLog(std::string_view Bytes, AnsiStringView Secret, size_t Keep) {
  size_t count = 0;
  for (size_t at = 0; at < Bytes.size(); at += LoggedCharacterBytes(Bytes.substr(at))) ++count;
  const std::string_view window = Bytes.substr(0, CharacterBytes(Bytes, Keep) + SecretLookahead(Secret));
  return LoggedValue(window, window.size() == Bytes.size(), count, Secret, Keep);
}

String ClientTextForMessage(AnsiStringView Text, AnsiStringView Secret, size_t Keep) {
  const AnsiStringView window = Text.substr(0, Keep + SecretLookahead(Secret));
  const std::string masked = MaskSecretInUtf8(StringToUtf8(AnsiToString(window)), Secret);
  const size_t kept = CharacterBytes(masked, Keep);
  const String head = Utf8ToString(std::string_view(masked).substr(0, kept));
  return kept == masked.size() && window.size() == Text.size() ? head : head + LengthNote(Text.size());
}

String PartTextForLog(const ComPartView& Part, AnsiStringView Secret) {
  const size_t read = kLoggedClientChars + SecretLookahead(Secret);
  AnsiString head(Part.OrgParam.substr(0, read));
  if (head.size() < read) {
    head += '=';
    const auto room = static_cast<size_t>(std::min<uint64_t>(read - head.size(), Part.ValueSize()));
    if (Part.SpooledValue) {
      const size_t at = head.size();
      head.resize(at + room);
      head.resize(at + Part.SpooledValue.ReadAt(0, head.data() + at, room));
    } else {
      head += Part.Value.substr(0, room);
    }
  }
  const auto length = static_cast<size_t>(Part.TextSize());
  return LoggedValue(StringToUtf8(AnsiToString(head)), head.size() == length, length, Secret,
                     kLoggedClientChars);
}

String MessageForLog(StringView Message, AnsiStringView Secret) {
  return ClientTextForLog(Message, Secret, kLoggedMessageChars);
}

size_t TaggedHeadBytes(size_t KeepBytes, AnsiStringView Secret) noexcept {
  return KeepBytes + SecretLookahead(Secret);
}

String TaggedTextForLog(AnsiStringView Head, uint64_t Size, size_t KeepBytes, AnsiStringView Secret) {
  const AnsiStringView window = Head.substr(0, TaggedHeadBytes(KeepBytes, Secret));
  const std::string masked = MaskSecretInUtf8(StringToUtf8(AnsiToString(window)), Secret);
  const size_t kept = CharacterBytes(masked, KeepBytes);
  std::string safe;
  AppendLogSafe(safe, std::string_view(masked).substr(0, kept), std::numeric_limits<size_t>::max());
  const bool more = kept < masked.size() || window.size() < Size;
  return Utf8ToString(safe) + (more ? u"..." : u"");
}

String RefusalCountText(RefusalKind What, uint64_t Count) {
  static constexpr std::array<StringView, kRefusalKindCount> kCounted = {
      u" request(s) from an untrusted address",
      u" shutdown request(s) from an untrusted address",
      u" request(s) for another host",
      u" request(s) with another method",
      u" cross-site request(s)",
      u" administration request(s) without the token",
      u" unauthorized shutdown request(s)",
      u" unreadable tagged request(s)",
      u" tagged request(s) that cannot be parsed",
      u" tagged request(s) with an unknown command",
      u" GETBLOB request(s) for a file the temp folder does not hold",
      u" tagged request(s) larger than MaxRequestMB",
      u" tagged request(s) past MaxDecodedRequestMB or RequestMemoryMB",
  };
  return DecimalText(static_cast<int64_t>(Count)) + String(kCounted[static_cast<size_t>(What)]);
}

RefusalLog::RefusalLog(Clock::duration Window, size_t MaxAddresses)
    : window_(Window), maxAddresses_(MaxAddresses) {}

void RefusalLog::SetWindow(Clock::duration Window) {
  const std::scoped_lock lock(mutex_);
  window_ = Window;
}

void RefusalLog::Count(Window& Open, RefusalKind What, TzoLogInfoType Kind) noexcept {
  ++Open.Count;
  ++Open.ByKind[static_cast<size_t>(What)];
  Open.Kind = MoreSevere(Open.Kind, Kind);
}

bool RefusalLog::Note(StringView Address, RefusalKind What, TzoLogInfoType Kind, Clock::time_point Now) {
  const std::scoped_lock lock(mutex_);
  String address(Address);
  if (const auto found = windows_.find(address); found != windows_.end()) {
    Window& open = found->second;
    if (Now - open.Start < window_) {
      if (Severity(Kind) < Severity(open.Logged)) {
        open.Kind = MoreSevere(open.Kind, Kind);
        open.Logged = Kind;  // a warning is not hidden behind the debug line that came first
        return true;
      }
      Count(open, What, Kind);
      return false;
    }
    End(address, open);
    windows_.erase(found);
  }
  if (windows_.size() >= maxAddresses_) {
    // Too many addresses to tell apart: count them together, none in full.
    if (overflow_ && Now - overflow_->Start >= window_) {
      End(String(), *overflow_);
      overflow_.reset();
    }
    if (!overflow_) overflow_ = Window{Now, 0, Kind, Kind, {}};
    Count(*overflow_, What, Kind);
    nextDue_ = std::min(nextDue_, overflow_->Start + window_);
    return false;
  }
  if (window_ <= Clock::duration::zero()) return true;  // nothing is summed
  windows_.emplace(std::move(address), Window{Now, 0, Kind, Kind, {}});
  nextDue_ = std::min(nextDue_, Now + window_);
  return true;
}

void RefusalLog::End(const String& Address, const Window& Ended) {
  if (Ended.Count > 0) ended_.push_back({Address, Ended.Count, Ended.Kind, Ended.ByKind});
}

void RefusalLog::PlanNextDue() {
  nextDue_ = Clock::time_point::max();
  for (const auto& [address, open] : windows_) nextDue_ = std::min(nextDue_, open.Start + window_);
  if (overflow_) nextDue_ = std::min(nextDue_, overflow_->Start + window_);
}

std::vector<RefusalLog::Summary> RefusalLog::TakeDue(Clock::time_point Now) {
  const std::scoped_lock lock(mutex_);
  // A window ends when it has lasted its length; ended_ alone cannot make the sweep due.
  if (Now >= nextDue_) {
    const auto over = [&](const Window& open) {
      return Now == Clock::time_point::max() || Now - open.Start >= window_;
    };
    for (auto it = windows_.begin(); it != windows_.end();) {
      if (over(it->second)) {
        End(it->first, it->second);
        it = windows_.erase(it);
      } else {
        ++it;
      }
    }
    if (overflow_ && over(*overflow_)) {
      End(String(), *overflow_);
      overflow_.reset();
    }
    PlanNextDue();
  }
  return std::exchange(ended_, {});
}

void LogRefusalSummaries(TzoConsoleTools& Tools, RefusalLog& Refusals, RefusalLog::Clock::time_point Now) {
  for (const RefusalLog::Summary& summary : Refusals.TakeDue(Now)) {
    String what;
    for (size_t i = 0; i < kRefusalKindCount; ++i) {
      if (summary.ByKind[i] == 0) continue;
      what += what.empty() ? u": " : u", ";
      what += RefusalCountText(static_cast<RefusalKind>(i), summary.ByKind[i]);
    }
    const String count = DecimalText(static_cast<int64_t>(summary.Count));
    if (summary.Address.empty()) {
      Tools.Log(summary.Kind,
                count + u" more request(s) from further addresses refused within a minute" + what);
    } else {
      Tools.Log(summary.Kind,
                count + u" more request(s) from " + summary.Address + u" refused within a minute" + what,
                summary.Address);
    }
  }
}

bool NoteRefusal(TzoConsoleTools* Tools, RefusalLog& Refusals, StringView Address, RefusalKind What,
                 TzoLogInfoType Kind) {
  const RefusalLog::Clock::time_point now = RefusalLog::Clock::now();
  if (!Refusals.Note(Address, What, Kind, now)) return false;
  if (Tools != nullptr) LogRefusalSummaries(*Tools, Refusals, now);
  return true;
}

}  // namespace zo::daemon
