// zoConsole.h: the terminal side of a console daemon: coloured output, title, clearing, key presses
// and the signals that ask for a shutdown (platform/console).
// The output helpers are stateless; whether to colour is the caller's decision (stdout a terminal
// and not running as a service). ShutdownSignals changes process-wide signal dispositions.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zo::platform {

// Text colours numbered as console character attributes: bit 0 blue, bit 1 green, bit 2 red,
// bit 3 bright. The log writer's table uses these numbers.
enum class ConsoleColor : uint8_t {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};

inline constexpr std::string_view kResetColorEscape = "\x1b[0m";
// Cursor to the top left corner, then blank the whole screen.
inline constexpr std::string_view kClearScreenEscape = "\x1b[H\x1b[2J";

// True when standard output is a terminal.
[[nodiscard]] bool IsStdoutTty() noexcept;

// The ANSI escape that selects `color` as the text colour ("\x1b[36m" for kCyan).
[[nodiscard]] std::string_view ForegroundEscape(ConsoleColor color) noexcept;

// Appends `text` to `out`: with `useColor` between ForegroundEscape(color) and kResetColorEscape (so
// the terminal is left in its own colours), else unchanged.
void AppendColoredText(std::string& out, std::string_view text, ConsoleColor color, bool useColor);

// WriteAll (platform/posix/zoFileIo.h) to standard output, in one write where the system allows, so lines of
// several writers do not interleave.
bool WriteStdout(std::string_view bytes) noexcept;

// The escape that sets the terminal's window title to `title`; control characters are dropped so
// the title cannot end the escape or start another.
[[nodiscard]] std::string TitleEscape(std::string_view title);
// Writes TitleEscape(title) when `enabled` and standard output is a terminal; otherwise does
// nothing. True unless the write failed.
bool SetConsoleTitle(std::string_view title, bool enabled);
// Writes kClearScreenEscape when `enabled` and standard output is a terminal; colours are left as
// they are. True unless the write failed.
bool ClearConsole(bool enabled);

// True when input is waiting on standard input; the waiting bytes are consumed (a terminal in its
// usual mode delivers a line at once, so one line counts as one key press). False at end of input.
// Never waits.
bool KeyPressed() noexcept;

// "SIGTERM": a signal's name, or its number where the system has none.
[[nodiscard]] std::string SignalName(int signal);

// While an object lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT store true into its flag and keep the first
// of them that came (the handler does nothing else, so it is async-signal-safe) instead of ending the
// process. SIGPIPE is ignored from construction on and stays ignored: sockets and pipes report EPIPE
// instead of killing the process. Objects end in reverse order of creation; each restores the handlers,
// flag and signal it found. Create and destroy on one thread (the main thread).
class ShutdownSignals final {
 public:
  // `flag` must outlive the object.
  explicit ShutdownSignals(std::atomic<bool>& flag);
  ~ShutdownSignals();
  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;

  // The signal numbers handled: SIGINT, SIGTERM, SIGHUP, SIGQUIT.
  static constexpr int kSignals[4] = {2, 15, 1, 3};

  // The first handled signal that came since the newest object was made; 0 for none.
  [[nodiscard]] static int Received() noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
