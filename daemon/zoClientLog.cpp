// zoClientLog.cpp: client values cut for the log, refusals summed per address and minute (daemon).
#include "daemon/zoClientLog.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "foundation/system/zoSpool.h"
#include "foundation/text/zoLogText.h"
#include "foundation/text/zoSecret.h"
#include "host/zoConsoleTools.h"
#include "host/zoLogService.h"

namespace zo::daemon {
namespace {

bool IsHighSurrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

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

// The characters of Bytes, counted up to Most.
size_t CharacterCount(std::string_view Bytes, size_t Most) {
  size_t count = 0;
  for (size_t at = 0; at < Bytes.size() && count < Most; at += LoggedCharacterBytes(Bytes.substr(at)))
    ++count;
  return count;
}

// The units of the first Count characters of a text: a byte of Windows-1252 or UTF-8 text, one or two
// units of UTF-16 (never half a surrogate pair).
size_t UnitsOfCharacters(AnsiStringView Text, size_t Count) noexcept { return std::min(Count, Text.size()); }
size_t UnitsOfCharacters(StringView Text, size_t Count) noexcept {
  size_t at = 0;
  for (size_t n = 0; n < Count && at < Text.size(); ++n) {
    at += IsHighSurrogate(Text[at]) && at + 1 < Text.size() && IsLowSurrogate(Text[at + 1]) ? 2 : 1;
  }
  return at;
}

// The start of a value with Secret masked, as UTF-8: at least its first Keep characters once masked
// (fewer only when it holds many forms of the secret), read only as far beyond them as a form that
// begins before the cut can reach (SecretMask::Reach). Whole: all of the value.
struct MaskedStart {
  std::string Utf8;
  bool Whole = false;
};

// Masking shortens what it masks: MaskStart reads on until Keep characters are there, a few times at
// most, each time cutting at most Keep characters past where it read before.
constexpr int kMostReadings = 4;

// Units: the units of a count of characters of the value; ToUtf8: a part of it as UTF-8 (a string it
// makes, which the masking takes over, or a view).
template <class View, class Units, class ToUtf8>
MaskedStart MaskStart(View Text, size_t Keep, const SecretMask& Mask, const Units& UnitsOf,
                      const ToUtf8& Convert) {
  size_t cut = UnitsOf(Text, Keep);
  for (int reading = 1;; ++reading) {
    const size_t end = Mask.Reach(Text, cut);
    MaskedStart start{Mask.Apply(Convert(Text.substr(0, end))), end == Text.size()};
    if (start.Whole || reading == kMostReadings) return start;
    const size_t have = CharacterCount(start.Utf8, Keep);
    if (have >= Keep) return start;
    cut = end + std::max<size_t>(1, UnitsOf(Text.substr(end), Keep - have));
  }
}

MaskedStart MaskStart(StringView Text, size_t Keep, const SecretMask& Mask) {
  return MaskStart(
      Text, Keep, Mask, [](StringView text, size_t n) { return UnitsOfCharacters(text, n); },
      [](StringView part) { return StringToUtf8(part); });
}

MaskedStart MaskStart(AnsiStringView Text, size_t Keep, const SecretMask& Mask) {
  return MaskStart(
      Text, Keep, Mask, [](AnsiStringView text, size_t n) { return UnitsOfCharacters(text, n); },
      [](AnsiStringView part) { return AnsiToUtf8(part); });
}

MaskedStart MaskUtf8Start(std::string_view Bytes, size_t Keep, const SecretMask& Mask) {
  return MaskStart(
      Bytes, Keep, Mask, [](std::string_view bytes, size_t n) { return CharacterBytes(bytes, n); },
      [](std::string_view part) { return part; });
}

// The bytes of a tagged text of Size bytes, of which Head holds the first, that TaggedTextForLog (its
// MaskStart of the text's first TaggedHeadBytes(Keep, Mask) bytes) reads to keep Keep of them: at most
// Head.size() when Head holds them all, else more. A bound of MaskStart's readings from Reach alone,
// without masking: each cuts at most Keep bytes past where the reading before ended, and Reach never
// ends sooner for a later cut. One byte past the last end shows where that end's run stops.
size_t TaggedHeadNeed(AnsiStringView Head, uint64_t Size, size_t Keep, const SecretMask& Mask) noexcept {
  const auto most = static_cast<size_t>(std::min<uint64_t>(Size, TaggedHeadBytes(Keep, Mask)));
  const AnsiStringView text = Head.substr(0, most);
  const bool all = text.size() == most;
  size_t end = 0;
  for (int reading = 1; reading <= kMostReadings; ++reading) {
    const size_t cut = end + Keep;
    if (cut >= most) return most;
    if (cut >= text.size()) return cut + 1;
    end = Mask.Reach(text, cut);
    if (end == text.size()) return all ? most : end + 1;  // the run may go on past Head
  }
  return end + 1;
}

// The text of a part, OrgParam "=" value, read by position wherever the value lies.
class PartText final : public ByteSource {
 public:
  explicit PartText(const ComPartView& Part) noexcept : part_(Part) {}
  [[nodiscard]] uint64_t Size() const noexcept override { return part_.TextSize(); }
  size_t ReadAt(uint64_t pos, char* dst, size_t n) const override {
    const AnsiStringView name = part_.OrgParam;
    size_t done = 0;
    if (pos < name.size()) done = name.copy(dst, n, static_cast<size_t>(pos));
    if (done < n && pos + done == name.size()) dst[done++] = '=';
    if (done < n && pos + done > name.size()) {
      const uint64_t from = pos + done - name.size() - 1;
      if (part_.SpooledValue) {
        done += part_.SpooledValue.ReadAt(from, dst + done, n - done);
      } else if (from < part_.Value.size()) {
        done += part_.Value.copy(dst + done, n - done, static_cast<size_t>(from));
      }
    }
    return done;
  }

 private:
  const ComPartView& part_;
};

// A value of Length characters as a log line carries it, from its Start: its first Keep characters
// escaped (AppendLogSafe) within kLoggedBytesPerChar * Keep bytes, and the length unless that holds the
// whole value.
String LoggedValue(const MaskedStart& Start, size_t Length, size_t Keep) {
  const std::string_view masked = Start.Utf8;
  const size_t kept = CharacterBytes(masked, Keep);
  std::string safe;
  const bool all = AppendLogSafe(safe, masked.substr(0, kept), kLoggedBytesPerChar * Keep) == kept &&
                   kept == masked.size() && Start.Whole;
  return all ? Utf8ToString(safe) : Utf8ToString(safe) + LengthNote(Length);
}

// Characters of Text, a surrogate pair one.
size_t CodePoints(StringView Text) noexcept {
  size_t count = Text.size();
  for (size_t i = 0; i + 1 < Text.size(); ++i) {
    if (IsHighSurrogate(Text[i]) && IsLowSurrogate(Text[i + 1])) {
      --count;
      ++i;
    }
  }
  return count;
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

String ClientTextForLog(StringView Text, const SecretMask& Mask, size_t Keep) {
  return LoggedValue(MaskStart(Text, Keep, Mask), CodePoints(Text), Keep);
}

String ClientTextForLog(AnsiStringView Text, const SecretMask& Mask, size_t Keep) {
  return LoggedValue(MaskStart(Text, Keep, Mask), Text.size(), Keep);
}

String ClientUtf8ForLog(std::string_view Bytes, const SecretMask& Mask, size_t Keep) {
  return LoggedValue(MaskUtf8Start(Bytes, Keep, Mask),
                     CharacterCount(Bytes, std::numeric_limits<size_t>::max()), Keep);
}

String ClientTextForMessage(AnsiStringView Text, const SecretMask& Mask, size_t Keep) {
  const MaskedStart start = MaskStart(Text, Keep, Mask);
  const size_t kept = CharacterBytes(start.Utf8, Keep);
  const String head = Utf8ToString(std::string_view(start.Utf8).substr(0, kept));
  return kept == start.Utf8.size() && start.Whole ? head : head + LengthNote(Text.size());
}

String PartTextForLog(const ComPartView& Part, const SecretMask& Mask) {
  const AnsiString head = TaggedHead(PartText(Part), kLoggedClientChars, Mask);
  const auto length = static_cast<size_t>(Part.TextSize());
  MaskedStart start = MaskStart(AnsiStringView(head), kLoggedClientChars, Mask);
  start.Whole = start.Whole && head.size() == length;
  return LoggedValue(start, length, kLoggedClientChars);
}

String MessageForLog(StringView Message, const SecretMask& Mask) {
  return ClientTextForLog(Message, Mask, kLoggedMessageChars);
}

size_t TaggedHeadBytes(size_t KeepBytes, const SecretMask& Mask) noexcept {
  return KeepBytes + Mask.Lookahead();
}

AnsiString TaggedHead(const ByteSource& Text, size_t KeepBytes, const SecretMask& Mask) {
  const uint64_t size = Text.Size();
  if (const char* whole = Text.Contiguous(); whole != nullptr) {
    const AnsiStringView all(whole, static_cast<size_t>(size));
    return AnsiString(all.substr(0, TaggedHeadNeed(all, size, KeepBytes, Mask)));
  }
  // The least the readings take where nothing is masked, then more as TaggedHeadNeed asks.
  size_t want = kMostReadings * KeepBytes + 1;
  AnsiString head;
  for (;;) {
    const size_t at = head.size();
    head.resize(static_cast<size_t>(std::min<uint64_t>(size, want)));
    head.resize(at + Text.ReadAt(at, head.data() + at, head.size() - at));
    const size_t need = TaggedHeadNeed(head, size, KeepBytes, Mask);
    if (need <= head.size() || head.size() == at) {  // enough, or the text ended before its size
      head.resize(std::min(need, head.size()));
      return head;
    }
    want = std::max(need, 2 * head.size());
  }
}

String TaggedTextForLog(AnsiStringView Head, uint64_t Size, size_t KeepBytes, const SecretMask& Mask) {
  const AnsiStringView window = Head.substr(0, TaggedHeadBytes(KeepBytes, Mask));
  const MaskedStart start = MaskStart(window, KeepBytes, Mask);
  const size_t kept = CharacterBytes(start.Utf8, KeepBytes);
  std::string safe;
  AppendLogSafe(safe, std::string_view(start.Utf8).substr(0, kept), std::numeric_limits<size_t>::max());
  const bool more = kept < start.Utf8.size() || !start.Whole || window.size() < Size;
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
