// zoConsole.cpp: ANSI escapes on standard output, stdin polling and the shutdown signal handlers.
#include "platform/console/zoConsole.h"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/zoFileIo.h"

namespace zo::platform {
namespace {

static_assert(ShutdownSignals::kSignals[0] == SIGINT && ShutdownSignals::kSignals[1] == SIGTERM &&
              ShutdownSignals::kSignals[2] == SIGHUP && ShutdownSignals::kSignals[3] == SIGQUIT);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

// Indexed by attribute: the attribute's red and blue bits swap places in the ANSI colour number.
constexpr std::string_view kForeground[16] = {
    "\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m", "\x1b[31m", "\x1b[35m", "\x1b[33m", "\x1b[37m",
    "\x1b[90m", "\x1b[94m", "\x1b[92m", "\x1b[96m", "\x1b[91m", "\x1b[95m", "\x1b[93m", "\x1b[97m",
};

// The flag the handler sets, and the first signal it saw (a stop is logged with its cause). A signal
// handler can reach nothing else, so these two are the process-wide state of the signal guards.
std::atomic<std::atomic<bool>*> gShutdownFlag{nullptr};
std::atomic<int> gShutdownSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnShutdownSignal(int signal) {
  int none = 0;
  gShutdownSignal.compare_exchange_strong(none, signal);
  std::atomic<bool>* const flag = gShutdownFlag.load();
  if (flag != nullptr) flag->store(true);
}

bool WriteToTerminal(std::string_view bytes, bool enabled) {
  if (!enabled || !IsStdoutTty()) return true;
  return WriteStdout(bytes);
}

}  // namespace

bool IsStdoutTty() noexcept { return isatty(STDOUT_FILENO) == 1; }

std::string_view ForegroundEscape(ConsoleColor color) noexcept {
  return kForeground[static_cast<uint8_t>(color) & 0x0F];
}

void AppendColoredText(std::string& out, std::string_view text, ConsoleColor color, bool useColor) {
  if (!useColor) {
    out.append(text);
    return;
  }
  const std::string_view escape = ForegroundEscape(color);
  out.reserve(out.size() + escape.size() + text.size() + kResetColorEscape.size());
  out.append(escape);
  out.append(text);
  out.append(kResetColorEscape);
}

bool WriteStdout(std::string_view bytes) noexcept { return WriteAll(STDOUT_FILENO, bytes); }

std::string TitleEscape(std::string_view title) {
  std::string out = "\x1b]0;";
  for (const char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) out.push_back(c);
  }
  out.push_back('\x07');
  return out;
}

bool SetConsoleTitle(std::string_view title, bool enabled) {
  return WriteToTerminal(TitleEscape(title), enabled);
}

bool ClearConsole(bool enabled) { return WriteToTerminal(kClearScreenEscape, enabled); }

bool KeyPressed() noexcept {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) != 1 || (input.revents & POLLIN) == 0) return false;
  char buffer[256];
  ssize_t n = 0;
  do {
    n = read(STDIN_FILENO, buffer, sizeof buffer);  // returns what is waiting, never blocks here
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

std::string SignalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation != nullptr ? "SIG" + std::string(abbreviation) : std::to_string(signal);
}

struct ShutdownSignals::Impl {
  std::atomic<bool>* previousFlag = nullptr;
  int previousSignal = 0;
  struct sigaction previous[4] = {};
};

ShutdownSignals::ShutdownSignals(std::atomic<bool>& flag) : impl_(std::make_unique<Impl>()) {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  // The flag is in place before the first handler can run.
  impl_->previousFlag = gShutdownFlag.exchange(&flag);
  impl_->previousSignal = gShutdownSignal.exchange(0);
  struct sigaction handler{};
  handler.sa_handler = OnShutdownSignal;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = SA_RESTART;
  for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &handler, &impl_->previous[i]);
}

ShutdownSignals::~ShutdownSignals() {
  for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &impl_->previous[i], nullptr);
  gShutdownFlag.store(impl_->previousFlag);
  gShutdownSignal.store(impl_->previousSignal);
}

int ShutdownSignals::Received() noexcept { return gShutdownSignal.load(); }

}  // namespace zo::platform
