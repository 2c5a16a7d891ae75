/*
 * Checks the console helpers: the mapping of log colours to ANSI colour codes, colouring with a
 * trailing reset, and titles stripped of control bytes. Other tests point a standard descriptor at
 * a pipe to show how the helpers behave without a terminal: output meant only for a terminal is
 * dropped, and a waiting input line counts as one key press. The ShutdownSignals tests show that a
 * guard sets its atomic flag on SIGINT, SIGTERM, SIGHUP or SIGQUIT and ignores SIGPIPE while it
 * lives. When a guard ends, the previous handler or outer guard takes over again; nested guards
 * each report the first signal they received.
 */
#include "platform/console/zoConsole.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(Console, LogColoursMapToAnsiForegrounds) {
  // The log writer's kinds: info, error, warning, success, debug, trace, critical, other.
  struct Case {
    ConsoleColor color;
    const char* escape;
  } const cases[] = {
      {ConsoleColor::kCyan, "\x1b[36m"},       {ConsoleColor::kLightRed, "\x1b[91m"},
      {ConsoleColor::kYellow, "\x1b[93m"},     {ConsoleColor::kLightGreen, "\x1b[92m"},
      {ConsoleColor::kGrey, "\x1b[37m"},       {ConsoleColor::kDarkGrey, "\x1b[90m"},
      {ConsoleColor::kRed, "\x1b[31m"},        {ConsoleColor::kWhite, "\x1b[97m"},
      {ConsoleColor::kBlue, "\x1b[34m"},       {ConsoleColor::kBrown, "\x1b[33m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.color));
    // Codes 30 to 37 are the standard ANSI foregrounds and 90 to 97 their bright forms.
    EXPECT_EQ(ForegroundEscape(c.color), c.escape);
  }
}

TEST(Console, ColouredTextIsResetAfterwardsOrLeftPlain) {
  std::string out = "x";
  // With the last argument true, the text is wrapped in the colour code and a reset "\x1b[0m"
  // placed after the line break. The result is appended to what out already holds.
  AppendColoredText(out, "line\r\n", ConsoleColor::kLightRed, true);
  EXPECT_EQ(out, "x\x1b[91mline\r\n\x1b[0m");
  out.clear();
  AppendColoredText(out, "line\r\n", ConsoleColor::kLightRed, false);
  EXPECT_EQ(out, "line\r\n");
}

TEST(Console, TitleEscapeDropsControlCharacters) {
  EXPECT_EQ(TitleEscape("NORVO STOWGATE DAEMON (instance id 3)"),
            "\x1b]0;NORVO STOWGATE DAEMON (instance id 3)\x07");
  // ESC, BEL, DEL and the newline are removed, leaving "a]0;b"; the bytes at or above 0x80 are
  // kept, and the OSC 0 sequence is closed with BEL.
  EXPECT_EQ(TitleEscape("a\x1b]0;b\x07\x7F\n\xC3\xA4"), "\x1b]0;a]0;b\xC3\xA4\x07");
}

// Points a standard descriptor at a pipe for one test and puts it back afterwards.
class RedirectedFd {
 public:
  // The comma expression flushes stdout before dup, so output buffered earlier goes to the real
  // descriptor and not into the pipe.
  explicit RedirectedFd(int target) : target_(target), saved_((std::fflush(stdout), dup(target))) {
    if (pipe(pipe_) != 0) ADD_FAILURE() << "pipe";
    // Standard input gets the pipe's read end, so the test can feed it; an output descriptor gets
    // the write end, so the test can read what was written.
    dup2(target == STDIN_FILENO ? pipe_[0] : pipe_[1], target);
  }
  ~RedirectedFd() {
    // Flushes first, so output still buffered reaches the pipe rather than the restored
    // descriptor.
    std::fflush(stdout);
    dup2(saved_, target_);
    close(saved_);
    close(pipe_[0]);
    close(pipe_[1]);
  }
  RedirectedFd(const RedirectedFd&) = delete;
  RedirectedFd& operator=(const RedirectedFd&) = delete;
  int ReadEnd() const { return pipe_[0]; }
  int WriteEnd() const { return pipe_[1]; }

 private:
  int target_;
  int saved_;
  int pipe_[2] = {-1, -1};
};

TEST(Console, TerminalOnlyOutputSkipsAPipe) {
  RedirectedFd out(STDOUT_FILENO);
  // With stdout on a pipe, title and clear calls marked terminal-only still report success, but
  // write nothing.
  EXPECT_FALSE(IsStdoutTty());
  EXPECT_TRUE(SetConsoleTitle("title", true));
  EXPECT_TRUE(ClearConsole(true));
  ASSERT_TRUE(WriteStdout("plain\n"));
  // The read must not block: if the helpers wrote nothing at all, it returns at once instead of
  // hanging the test.
  fcntl(out.ReadEnd(), F_SETFL, O_NONBLOCK);
  char buffer[64];
  const ssize_t n = read(out.ReadEnd(), buffer, sizeof buffer);
  // Only the plain line arrives, which proves that the title and clear escapes were skipped.
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "plain\n");
}

TEST(Console, KeyPressedConsumesWaitingInput) {
  RedirectedFd in(STDIN_FILENO);
  // The pipe is empty at first, so nothing counts as pressed.
  EXPECT_FALSE(KeyPressed());
  ASSERT_EQ(write(in.WriteEnd(), "q\n", 2), 2);
  EXPECT_TRUE(KeyPressed());
  // The first call consumed both "q" and the newline.
  EXPECT_FALSE(KeyPressed());  // the whole line was one press
}

int gTestHandlerCalls = 0;
void TestHandler(int) { ++gTestHandlerCalls; }

// A null new action only reads the current disposition; it changes nothing.
sighandler_t CurrentHandler(int signal) {
  struct sigaction current{};
  sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

TEST(ShutdownSignals, EachStopSignalSetsTheFlag) {
  std::atomic<bool> stop{false};
  const ShutdownSignals guard(stop);
  // The flag is cleared before each signal, so every signal has to set it on its own.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    stop = false;
    ASSERT_EQ(raise(signal), 0);
    EXPECT_TRUE(stop.load());
  }
  // While the guard lives SIGPIPE is ignored, so the raise below returns instead of ending the
  // process.
  EXPECT_EQ(CurrentHandler(SIGPIPE), SIG_IGN);
  stop = false;
  ASSERT_EQ(raise(SIGPIPE), 0);  // ignored: the test lives on
  EXPECT_FALSE(stop.load());
}

TEST(ShutdownSignals, PreviousHandlersAndFlagsComeBack) {
  struct sigaction mine{};
  mine.sa_handler = TestHandler;
  sigemptyset(&mine.sa_mask);
  struct sigaction original{};
  // Installs the test handler first so the guards have a custom handler to save and later put
  // back; original keeps the process's own disposition for the last line.
  sigaction(SIGTERM, &mine, &original);
  const sighandler_t hupBefore = CurrentHandler(SIGHUP);

  std::atomic<bool> outer{false};
  std::atomic<bool> inner{false};
  {
    const ShutdownSignals outerGuard(outer);
    // A new guard starts with no signal recorded.
    EXPECT_EQ(ShutdownSignals::Received(), 0);
    raise(SIGHUP);
    EXPECT_TRUE(outer.load());
    outer = false;
    {
      const ShutdownSignals innerGuard(inner);
      EXPECT_EQ(ShutdownSignals::Received(), 0);
      // Both signals go to the inner flag only; the outer flag stays false while the inner guard
      // lives.
      raise(SIGTERM);
      raise(SIGINT);  // the first that came is the cause
      EXPECT_TRUE(inner.load());
      EXPECT_FALSE(outer.load());
      EXPECT_EQ(SignalName(ShutdownSignals::Received()), "SIGTERM");
    }
    // Once the inner guard ends, Received reports the outer guard's own first signal again.
    EXPECT_EQ(SignalName(ShutdownSignals::Received()), "SIGHUP");
  }
  EXPECT_EQ(CurrentHandler(SIGTERM), &TestHandler);
  EXPECT_EQ(CurrentHandler(SIGHUP), hupBefore);
  gTestHandlerCalls = 0;
  outer = false;
  raise(SIGTERM);
  // After both guards have ended, SIGTERM runs the earlier handler exactly once and no longer
  // touches the outer flag.
  EXPECT_EQ(gTestHandlerCalls, 1);
  EXPECT_FALSE(outer.load());
  // Puts back the disposition that the process had before the test.
  sigaction(SIGTERM, &original, nullptr);
}

}  // namespace
}  // namespace zo::platform
