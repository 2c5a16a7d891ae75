// zoClientLog.cpp: client values cut for the log, refusals summed per address and minute (daemon).
#include "daemon/zoClientLog.h"

#include <algorithm>
#include <utility>

#include "foundation/text/zoLogText.h"
#include "host/zoConsoleTools.h"
#include "host/zoLogService.h"

namespace zo::daemon {
namespace {

bool IsHighSurrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }

// Bytes of a logged value per kept character: room for a few escapes (\xNN for each byte of a hidden
// character) without letting a value of nothing else grow the line many times over.
constexpr size_t kLoggedBytesPerChar = 4;

String LengthNote(size_t length) { return u"... (" + DecimalText(static_cast<int64_t>(length)) + u" characters)"; }

// Kept, the UTF-8 bytes kept of a value of Length characters, as a log line carries them: escaped
// (AppendLogSafe) within kLoggedBytesPerChar * Keep bytes, and the length unless that holds the whole
// value.
String LoggedBytes(std::string_view kept, size_t Keep, size_t Length, bool keptAll) {
  std::string safe;
  const bool whole = AppendLogSafe(safe, kept, kLoggedBytesPerChar * Keep) == kept.size() && keptAll;
  return whole ? Utf8ToString(safe) : Utf8ToString(safe) + LengthNote(Length);
}

// Head, the start of a value of Length characters, as a log line carries it: at most Keep characters
// of it, escaped (LogSafeText) within kLoggedBytesPerChar * Keep bytes, and the length when that is not
// the whole value.
String LoggedHead(StringView Head, size_t Keep, size_t Length) {
  size_t keep = std::min(Keep, Head.size());
  if (keep < Head.size() && keep > 1 && IsHighSurrogate(Head[keep - 1])) --keep;
  return LoggedBytes(StringToUtf8(Head.substr(0, keep)), Keep, Length, keep == Length);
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

String ClientTextForLog(StringView Text, size_t Keep) { return LoggedHead(Text, Keep, Text.size()); }

String ClientTextForLog(AnsiStringView Text, size_t Keep) {
  return LoggedHead(AnsiToString(Text.substr(0, std::min(Keep, Text.size()))), Keep, Text.size());
}

String ClientUtf8ForLog(std::string_view Bytes, size_t Keep) {
  size_t kept = Bytes.size();
  size_t count = 0;
  for (size_t at = 0; at < Bytes.size(); at += LoggedCharacterBytes(Bytes.substr(at)), ++count) {
    if (count == Keep) kept = at;
  }
  return LoggedBytes(Bytes.substr(0, kept), Keep, count, count <= Keep);
}

String ClientTextForMessage(AnsiStringView Text, size_t Keep) {
  const String head = AnsiToString(Text.substr(0, std::min(Keep, Text.size())));
  return Text.size() <= Keep ? head : head + LengthNote(Text.size());
}

String PartTextForLog(const ComPartView& Part) {
  AnsiString head(Part.OrgParam.substr(0, kLoggedClientChars));
  if (head.size() < kLoggedClientChars) {
    head += '=';
    const auto room = static_cast<size_t>(std::min<uint64_t>(kLoggedClientChars - head.size(), Part.ValueSize()));
    if (Part.SpooledValue) {
      const size_t at = head.size();
      head.resize(at + room);
      head.resize(at + Part.SpooledValue.ReadAt(0, head.data() + at, room));
    } else {
      head += Part.Value.substr(0, room);
    }
  }
  return LoggedHead(AnsiToString(head), kLoggedClientChars, static_cast<size_t>(Part.TextSize()));
}

String MessageForLog(StringView Message) { return ClientTextForLog(Message, kLoggedMessageChars); }

RefusalLog::RefusalLog(Clock::duration Window, size_t MaxAddresses)
    : window_(Window), maxAddresses_(MaxAddresses) {}

bool RefusalLog::Note(StringView Address, TzoLogInfoType Kind, Clock::time_point Now) {
  const std::scoped_lock lock(mutex_);
  String address(Address);
  if (const auto found = windows_.find(address); found != windows_.end()) {
    Window& open = found->second;
    if (Now - open.Start < window_) {
      open.Kind = MoreSevere(open.Kind, Kind);
      if (Severity(Kind) < Severity(open.Logged)) {
        open.Logged = Kind;  // a warning is not hidden behind the debug line that came first
        return true;
      }
      ++open.Count;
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
    if (!overflow_) overflow_ = Window{Now, 0, Kind, Kind};
    ++overflow_->Count;
    overflow_->Kind = MoreSevere(overflow_->Kind, Kind);
    nextDue_ = std::min(nextDue_, overflow_->Start + window_);
    return false;
  }
  windows_.emplace(std::move(address), Window{Now, 0, Kind, Kind});
  nextDue_ = std::min(nextDue_, Now + window_);
  return true;
}

void RefusalLog::End(const String& Address, const Window& Ended) {
  if (Ended.Count > 0) ended_.push_back({Address, Ended.Count, Ended.Kind});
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
    const String count = DecimalText(static_cast<int64_t>(summary.Count));
    if (summary.Address.empty()) {
      Tools.Log(summary.Kind, count + u" more request(s) from further addresses refused within a minute");
    } else {
      Tools.Log(summary.Kind,
                count + u" more request(s) from " + summary.Address + u" refused within a minute",
                summary.Address);
    }
  }
}

}  // namespace zo::daemon
