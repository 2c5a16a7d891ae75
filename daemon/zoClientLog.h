// zoClientLog.h: what the daemon logs of its clients, escaped and bounded so that clients can neither
// forge a line nor fill the disk (daemon).
// ClientTextForLog is stateless. A RefusalLog is safe on any thread: one lock guards its table.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "host/zoComParts.h"

namespace zo {
class ByteSource;
class SecretMask;
class TzoConsoleTools;
}  // namespace zo

namespace zo::daemon {

// Characters of a client's value that a log line keeps.
inline constexpr size_t kLoggedClientChars = 256;
// Characters of a client's value that stands for a count (a hit limit), where a line carries several.
inline constexpr size_t kLoggedCountChars = 32;
// Characters of an error message that a log line keeps: messages may quote a client's value (a
// document id, a query condition, a file name), and libraries answer with up to 100,000 bytes.
inline constexpr size_t kLoggedMessageChars = 512;

// Every function below masks the secret of Mask (the instance token) in the value before it cuts it
// (SecretMask, foundation/text/zoSecret.h), reading as far beyond the cut as a form of it can reach, so
// that no part of it is left at the end of a cut value.

// Text a client sent as a log line may carry it: the secret masked, control characters, line separators and
// bidi controls written out (AppendLogSafe, foundation/text/zoLogText.h), so that no client can start or
// hide a line; whole up to Keep characters, else its first Keep, "..." and its full length, e.g.
// "/aaaa... (2048 characters)". The escaped characters take at most 4 * Keep bytes: a value of many hidden
// characters keeps fewer, and so may one that holds many forms of the secret. Keep is at least 1.
[[nodiscard]] String ClientTextForLog(StringView Text, const SecretMask& Mask,
                                      size_t Keep = kLoggedClientChars);
// The same for an 8-bit value of the tagged protocol (one character per byte), converted only as far
// as it is read.
[[nodiscard]] String ClientTextForLog(AnsiStringView Text, const SecretMask& Mask,
                                      size_t Keep = kLoggedClientChars);
// Bytes a client sent that are meant as UTF-8 (an HTTP path, query or header value) as ClientTextForLog
// writes text, where a character is a UTF-8 sequence or a byte that starts none; such a byte is written
// as \xNN, so the log shows what was sent rather than U+FFFD.
[[nodiscard]] String ClientUtf8ForLog(std::string_view Bytes, const SecretMask& Mask,
                                      size_t Keep = kLoggedClientChars);
// An 8-bit value of the tagged protocol masked and cut as ClientTextForLog does it but not escaped, for
// the message of an exception: MessageForLog escapes the message where it is logged, and escaped text
// must not be escaped again. A zero byte stays one; the exception must carry the message whole
// (Exception::Message), not as a C string.
[[nodiscard]] String ClientTextForMessage(AnsiStringView Text, const SecretMask& Mask,
                                          size_t Keep = kLoggedClientChars);
// A request part as a log line may carry it: its text (name "=" value) as ClientTextForLog writes it,
// read only as far as it is needed, wherever the value lies.
[[nodiscard]] String PartTextForLog(const ComPartView& Part, const SecretMask& Mask);
// An error message as a log line may carry it: ClientTextForLog with kLoggedMessageChars.
[[nodiscard]] String MessageForLog(StringView Message, const SecretMask& Mask);
// The first KeepBytes characters of a tagged text of Size bytes (Windows-1252, one character per byte)
// whose first bytes are Head, as a log line carries them: the secret masked, every character written as
// AppendLogSafe writes it (so a line holds at most four times KeepBytes), and "..." when there is more.
// Head holds at least the bytes TaggedHead reads of the text, or all of it when it is shorter.
[[nodiscard]] String TaggedTextForLog(AnsiStringView Head, uint64_t Size, size_t KeepBytes,
                                      const SecretMask& Mask);
// The most bytes of a text's start that TaggedTextForLog reads to keep KeepBytes of it: always enough.
[[nodiscard]] size_t TaggedHeadBytes(size_t KeepBytes, const SecretMask& Mask) noexcept;
// The first bytes of Text that TaggedTextForLog reads to keep KeepBytes of it, at most
// TaggedHeadBytes(KeepBytes, Mask): some four times KeepBytes (masking shortens what it masks, and the
// line then reads on) unless a run of the units the secret's forms are made of goes on across a cut;
// KeepBytes alone for an empty Mask. Reads Text only that far, through a view where it lies in memory.
// Throws what reading Text throws.
[[nodiscard]] AnsiString TaggedHead(const ByteSource& Text, size_t KeepBytes, const SecretMask& Mask);

// What a refused request was, for the lines that sum refusals up. The first seven are refusals of the
// HTTP port, the others of the tagged port.
enum class RefusalKind : uint8_t {
  kUntrusted,          // an address outside TrustedIpList
  kUntrustedShutdown,  // /ZOSHUTDOWN from an address outside TrustedIpList
  kForeignHost,        // a Host that names another host
  kMethod,             // a method other than GET and HEAD
  kCrossSite,          // an administration path from a page of another site
  kWithoutToken,       // an administration path without the token
  kShutdown,           // /ZOSHUTDOWN without the token
  kUnreadable,         // nothing, or bytes that do not end like a tagged request
  kUnparsable,         // a tagged request that cannot be parsed
  kUnknownCommand,     // a command the daemon does not serve
  kMissingBlob,        // GETBLOB of a file the temp folder does not hold (or of none)
  kTooLarge,           // past MaxRequestMB on the wire
  kOverBound,          // past MaxDecodedRequestMB or what RequestMemoryMB grants
};
inline constexpr size_t kRefusalKindCount = 13;

// "<Count> unauthorized shutdown request(s)" and the like: the count and what it counts.
[[nodiscard]] String RefusalCountText(RefusalKind What, uint64_t Count);

// Refused requests summed per client address and minute: the first refusal of an address opens its
// window and is logged in full, and so is the first one of a window that is more severe than any
// logged in full before it (a foreign Host after a refused method, say); the others within the window
// are only counted, by what they were, and the window's counts are logged as one line, at the highest
// severity among its refusals, once it has ended. A table of at most MaxAddresses addresses; refusals
// from further addresses while it is full are counted together, none in full. Severity is the log
// level's: a kind that a lower LogLevel already shows is more severe (LogService::CheckLogLevel).
class RefusalLog final {
 public:
  using Clock = std::chrono::steady_clock;
  using Counts = std::array<uint64_t, kRefusalKindCount>;  // by RefusalKind

  // One ended window that counted refusals it did not log in full.
  struct Summary {
    String Address;  // empty: the addresses beyond the table, together
    uint64_t Count = 0;
    TzoLogInfoType Kind = zoLog_Warning;  // the most severe kind among the window's refusals
    Counts ByKind{};                      // what the Count refusals were
  };

  static constexpr Clock::duration kWindow = std::chrono::minutes(1);
  static constexpr size_t kMaxAddresses = 4096;

  explicit RefusalLog(Clock::duration Window = kWindow, size_t MaxAddresses = kMaxAddresses);

  // Counts a refusal of Address at Now, What it was and the Kind of its line. True when it is to be
  // logged in full: it opens Address's window, or is more severe than every refusal the window logged
  // in full; false when it is only counted.
  [[nodiscard]] bool Note(StringView Address, RefusalKind What, TzoLogInfoType Kind, Clock::time_point Now);
  // Ends every window that has lasted its length at Now (Clock::time_point::max() ends all) and returns
  // the summaries of those that counted anything, windows ended by Note first.
  [[nodiscard]] std::vector<Summary> TakeDue(Clock::time_point Now);
  // Windows opened from now on last Window (0: every refusal is logged in full). For tests, which
  // cannot wait a minute or want every line.
  void SetWindow(Clock::duration Window);

 private:
  struct Window {
    Clock::time_point Start;
    uint64_t Count = 0;  // refusals not logged in full
    TzoLogInfoType Kind = zoLog_Warning;    // the most severe of all
    TzoLogInfoType Logged = zoLog_Warning;  // the most severe logged in full
    Counts ByKind{};                        // the Count refusals by what they were
  };

  void End(const String& Address, const Window& Ended);
  void PlanNextDue();
  static void Count(Window& Open, RefusalKind What, TzoLogInfoType Kind) noexcept;

  Clock::duration window_;
  const size_t maxAddresses_;
  std::mutex mutex_;
  std::unordered_map<String, Window> windows_;
  std::optional<Window> overflow_;
  std::vector<Summary> ended_;  // closed by Note, not yet taken
  Clock::time_point nextDue_ = Clock::time_point::max();
};

// Logs the summaries Refusals has due at Now, each from its address ("localhost" for the overflow):
// "<n> more request(s) from <address> refused within a minute: <n> unauthorized shutdown request(s),
// <n> request(s) for another host", the kinds in the order of RefusalKind.
void LogRefusalSummaries(TzoConsoleTools& Tools, RefusalLog& Refusals, RefusalLog::Clock::time_point Now);

// Counts a refusal of Address in Refusals (RefusalLog::Note) and, when it is to be logged in full, first
// logs the summaries due (LogRefusalSummaries) so that an address's last minute comes before its new
// one. True when the caller is to log the refusal. Tools may be null: nothing is logged then.
[[nodiscard]] bool NoteRefusal(TzoConsoleTools* Tools, RefusalLog& Refusals, StringView Address,
                               RefusalKind What, TzoLogInfoType Kind);

}  // namespace zo::daemon
