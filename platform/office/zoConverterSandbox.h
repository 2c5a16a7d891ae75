// zoConverterSandbox.h: outside programs that open documents, confined by bubblewrap (platform/office).
// A confined program sees the system folders read-only, a read-only root, its own /proc and /dev, a /tmp
// of its own of kSandboxTmpBytes and a /dev/shm of kSandboxShmBytes (the only writable folders in memory),
// a network of loopback alone, and of everything else only its job folder (writable, at
// kSandboxJobFolder) and the files named to it (read-only). It can make no user namespace nor anything
// ConverterFilter refuses, map no /dev/zero, and its processes and threads are bounded. Nothing of this
// process's environment and no host path of the job folder shows inside, and it holds no descriptor but
// its standard three. A process running as root runs each converter, confined or not, as a user of its
// own (zoConverterUser.h), so the bound on processes holds for them and no other process, another
// converter included, may look into them. An unconfined converter runs under the same system call
// filter and, where a user namespace can be made, in namespaces of its own (RunJob: ProcessIsolation with
// the sandbox's sizes), so it sees and signals no process but its own either. Whether converters are
// confined is one process-wide switch (atomic); the rest is stateless.
#pragma once

#include <linux/filter.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/text/zoSecret.h"
#include "platform/office/zoConverterBounds.h"
#include "platform/posix/zoUniqueFd.h"
#include "platform/process/zoProcess.h"

namespace zo::platform {

// The sandbox program, searched in PATH.
inline constexpr std::string_view kSandboxProgram = "bwrap";

// What a conversion fails with when the sandbox cannot be made (no user namespaces, no bwrap); the
// sandbox's own complaint follows after ": ".
inline constexpr std::string_view kMsgSandboxUnavailable =
    "the converter sandbox cannot be set up (set ConverterSandbox to false to run converters without it)";

// Sets whether converters run in the sandbox (the setting ConverterSandbox); on until set. Thread-safe.
void SetConverterSandbox(bool on) noexcept;
[[nodiscard]] bool ConverterSandboxEnabled() noexcept;
// kSandboxProgram while the switch is on, else empty (no sandbox).
[[nodiscard]] std::string DefaultSandboxProgram();

// Where the job folder appears inside the sandbox, so no host path reaches the converter.
inline constexpr std::string_view kSandboxJobFolder = "/job";
// The size of the sandbox's own /tmp and /dev/shm (tmpfs, in memory): real output goes to the job folder.
inline constexpr uint64_t kSandboxTmpBytes = uint64_t{256} << 20;
inline constexpr uint64_t kSandboxShmBytes = uint64_t{32} << 20;
// The first process of a confined converter's PID namespace, which bounds its processes from inside, out of
// its reach (platform/office/init/zoconverterinit.cpp); it is looked for beside the running program first.
inline constexpr std::string_view kSandboxInit = "zoconverterinit";

// The sandbox's first process: beside the running program (where the installation puts it), else where the
// build made it. Throws zo::Exception ("cannot start <path>: No such file or directory") when it is in
// neither place.
[[nodiscard]] std::string SandboxInit();

// What a confined program may reach beyond the system folders.
struct SandboxView {
  // The sandbox program (kSandboxProgram, or a path to it).
  std::string sandbox;
  // The job folder (an open descriptor of it): writable, at kSandboxJobFolder, and the program's
  // working folder.
  int jobFolder = -1;
  // Files (or folders) bound read-only at their own paths, such as a program outside /usr; a missing
  // one is left out.
  std::vector<std::string> readable;
  // The whole environment inside besides PATH, HOME (the job folder), TMPDIR (/tmp) and the locale,
  // time zone and sanitizer variables of this process; a name given here replaces those.
  std::vector<std::pair<std::string, std::string>> environment;
  // The processes and threads the program and everything it starts may have at once.
  uint64_t processes = ConverterBounds::kDefaultProcesses;
  // In a process running as root: the user the program runs as (a leased ConverterUser's), which is
  // given the job folder and shown it and the program in a folder of its own.
  std::optional<ProcessIdentity> user;
};

// How to start a converter: argv with these additions to its ProcessOptions; every descriptor they
// name is owned by `held` (or is the view's job folder) and must stay open until the start returned.
struct ConverterCommand {
  std::vector<std::string> argv;
  // Confined: the sandbox program starts with an empty environment of its own, reading its options
  // (every mount, the environment inside) from passedFds[0], so they show neither in its command line
  // nor in its environment; its command line holds descriptor numbers and the program's argv.
  bool clearEnvironment = false;
  std::vector<int> passedFds;
  // Where the program starts; empty when the sandbox sets it.
  std::string workingFolder;
  // For a process running as root: the user the converter runs as, and the view that shows it its
  // job folder and program (ProcessOptions::view, identity).
  std::optional<ProcessView> view;
  std::optional<ProcessIdentity> identity;
  std::vector<UniqueFd> held;
};

// The command that runs argv confined by view: argv[0] is looked up (a path as given, else in PATH) and
// bound read-only at its absolute path. The confined processes get no capability, a session, user, PID,
// IPC, UTS and network namespace of their own (loopback alone), no further user namespace, at most
// view.processes processes and threads, and die with the sandbox, so killing the sandbox program ends
// them all. The namespace's first process is SandboxInit's, which none of them can trace or stop. Throws
// zo::Exception ("cannot start " + argv[0] + ": ...") when there is no such program, with
// kMsgSandboxUnavailable before it when there is no sandbox program, or when the options cannot be written.
[[nodiscard]] ConverterCommand ConfinedArgv(SandboxView view, std::vector<std::string> argv);

// The command that runs argv unconfined in the job folder of view (view.sandbox and view.readable are not
// used): as it is, or, with view.user, as that user with its job folder (and a program outside /usr) shown
// in JobView's folder. Throws zo::Exception ("cannot start " + argv[0] + ": ...") when the program
// cannot be opened.
[[nodiscard]] ConverterCommand UnconfinedArgv(const SandboxView& view, std::vector<std::string> argv);

// The system call filter every converter runs under: what would have the kernel hold memory that no
// count of the converter sees (memory files, IPC objects, shared anonymous memory, io_uring and AIO, pages
// lent to pipes, socket pairs and connections, sockets but unix stream ones, buffers grown past their
// default, epoll, landlock rules, file locks of every kind) is refused with EPERM, so beyond its resident
// pages, page tables, mappings and in-memory folders it holds no more than pipe buffers of their default
// size. Empty on an architecture it is not written for.
[[nodiscard]] std::vector<sock_filter> ConverterFilter();

// The folder a converter whose job folder is jobFolder names in its arguments: kSandboxJobFolder when
// confined by sandbox, else jobFolder itself, or, where converters run as users of their own
// (ConvertersRunAsOwnUsers), where UnconfinedArgv shows it.
[[nodiscard]] std::string JobView(const std::string& jobFolder, const std::string& sandbox);

// Why a run of the sandbox program (bwrap, or a program that runs it) did not get its program
// started: the sandbox program missing, or bwrap's own complaint on the error output (the namespaces
// refused, say), with kMsgSandboxUnavailable before it, mask's secret masked in what it quotes.
// std::nullopt when the program ran.
[[nodiscard]] std::optional<std::string> SandboxFailure(const ProcessResult& result, const SecretMask& mask);

// The end of a confined program as if it had run unconfined: the sandbox program exits with 128 + the
// signal that ended the program, which is read back as that signal (a program's own exit code in that
// range reads as a signal too, as shells report it).
[[nodiscard]] ProcessResult ConfinedEnd(ProcessResult result);

}  // namespace zo::platform
