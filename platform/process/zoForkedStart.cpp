// zoForkedStart.cpp: the plan made before the fork, the child's steps (system calls only), the
// supervisor's loop and the parent's wait for the exec.
#include "platform/process/zoForkedStart.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/seccomp.h>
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
#include <cstring>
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
  rlimit descriptors;
  bool setDescriptors;
  rlimit pendingSignals;
  bool setPendingSignals;
  bool noCore;
  bool ownSession;
  StartPause pauseAt;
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
  bool soleUser;
  rlimit processLimit;  // this process's RLIMIT_NPROC, which the count of the user's processes borrows
  bool ownUserNamespace;
  bool supervise;
  int statusFd;  // supervised: the program's wait status goes here
  int groupFd;   // a control group's cgroup.procs to join first; -1: none
  bool isolate;  // namespaces of its own, where its own user namespace is made
  const char* tmpOptions;
  const char* shmOptions;
  const sock_fprog* filter;  // nullptr: none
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

// signal (SIGKILL unless said) when the parent ends; false when it has ended already. A change of identity
// clears it.
bool DieWithParent(pid_t parent, int signal = SIGKILL) noexcept {
  return prctl(PR_SET_PDEATHSIG, signal) == 0 && getppid() == parent;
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

// Takes the plan's identity where no other process of the machine runs as its user (ProcessOptions::
// soleUser); false with errno EUSERS where one does. The kernel counts the processes of a user in its
// namespace and all above, so a fork is refused past RLIMIT_NPROC, which at two lets this process fork once
// only while it is the user's only process; two processes that take the user at once refuse each other.
bool TakeSoleIdentity(const ForkPlan& plan) noexcept {
  const rlimit probing{2, plan.processLimit.rlim_max};
  if (setrlimit(RLIMIT_NPROC, &probing) != 0 || !TakeIdentity(plan)) return false;
  const pid_t probe = _Fork();
  if (probe == 0) _exit(0);
  if (probe < 0) {
    if (errno == EAGAIN) errno = EUSERS;
    return false;
  }
  while (waitpid(probe, nullptr, __WALL) < 0) {
    if (errno != EINTR) return false;
  }
  // A process that is not root may set its soft limit anywhere up to its hard one.
  return setrlimit(RLIMIT_NPROC, &plan.processLimit) == 0;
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

enum class UserNamespace { kRefused, kMade, kBroken };

// A user namespace of the child's own with its ids mapped to themselves, where the system allows one;
// kBroken when it was made and could not be set up.
UserNamespace TakeOwnUserNamespace() noexcept {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  // A child that changed its identity is not dumpable, which leaves /proc/self to root and the maps
  // unwritable. It is dumpable only while the maps are written: a copy of the daemon's memory must not
  // stay open to other processes of its new user until the exec replaces it.
  const int dumpable = prctl(PR_GET_DUMPABLE);
  if (dumpable < 0 || (dumpable != 1 && prctl(PR_SET_DUMPABLE, 1) != 0)) return UserNamespace::kBroken;
  const auto restore = [dumpable]() noexcept {
    return dumpable == 1 || prctl(PR_SET_DUMPABLE, dumpable) == 0;
  };
  if (unshare(CLONE_NEWUSER) != 0) {  // refused: the program's counts stay its user's
    return restore() ? UserNamespace::kRefused : UserNamespace::kBroken;
  }
  static constexpr char kDeny[] = "deny";
  const bool mapped = WriteProcFile("/proc/self/setgroups", kDeny, sizeof kDeny - 1) &&
                      WriteIdMap("/proc/self/uid_map", uid) && WriteIdMap("/proc/self/gid_map", gid);
  return restore() && mapped ? UserNamespace::kMade : UserNamespace::kBroken;
}

// The folders an isolated program gets of its own: in memory, those every user may write to on a Debian
// system (/var/tmp and /run/lock are /tmp again, so one size and one fill hold for them all), and /dev.
constexpr const char* kCoveredFolders[] = {"/tmp", "/var/tmp", "/run/lock", "/dev"};
constexpr int kMostKept = 3;

// True when path is folder or lies below it.
bool Within(const char* path, const char* folder) noexcept {
  const size_t size = std::strlen(folder);
  return std::strncmp(path, folder, size) == 0 && (path[size] == '\0' || path[size] == '/');
}

bool Covered(const char* path) noexcept {
  return path != nullptr && std::any_of(std::begin(kCoveredFolders), std::end(kCoveredFolders),
                                        [path](const char* folder) { return Within(path, folder); });
}

// Mounts a copy of the tree kept (opened before its folder was covered) at path again, making the
// folders above it in the covering one.
bool Restore(const char* path, int kept) noexcept {
  char buffer[PATH_MAX];
  const size_t size = std::strlen(path);
  struct stat info {};
  if (size >= sizeof buffer || fstat(kept, &info) != 0) return false;
  std::memcpy(buffer, path, size + 1);
  for (size_t i = 1; i < size; ++i) {
    if (buffer[i] != '/') continue;
    buffer[i] = '\0';
    if (mkdir(buffer, 0755) != 0 && errno != EEXIST) return false;
    buffer[i] = '/';
  }
  if (S_ISDIR(info.st_mode)) {
    if (mkdir(buffer, 0755) != 0 && errno != EEXIST) return false;
  } else {
    const int point = open(buffer, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (point < 0) return false;
    close(point);
  }
  const int tree = open_tree(kept, "", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_EMPTY_PATH | AT_RECURSIVE);
  if (tree < 0) return false;
  const bool moved = move_mount(tree, "", AT_FDCWD, buffer, MOVE_MOUNT_F_EMPTY_PATH) == 0;
  close(tree);
  return moved;
}

// Mounts that are allowed to be missing on a system: a folder that is not there stays so.
bool MountWherePresent(const char* source, const char* target, const char* type, unsigned long flags,
                       const char* options) noexcept {
  return mount(source, target, type, flags, options) == 0 || errno == ENOENT;
}

// The devices an isolated program finds in its /dev, each bound from the host's: under their own names, and
// /dev/zero, which mapped shared is shared memory no count sees, as /dev/full, which reads as zeros and maps
// nothing. No terminal is among them, and there is no /dev/pts: the program reaches no terminal by a path.
constexpr const char* kDevices[][2] = {{"null", "/dev/null"},       {"zero", "/dev/full"},
                                       {"full", "/dev/full"},       {"random", "/dev/random"},
                                       {"urandom", "/dev/urandom"}, {"tty", "/dev/tty"}};
constexpr int kDeviceCount = static_cast<int>(std::size(kDevices));
constexpr const char* kDeviceLinks[][2] = {{"fd", "/proc/self/fd"},
                                           {"stdin", "/proc/self/fd/0"},
                                           {"stdout", "/proc/self/fd/1"},
                                           {"stderr", "/proc/self/fd/2"}};
constexpr const char* kDevOptions = "size=64k,nr_inodes=64,mode=0755";

// Mounts a copy of the file kept (an open descriptor) on the entry name of the folder at, made for it.
bool MountKept(int at, const char* name, int kept) noexcept {
  if (mknodat(at, name, S_IFREG | 0644, 0) != 0) return false;
  const int tree = open_tree(kept, "", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_EMPTY_PATH);
  if (tree < 0) return false;
  const bool moved = move_mount(tree, "", at, name, MOVE_MOUNT_F_EMPTY_PATH) == 0;
  close(tree);
  return moved;
}

// Covers /dev with a folder of the program's own holding the devices kept (kDevices, opened before), its own
// /dev/shm of plan.shmOptions and /dev/mqueue; it turns read-only once kept paths below it are restored.
bool CoverDevices(const ForkPlan& plan, const int* devices) noexcept {
  constexpr unsigned long kFlags = MS_NOSUID | MS_NODEV;
  if (mount("zodev", "/dev", "tmpfs", kFlags | MS_NOEXEC, kDevOptions) != 0) return false;
  const int at = open("/dev", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return false;
  bool made = true;
  for (int i = 0; made && i < kDeviceCount; ++i) made = MountKept(at, kDevices[i][0], devices[i]);
  for (const auto& [name, target] : kDeviceLinks) made = made && symlinkat(target, at, name) == 0;
  made = made && mkdirat(at, "shm", 01777) == 0 && mkdirat(at, "mqueue", 01777) == 0;
  close(at);
  return made && mount("zoshm", "/dev/shm", "tmpfs", kFlags, plan.shmOptions) == 0 &&
         mount("mqueue", "/dev/mqueue", "mqueue", kFlags | MS_NOEXEC, nullptr) == 0;
}

// Covers the shared in-memory folders and /dev with folders of the program's own (in its own mount
// namespace and IPC namespace), keeping the view, the working folder and the program reachable where they
// lie below.
bool CoverFolders(const ForkPlan& plan) noexcept {
  const char* const wanted[kMostKept] = {plan.viewAt, plan.workingFolder,
                                         SearchesPath(plan.args[0]) ? nullptr : plan.args[0]};
  const char* kept[kMostKept] = {};
  int keptFds[kMostKept] = {-1, -1, -1};
  int count = 0;
  for (const char* path : wanted) {
    if (!Covered(path) || std::any_of(kept, kept + count, [path](const char* k) { return Within(path, k); }))
      continue;
    keptFds[count] = open(path, O_PATH | O_CLOEXEC);
    if (keptFds[count] < 0) return false;
    kept[count++] = path;
  }
  int devices[kDeviceCount];
  for (int i = 0; i < kDeviceCount; ++i) {
    devices[i] = open(kDevices[i][1], O_PATH | O_CLOEXEC);
    if (devices[i] < 0) return false;
  }
  if (mount("zotmp", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, plan.tmpOptions) != 0 ||
      !MountWherePresent("/tmp", "/var/tmp", nullptr, MS_BIND, nullptr) ||
      !MountWherePresent("/tmp", "/run/lock", nullptr, MS_BIND, nullptr) || !CoverDevices(plan, devices))
    return false;
  for (const int device : devices) close(device);
  for (int i = 0; i < count; ++i) {
    if (!Restore(kept[i], keptFds[i])) return false;
    close(keptFds[i]);
  }
  // Nothing more is written in the program's /dev, which would be memory no count sees.
  return mount(nullptr, "/dev", nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
               nullptr) == 0;
}

// Ends this process as status says a process ended: with its code, or by its signal (raised here, with
// no core of this copy of the starter's memory).
[[noreturn]] void EndAs(int status) noexcept {
  if (WIFSIGNALED(status)) {
    const rlimit noCore{0, 0};
    (void)setrlimit(RLIMIT_CORE, &noCore);
    (void)prctl(PR_SET_DUMPABLE, 0);
    (void)kill(getpid(), WTERMSIG(status));
    _exit(128 + WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

// The first process of the program's PID namespace: mounts its /proc and forks the program (returning in
// it). It then reaps whatever ends in the namespace until the program ends, and hands on its wait status
// through statusFd; its own end takes everything left in the namespace with it. A PID namespace's first
// process ignores the signals it does not handle, so the program is the second, with a signal's usual end.
void RunNamespaceInit(const ForkPlan& plan, int statusFd) noexcept {
  // A copy of the starter's memory in sight of the program: no process of the program's user may read it
  // (the program's exec makes it dumpable again). The process above is out of the program's sight.
  if (prctl(PR_SET_DUMPABLE, 0) != 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 ||
      mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    FailForkedChild(plan.errorFd);
  const pid_t program = _Fork();
  if (program < 0) FailForkedChild(plan.errorFd);
  if (program == 0) {
    close(statusFd);
    return;
  }
  if (dup2(statusFd, 0) < 0) _exit(127);
  (void)close_range(1, ~0U, 0);
  for (;;) {
    int status = 0;
    const pid_t reaped = waitpid(-1, &status, __WALL);
    if (reaped == program) {
      (void)!write(0, &status, sizeof status);
      _exit(0);
    }
    if (reaped < 0 && errno != EINTR) _exit(127);
  }
}

// Gives the child, in its own user namespace, namespaces of its own for processes, network, IPC and
// mounts; returns in the program's process alone, two levels below. This process stays and ends as the
// program ended, so whoever waits for it sees the program's end. No further user namespace may be made
// in the child's: what holds it in stays.
void Isolate(const ForkPlan& plan) noexcept {
  static constexpr char kNone[] = "0";
  int statusPipe[2];
  if (!WriteProcFile("/proc/sys/user/max_user_namespaces", kNone, sizeof kNone - 1) ||
      unshare(CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !CoverFolders(plan) ||
      pipe2(statusPipe, O_CLOEXEC) != 0)
    FailForkedChild(plan.errorFd);
  const pid_t init = _Fork();
  if (init < 0) FailForkedChild(plan.errorFd);
  if (init == 0) {
    close(statusPipe[0]);
    RunNamespaceInit(plan, statusPipe[1]);
    return;
  }
  if (dup2(statusPipe[0], 0) < 0) _exit(127);
  (void)close_range(1, ~0U, 0);  // the error pipe too: the program's exec alone ends the starter's wait
  int status = 0;
  while (waitpid(init, &status, __WALL) < 0) {
    if (errno != EINTR) _exit(127);
  }
  int programStatus = 0;
  if (read(0, &programStatus, sizeof programStatus) == static_cast<ssize_t>(sizeof programStatus))
    status = programStatus;
  EndAs(status);
}

// The program runs under the filter from its exec on, and so does all it starts.
bool ApplyFilter(const sock_fprog* filter) noexcept {
  return filter == nullptr || (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                               syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, filter) == 0);
}

[[noreturn]] void RunForkedChild(const ForkPlan& plan) noexcept {
  const auto fail = [&plan]() { FailForkedChild(plan.errorFd); };
  if ((plan.ownSession ? setsid() < 0 : setpgid(0, 0) != 0) || !ResetSignals()) fail();
  if (plan.endWithStarter && !DieWithParent(plan.parent)) _exit(127);  // the starter is gone already
  // The view is made before any descriptor is moved into place: the entries' descriptors stay intact.
  if (plan.viewAt != nullptr && !MakeView(plan)) fail();
  if (plan.setIdentity) {
    if (!(plan.soleUser ? TakeSoleIdentity(plan) : TakeIdentity(plan))) fail();
    if (plan.endWithStarter && !DieWithParent(plan.parent)) _exit(127);
  }
  // Processes of another converter of the same user (run at the same time, or by another instance)
  // then do not count toward this one's bound.
  const UserNamespace own = plan.ownUserNamespace ? TakeOwnUserNamespace() : UserNamespace::kRefused;
  if (own == UserNamespace::kBroken) fail();
  if (own == UserNamespace::kMade && plan.isolate) Isolate(plan);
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
  if (plan.setDescriptors && setrlimit(RLIMIT_NOFILE, &plan.descriptors) != 0) fail();
  if (plan.setPendingSignals && setrlimit(RLIMIT_SIGPENDING, &plan.pendingSignals) != 0) fail();
  // Every descriptor above the passed ones closes with the exec; the error pipe stays open until then.
  const int keep = kFirstPassedFd + plan.targets.passedCount;
  if (close_range(static_cast<unsigned>(keep), ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = keep; fd < plan.maxFd; ++fd) (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (plan.pauseAt == StartPause::kBeforeFilter) (void)raise(SIGSTOP);
  if (!ApplyFilter(plan.filter)) fail();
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
// The starter's end is a SIGTERM to it, a stop like any other: whatever moment the starter dies, also
// while a program below is still setting up (a sandbox whose first process waits for its parent, say),
// everything below falls back to it and is killed before it ends.
[[noreturn]] void RunSupervisor(const ForkPlan& plan) noexcept {
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  sigaddset(&watched, SIGTERM);
  if (setpgid(0, 0) != 0 || !ResetSignals() || sigprocmask(SIG_BLOCK, &watched, nullptr) != 0 ||
      prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || prctl(PR_SET_NAME, kSupervisorName.data()) != 0)
    FailForkedChild(plan.errorFd);
  if (plan.endWithStarter && !DieWithParent(plan.parent, SIGTERM)) _exit(127);
  ForkPlan programPlan = plan;
  programPlan.parent = getpid();
  const pid_t program = _Fork();
  if (program < 0) FailForkedChild(plan.errorFd);
  if (program == 0) RunForkedChild(programPlan);
  if (dup2(plan.statusFd, 0) < 0) _exit(127);
  (void)close_range(1, ~0U, 0);
  Supervise(program);
}

// The mount options of an in-memory folder of bytes that all may write to (each removing only its own).
std::string MemoryFolderOptions(uint64_t bytes) { return "size=" + std::to_string(bytes) + ",mode=1777"; }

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
  plan.setDescriptors = limits.descriptors.has_value();
  plan.descriptors = Limit(limits.descriptors.value_or(0), limits.descriptors.value_or(0));
  plan.setPendingSignals = limits.pendingSignals.has_value();
  plan.pendingSignals = Limit(limits.pendingSignals.value_or(0), limits.pendingSignals.value_or(0));
  plan.noCore = !limits.coreDumps;
  plan.ownSession = options.ownSession;
  plan.pauseAt = options.pauseAt;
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
  plan.soleUser = options.soleUser;
  getrlimit(RLIMIT_NPROC, &plan.processLimit);
  plan.supervise = options.superviseDescendants;
  plan.statusFd = statusWrite.Get();
  plan.groupFd = options.joinGroup;
  const std::string tmpOptions = MemoryFolderOptions(options.isolation ? options.isolation->tmpBytes : 0);
  const std::string shmOptions = MemoryFolderOptions(options.isolation ? options.isolation->shmBytes : 0);
  plan.isolate = options.isolation.has_value();
  plan.ownUserNamespace = options.ownUserNamespace || plan.isolate;
  plan.tmpOptions = tmpOptions.c_str();
  plan.shmOptions = shmOptions.c_str();
  const sock_fprog filter{static_cast<unsigned short>(options.systemCallFilter.size()),
                          const_cast<sock_filter*>(options.systemCallFilter.data())};
  plan.filter = options.systemCallFilter.empty() ? nullptr : &filter;

  const pid_t pid = fork();
  if (pid < 0) throw cannotStart(errno);
  if (pid == 0) {
    if (plan.pauseAt == StartPause::kBeforeGroup) (void)raise(SIGSTOP);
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
    if (options.soleUser && childError == EUSERS)
      throw IdentityInUse(std::string("cannot start ") + args[0] + ": user id " + std::to_string(plan.uid) +
                          " is in use by another process");
    throw cannotStart(childError);
  }
  return forked;
}

}  // namespace zo::platform
