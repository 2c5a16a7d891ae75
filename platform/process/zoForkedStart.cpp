// zoForkedStart.cpp: the plan made before the fork, the child's steps (system calls only), the
// supervisor's loop and the parent's wait for the exec.
#include "platform/process/zoForkedStart.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "foundation/text/zoException.h"

namespace zo::platform {
namespace {

std::string ErrorText(int error) { return std::generic_category().message(error); }

// A shown entry ready to be mounted: a detached copy of its mount (open_tree) and what it stands on.
struct PreparedEntry {
  int tree;
  const char* name;
  bool folder;
};

// Everything the forked child needs, prepared before the fork: between fork and exec the child of a
// threaded process may only make system calls.
struct ForkPlan {
  char* const* args;
  char* const* envp;
  StreamTargets targets;
  const char* workingFolder;  // nullptr: keep ours
  rlimit addressSpace;
  bool setAddressSpace;
  rlimit cpu;
  bool setCpu;
  rlimit fileSize;
  bool setFileSize;
  rlimit processes;
  bool setProcesses;
  bool noCore;
  bool endWithStarter;
  pid_t parent;
  int maxFd;
  int errorFd;         // close-on-exec: the errno of a failed step goes here
  const char* viewAt;  // nullptr: no view
  const PreparedEntry* entries;
  int entryCount;
  bool setIdentity;
  uid_t uid;
  gid_t gid;
  bool ownUserNamespace;
  bool supervise;
  int statusFd;  // supervised: the program's wait status goes here
  int groupFd;   // a control group's cgroup.procs to join first; -1: none
};

// The in-memory folder of a view: room for the entries' mount points and nothing else.
constexpr const char* kViewOptions = "size=64k,nr_inodes=256,mode=0755";

// Reports errno through the error pipe and ends the child.
[[noreturn]] void FailForkedChild(int errorFd) noexcept {
  const int error = errno;
  (void)!write(errorFd, &error, sizeof error);
  _exit(127);
}

// Default dispositions and an empty mask, as a freshly started program expects them.
bool ResetSignals() noexcept {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) (void)sigaction(s, &standard, nullptr);  // fails harmlessly for KILL, STOP
  sigset_t none;
  sigemptyset(&none);
  return sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
}

// SIGKILL when the parent ends; false when it has ended already. A change of identity clears it.
bool DieWithParent(pid_t parent) noexcept {
  return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent;
}

// Mounts the view: a mount namespace of the child's own, the in-memory folder over plan.viewAt and each
// entry's detached mount on a mount point made in it; the folder then turns read-only.
bool MakeView(const ForkPlan& plan) noexcept {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("zoview", plan.viewAt, "tmpfs", MS_NOSUID | MS_NODEV, kViewOptions) != 0)
    return false;
  const int at = open(plan.viewAt, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return false;
  for (int i = 0; i < plan.entryCount; ++i) {
    const PreparedEntry& entry = plan.entries[i];
    if (entry.folder) {
      if (mkdirat(at, entry.name, 0755) != 0) return false;
    } else {
      const int point = openat(at, entry.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (point < 0) return false;
      close(point);
    }
    if (move_mount(entry.tree, "", at, entry.name, MOVE_MOUNT_F_EMPTY_PATH) != 0) return false;
  }
  close(at);
  return mount(nullptr, plan.viewAt, nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

// No supplementary group, then the plan's group and user (system calls of this thread alone: the child
// has no other).
bool TakeIdentity(const ForkPlan& plan) noexcept {
  return syscall(SYS_setgroups, 0, nullptr) == 0 &&
         syscall(SYS_setresgid, plan.gid, plan.gid, plan.gid) == 0 &&
         syscall(SYS_setresuid, plan.uid, plan.uid, plan.uid) == 0;
}

// Writes "<id> <id> 1" (or text) to a file of /proc/self.
bool WriteProcFile(const char* path, const char* text, size_t size) noexcept {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text, size) == static_cast<ssize_t>(size);
  close(fd);
  return written;
}

bool WriteIdMap(const char* path, unsigned id) noexcept {
  char digits[16];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + id % 10);
    id /= 10;
  } while (id != 0 && count < sizeof digits);
  char line[40];
  size_t size = 0;
  for (int copy = 0; copy < 2; ++copy) {
    for (size_t i = count; i > 0; --i) line[size++] = digits[i - 1];
    line[size++] = ' ';
  }
  line[size++] = '1';
  line[size++] = '\n';
  return WriteProcFile(path, line, size);
}

// A user namespace of the child's own with its ids mapped to themselves, where the system allows one.
// False only when the namespace was made and could not be set up.
bool TakeOwnUserNamespace() noexcept {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  // A child that changed its identity is not dumpable, which leaves /proc/self to root and the maps
  // unwritable. It is dumpable only while the maps are written: a copy of the daemon's memory must not
  // stay open to other processes of its new user until the exec replaces it.
  const int dumpable = prctl(PR_GET_DUMPABLE);
  if (dumpable < 0 || (dumpable != 1 && prctl(PR_SET_DUMPABLE, 1) != 0)) return false;
  const auto restore = [dumpable]() noexcept {
    return dumpable == 1 || prctl(PR_SET_DUMPABLE, dumpable) == 0;
  };
  if (unshare(CLONE_NEWUSER) != 0) return restore();  // refused: the program's counts stay its user's
  static constexpr char kDeny[] = "deny";
  const bool mapped = WriteProcFile("/proc/self/setgroups", kDeny, sizeof kDeny - 1) &&
                      WriteIdMap("/proc/self/uid_map", uid) && WriteIdMap("/proc/self/gid_map", gid);
  return restore() && mapped;
}

[[noreturn]] void RunForkedChild(const ForkPlan& plan) noexcept {
  const auto fail = [&plan]() { FailForkedChild(plan.errorFd); };
  if (setpgid(0, 0) != 0 || !ResetSignals()) fail();
  if (plan.endWithStarter && !DieWithParent(plan.parent)) _exit(127);  // the starter is gone already
  // The view is made before any descriptor is moved into place: the entries' descriptors stay intact.
  if (plan.viewAt != nullptr && !MakeView(plan)) fail();
  if (plan.setIdentity) {
    if (!TakeIdentity(plan)) fail();
    if (plan.endWithStarter && !DieWithParent(plan.parent)) _exit(127);
  }
  // Processes of another converter of the same user (run at the same time, or by another instance)
  // then do not count toward this one's bound.
  if (plan.ownUserNamespace && !TakeOwnUserNamespace()) fail();
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0 || dup2(devNull, 0) < 0) fail();
  for (int stream = 0; stream < 2; ++stream) {
    const int fd = plan.targets.fd[stream] == kToDevNull ? devNull : plan.targets.fd[stream];
    if (fd >= 0 && dup2(fd, stream + 1) < 0) fail();
  }
  for (int i = 0; i < plan.targets.passedCount; ++i) {
    if (dup2(plan.targets.passed[i], kFirstPassedFd + i) < 0) fail();
  }
  if (plan.workingFolder != nullptr && chdir(plan.workingFolder) != 0) fail();
  const rlimit noCore{0, 0};
  if (plan.noCore && setrlimit(RLIMIT_CORE, &noCore) != 0) fail();
  if (plan.setCpu && setrlimit(RLIMIT_CPU, &plan.cpu) != 0) fail();
  if (plan.setFileSize && setrlimit(RLIMIT_FSIZE, &plan.fileSize) != 0) fail();
  if (plan.setAddressSpace && setrlimit(RLIMIT_AS, &plan.addressSpace) != 0) fail();
  if (plan.setProcesses && setrlimit(RLIMIT_NPROC, &plan.processes) != 0) fail();
  // Every descriptor above the passed ones closes with the exec; the error pipe stays open until then.
  const int keep = kFirstPassedFd + plan.targets.passedCount;
  if (close_range(static_cast<unsigned>(keep), ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = keep; fd < plan.maxFd; ++fd) (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (SearchesPath(plan.args[0])) {
    execvpe(plan.args[0], plan.args, plan.envp);
  } else {
    execve(plan.args[0], plan.args, plan.envp);
  }
  FailForkedChild(plan.errorFd);
}

// SIGKILL to every child of the supervisor (the program, and whatever fell back to it).
void KillChildren() noexcept {
  const int fd = open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[512];
  pid_t child = 0;
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] >= '0' && buffer[i] <= '9') {
        child = child * 10 + (buffer[i] - '0');
      } else if (child > 0) {
        kill(child, SIGKILL);
        child = 0;
      }
    }
  }
  if (child > 0) kill(child, SIGKILL);
  close(fd);
}

// Reaps until nothing below is left; once the program ended (or SIGTERM asked for the stop), everything
// still there is killed. The program's wait status goes to descriptor 0 before the end.
[[noreturn]] void Supervise(pid_t program) noexcept {
  int programStatus = 0;
  bool ending = false;
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  sigaddset(&watched, SIGTERM);
  for (;;) {
    bool none = false;
    for (;;) {
      int status = 0;
      const pid_t reaped = waitpid(-1, &status, WNOHANG | __WALL);
      if (reaped > 0) {
        if (reaped == program) {
          programStatus = status;
          ending = true;
        }
        continue;
      }
      if (reaped < 0 && errno == EINTR) continue;
      none = reaped < 0 && errno == ECHILD;
      break;
    }
    if (none) break;
    if (ending) KillChildren();
    // A child's end or SIGTERM wakes the supervisor; while it kills, it looks again every tick as well.
    constexpr timespec kTick{0, 20'000'000};
    if (sigtimedwait(&watched, nullptr, ending ? &kTick : nullptr) == SIGTERM) ending = true;
  }
  (void)!write(0, &programStatus, sizeof programStatus);
  _exit(0);
}

// The forked child of a supervised start: a subreaper that forks the program and watches over it. It
// keeps no descriptor of this process but the status pipe, so nothing of the daemon outlives its use.
[[noreturn]] void RunSupervisor(const ForkPlan& plan) noexcept {
  if (setpgid(0, 0) != 0 || !ResetSignals()) FailForkedChild(plan.errorFd);
  if (plan.endWithStarter && !DieWithParent(plan.parent)) _exit(127);
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  sigaddset(&watched, SIGTERM);
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || sigprocmask(SIG_BLOCK, &watched, nullptr) != 0)
    FailForkedChild(plan.errorFd);
  ForkPlan programPlan = plan;
  programPlan.parent = getpid();
  const pid_t program = _Fork();
  if (program < 0) FailForkedChild(plan.errorFd);
  if (program == 0) RunForkedChild(programPlan);
  if (dup2(plan.statusFd, 0) < 0) _exit(127);
  (void)close_range(1, ~0U, 0);
  Supervise(program);
}

rlimit Limit(uint64_t soft, uint64_t hard) noexcept {
  return rlimit{static_cast<rlim_t>(soft), static_cast<rlim_t>(hard)};
}

// The detached mounts of a view's entries (open_tree needs CAP_SYS_ADMIN) and their plan entries.
struct PreparedView {
  std::vector<UniqueFd> trees;
  std::vector<PreparedEntry> entries;
};

PreparedView PrepareView(const ProcessView& view, const char* program) {
  PreparedView prepared;
  for (const ShownEntry& entry : view.entries) {
    struct stat info {};
    if (fstat(entry.fd, &info) != 0)
      throw Exception(std::string("cannot start ") + program + ": " + ErrorText(errno));
    prepared.trees.emplace_back(open_tree(entry.fd, "", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_EMPTY_PATH));
    if (!prepared.trees.back())
      throw Exception(std::string("cannot start ") + program + ": " + ErrorText(errno));
    prepared.entries.push_back({prepared.trees.back().Get(), entry.name.c_str(), S_ISDIR(info.st_mode)});
  }
  return prepared;
}

}  // namespace

ForkedStart ForkAndExec(const std::vector<char*>& args, const std::vector<char*>& envp,
                        const StreamTargets& targets, const ProcessOptions& options) {
  const ProcessLimits limits = options.limits.value_or(ProcessLimits{});
  const auto cannotStart = [&args](int error) {
    return Exception(std::string("cannot start ") + args[0] + ": " + ErrorText(error));
  };
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) throw cannotStart(errno);
  UniqueFd errorRead(errorPipe[0]);
  UniqueFd errorWrite(errorPipe[1]);
  ForkedStart forked;
  UniqueFd statusWrite;
  if (options.superviseDescendants) {
    int statusPipe[2];
    if (pipe2(statusPipe, O_CLOEXEC | O_NONBLOCK) != 0) throw cannotStart(errno);
    forked.status = UniqueFd(statusPipe[0]);
    statusWrite = UniqueFd(statusPipe[1]);
  }
  const PreparedView view = options.view ? PrepareView(*options.view, args[0]) : PreparedView{};
  ForkPlan plan{};
  plan.args = args.data();
  plan.envp = envp.data();
  plan.targets = targets;
  plan.workingFolder = options.workingFolder.empty() ? nullptr : options.workingFolder.c_str();
  plan.setAddressSpace = limits.addressSpaceBytes.has_value();
  plan.addressSpace = Limit(limits.addressSpaceBytes.value_or(0), limits.addressSpaceBytes.value_or(0));
  plan.setCpu = limits.cpuSeconds.has_value();
  plan.cpu = Limit(limits.cpuSeconds.value_or(0), uint64_t{limits.cpuSeconds.value_or(0)} + 1);
  plan.setFileSize = limits.fileSizeBytes.has_value();
  plan.fileSize = Limit(limits.fileSizeBytes.value_or(0), limits.fileSizeBytes.value_or(0));
  plan.setProcesses = limits.processes.has_value();
  if (plan.setProcesses) {
    rlimit own{};
    getrlimit(RLIMIT_NPROC, &own);
    const rlim_t processes = std::min<rlim_t>(static_cast<rlim_t>(*limits.processes), own.rlim_max);
    plan.processes = rlimit{processes, processes};
  }
  plan.noCore = !limits.coreDumps;
  plan.endWithStarter = limits.endWithStarter;
  plan.parent = getpid();
  plan.maxFd = static_cast<int>(std::min<long>(sysconf(_SC_OPEN_MAX), 1 << 20));
  plan.errorFd = errorWrite.Get();
  plan.viewAt = options.view ? options.view->at.c_str() : nullptr;
  plan.entries = view.entries.data();
  plan.entryCount = static_cast<int>(view.entries.size());
  plan.setIdentity = options.identity.has_value();
  plan.uid = options.identity ? options.identity->uid : 0;
  plan.gid = options.identity ? options.identity->gid : 0;
  plan.ownUserNamespace = options.ownUserNamespace;
  plan.supervise = options.superviseDescendants;
  plan.statusFd = statusWrite.Get();
  plan.groupFd = options.joinGroup;

  const pid_t pid = fork();
  if (pid < 0) throw cannotStart(errno);
  if (pid == 0) {
    if (plan.groupFd >= 0 && write(plan.groupFd, "0", 1) != 1) FailForkedChild(plan.errorFd);
    if (plan.supervise) RunSupervisor(plan);
    RunForkedChild(plan);
  }
  forked.pid = pid;
  errorWrite.Reset();
  statusWrite.Reset();
  int childError = 0;
  ssize_t n;
  do {
    n = read(errorRead.Get(), &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof childError)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw cannotStart(childError);
  }
  return forked;
}

}  // namespace zo::platform
