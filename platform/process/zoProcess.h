// zoProcess.h: starting programs with an argument vector and waiting for them (platform/process).
// Programs start through posix_spawn, never through a shell: every argument reaches the program as it
// stands. A ChildProcess belongs to one thread at a time; separate ones may be used on separate threads.
#pragma once

#include <linux/filter.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/text/zoException.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {

// Resource limits a started program gets before it runs its first instruction; what is left unset is
// inherited from this process.
struct ProcessLimits {
  // RLIMIT_AS: allocations and mappings past this many bytes of address space fail.
  std::optional<uint64_t> addressSpaceBytes;
  // RLIMIT_CPU: SIGXCPU after this many seconds of CPU time, SIGKILL one second later.
  std::optional<uint32_t> cpuSeconds;
  // RLIMIT_FSIZE: a write that would make a file larger than this many bytes fails, and the program
  // gets SIGXFSZ (which ends it unless it handles the signal).
  std::optional<uint64_t> fileSizeBytes;
  // RLIMIT_NPROC: a fork past this many processes and threads of the program's user fails; set after
  // ProcessOptions::identity and ownUserNamespace, so it counts in the program's own user namespace
  // when it got one. Cut to this process's own hard limit. Root's processes are not bound by it.
  std::optional<uint64_t> processes;
  // RLIMIT_NOFILE: a descriptor numbered this high or higher cannot be opened.
  std::optional<uint64_t> descriptors;
  // RLIMIT_SIGPENDING: signals queued for the program's user at once (each POSIX timer holds one).
  std::optional<uint64_t> pendingSignals;
  // False: RLIMIT_CORE 0, so a crash writes no core file.
  bool coreDumps = false;
  // True: the program gets SIGKILL when the thread that started it ends (or this process dies), so it
  // never outlives the one waiting for it.
  bool endWithStarter = true;
};

// The user a program runs as: set with no supplementary group before it runs (this process must be root).
struct ProcessIdentity {
  uid_t uid = 0;
  gid_t gid = 0;
};

// An open file or folder of this process shown to the program under a folder of its own, which a
// program running as another user reaches whatever the folders above the original are.
struct ShownEntry {
  int fd = -1;       // an open descriptor (O_PATH will do) of the file or folder, owned by the caller
  std::string name;  // one path component
};

// A folder of the program's own (in a mount namespace of its own: this process must be root) covering
// the existing folder `at`, small, in memory and read-only for the program but for what it shows.
struct ProcessView {
  std::string at;
  std::vector<ShownEntry> entries;  // each shown as at + "/" + name, with the original's permissions
};

// What a program gets of its own besides its user namespace (ProcessOptions::isolation): a PID namespace
// (it sees, signals and traces only its own processes, all of which end with it), a network namespace
// (an unconnected loopback alone), an IPC namespace, its own /proc and in-memory folders over /tmp (with
// /var/tmp and /run/lock the same folder), /dev/shm and /dev/mqueue, and no further user namespace. The
// working folder, the view and the program stay reachable at their paths when those folders cover them.
struct ProcessIsolation {
  uint64_t tmpBytes = 0;  // the size of /tmp (and so of /var/tmp and /run/lock)
  uint64_t shmBytes = 0;  // the size of /dev/shm
};

// Where a started program's standard output and standard error go.
enum class OutputMode {
  kCapture,  // into memory, up to ProcessOptions::outputCap bytes per stream
  kDiscard,  // to /dev/null
  kInherit,  // to this process's own streams
};

// For tests of a starter that dies while its program starts: the step of the start at which a forked
// start stops itself (SIGSTOP) until it is continued or killed.
enum class StartPause {
  kNone,
  kBeforeGroup,   // the started process, before it joins ProcessOptions::joinGroup
  kBeforeFilter,  // the program's process, before its system call filter is loaded and it execs
};

struct ProcessOptions {
  // The program's working folder; empty keeps the caller's.
  std::string workingFolder;
  // Variables added to (or replacing those of) this process's environment, as name and value.
  std::vector<std::pair<std::string, std::string>> environment;
  // True: the program's environment is `environment` alone, nothing of this process's.
  bool clearEnvironment = false;
  // Descriptors handed to the program as 3, 4, ... in this order (still owned by the caller).
  std::vector<int> passedFds;
  OutputMode output = OutputMode::kCapture;
  // Bytes kept of each captured stream; the rest is read and dropped so the program never blocks.
  size_t outputCap = size_t{1} << 20;
  // RunProcess: how long to wait for the end; std::nullopt waits without limit.
  std::optional<std::chrono::milliseconds> timeout;
  // RunProcess: on time-out, kill the program and everything it started (its process group).
  bool killOnTimeout = true;
  // When the program ends, kill what it left running in its process group before it is reaped, so
  // nothing it started outlives it.
  bool killGroupAtEnd = false;
  // Set: the program starts with these limits (through fork and exec rather than posix_spawn).
  std::optional<ProcessLimits> limits;
  // The following need fork and exec: limits are taken as set (empty ones when not).
  // The program sees view (before identity applies, so it is made with this process's rights).
  std::optional<ProcessView> view;
  // The program runs as this user.
  std::optional<ProcessIdentity> identity;
  // The program gets a user namespace of its own with its own ids mapped, where the system allows one,
  // so that limits.processes counts its processes alone, not those of other programs of its user; without
  // one it runs on as it was. With an identity the namespace is made after the identity is taken.
  bool ownUserNamespace = false;
  // Set: with the user namespace of its own (ownUserNamespace is then implied), where one is made, the
  // program gets this isolation; it runs two levels below the started process (which ends as the program
  // ended), below the first process of its PID namespace. Without a user namespace it runs as it was.
  std::optional<ProcessIsolation> isolation;
  // Not empty: a seccomp filter the program runs under (with no new privileges), applied as the last step
  // before its exec.
  std::vector<sock_filter> systemCallFilter;
  // The program runs below a small process of ours that every process it starts falls back to when its
  // parent ends (a subreaper), also one that left the program's group or session. When the program ends,
  // Kill is called or (with limits.endWithStarter) the thread that started it ends, that process kills all
  // of them and ends only when none is left, ending as the program did: Wait then returns only once
  // nothing the program started runs.
  bool superviseDescendants = false;
  // Tests alone: where the start stops itself (StartPause).
  StartPause pauseAt = StartPause::kNone;
  // The program starts a session of its own (setsid): no controlling terminal, and, where the system
  // schedules sessions as groups (autogroup), no share of this process's group.
  bool ownSession = false;
  // An open descriptor of a control group's process list (cgroup.procs), owned by the caller: the started
  // process (the supervisor, when supervised) joins the group before anything else, so the program and
  // everything it starts belong to it from their start. -1: none.
  int joinGroup = -1;
  // With identity: the program takes its user only where no other process of the machine runs as that
  // user, by the kernel's count of the user's processes, which every mount and PID namespace shares;
  // else StartProcess throws IdentityInUse. Two starts with this option so never run as one user at once.
  bool soleUser = false;
};

// The name (prctl's PR_SET_NAME) a supervisor (ProcessOptions::superviseDescendants) runs under, so that
// whoever looks at the machine's processes tells a supervised program's processes, which all run below
// their supervisor, from what a supervisor that was killed left.
inline constexpr std::string_view kSupervisorName = "zo-supervisor";

// What StartProcess throws where ProcessOptions::soleUser finds another process running as the user.
class IdentityInUse final : public Exception {
 public:
  using Exception::Exception;
};

// How a run ended. exitCode is the program's code when `exited`; a program ended by a signal has
// exited false, `signal` set and exitCode 128 + signal, as shells report it.
struct ProcessResult {
  bool started = false;
  std::string error;  // why the program did not start (the system's text); empty when it started
  int pid = 0;
  bool timedOut = false;  // the wait ran out; the program was killed when killOnTimeout was set
  bool exited = false;
  int exitCode = 0;
  int signal = 0;
  std::string out;
  std::string err;
  bool outTruncated = false;  // more than outputCap bytes were written
  bool errTruncated = false;
};

// A started program. Standard input is /dev/null; it runs in a process group of its own and inherits
// no descriptor but 0, 1, 2 and those of ProcessOptions::passedFds. Destroying the object while the program
// runs lets it run on; it is reaped in the background, so it never lingers as a zombie.
class ChildProcess final {
 public:
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The program's id; for a supervised program that of the process above it.
  [[nodiscard]] int Pid() const noexcept;
  // Waits up to `timeout` (std::nullopt: no limit) for the program to end while collecting captured
  // output. Returns true once it has ended; the output of the captured streams is then complete.
  bool Wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // True once a Wait has seen the end.
  [[nodiscard]] bool HasEnded() const noexcept;
  // Sends SIGKILL to the program's process group (the program and what it started and did not move
  // elsewhere); a supervised program (ProcessOptions::superviseDescendants) is killed with everything
  // it started, wherever it moved: each of them at once, and the supervisor kills whatever turns up
  // later and ends when none is left. False when it has already ended or the signal could not be sent.
  // Call Wait to reap it.
  bool Kill() noexcept;
  // A descriptor that reads as ready once the program (for a supervised one, the supervisor and so
  // everything below it) has ended, for a wait that goes on after this object is gone; none when the
  // system has no pidfd or a Wait has seen the end. Never throws.
  [[nodiscard]] UniqueFd EndNotice() const noexcept;

  // The end and output seen so far: `started` is true, timedOut false.
  [[nodiscard]] ProcessResult Result() const;

 private:
  struct Impl;
  explicit ChildProcess(std::unique_ptr<Impl> impl) noexcept;
  friend ChildProcess StartProcess(const std::vector<std::string>&, const ProcessOptions&);

  std::unique_ptr<Impl> impl_;
};

// Starts argv[0] (searched in PATH when it holds no "/") with the arguments argv[1...] and returns at
// once. ProcessOptions::timeout and killOnTimeout are not used here. Throws zo::Exception with the
// system's reason when the program cannot be started (missing, not executable, bad working folder).
[[nodiscard]] ChildProcess StartProcess(const std::vector<std::string>& argv,
                                        const ProcessOptions& options = {});

// Starts argv as StartProcess does and waits for its end or options.timeout. Never throws for the
// program's sake: a program that cannot start gives started false and the reason in `error`.
[[nodiscard]] ProcessResult RunProcess(const std::vector<std::string>& argv,
                                       const ProcessOptions& options = {});

}  // namespace zo::platform
