// zoConverterSandbox.cpp: the bwrap options (handed over in a memory file), the program's path and the
// sandbox's own failures.
#include "platform/office/zoConverterSandbox.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <tuple>

#include "foundation/text/zoException.h"
#include "foundation/text/zoLogText.h"
#include "platform/office/zoConverterOutput.h"
#include "platform/office/zoConverterUser.h"
#include "platform/posix/zoFileIo.h"
#include "platform/process/zoProcessTable.h"

namespace zo::platform {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> sandboxOn{true};

// The first descriptor the sandbox program gets (ProcessOptions::passedFds): its options; then, each where
// it is passed, the job folder and the system call filter. bwrap closes what it reads and binds, and
// passes on every other descriptor it got: it gets none that it does not consume.
constexpr int kOptionsFd = 3;

// Folders one of which a root process covers (in a mount namespace of the converter's own) to show its
// converters what they may reach as their own user; the first that exists is taken.
constexpr std::array kViewFolders = {"/mnt", "/media", "/srv", "/opt", "/tmp"};
constexpr std::string_view kShownJob = "job";
constexpr std::string_view kShownProgram = "program";
constexpr std::string_view kShownSandbox = "sandbox";

// Top-level folders that merged-/usr systems keep as links into /usr.
constexpr const char* kUsrLinks[] = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};

// What the converters read outside /usr: the loader's cache, fonts and their cache, LibreOffice's
// configuration layer, Perl's (msgconvert), Ghostscript's font maps (LibreOffice renders EPS figures with
// it), the system's paper size, the alternatives links some programs in /usr/bin point to, and the local
// time. Nothing of the daemon's own folders and no secret (/etc as a whole holds both).
constexpr const char* kSystemFiles[] = {
    "/etc/ld.so.cache", "/etc/ld.so.conf",   "/etc/ld.so.conf.d",     "/etc/fonts",
    "/etc/libreoffice", "/etc/perl",         "/etc/ghostscript",      "/var/lib/ghostscript",
    "/etc/papersize",   "/etc/alternatives", "/var/cache/fontconfig", "/etc/localtime",
};

// Variables of this process that keep their meaning inside: locale, time zone, and the sanitizer
// settings of an instrumented build (whose suppression files are bound as well).
constexpr const char* kPassedVariables[] = {"LANG",         "LANGUAGE",      "LC_ALL",         "LC_CTYPE",
                                            "LC_NUMERIC",   "LC_TIME",       "LC_COLLATE",     "LC_MONETARY",
                                            "LC_MESSAGES",  "LC_PAPER",      "LC_MEASUREMENT", "TZ",
                                            "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

// The fields of text between separators ("a::b" gives "a", "" and "b").
std::vector<std::string_view> Fields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    fields.push_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

void Bind(std::vector<std::string>& args, const char* how, const std::string& path) {
  args.insert(args.end(), {how, path, path});
}

void Bind(std::vector<std::string>& args, const char* how, const std::string& source,
          const std::string& path) {
  args.insert(args.end(), {how, source, path});
}

bool InSystemFolder(const std::string& path) { return path.starts_with("/usr/"); }

// The folder a root process shows its converters their job folder and files in.
const std::string& ViewFolder() {
  static const std::string folder = [] {
    std::error_code error;
    for (const char* candidate : kViewFolders)
      if (fs::is_directory(candidate, error) && !fs::is_symlink(candidate, error))
        return std::string(candidate);
    return std::string(kViewFolders.back());
  }();
  return folder;
}

// The system, read-only: /usr and its links, the files of kSystemFiles, and /proc, /dev and /tmp of the
// sandbox's own. A fresh /proc has its sysctls and the SysRq trigger writable for a root user, with or
// without capabilities: they are covered read-only.
void AddSystem(std::vector<std::string>& args) {
  Bind(args, "--ro-bind", "/usr");
  std::error_code error;
  for (const char* top : kUsrLinks) {
    if (fs::is_symlink(top, error)) {
      args.insert(args.end(), {"--symlink", fs::read_symlink(top, error).string(), top});
    } else if (fs::is_directory(top, error)) {
      Bind(args, "--ro-bind", top);
    }
  }
  for (const char* file : kSystemFiles) Bind(args, "--ro-bind-try", file);
  args.insert(args.end(),
              {"--proc", "/proc", "--dev", "/dev", "--size", std::to_string(kSandboxShmBytes), "--tmpfs",
               "/dev/shm", "--size", std::to_string(kSandboxTmpBytes), "--tmpfs", "/tmp"});
  // /dev/zero mapped shared is shared memory no count sees; /dev/full reads as zeros and maps nothing.
  Bind(args, "--dev-bind", "/dev/full", "/dev/zero");
  Bind(args, "--ro-bind", "/proc/sys");
  Bind(args, "--ro-bind-try", "/proc/sysrq-trigger");
}

// The environment inside: PATH, HOME (the job folder), TMPDIR and the variables of kPassedVariables,
// each replaced by the caller's value of the same name, then the caller's other variables.
void AddEnvironment(std::vector<std::string>& args, const SandboxView& view) {
  std::vector<std::pair<std::string, std::string>> environment{
      {"PATH", "/usr/bin:/bin"}, {"HOME", std::string(kSandboxJobFolder)}, {"TMPDIR", "/tmp"}};
  for (const char* name : kPassedVariables) {
    if (const char* value = std::getenv(name)) environment.emplace_back(name, value);
  }
  for (const auto& given : view.environment) {
    std::erase_if(environment, [&given](const auto& variable) { return variable.first == given.first; });
  }
  environment.insert(environment.end(), view.environment.begin(), view.environment.end());
  args.emplace_back("--clearenv");
  for (const auto& [name, value] : environment) args.insert(args.end(), {"--setenv", name, value});
}

// The files named by "suppressions=" in the sanitizer settings of this process ("a=1:suppressions=/x").
std::vector<std::string> SuppressionFiles() {
  constexpr std::string_view kKey = "suppressions=";
  std::vector<std::string> files;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    const char* options = std::getenv(name);
    if (options == nullptr) continue;
    for (const std::string_view option : Fields(options, ':'))
      if (option.starts_with(kKey)) files.emplace_back(option.substr(kKey.size()));
  }
  return files;
}

bool IsExecutableFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The absolute path of program: as given when it holds a "/", else the first executable file of that
// name in PATH; std::nullopt when there is none.
std::optional<std::string> ProgramPath(const std::string& program) {
  std::error_code error;
  if (program.find('/') != std::string::npos) {
    const fs::path path = fs::absolute(program, error);
    if (error || !IsExecutableFile(path.string())) return std::nullopt;
    return path.lexically_normal().string();
  }
  const char* path = std::getenv("PATH");
  for (const std::string_view folder : Fields(path != nullptr ? path : "/usr/bin:/bin", ':')) {
    const std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
    if (IsExecutableFile(candidate)) return fs::absolute(candidate, error).lexically_normal().string();
  }
  return std::nullopt;
}

// What the sandbox program binds: the job folder (a descriptor number, or a path) and readable files
// (source, then where they appear), and the descriptor number of the system call filter (none: empty).
struct SandboxSources {
  std::string job;
  bool jobIsFd = true;
  std::vector<std::pair<std::string, std::string>> readable;
  std::string filter;
};

// The options that confine a program by view: everything but the program's own argument vector. The
// root and /dev turn read-only last, once every mount point is made.
std::vector<std::string> SandboxOptions(const SandboxView& view, const SandboxSources& sources) {
  std::vector<std::string> args{"--unshare-all", "--unshare-user", "--disable-userns", "--die-with-parent",
                                "--new-session", "--as-pid-1",     "--cap-drop",       "ALL"};
  if (!sources.filter.empty()) args.insert(args.end(), {"--seccomp", sources.filter});
  AddSystem(args);
  for (const auto& [source, path] : sources.readable) Bind(args, "--ro-bind-try", source, path);
  const std::string job(kSandboxJobFolder);
  args.insert(args.end(), {sources.jobIsFd ? "--bind-fd" : "--bind", sources.job, job, "--chdir", job});
  args.insert(args.end(), {"--remount-ro", "/dev", "--remount-ro", "/"});
  AddEnvironment(args, view);
  return args;
}

// The architecture the filter admits calls of; calls of another (i386 through int 0x80, x32) are refused
// as a whole.
#if defined(__x86_64__)
constexpr uint32_t kNativeArch = AUDIT_ARCH_X86_64;
constexpr uint32_t kForeignCalls = __X32_SYSCALL_BIT;
#elif defined(__aarch64__)
constexpr uint32_t kNativeArch = AUDIT_ARCH_AARCH64;
constexpr uint32_t kForeignCalls = 0;
#endif

// A memory file holding bytes, read from its start.
UniqueFd MemoryFile(const char* name, std::string_view bytes) {
  UniqueFd file(memfd_create(name, MFD_CLOEXEC));
  if (!file || !WriteAll(file.Get(), bytes) || lseek(file.Get(), 0, SEEK_SET) != 0)
    throw Exception("cannot hand the sandbox its options: " + std::generic_category().message(errno));
  return file;
}

// A memory file holding options, each ended by a NUL, read from its start.
UniqueFd OptionsFile(const std::vector<std::string>& options) {
  std::string text;
  for (const std::string& option : options) text.append(option).push_back('\0');
  return MemoryFile("sandbox-options", text);
}

// The filter as bwrap reads it: the program's instructions, one after the other.
UniqueFd FilterFile(const std::vector<sock_filter>& filter) {
  return MemoryFile("sandbox-filter", std::string_view(reinterpret_cast<const char*>(filter.data()),
                                                       filter.size() * sizeof(sock_filter)));
}

// Shows path (a file or folder, links followed) to the converter's user under name in the view of
// command; where it shows it, or nothing when it is missing.
std::optional<std::string> Show(ConverterCommand& command, const std::string& path, const std::string& name) {
  UniqueFd file(open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!file) return std::nullopt;
  command.view->entries.push_back({file.Get(), name});
  command.held.push_back(std::move(file));
  return ViewFolder() + "/" + name;
}

// Shows the program at path under name; where it shows it. Throws zo::Exception when it cannot be opened.
std::string ShowProgram(ConverterCommand& command, const std::string& path, std::string_view name) {
  std::optional<std::string> shown = Show(command, path, std::string(name));
  if (!shown) throw Exception("cannot start " + path + ": " + std::generic_category().message(errno));
  return std::move(*shown);
}

// The path of the program name, or a missing program's failure.
std::string FoundProgram(const std::string& name) {
  const std::optional<std::string> program = ProgramPath(name);
  if (!program) throw Exception("cannot start " + name + ": " + std::generic_category().message(ENOENT));
  return *program;
}

#if defined(__x86_64__) || defined(__aarch64__)
// A test of one argument of a call: its low 32 bits (an int, a flags word; both architectures are
// little-endian), masked, among values or not.
struct Condition {
  uint32_t argument;
  uint32_t mask;
  std::vector<uint32_t> values;
  bool among;  // holds when the masked bits are one of values; else when they are none of them
};

sock_filter LoadArgument(uint32_t argument) {
  return BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                  static_cast<uint32_t>(offsetof(seccomp_data, args) + argument * sizeof(uint64_t)));
}

// Appends to filter (whose accumulator holds the call's number): call returns refusal when every condition
// holds (always, without conditions); other calls, and call when a condition fails, pass on to what follows
// with the call's number in the accumulator again, so several blocks for one call refuse it when any of them
// holds.
void AppendRefusedWhen(std::vector<sock_filter>& filter, uint32_t call,
                       const std::vector<Condition>& conditions, uint32_t refusal) {
  constexpr uint32_t kAll = ~uint32_t{0};
  size_t body = 0;
  for (const Condition& condition : conditions)
    body += 1 + (condition.mask != kAll ? 1 : 0) + condition.values.size();
  const size_t onwardAt = body + 1;  // after the body: the refusal, then the number loaded again
  assert(onwardAt + 1 <= UINT8_MAX);
  filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, static_cast<uint8_t>(body + 2)));
  size_t at = 0;  // the body's instructions so far
  for (const Condition& condition : conditions) {
    filter.push_back(LoadArgument(condition.argument));
    ++at;
    if (condition.mask != kAll) {
      filter.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, condition.mask));
      ++at;
    }
    const size_t next = at + condition.values.size();  // the first instruction after this condition
    for (size_t i = 0; i < condition.values.size(); ++i, ++at) {
      const auto holds = static_cast<uint8_t>(next - (at + 1));
      const auto fails = static_cast<uint8_t>(onwardAt - (at + 1));
      const bool last = i + 1 == condition.values.size();
      // Equal: decided (among: holds; else: fails); unequal: the next value, or decided by the last one.
      const uint8_t equal = condition.among ? holds : fails;
      const uint8_t unequal = !last ? 0 : condition.among ? fails : holds;
      filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, condition.values[i], equal, unequal));
    }
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, refusal));
  filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
}
#endif

}  // namespace

std::vector<sock_filter> ConverterFilter() {
#if defined(__x86_64__) || defined(__aarch64__)
  constexpr uint32_t kRefuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
  constexpr uint32_t kRefuseAll = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);
  // Refused: what makes the kernel hold memory that neither the converter's resident pages nor its
  // in-memory folders show, and no converter calls (LibreOffice, msgconvert and the stamp helper, traced):
  // - memfd_create, memfd_secret: files in memory outside every folder;
  // - shmget, msgget, semget, mq_open: IPC objects, held until removed, whoever made them ends;
  // - io_uring_setup: rings and the buffers and files registered with them;
  // - userfaultfd, bpf, perf_event_open: kernel buffers and programs of their own, locked pages;
  // - add_key, keyctl, request_key: keys, counted against a quota all converters of the user share;
  // - fanotify_init, inotify_init: watches, each pinning kernel memory and an inode;
  // - epoll_create: watches, a few million for the user, over 1 GiB of kernel memory;
  // - mmap with MAP_SHARED and MAP_ANONYMOUS: shared anonymous memory stays held once its pages leave the
  //   page tables (MADV_DONTNEED), where no resident count sees it (/dev/zero, the other way to it, is
  //   covered in the sandbox);
  // - io_setup and the other AIO calls: event rings counted against the host's aio-max-nr, which one
  //   converter could take whole;
  // - vmsplice, splice, tee, sendfile: pages lent to a pipe by reference (a huge page, or a large folio of a
  //   file's cache, pinned whole by one byte of it, and kept after the file was cut and removed); sendfile
  //   into a file copies, but the filter cannot tell a pipe from a file, and no converter calls it;
  // - socketpair, connect, sockets but AF_UNIX stream ones: a socket that nothing can connect to holds no
  //   data, where one of a pair holds up to its send buffer (about 200 KiB, more in small messages).
  //   LibreOffice's own pipe listens and is never connected to; the rest of its calls fail as they fail
  //   where no name service runs, and its program launcher gets a pipe in place of a pair
  //   (zoOfficeLaunch.h);
  // - SO_SNDBUF, SO_RCVBUF and their FORCE forms, F_SETPIPE_SZ: buffers past their default size;
  // - landlock's calls: rules, each holding kernel memory for an inode or a port;
  // - file locks (flock, fcntl's POSIX and open-file-description locks, leases): each lock is kernel
  //   memory that no memory group counts, a file mapped and closed keeps open-file-description locks
  //   without a descriptor, and a converter's files are its own, so nothing needs them (LibreOffice's
  //   certificate store, the one user, works on without; it takes ENOLCK, the answer of a file system
  //   without locks, for a lock held elsewhere and waits seconds for it, EPERM not).
  // Left open: pipe buffers of their default size (64 KiB), as many as descriptors and processes allow.
  const uint32_t refused[] = {__NR_memfd_create,
                              __NR_shmget,
                              __NR_msgget,
                              __NR_semget,
                              __NR_mq_open,
                              __NR_io_uring_setup,
                              __NR_userfaultfd,
                              __NR_bpf,
                              __NR_perf_event_open,
                              __NR_add_key,
                              __NR_keyctl,
                              __NR_request_key,
                              __NR_fanotify_init,
                              __NR_inotify_init1,
                              __NR_epoll_create1,
                              __NR_io_setup,
                              __NR_io_destroy,
                              __NR_io_submit,
                              __NR_io_cancel,
                              __NR_io_getevents,
                              __NR_io_pgetevents,
                              __NR_vmsplice,
                              __NR_splice,
                              __NR_tee,
                              __NR_sendfile,
                              __NR_socketpair,
                              __NR_connect,
                              __NR_landlock_create_ruleset,
                              __NR_landlock_add_rule,
                              __NR_landlock_restrict_self,
#ifdef __NR_inotify_init  // the older forms, which x86-64 keeps
                              __NR_inotify_init,
                              __NR_epoll_create,
#endif
#ifdef __NR_memfd_secret
                              __NR_memfd_secret
#endif
  };
  constexpr uint32_t kAll = ~uint32_t{0};
  const Condition sharedAnonymous{
      3, MAP_TYPE | MAP_ANONYMOUS, {MAP_SHARED | MAP_ANONYMOUS, MAP_SHARED_VALIDATE | MAP_ANONYMOUS}, true};
  const Condition notUnix{0, kAll, {AF_UNIX}, false};
  constexpr uint32_t kSocketType = 0xF;  // the type without SOCK_NONBLOCK and SOCK_CLOEXEC
  const Condition notStream{1, kSocketType, {SOCK_STREAM}, false};
  const Condition socketLevel{1, kAll, {SOL_SOCKET}, true};
  const Condition bufferSize{2, kAll, {SO_SNDBUF, SO_RCVBUF, SO_SNDBUFFORCE, SO_RCVBUFFORCE}, true};
  const Condition pipeSize{1, kAll, {F_SETPIPE_SZ}, true};
  const Condition lock{1, kAll, {F_SETLK, F_SETLKW, F_OFD_SETLK, F_OFD_SETLKW, F_SETLEASE}, true};
  const std::tuple<uint32_t, std::vector<Condition>, uint32_t> refusedWhen[] = {
      {__NR_mmap, {sharedAnonymous}, kRefuse},
      {__NR_socket, {notUnix}, kRefuse},
      {__NR_socket, {notStream}, kRefuse},
      {__NR_setsockopt, {socketLevel, bufferSize}, kRefuse},
      {__NR_fcntl, {pipeSize}, kRefuse},
      {__NR_fcntl, {lock}, kRefuse},
      {__NR_flock, {}, kRefuse},
  };
  std::vector<sock_filter> filter{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNativeArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, kRefuseAll),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  if (kForeignCalls != 0) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kForeignCalls, 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, kRefuseAll));
  }
  for (const uint32_t call : refused) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, kRefuse));
  }
  for (const auto& [call, conditions, refusal] : refusedWhen)
    AppendRefusedWhen(filter, call, conditions, refusal);
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return filter;
#else
  return {};  // no filter written for this architecture
#endif
}

void SetConverterSandbox(bool on) noexcept { sandboxOn.store(on, std::memory_order_relaxed); }

bool ConverterSandboxEnabled() noexcept { return sandboxOn.load(std::memory_order_relaxed); }

std::string DefaultSandboxProgram() {
  return ConverterSandboxEnabled() ? std::string(kSandboxProgram) : std::string();
}

std::string SandboxInit() {
  const std::string program = ExecutablePath();
  if (!program.empty()) {
    const std::string beside = (fs::path(program).parent_path() / kSandboxInit).string();
    std::error_code error;
    if (fs::is_regular_file(beside, error)) return beside;
  }
  return FoundProgram(ZO_CONVERTER_INIT_BUILT);
}

ConverterCommand ConfinedArgv(SandboxView view, std::vector<std::string> argv) {
  const std::string program = FoundProgram(argv.at(0));
  argv[0] = program;
  if (!InSystemFolder(program)) view.readable.push_back(program);
  const std::string init = SandboxInit();
  if (!InSystemFolder(init)) view.readable.push_back(init);
  for (const std::string& path : SuppressionFiles()) view.readable.push_back(path);
  const std::optional<std::string> found = ProgramPath(view.sandbox);
  if (!found)
    throw Exception(std::string(kMsgSandboxUnavailable) + ": cannot start " + view.sandbox + ": " +
                    std::generic_category().message(ENOENT));
  std::string sandbox = *found;
  ConverterCommand command;
  // The descriptors bwrap gets after its options: the job folder where it binds it by descriptor, then the
  // filter.
  std::vector<int> passed;
  SandboxSources sources{std::to_string(kOptionsFd + 1), true, {}, {}};
  command.identity = view.user;
  if (command.identity) {
    // bwrap runs as the converter's user and reaches things by their paths: it is shown them.
    command.view = ProcessView{ViewFolder(), {{view.jobFolder, std::string(kShownJob)}}};
    sources = {ViewFolder() + "/" + std::string(kShownJob), false, {}, {}};
    for (const std::string& path : view.readable) {
      const std::optional<std::string> shown = Show(command, path, "r" + std::to_string(command.held.size()));
      if (shown) sources.readable.emplace_back(*shown, path);  // a missing one is left out
    }
    if (!InSystemFolder(sandbox)) sandbox = ShowProgram(command, sandbox, kShownSandbox);
  } else {
    for (const std::string& path : view.readable) sources.readable.emplace_back(path, path);
    passed.push_back(view.jobFolder);
  }
  const std::vector<sock_filter> filter = ConverterFilter();
  if (!filter.empty()) {
    command.held.push_back(FilterFile(filter));
    sources.filter = std::to_string(kOptionsFd + 1 + static_cast<int>(passed.size()));
    passed.push_back(command.held.back().Get());
  }
  command.held.push_back(OptionsFile(SandboxOptions(view, sources)));
  passed.insert(passed.begin(), command.held.back().Get());
  command.argv = {sandbox,
                  "--args",
                  std::to_string(kOptionsFd),
                  "--",
                  init,
                  "--nproc=" + std::to_string(view.processes),
                  "--"};
  command.argv.insert(command.argv.end(), argv.begin(), argv.end());
  command.clearEnvironment = true;
  command.passedFds = std::move(passed);
  return command;
}

ConverterCommand UnconfinedArgv(const SandboxView& view, std::vector<std::string> argv) {
  ConverterCommand command;
  command.identity = view.user;
  if (!command.identity) {
    command.argv = std::move(argv);
    return command;
  }
  command.view = ProcessView{ViewFolder(), {{view.jobFolder, std::string(kShownJob)}}};
  command.workingFolder = ViewFolder() + "/" + std::string(kShownJob);
  if (argv.at(0).find('/') != std::string::npos) {
    const std::string program = FoundProgram(argv[0]);
    if (!InSystemFolder(program)) argv[0] = ShowProgram(command, program, kShownProgram);
  }
  command.argv = std::move(argv);
  return command;
}

std::string JobView(const std::string& jobFolder, const std::string& sandbox) {
  if (!sandbox.empty()) return std::string(kSandboxJobFolder);
  return ConvertersRunAsOwnUsers() ? ViewFolder() + "/" + std::string(kShownJob) : jobFolder;
}

std::optional<std::string> SandboxFailure(const ProcessResult& result, const SecretMask& mask) {
  if (!result.started) return std::string(kMsgSandboxUnavailable) + ": " + result.error;
  // bwrap says what it could not do in one line of its own, prefixed with its name, and exits with 1.
  const std::string prefix = std::string(kSandboxProgram) + ": ";
  if (!result.exited || result.exitCode != 1 || !result.err.starts_with(prefix)) return std::nullopt;
  // The line is bwrap's, but the program shares its error output: it is written as converter text.
  return std::string(kMsgSandboxUnavailable) + ": " +
         LogSafeUtf8(result.err.substr(0, result.err.find('\n')), kLoggableTextCap, mask);
}

ProcessResult ConfinedEnd(ProcessResult result) {
  constexpr int kSignalBase = 128;
  // Codes past the last signal number are the program's own (Perl's die exits with 255).
  if (result.exited && result.exitCode > kSignalBase && result.exitCode <= kSignalBase + SIGRTMAX) {
    result.exited = false;
    result.signal = result.exitCode - kSignalBase;
  }
  return result;
}

}  // namespace zo::platform
