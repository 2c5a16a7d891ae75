// zoTestSupport.h: helpers shared by the test suites (tests/support).
// Include it in every test file: it also makes GoogleTest print 16-bit strings as readable UTF-8.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "platform/posix/zoUniqueFd.h"

namespace testing::internal {

// Prints std::u16string as u"..." in UTF-8 so failures show the text, not code unit escapes.
template <>
class UniversalPrinter<std::u16string> {
 public:
  static void Print(const std::u16string& value, std::ostream* os) {
    *os << "u\"" << zo::StringToUtf8(value) << "\"";
  }
};

}  // namespace testing::internal

namespace zo::test {

// The UTF-16 text of UTF-8 bytes, for names and texts written as narrow literals.
inline String U(std::string_view utf8) { return Utf8ToString(utf8); }

// Polls done() until it holds; false when a bound that only a fault would use up passes first.
// For effects that follow a call soon but not within it (a child's new image, a thread's write).
template <class Done>
bool Eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// What a finished program wrote and how it ended.
struct ProgramResult {
  int exitCode = -1;
  std::string out;
};

// Runs argv[0] (looked up in PATH) with an argument vector, feeding input on stdin; returns its
// exit code and standard output. Standard error passes through to the test's own.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input = {});

// Runs python3 -c script with input on stdin and returns its standard output; fails the test
// (ADD_FAILURE) when python3 exits non-zero.
std::string Python(const std::string& script, const std::string& input = {});

// A fresh private temporary folder, removed with everything in it when the object ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& Path() const noexcept { return path_; }
  // The folder as text ending in "/", as folder paths are handed between units.
  [[nodiscard]] std::string Folder() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

// A small file system of the test's own at `at` (a folder it makes): a tmpfs, which root may mount, so no
// other process changes its free space. Unmounted when the object ends; Mounted() is false where it
// could not be mounted (not root).
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& at, uint64_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  [[nodiscard]] bool Mounted() const noexcept { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// Sets (value) or removes (nullptr) environment variables for one scope and restores every one of them
// on destruction, latest first. A change of TZ also re-reads the zone (tzset), both ways. The
// environment is process-wide: tests using this must not run threads that read it meanwhile.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const std::string& name, const char* value) { Set(name, value); }
  ScopedEnv(const std::string& name, const std::string& value) { Set(name, value.c_str()); }
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Sets or removes one more variable; returns *this for chaining.
  ScopedEnv& Set(const std::string& name, const char* value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// size pseudo-random bytes, the same for the same seed.
std::string RandomBytes(size_t size, unsigned seed);
// The 256 byte values in order.
std::string AllBytes();
// The bytes as hexadecimal digits, two per byte, upper case unless lowerCase.
std::string Hex(std::string_view bytes, bool lowerCase = false);

// Lets writes past limit bytes fail with EFBIG (root is bound by it too) for the life of the guard.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t previous_ = SIG_DFL;
};

// The path of the running test executable.
std::string OwnExecutable();

// The names of the entries of folder, sorted by their bytes.
std::vector<std::string> FileNamesIn(const std::filesystem::path& folder);

// A TCP socket listening on a free port of 127.0.0.1, and that port. Throws std::runtime_error when none
// could be had.
platform::UniqueFd LoopbackListener(uint16_t& port);
// A loopback TCP port nobody listens on: bound once to learn a free number, then released.
uint16_t UnusedLoopbackPort();
// A UDP socket bound to a free port of the loopback address of family (AF_INET or AF_INET6), and that
// port; an empty descriptor and port 0 when none could be bound.
platform::UniqueFd BoundLoopbackUdpSocket(int family, int32_t& port);
// A free UDP port of that loopback address: bound once, then released; 0 when none could be bound.
int32_t UnusedLoopbackUdpPort(int family);

// The value of key in the ".zoversion" section of file as `readelf -x` dumps it (the oracle for the
// version section); empty when the key is missing.
std::string ReadelfVersionValue(const std::string& file, const std::string& key);

// A copy of this test executable, named name in dir, whose ".zoversion" section holds content, or
// none at all when content is empty (made with objcopy).
std::string CopyWithVersionSection(const TempDir& dir, const std::string& name, const std::string& content);

// Reads and writes whole files as bytes.
std::string ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);

// A python3 script run as a child process while the object lives (ended with SIGTERM); the script
// prints the port it listens on as its first line. The script is written to dir as name.
class PythonServer {
 public:
  PythonServer(const TempDir& dir, const std::string& name, std::string_view script,
               std::vector<std::string> args);
  ~PythonServer();
  PythonServer(const PythonServer&) = delete;
  PythonServer& operator=(const PythonServer&) = delete;
  // 0 when the script printed no port.
  [[nodiscard]] int32_t Port() const noexcept { return port_; }

 private:
  pid_t pid_ = -1;
  int32_t port_ = 0;
};

// snmptrapd (from /usr/sbin when it is there) as a child process while the object lives (ended with
// SIGTERM), listening on listen ("udp:127.0.0.1:<port>") and printing each trap by format (its -F
// option) on its standard output; its configuration file is written to dir.
class SnmpTrapReceiver {
 public:
  SnmpTrapReceiver(const std::string& listen, const std::string& format, const TempDir& dir);
  ~SnmpTrapReceiver();
  SnmpTrapReceiver(const SnmpTrapReceiver&) = delete;
  SnmpTrapReceiver& operator=(const SnmpTrapReceiver&) = delete;

  // Reads output until it contains marker (kept in Output()); false when the receiver ends or a
  // generous bound passes first.
  bool WaitFor(const std::string& marker);
  [[nodiscard]] bool Started() const noexcept { return pid_ > 0; }
  [[nodiscard]] const std::string& Output() const noexcept { return output_; }

 private:
  pid_t pid_ = -1;
  platform::UniqueFd out_;
  std::string output_;
};

// An SMTP sink for PythonServer, arguments <folder> [--auth]: records each received mail as <n>.eml
// (the DATA bytes, dot-stuffing undone) and <n>.env (envelope lines "from <...>", "rcpt <...>",
// "auth <user> <password>"); with --auth it offers AUTH LOGIN.
extern const char* const kSmtpSinkScript;

// The entries of a string list (anything with Count() and Get(i)), in order.
template <class List>
auto Items(const List& list) {
  std::vector<std::decay_t<decltype(list.Get(0))>> items;
  for (int32_t i = 0; i < list.Count(); ++i) items.push_back(list.Get(i));
  return items;
}

// A string list (TStringList unless named) holding entries, in order.
template <class List = TStringList>
List ListOf(std::initializer_list<StringView> entries) {
  List list;
  for (const StringView e : entries) list.Add(String(e));
  return list;
}

}  // namespace zo::test
