#include "platform/process/zoProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/zoException.h"
#include "platform/process/zoProcessTable.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

using std::chrono::milliseconds;

// The three ways a program starts: posix_spawn, fork and exec (taken whenever limits are given, even
// empty ones), and fork and exec below a supervisor. All must behave alike.
struct StartWay {
  const char* name;
  std::optional<ProcessLimits> limits;
  bool supervise = false;
};
const StartWay kStartWays[] = {
    {"posix_spawn", std::nullopt}, {"fork with limits", ProcessLimits{}}, {"supervised", std::nullopt, true}};

TEST(RunProcess, ArgumentsStayLiteral) {
  test::TempDir dir;
  const std::vector<std::string> args = {
      "a b", "$(touch made)", "; touch made2", "`touch made3`", "*", "'\"", "|", "&& echo x", ">made4",
      "$HOME", "", "back\\slash"};
  std::vector<std::string> argv = {"printf", "[%s]\n"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.workingFolder = dir.Path().string();
  const ProcessResult result = RunProcess(argv, options);
  ASSERT_TRUE(result.started) << result.error;
  std::string expected;
  for (const std::string& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "a shell ran";
}

TEST(RunProcess, ExitCodesAndSignals) {
  const struct {
    const char* script;
    bool exited;
    int exitCode;
    int signal;
  } cases[] = {
      {"exit 0", true, 0, 0},
      {"exit 3", true, 3, 0},
      {"exit 255", true, 255, 0},
      {"kill -TERM $$", false, 128 + SIGTERM, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const ProcessResult result = RunProcess({"sh", "-c", c.script});
    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exited, c.exited);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.signal, c.signal);
  }
}

TEST(RunProcess, ProgramsThatCannotStart) {
  test::TempDir dir;
  const auto plain = dir.Path() / "plain.txt";
  test::WriteFileBytes(plain, "not a program");
  ProcessOptions badFolder;
  badFolder.workingFolder = (dir.Path() / "missing").string();
  ProcessOptions badVariable;
  badVariable.environment = {{"A=B", "x"}};
  const struct {
    const char* note;
    std::vector<std::string> argv;
    ProcessOptions options;
    const char* reason;
  } cases[] = {
      {"not in PATH", {"zo-no-such-program"}, {}, "No such file or directory"},
      {"missing path", {(dir.Path() / "nope").string()}, {}, "No such file or directory"},
      {"not executable", {plain.string()}, {}, "Permission denied"},
      {"missing working folder", {"true"}, badFolder, "No such file or directory"},
      {"variable name with =", {"true"}, badVariable, "invalid environment variable name"},
      {"empty argv", {}, {}, "without a name"},
  };
  for (const StartWay& way : kStartWays) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(way.name) + ": " + c.note);
      ProcessOptions options = c.options;
      options.limits = way.limits;
      options.superviseDescendants = way.supervise;
      const ProcessResult result = RunProcess(c.argv, options);
      EXPECT_FALSE(result.started);
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
    }
    ProcessOptions options;
    options.limits = way.limits;
    options.superviseDescendants = way.supervise;
    EXPECT_THROW((void)StartProcess({"zo-no-such-program"}, options), Exception);
  }
}

TEST(RunProcess, TimeOutKillsTheWholeGroup) {
  // The shell prints its background child's pid and waits; both must die with the time-out.
  ProcessOptions options;
  options.timeout = milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult result = RunProcess({"sh", "-c", "sleep 60 & echo $!; wait"}, options);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  ASSERT_TRUE(result.started);
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.exited);
  EXPECT_EQ(result.signal, SIGKILL);
  const int grandchild = std::atoi(result.out.c_str());
  ASSERT_GT(grandchild, 0) << result.out;
  EXPECT_TRUE(test::Eventually([&] { return !IsProcessRunning(grandchild); }));
}

TEST(RunProcess, KillGroupAtEndTakesWhatTheProgramLeftBehind) {
  ProcessOptions options;
  options.killGroupAtEnd = true;
  const ProcessResult result = RunProcess({"sh", "-c", "sleep 60 & echo $!"}, options);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);
  const int grandchild = std::atoi(result.out.c_str());
  ASSERT_GT(grandchild, 0) << result.out;
  EXPECT_TRUE(test::Eventually([&] { return !IsProcessRunning(grandchild); }));
}

TEST(RunProcess, TimeOutWithoutKillLeavesItRunning) {
  ProcessOptions options;
  options.timeout = milliseconds(100);
  options.killOnTimeout = false;
  const ProcessResult result = RunProcess({"sleep", "60"}, options);
  ASSERT_TRUE(result.started);
  EXPECT_TRUE(result.timedOut);
  ASSERT_GT(result.pid, 0);
  EXPECT_TRUE(IsProcessRunning(result.pid));
  EXPECT_TRUE(TerminateProcess(result.pid));
  // Reaped in the background: it does not stay behind as a zombie either.
  EXPECT_TRUE(test::Eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(result.pid)); }));
}

TEST(RunProcess, OutputIsCappedWithoutBlockingTheProgram) {
  ProcessOptions options;
  options.outputCap = 1000;
  const ProcessResult result = RunProcess(
      {"python3", "-c", "import sys; sys.stdout.write('x' * 3000000); sys.stderr.write('y' * 10)"}, options);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, std::string(1000, 'x'));
  EXPECT_TRUE(result.outTruncated);
  EXPECT_EQ(result.err, std::string(10, 'y'));
  EXPECT_FALSE(result.errTruncated);

  options.output = OutputMode::kDiscard;
  const ProcessResult discarded = RunProcess({"echo", "hidden"}, options);
  EXPECT_TRUE(discarded.exited);
  EXPECT_EQ(discarded.out, "");
}

TEST(RunProcess, EnvironmentFolderAndInheritance) {
  test::TempDir dir;
  const test::ScopedEnv replaced("ZO_PROCESS_REPLACED", "old");
  signal(SIGPIPE, SIG_IGN);
  const int stray = dup2(2, 57);  // without close-on-exec, above what ls itself opens
  ASSERT_EQ(stray, 57);
  for (const StartWay& way : kStartWays) {
    SCOPED_TRACE(way.name);
    ProcessOptions options;
    options.limits = way.limits;
    options.superviseDescendants = way.supervise;
    options.workingFolder = dir.Folder();
    options.environment = {{"ZO_PROCESS_ADDED", "x y;$z"}, {"ZO_PROCESS_REPLACED", "new"}};
    const ProcessResult env = RunProcess(
        {"sh", "-c", "printf '%s|%s|%s|' \"$ZO_PROCESS_ADDED\" \"$ZO_PROCESS_REPLACED\" \"$HOME\"; pwd -P"},
        options);
    EXPECT_EQ(env.out, "x y;$z|new|" + std::string(std::getenv("HOME")) + "|" +
                           std::filesystem::canonical(dir.Path()).string() + "\n");

    // Standard input is empty; ignored signals and open descriptors of ours do not carry over; the
    // program leads a process group of its own.
    ProcessOptions plain;
    plain.limits = way.limits;
    plain.superviseDescendants = way.supervise;
    EXPECT_EQ(RunProcess({"cat"}, plain).out, "");
    const ProcessResult status = RunProcess({"grep", "SigIgn", "/proc/self/status"}, plain);
    ASSERT_TRUE(status.out.starts_with("SigIgn:\t")) << status.out;
    const unsigned long long ignored = std::stoull(status.out.substr(8), nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << status.out;
    const ProcessResult fds = RunProcess({"ls", "/proc/self/fd"}, plain);
    EXPECT_EQ(fds.out.find(std::to_string(stray) + "\n"), std::string::npos) << fds.out;
    const ProcessResult group = RunProcess({"sh", "-c", "echo $$ $(cut -d' ' -f5 /proc/$$/stat)"}, plain);
    std::istringstream ids(group.out);
    int pid = 0, pgid = -1;
    ids >> pid >> pgid;
    EXPECT_EQ(pid, pgid) << group.out;
  }
  close(stray);
  signal(SIGPIPE, SIG_DFL);
}

// The descriptors handed over arrive as 3, 4, ... and nothing else does; a clean environment holds only
// what is given.
TEST(RunProcess, PassedDescriptorsAndACleanEnvironment) {
  test::TempDir dir;
  test::WriteFileBytes(dir.Path() / "three", "three");
  test::WriteFileBytes(dir.Path() / "four", "four");
  for (const StartWay& way : kStartWays) {
    SCOPED_TRACE(way.name);
    const UniqueFd three(open((dir.Path() / "three").c_str(), O_RDONLY | O_CLOEXEC));
    const UniqueFd four(open((dir.Path() / "four").c_str(), O_RDONLY | O_CLOEXEC));
    ProcessOptions options;
    options.limits = way.limits;
    options.superviseDescendants = way.supervise;
    options.passedFds = {three.Get(), four.Get()};
    options.clearEnvironment = true;
    options.environment = {{"ZO_ONLY", "1"}, {"PATH", "/usr/bin:/bin"}};
    const ProcessResult shown = RunProcess(
        // ls writes straight to the output: the shell holds no pipe of its own while ls looks.
        {"/bin/sh", "-c", "cat <&3; cat <&4; ls /proc/$$/fd; tr '\\0' '|' < /proc/$$/environ"}, options);
    EXPECT_EQ(shown.out, "threefour0\n1\n2\n3\n4\nZO_ONLY=1|PATH=/usr/bin:/bin|") << shown.err;
  }
}

TEST(RunProcess, LimitsBindTheProgram) {
  ProcessLimits limits;
  limits.addressSpaceBytes = uint64_t{256} << 20;
  limits.cpuSeconds = 1;
  limits.fileSizeBytes = 4096;
  ProcessOptions options;
  options.limits = limits;
  const ProcessResult shown = RunProcess({"cat", "/proc/self/limits"}, options);
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  for (const char* line : {"Max cpu time              1                    2                    seconds",
                           "Max core file size        0                    0                    bytes",
                           "Max address space         268435456            268435456            bytes",
                           "Max file size             4096                 4096                 bytes"}) {
    EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
  }

  // A write past the file size limit ends the program.
  test::TempDir dir;
  const ProcessResult big =
      RunProcess({"dd", "if=/dev/zero", "of=" + dir.Folder() + "big", "bs=8192", "count=1"}, options);
  EXPECT_EQ(big.signal, SIGXFSZ);

  // A second of CPU time, then SIGXCPU; the wait is only a bound against a hang.
  options.timeout = std::chrono::seconds(60);
  const ProcessResult spin = RunProcess({"sh", "-c", "while :; do :; done"}, options);
  EXPECT_FALSE(spin.timedOut);
  EXPECT_EQ(spin.signal, SIGXCPU);

  // 512 MiB cannot be had within 256 MiB of address space; python3 says so and ends with 1.
  options.limits->cpuSeconds.reset();
  const ProcessResult memory = RunProcess({"python3", "-c", "b = bytearray(512 << 20)"}, options);
  EXPECT_EQ(memory.exitCode, 1);
  EXPECT_NE(memory.err.find("MemoryError"), std::string::npos) << memory.err;
  EXPECT_EQ(RunProcess({"python3", "-c", "b = bytearray(64 << 20)"}, options).exitCode, 0);
}

TEST(StartProcess, ALimitedProgramEndsWithTheThreadThatStartedIt) {
  ProcessOptions options;
  options.limits = ProcessLimits{};
  std::optional<ChildProcess> child;
  std::thread([&] { child.emplace(StartProcess({"sleep", "60"}, options)); }).join();
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->Wait(std::chrono::seconds(30)));
  EXPECT_EQ(child->Result().signal, SIGKILL);
}

// The ids written to file, one a line.
std::vector<int> IdsIn(const std::string& file) {
  std::vector<int> ids;
  std::istringstream lines(test::ReadFileBytes(file));
  for (int id = 0; lines >> id;) ids.push_back(id);
  return ids;
}

// A supervised program's end is its own, and nothing it started outlives the wait: not a background
// child, not one that moved to a session of its own, not one whose parent ended first.
TEST(StartProcess, NothingASupervisedProgramStartedOutlivesTheWait) {
  test::TempDir dir;
  const std::string ids = dir.Folder() + "ids";
  const std::string leave =
      "sleep 60 & echo $! >> \"$1\"; setsid sleep 60 & echo $! >> \"$1\"; "
      "sh -c 'sleep 60 & echo $! >> \"$1\"' sh \"$1\"; ";
  const struct {
    const char* note;
    std::string script;
    bool kill;
    int exitCode;
    int signal;
  } cases[] = {
      {"the program ends", leave + "exit 3", false, 3, 0},
      {"the program ends by a signal", leave + "kill -TERM $$", false, 128 + SIGTERM, SIGTERM},
      {"the program is killed", leave + ": > \"$1.ready\"; sleep 60", true, 128 + SIGKILL, SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    std::filesystem::remove(ids);
    ProcessOptions options;
    options.superviseDescendants = true;
    ChildProcess child = StartProcess({"sh", "-c", c.script, "sh", ids}, options);
    if (c.kill) {
      ASSERT_TRUE(test::Eventually([&] { return std::filesystem::exists(ids + ".ready"); }));
      EXPECT_TRUE(child.Kill());
    }
    ASSERT_TRUE(child.Wait(std::chrono::seconds(30)));
    const ProcessResult result = child.Result();
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.signal, c.signal);
    const std::vector<int> left = IdsIn(ids);
    EXPECT_EQ(left.size(), 3u);
    for (const int pid : left) EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << pid;
    std::filesystem::remove(ids + ".ready");
  }
}

// Kill reaches every process below the supervisor at once, neither through the supervisor (held stopped
// here, as a busy machine may hold it for seconds) nor through each parent in turn.
TEST(StartProcess, KillReachesEverythingASupervisedProgramStartedAtOnce) {
  test::TempDir dir;
  const std::string ids = dir.Folder() + "ids";
  const std::string script =
      "echo $$ >> \"$1\"; sleep 60 & echo $! >> \"$1\"; setsid sleep 60 & echo $! >> \"$1\"; "
      "sh -c 'sleep 60 & echo $! >> \"$1\"; wait' sh \"$1\" & echo $! >> \"$1\"; wait";
  ProcessOptions options;
  options.superviseDescendants = true;
  ChildProcess child = StartProcess({"sh", "-c", script, "sh", ids}, options);
  ASSERT_TRUE(test::Eventually([&ids] { return IdsIn(ids).size() == 5; }));
  ASSERT_EQ(kill(child.Pid(), SIGSTOP), 0);
  EXPECT_TRUE(child.Kill());
  for (const int pid : IdsIn(ids)) {
    EXPECT_TRUE(test::Eventually([pid] { return !IsProcessRunning(pid); })) << pid;
  }
  EXPECT_TRUE(IsProcessRunning(child.Pid()));
  ASSERT_EQ(kill(child.Pid(), SIGCONT), 0);
  ASSERT_TRUE(child.Wait(std::chrono::seconds(30)));
  EXPECT_EQ(child.Result().signal, SIGKILL);
}

// A forking program: how many of count children it could start with the bound given, each kept until the
// end.
constexpr const char* kForker =
    "import os, sys, time\n"
    "started = 0\n"
    "for i in range(int(sys.argv[1])):\n"
    "    try:\n"
    "        pid = os.fork()\n"
    "    except OSError:\n"
    "        break\n"
    "    if pid == 0:\n"
    "        time.sleep(30)\n"
    "        os._exit(0)\n"
    "    started += 1\n"
    "print(started, os.getuid(), flush=True)\n";

// The bound on processes counts the program's own processes (in a user namespace of its own, where
// the system allows one: processes of its user beside it do not count), and holds for a program that
// root starts as another user, which sees what its view shows it and nothing above that.
TEST(StartProcess, TheBoundOnProcessesHolds) {
  test::TempDir dir;
  const std::string forker = dir.Folder() + "forker.py";
  test::WriteFileBytes(forker, kForker);
  ProcessOptions options;
  options.superviseDescendants = true;
  options.ownUserNamespace = true;
  options.limits = ProcessLimits{};
  options.limits->processes = 20;
  const bool root = geteuid() == 0;
  constexpr uid_t kStranger = 2147483600;  // a user nothing else runs as
  UniqueFd shown;
  std::string program = forker;
  std::vector<ChildProcess> beside;
  if (root) {
    // dir is root's alone: the program reaches the script through its view only.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
    shown = UniqueFd(open(forker.c_str(), O_PATH | O_CLOEXEC));
    options.view = ProcessView{"/mnt", {{shown.Get(), "forker.py"}}};
    options.identity = ProcessIdentity{kStranger, kStranger};
    program = "/mnt/forker.py";
  } else {
    for (int i = 0; i < 25; ++i) beside.push_back(StartProcess({"sleep", "30"}));
  }
  const ProcessResult result = RunProcess({"python3", program, "100"}, options);
  for (ChildProcess& child : beside) child.Kill();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::istringstream said(result.out);
  int started = 0;
  int64_t uid = -1;
  said >> started >> uid;
  EXPECT_GE(started, 10) << result.out;
  EXPECT_LT(started, 20) << result.out;
  EXPECT_EQ(uid, root ? int64_t{kStranger} : int64_t{geteuid()});
}

// What a program reaches, one line each: the processes it sees, a signal to a process outside, a connection
// to a listener of the host's loopback, whether /tmp, /var/tmp and /dev/shm are empty (a file named
// argv[3] is then left in each), a user namespace, a memory file, the memory of its namespace's first
// process (a copy of its starter's), a trace of that process, the terminal at argv[4] opened for writing;
// it ends stopping that process, which its end must not wait for.
constexpr const char* kReachProbe =
    "import ctypes, errno, os, signal, socket, sys\n"
    "port, outside, name, terminal = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]\n"
    "def attempt(what, act):\n"
    "    try:\n"
    "        act()\n"
    "        print(what, 'ok')\n"
    "    except OSError as e:\n"
    "        print(what, errno.errorcode[e.errno])\n"
    "print('pids', ' '.join(sorted((e for e in os.listdir('/proc') if e.isdigit()), key=int)))\n"
    "attempt('kill', lambda: os.kill(outside, 0))\n"
    "attempt('connect', lambda: socket.create_connection(('127.0.0.1', port), timeout=10).close())\n"
    "folders = ('/tmp', '/var/tmp', '/dev/shm')\n"
    "for folder in folders:\n"
    "    print(folder, 'empty' if not os.listdir(folder) else 'used')\n"
    "for folder in folders:\n"
    "    open(os.path.join(folder, name), 'w').close()\n"
    "libc = ctypes.CDLL(None, use_errno=True)\n"
    "print('userns', 'made' if libc.unshare(0x10000000) == 0 else 'refused')\n"
    "attempt('memfd', lambda: os.close(os.memfd_create('held')))\n"
    "attempt('first', lambda: open('/proc/1/mem', 'rb').close())\n"
    "def trace():\n"
    "    if libc.ptrace(0x4206, 1, 0, 0) != 0:\n"  // PTRACE_SEIZE
    "        raise OSError(ctypes.get_errno(), 'ptrace')\n"
    "attempt('trace', trace)\n"
    "attempt('terminal', lambda: os.close(os.open(terminal, os.O_WRONLY | os.O_NOCTTY)))\n"
    "if os.getpid() == 2:\n"
    "    os.kill(1, signal.SIGSTOP)\n";

// A filter that refuses memory files alone (on the architecture the test runs on).
std::vector<sock_filter> RefuseMemoryFiles() {
  return {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_memfd_create, 0, 1),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM), BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
}

constexpr ProcessIsolation kSmallIsolation{uint64_t{8} << 20, uint64_t{1} << 20};

// Options as a converter gets them: supervised, as a user of its own where this process is root.
ProcessOptions ConverterLike() {
  ProcessOptions options;
  options.superviseDescendants = true;
  options.limits = ProcessLimits{};
  if (geteuid() == 0) options.identity = ProcessIdentity{2147483600, 2147483600};
  return options;
}

// An isolated program sees and signals only its own processes (it is the second of its namespace, below
// the namespace's first), reaches no listener of the host, finds /tmp, /var/tmp and /dev/shm empty and
// leaves nothing in the host's, and makes no user namespace; the filter refuses what it names. The same
// program started without them reaches all of that, so the probe shows what the options take away.
TEST(StartProcess, AnIsolatedProgramReachesNothingOutside) {
  uint16_t port = 0;
  const UniqueFd listener = test::LoopbackListener(port);
  ProcessOptions besideOptions;
  besideOptions.identity = ConverterLike().identity;  // the same user as the program
  ChildProcess beside = StartProcess({"sleep", "60"}, besideOptions);
  const std::string name = "zo-isolation-" + std::to_string(getpid());
  // A terminal of the program's user, as the one a daemon started from a shell runs on.
  const UniqueFd terminal(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(terminal && grantpt(terminal.Get()) == 0 && unlockpt(terminal.Get()) == 0);
  const std::string terminalPath = ptsname(terminal.Get());
  if (besideOptions.identity) {
    ASSERT_EQ(chown(terminalPath.c_str(), besideOptions.identity->uid, besideOptions.identity->gid), 0);
  }
  const std::vector<std::string> argv = {
      "python3", "-c", kReachProbe, std::to_string(port), std::to_string(beside.Pid()), name, terminalPath};
  const auto leftInHost = [&name] {
    int left = 0;
    for (const char* folder : {"/tmp/", "/var/tmp/", "/dev/shm/"})
      left += std::filesystem::remove(folder + name) ? 1 : 0;
    return left;
  };

  ProcessOptions options = ConverterLike();
  options.isolation = kSmallIsolation;
  options.systemCallFilter = RefuseMemoryFiles();
  const ProcessResult isolated = RunProcess(argv, options);
  EXPECT_EQ(leftInHost(), 0);
  if (isolated.out.find("pids 1 2\n") == std::string::npos && geteuid() != 0) {
    GTEST_SKIP() << "SKIPPED LOUDLY: no user namespace for this user: " << isolated.out << isolated.err;
  }
  EXPECT_EQ(isolated.exitCode, 0) << isolated.err;
  EXPECT_EQ(isolated.out,
            "pids 1 2\nkill ESRCH\nconnect ENETUNREACH\n/tmp empty\n/var/tmp empty\n/dev/shm empty\n"
            "userns refused\nmemfd EPERM\nfirst EACCES\ntrace EPERM\nterminal ENOENT\n")
      << isolated.err;

  const ProcessResult open = RunProcess(argv, ConverterLike());
  EXPECT_EQ(leftInHost(), 3);
  EXPECT_EQ(open.exitCode, 0) << open.err;
  for (const char* line : {"kill ok\n", "connect ok\n", "userns made\n", "memfd ok\n", "terminal ok\n"})
    EXPECT_NE(open.out.find(line), std::string::npos) << line << open.out << open.err;
  beside.Kill();
  beside.Wait();
}

// A program that is to be its user's only process starts only while no other process of the machine runs as
// that user, also one of another's namespaces (an isolated program's), and two such never run as one user at
// once; a program without the option starts beside them. Root alone starts programs as another user.
TEST(StartProcess, ASoleUserStartsOnlyWhileNoOtherProcessRunsAsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: only root starts programs as another user";
  constexpr uid_t kUser = 2147483601;
  for (const bool isolate : {false, true}) {
    SCOPED_TRACE(isolate ? "isolated" : "plain");
    ProcessOptions sole;
    sole.superviseDescendants = true;
    sole.identity = ProcessIdentity{kUser, kUser};
    sole.soleUser = true;
    ProcessOptions first = sole;
    if (isolate) first.isolation = kSmallIsolation;
    ChildProcess running = StartProcess({"sleep", "60"}, first);
    EXPECT_THROW((void)StartProcess({"sleep", "60"}, sole), IdentityInUse);
    ProcessOptions beside = sole;
    beside.soleUser = false;
    EXPECT_EQ(RunProcess({"true"}, beside).exitCode, 0);
    EXPECT_TRUE(running.Kill());
    EXPECT_TRUE(running.Wait());
    EXPECT_EQ(RunProcess({"true"}, sole).exitCode, 0);
  }
}

// An isolated program ends as it would without: its exit code, or the signal that ended it (the second
// process of its namespace takes signals as any process does), supervised or not; and it reaches its
// working folder where the folders of its own cover it.
TEST(StartProcess, AnIsolatedProgramEndsAsItWouldWithout) {
  test::TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  test::WriteFileBytes(dir.Folder() + "marker", "found");
  ASSERT_EQ(chmod((dir.Folder() + "marker").c_str(), 0644), 0);
  const struct {
    const char* note;
    const char* script;
    int exitCode;
    int signal;
  } cases[] = {
      {"an exit code", "cat marker; exit 7", 7, 0},
      {"its own signal", "cat marker; kill -TERM $$", 128 + SIGTERM, SIGTERM},
      {"a file past its limit", "cat marker; exec head -c 8192 /dev/zero > /tmp/big", 128 + SIGXFSZ, SIGXFSZ},
  };
  for (const bool supervise : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.note) + (supervise ? ", supervised" : ""));
      ProcessOptions options = ConverterLike();
      options.superviseDescendants = supervise;
      options.isolation = kSmallIsolation;
      options.workingFolder = dir.Path().string();
      options.limits->fileSizeBytes = 4096;
      const ProcessResult result = RunProcess({"sh", "-c", c.script}, options);
      EXPECT_EQ(result.out, "found") << result.err;
      EXPECT_EQ(result.exitCode, c.exitCode);
      EXPECT_EQ(result.signal, c.signal);
    }
  }
}

// The two processes above an isolated program are copies of this one: however large it is, they do not
// count toward the memory of the program's tree (nor its address space), while the program does.
TEST(StartProcess, TheStartersOfAnIsolatedProgramHoldNothingOfItsMemory) {
  const std::vector<char> held(size_t{256} << 20, 1);  // written: this process and its copies are large
  ProcessOptions options = ConverterLike();
  options.isolation = kSmallIsolation;
  ChildProcess child =
      StartProcess({"python3", "-c", "import time; b = bytearray(64 << 20); time.sleep(60)"}, options);
  const auto programRuns = [&child] {
    return TreeMemory(child.Pid(), false).residentBytes > (uint64_t{64} << 20);
  };
  ASSERT_TRUE(test::Eventually(programRuns));
  const ProcessTreeMemory memory = TreeMemory(child.Pid(), false);
  EXPECT_LT(memory.residentBytes, uint64_t{128} << 20);
  EXPECT_LT(memory.largestAddressSpace, held.size());
  EXPECT_TRUE(child.Kill());
  EXPECT_TRUE(child.Wait(std::chrono::seconds(30)));
}

// A process whose main thread ended while another lives on shows no memory in its own status: its memory
// is read through the live thread, and its children are counted all the same.
TEST(StartProcess, AProcessWhoseMainThreadEndedCountsWithItsChildren) {
  constexpr const char* kScript = R"(
import ctypes, os, platform, sys, threading, time
held = bytearray(b"\1") * (48 << 20)
if os.fork() == 0:
    time.sleep(60)
    sys.exit(0)
threading.Thread(target=time.sleep, args=(60,)).start()
ctypes.CDLL(None).syscall({"x86_64": 60, "aarch64": 93}[platform.machine()], 0)  # SYS_exit: this thread
)";
  ProcessOptions options = ConverterLike();
  options.isolation = kSmallIsolation;
  ChildProcess child = StartProcess({"python3", "-c", kScript}, options);
  const auto leaderEnded = [&child] {
    for (const int below : ChildrenOf(child.Pid()))
      for (const int init : ChildrenOf(below))
        for (const int program : ChildrenOf(init)) {
          const std::string status = test::ReadFileBytes("/proc/" + std::to_string(program) + "/status");
          if (status.find("State:\tZ") != std::string::npos && !ChildrenOf(program).empty()) return true;
        }
    return false;
  };
  ASSERT_TRUE(test::Eventually(leaderEnded));
  // Both copies of the 48 MiB, the ended leader's through its live thread and its child's.
  EXPECT_TRUE(test::Eventually(
      [&child] { return TreeMemory(child.Pid(), false, 1000).residentBytes > (uint64_t{96} << 20); }));
  const ProcessTreeMemory memory = TreeMemory(child.Pid(), false, 1000);
  EXPECT_GT(memory.mappings, 0u);
  EXPECT_FALSE(memory.unreadable);
  EXPECT_TRUE(child.Kill());
  EXPECT_TRUE(child.Wait(std::chrono::seconds(30)));
}

// The fields of /proc/<pid>/stat after the command name: state is [0], the session [3], the terminal [4].
std::vector<std::string> StatFields(int pid) {
  const std::string stat = test::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// A program of a session of its own shares neither this process's session (and so its scheduling group)
// nor a terminal, isolated or not; without the option it stays in ours.
TEST(StartProcess, AProgramOfItsOwnSessionHasNoTerminal) {
  const std::string ours = std::to_string(getsid(0));
  for (const bool isolate : {false, true}) {
    for (const bool ownSession : {false, true}) {
      SCOPED_TRACE(std::string(isolate ? "isolated" : "plain") + (ownSession ? ", own session" : ""));
      ProcessOptions options = ConverterLike();
      if (isolate) options.isolation = kSmallIsolation;
      options.ownSession = ownSession;
      ChildProcess child = StartProcess({"sleep", "60"}, options);
      int program = 0;
      ASSERT_TRUE(test::Eventually([&] {
        for (int below = child.Pid(); below != 0;) {
          const std::vector<int> children = ChildrenOf(below);
          if (children.empty() && below != child.Pid() &&
              test::ReadFileBytes("/proc/" + std::to_string(below) + "/comm") == "sleep\n")
            program = below;
          below = children.empty() ? 0 : children.front();
        }
        return program != 0;
      }));
      const std::vector<std::string> fields = StatFields(program);
      ASSERT_GT(fields.size(), 4u);
      EXPECT_EQ(fields[3] != ours, ownSession);
      if (ownSession) {
        EXPECT_EQ(fields[4], "0");
      }
      EXPECT_TRUE(child.Kill());
      EXPECT_TRUE(child.Wait(std::chrono::seconds(30)));
    }
  }
}

TEST(StartProcess, WaitInStepsAndKill) {
  test::TempDir dir;
  const std::string marker = (dir.Path() / "started").string();
  ChildProcess child = StartProcess({"sh", "-c", "echo started; : > \"$1\"; sleep 60", "sh", marker});
  ASSERT_GT(child.Pid(), 0);
  // Kill only once the child has written its line: under load it may not have run yet.
  for (int step = 0; step < 600 && !std::filesystem::exists(marker); ++step) {
    EXPECT_FALSE(child.Wait(milliseconds(50)));
  }
  ASSERT_TRUE(std::filesystem::exists(marker));
  EXPECT_FALSE(child.HasEnded());
  EXPECT_TRUE(child.Kill());
  EXPECT_TRUE(child.Wait());
  EXPECT_TRUE(child.HasEnded());
  EXPECT_FALSE(child.Kill());  // already reaped
  const ProcessResult result = child.Result();
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.out, "started\n");

  ChildProcess moved = StartProcess({"true"});
  ChildProcess target = std::move(moved);
  EXPECT_TRUE(target.Wait());
  EXPECT_EQ(target.Result().exitCode, 0);
}

}  // namespace
}  // namespace zo::platform
