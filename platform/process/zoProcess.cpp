// zoProcess.cpp: posix_spawn (or fork and exec, zoForkedStart) with pipes, a pidfd (or a short tick) to see
// the end, and bounded capture.
#include "platform/process/zoProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "foundation/text/zoException.h"
#include "platform/posix/zoUniqueFd.h"
#include "platform/process/zoForkedStart.h"
#include "platform/process/zoProcessTable.h"

extern char** environ;

namespace zo::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Without a pidfd the end of the program is polled at this interval.
constexpr int kTickMs = 20;
constexpr size_t kReadChunk = 65536;

std::string ErrorText(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

// One captured stream: the read end of its pipe and what has been kept of it.
struct Capture {
  UniqueFd fd;
  std::string text;
  bool truncated = false;

  // Reads what is available now; closes the pipe at its end. Never blocks (the pipe is non-blocking).
  void Drain(size_t cap) {
    char buffer[kReadChunk];
    while (fd) {
      const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        fd.Reset();
        return;
      }
      const size_t room = cap > text.size() ? cap - text.size() : 0;
      const size_t keep = std::min(room, static_cast<size_t>(n));
      text.append(buffer, keep);
      if (keep < static_cast<size_t>(n)) truncated = true;
    }
  }
};

// The spawn attributes and file actions, released in every case.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawnattr_t* Attr() noexcept { return &attr_; }
  posix_spawn_file_actions_t* Actions() noexcept { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// Builds "NAME=value" texts: this process's environment (none when clear) with the additions applied.
std::vector<std::string> MergedEnvironment(const std::vector<std::pair<std::string, std::string>>& add,
                                           bool clear) {
  std::vector<std::string> merged;
  for (char** entry = clear ? nullptr : environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(add.begin(), add.end(), [&](const auto& v) { return v.first == name; });
    if (!replaced) merged.emplace_back(text);
  }
  for (const auto& [name, value] : add) {
    if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos) {
      throw Exception("invalid environment variable name \"" + name + "\"");
    }
    merged.push_back(name + "=" + value);
  }
  return merged;
}

std::vector<char*> PointerArray(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

int PidfdOpen(pid_t pid) noexcept {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Copies of the descriptors to pass, numbered from kFirstPassedFd + their count up; closed on exec.
std::vector<UniqueFd> PassedCopies(const std::vector<int>& fds) {
  std::vector<UniqueFd> copies;
  const int lowest = kFirstPassedFd + static_cast<int>(fds.size());
  for (const int fd : fds) {
    copies.emplace_back(fcntl(fd, F_DUPFD_CLOEXEC, lowest));
    if (!copies.back()) throw Exception("cannot pass a descriptor: " + ErrorText(errno));
  }
  return copies;
}

// posix_spawn: standard input from /dev/null, a process group of its own, default signal dispositions,
// no descriptor of ours beyond 0, 1 and 2.
pid_t Spawn(const std::vector<char*>& args, const std::vector<char*>& envp, const StreamTargets& targets,
            const std::string& workingFolder) {
  SpawnSetup setup;
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(setup.Attr(), &signals);
  // Dispositions this process ignores (SIGPIPE, say) would otherwise carry over into the program.
  sigfillset(&signals);
  sigdelset(&signals, SIGKILL);
  sigdelset(&signals, SIGSTOP);
  posix_spawnattr_setsigdefault(setup.Attr(), &signals);
  posix_spawnattr_setpgroup(setup.Attr(), 0);
  posix_spawnattr_setflags(setup.Attr(),
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  posix_spawn_file_actions_addopen(setup.Actions(), 0, "/dev/null", O_RDONLY, 0);
  for (int stream = 0; stream < 2; ++stream) {
    if (targets.fd[stream] >= 0) {
      posix_spawn_file_actions_adddup2(setup.Actions(), targets.fd[stream], stream + 1);
    } else if (targets.fd[stream] == kToDevNull) {
      posix_spawn_file_actions_addopen(setup.Actions(), stream + 1, "/dev/null", O_WRONLY, 0);
    }
  }
  for (int i = 0; i < targets.passedCount; ++i)
    posix_spawn_file_actions_adddup2(setup.Actions(), targets.passed[i], kFirstPassedFd + i);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(setup.Actions(), workingFolder.c_str());
  posix_spawn_file_actions_addclosefrom_np(setup.Actions(), kFirstPassedFd + targets.passedCount);

  pid_t pid = 0;
  const int rc = SearchesPath(args[0]) ? posix_spawnp(&pid, args[0], setup.Actions(), setup.Attr(), args.data(), envp.data())
                                       : posix_spawn(&pid, args[0], setup.Actions(), setup.Attr(), args.data(), envp.data());
  if (rc != 0) throw Exception(std::string("cannot start ") + args[0] + ": " + ErrorText(rc));
  return pid;
}

}  // namespace

struct ChildProcess::Impl {
  pid_t pid = 0;
  UniqueFd pidfd;
  UniqueFd statusPipe;  // supervised: the program's wait status arrives here before the supervisor ends
  Capture out;
  Capture err;
  size_t cap = 0;
  bool killGroupAtEnd = false;
  bool ended = false;
  int status = 0;

  // Reaps the program when it has ended; true then.
  bool Reap() noexcept {
    if (ended) return true;
    siginfo_t info{};
    // Ended but not yet reaped, the program still holds its group id, so the signal cannot reach a
    // stranger's group.
    if (killGroupAtEnd && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      kill(-pid, SIGKILL);
    }
    int wstatus = 0;
    pid_t r;
    do {
      r = waitpid(pid, &wstatus, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid || (r < 0 && errno == ECHILD)) {
      ended = true;
      status = wstatus;
      int programStatus = 0;
      if (statusPipe && read(statusPipe.Get(), &programStatus, sizeof programStatus) ==
                            static_cast<ssize_t>(sizeof programStatus))
        status = programStatus;
      statusPipe.Reset();
      pidfd.Reset();
      return true;
    }
    return false;
  }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    ChildProcess discarded(std::move(*this));
    impl_ = std::move(other.impl_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (!impl_ || impl_->Reap()) return;
  // Still running: it keeps running, and a small thread waits to reap it. Our pipe ends close here.
  try {
    std::thread([pid = impl_->pid] {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {  // no thread to spare: the program will linger as a zombie until we end
  }
}

int ChildProcess::Pid() const noexcept { return impl_ ? impl_->pid : 0; }

bool ChildProcess::HasEnded() const noexcept { return impl_ && impl_->ended; }

bool ChildProcess::Wait(std::optional<milliseconds> timeout) {
  if (!impl_) return true;
  Impl& p = *impl_;
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  while (!p.Reap()) {
    pollfd fds[3];
    nfds_t count = 0;
    for (Capture* c : {&p.out, &p.err}) {
      if (c->fd) fds[count++] = {c->fd.Get(), POLLIN, 0};
    }
    if (p.pidfd) fds[count++] = {p.pidfd.Get(), POLLIN, 0};
    int waitMs = p.pidfd ? -1 : kTickMs;
    if (timeout) {
      const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      waitMs = waitMs < 0 ? static_cast<int>(std::min<long long>(left, 1 << 30))
                          : static_cast<int>(std::min<long long>(left, waitMs));
    }
    if (poll(fds, count, waitMs) < 0 && errno != EINTR) return false;
    p.out.Drain(p.cap);
    p.err.Drain(p.cap);
  }
  // The program has ended: what it wrote is in the pipes. Descendants that kept them open are not
  // waited for.
  p.out.Drain(p.cap);
  p.err.Drain(p.cap);
  p.out.fd.Reset();
  p.err.fd.Reset();
  return true;
}

bool ChildProcess::Kill() noexcept {
  if (!impl_ || impl_->ended) return false;
  if (impl_->statusPipe) {
    // Killed from here, every process ends without waiting for the one above it to end first (a chain
    // that a busy machine stretches to seconds). The supervisor kills what started meanwhile, then ends.
    KillTreeBelow(impl_->pid);
    return kill(impl_->pid, SIGTERM) == 0;
  }
  // The pid stays ours until it is reaped, so the group id cannot belong to anyone else yet.
  return kill(-impl_->pid, SIGKILL) == 0 || kill(impl_->pid, SIGKILL) == 0;
}

UniqueFd ChildProcess::EndNotice() const noexcept {
  if (!impl_ || !impl_->pidfd) return {};
  return UniqueFd(fcntl(impl_->pidfd.Get(), F_DUPFD_CLOEXEC, 0));
}

ProcessResult ChildProcess::Result() const {
  ProcessResult result;
  if (!impl_) return result;
  const Impl& p = *impl_;
  result.started = true;
  result.pid = p.pid;
  if (p.ended) {
    if (WIFEXITED(p.status)) {
      result.exited = true;
      result.exitCode = WEXITSTATUS(p.status);
    } else if (WIFSIGNALED(p.status)) {
      result.signal = WTERMSIG(p.status);
      result.exitCode = 128 + result.signal;
    }
  }
  result.out = p.out.text;
  result.err = p.err.text;
  result.outTruncated = p.out.truncated;
  result.errTruncated = p.err.truncated;
  return result;
}

ChildProcess StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty() || argv[0].empty()) throw Exception("cannot start a program without a name");
  const std::vector<std::string> environment =
      MergedEnvironment(options.environment, options.clearEnvironment);
  const std::vector<UniqueFd> passed = PassedCopies(options.passedFds);
  std::vector<int> passedFds;
  for (const UniqueFd& fd : passed) passedFds.push_back(fd.Get());

  auto impl = std::make_unique<ChildProcess::Impl>();
  impl->cap = options.outputCap;
  UniqueFd writeEnds[2];
  StreamTargets targets;
  targets.passed = passedFds.data();
  targets.passedCount = static_cast<int>(passedFds.size());
  Capture* captures[2] = {&impl->out, &impl->err};
  for (int stream = 0; stream < 2; ++stream) {
    if (options.output == OutputMode::kCapture) {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) throw Exception("cannot start " + argv[0] + ": " + ErrorText(errno));
      captures[stream]->fd = UniqueFd(fds[0]);
      writeEnds[stream] = UniqueFd(fds[1]);
      fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
      targets.fd[stream] = fds[1];
    } else {
      targets.fd[stream] = options.output == OutputMode::kDiscard ? kToDevNull : kInherited;
    }
  }

  const std::vector<char*> args = PointerArray(argv);
  const std::vector<char*> envp = PointerArray(environment);
  const bool fork = options.limits || options.view || options.identity || options.ownUserNamespace ||
                    options.isolation || !options.systemCallFilter.empty() || options.superviseDescendants ||
                    options.joinGroup >= 0 || options.ownSession ||
                    options.pauseAt != StartPause::kNone;
  ForkedStart started = fork ? ForkAndExec(args, envp, targets, options)
                             : ForkedStart{Spawn(args, envp, targets, options.workingFolder), {}};
  const pid_t pid = started.pid;
  impl->statusPipe = std::move(started.status);
  impl->killGroupAtEnd = options.killGroupAtEnd && !options.superviseDescendants;
  impl->pid = pid;
  impl->pidfd = UniqueFd(PidfdOpen(pid));
  return ChildProcess(std::move(impl));
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  std::optional<ChildProcess> child;
  try {
    child.emplace(StartProcess(argv, options));
  } catch (const Exception& e) {
    result.error = e.what();
    return result;
  }
  bool timedOut = false;
  if (!child->Wait(options.timeout)) {
    timedOut = true;
    if (options.killOnTimeout) {
      child->Kill();
      child->Wait();
    }
  }
  result = child->Result();
  result.timedOut = timedOut;
  return result;
}

}  // namespace zo::platform
