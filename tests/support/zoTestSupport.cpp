// zoTestSupport.cpp: process, python and temp folder helpers for tests.
#include "tests/support/zoTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/posix/zoUniqueFd.h"

// Handed to posix_spawnp so children of RunProgram and PythonServer inherit the test's current
// environment, including changes made through ScopedEnv.
extern char** environ;

namespace zo::test {
namespace {

// Owns both ends of one pipe through UniqueFd, so any end not closed explicitly is closed when the
// Pipe goes out of scope; Exchange treats a negative Write() as the write end already being
// closed.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    // O_CLOEXEC keeps all four ends out of the exec'd child; the dup2 actions make flag-free
    // copies on 0 and 1, so only stdin and stdout survive there, and the child never holds the
    // write end of its own stdin.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read_.Reset(fds[0]);
    write_.Reset(fds[1]);
  }
  int Read() const { return read_.Get(); }
  int Write() const { return write_.Get(); }
  void CloseRead() { read_.Reset(); }
  void CloseWrite() { write_.Reset(); }

 private:
  platform::UniqueFd read_;
  platform::UniqueFd write_;
};

// Writes input to one pipe while draining the other, so neither side blocks the other.
std::string Exchange(Pipe& in, Pipe& out, const std::string& input) {
  // The loop ends only when reading the output pipe gives end of file or an error, that is after
  // the child closes its stdout, or when poll fails; what was read by then is returned. For
  // example, if a write takes 65536 of 100000 input bytes, written becomes 65536, the next POLLOUT
  // writes the other 34464 from that offset, and the input end is then closed.
  std::string result;
  size_t written = 0;
  // With nothing to send, the child sees end of file on stdin at once, and only the output pipe is
  // ever polled.
  if (input.empty()) in.CloseWrite();
  char buffer[65536];
  for (;;) {
    pollfd fds[2] = {{out.Read(), POLLIN, 0}, {in.Write(), POLLOUT, 0}};
    // Once the input end is closed, count is 1 and the stale second entry is left out of the poll.
    const nfds_t count = in.Write() >= 0 ? 2 : 1;
    if (poll(fds, count, -1) < 0) break;
    // POLLERR or POLLHUP also lead to a write, which then fails with SIGPIPE ignored; closing the
    // input end on that failure keeps a child that stopped reading from making the loop spin.
    if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(in.Write(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0 || written == input.size()) in.CloseWrite();
    }
    // POLLHUP with no data left makes read return 0, which ends the loop.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(out.Read(), buffer, sizeof buffer);
      if (n <= 0) break;
      result.append(buffer, static_cast<size_t>(n));
    }
  }
  return result;
}

}  // namespace

// Returns a default ProgramResult (exit code -1, empty output) when the spawn fails.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input) {
  // A child that stops reading early must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  Pipe in;
  Pipe out;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.Read(), 0);
  posix_spawn_file_actions_adddup2(&actions, out.Write(), 1);
  std::vector<char*> args;
  // posix_spawnp takes non-const char pointers; the strings stay owned by argv for the whole call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // No spawn attributes are given, so the SIGPIPE ignore set above stays in force in the child
  // after exec.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {};
  // The parent must drop its copy of out's write end, or the read in Exchange would never see end
  // of file and would block for ever; likewise stdin reaches end of file only from the child's
  // side.
  in.CloseRead();
  out.CloseWrite();
  ProgramResult result;
  result.out = Exchange(in, out, input);
  int status = 0;
  // Reaps the child after its output ended; without it a finished child would stay a zombie.
  waitpid(pid, &status, 0);
  // A program that calls exit(3) gives 3; one killed by a signal gives -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The failure is only recorded, so the output is still returned for the test to compare.
std::string Python(const std::string& script, const std::string& input) {
  ProgramResult r = RunProgram({"python3", "-c", script}, input);
  if (r.exitCode != 0) ADD_FAILURE() << "python3 failed on: " << script;
  return r.out;
}

// mkdtemp replaces the six X's in place in pattern's buffer and creates the folder with mode 0700,
// so path_ names a folder no other test shares.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zotest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The error_code overload keeps the destructor from throwing; a folder that cannot be removed is
// left behind silently.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// An already existing folder is reused. For bytes = 1048576 the options read
// "size=1048576,mode=0700"; mounted_ is false whenever mount fails, for instance without
// privilege.
SmallFileSystem::SmallFileSystem(const std::string& at, uint64_t bytes) : at_(at) {
  std::filesystem::create_directory(at_);
  mounted_ = ::mount("zo-test", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                     ("size=" + std::to_string(bytes) + ",mode=0700").c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
  // MNT_DETACH detaches at once even while files inside are still open; the folder itself is not
  // removed.
  if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

namespace {

// Sets or removes one variable; re-reads the time zone when it is TZ.
void PutEnv(const std::string& name, const char* value) {
  // tzset makes the C library re-read TZ; without it, time conversions after the change would keep
  // using the old zone.
  if (value != nullptr) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
  if (name == "TZ") tzset();
}

}  // namespace

// Each call saves the value in force before it. Example: X unset, Set(X, "a"), Set(X, "b") saves
// (X, none) then (X, "a"); the destructor first restores "a", then removes X.
ScopedEnv& ScopedEnv::Set(const std::string& name, const char* value) {
  // The old value is copied into a std::string before PutEnv, because setenv or unsetenv may
  // invalidate the pointer getenv returned.
  const char* old = std::getenv(name.c_str());
  saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
  PutEnv(name, value);
  return *this;
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    PutEnv(it->first, it->second ? it->second->c_str() : nullptr);
  }
}

// mt19937 is a fixed algorithm, so a seed gives the same bytes on every platform; each byte is the
// low eight bits of one 32-bit draw, and size 0 gives "".
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(generator());
  return bytes;
}

// Values above 127 wrap to negative chars where char is signed; the stored bytes are still 0
// through 255 in order.
std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

// The high nibble comes first: byte 0xA5 gives "A5", or "a5" with lowerCase. The unsigned char
// cast keeps bytes of 0x80 and up from indexing the table with a negative number.
std::string Hex(std::string_view bytes, bool lowerCase) {
  const char* const digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    text.push_back(digits[static_cast<unsigned char>(c) >> 4]);
    text.push_back(digits[static_cast<unsigned char>(c) & 0x0F]);
  }
  return text;
}

// Only the soft limit changes; the hard limit is kept from old_. Ignoring SIGXFSZ makes a write
// past the limit fail with EFBIG instead of ending the test process. The destructor restores both
// in the same order.
FileSizeLimit::FileSizeLimit(rlim_t limit) {
  getrlimit(RLIMIT_FSIZE, &old_);
  previous_ = signal(SIGXFSZ, SIG_IGN);
  rlimit next = old_;
  next.rlim_cur = limit;
  setrlimit(RLIMIT_FSIZE, &next);
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &old_);
  signal(SIGXFSZ, previous_);
}

// A missing file and an empty file both give an empty string.
std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// trunc replaces any earlier content; binary mode writes the bytes as they are.
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Resolves the Linux /proc link of the running process to the executable's path.
std::string OwnExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Sorting makes the result independent of the order the file system lists entries in; "." and ".."
// are never included.
std::vector<std::string> FileNamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The zeroed sin_port asks the kernel for any free port, and getsockname reads back the one it
// chose. The conditions are tried in order, so a failed socket call skips the rest, and the
// descriptor is closed when the exception leaves.
platform::UniqueFd LoopbackListener(uint16_t& port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!fd || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.Get(), 8) != 0 ||
      ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  port = ntohs(address.sin_port);
  return fd;
}

// The listener is destroyed at the end of the statement, so the port is released again before it
// is returned.
uint16_t UnusedLoopbackPort() {
  uint16_t port = 0;
  (void)LoopbackListener(port);
  return port;
}

// Any family other than AF_INET is bound as IPv6. port is zeroed first so every failure path
// reports 0.
platform::UniqueFd BoundLoopbackUdpSocket(int family, int32_t& port) {
  port = 0;
  platform::UniqueFd fd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  sockaddr_in in4{};
  sockaddr_in6 in6{};
  in4.sin_family = AF_INET;
  in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  in6.sin6_family = AF_INET6;
  in6.sin6_addr = in6addr_loopback;
  const bool v4 = family == AF_INET;
  // Both addresses are prepared, but only the one for the family is bound and then filled in by
  // getsockname; length is updated in place.
  auto* address = v4 ? reinterpret_cast<sockaddr*>(&in4) : reinterpret_cast<sockaddr*>(&in6);
  socklen_t length = v4 ? sizeof in4 : sizeof in6;
  if (::bind(fd.Get(), address, length) != 0 || ::getsockname(fd.Get(), address, &length) != 0) {
    return platform::UniqueFd();
  }
  port = ntohs(v4 ? in4.sin_port : in6.sin6_port);
  return fd;
}

// The bound socket is released at the end of the statement, as in UnusedLoopbackPort.
int32_t UnusedLoopbackUdpPort(int family) {
  int32_t port = 0;
  (void)BoundLoopbackUdpSocket(family, port);
  return port;
}

// The hex columns start at offset 13 and span at most 35 characters, four 8-digit groups and three
// spaces, so the ASCII column is never decoded; a full line gives 16 bytes.
std::string ReadelfVersionValue(const std::string& file, const std::string& key) {
  // Each "  0x<address> <up to four 8-digit groups> <ascii>" line's hex columns are decoded to bytes.
  const ProgramResult dump = RunProgram({"readelf", "-x", ".zoversion", file});
  std::istringstream lines(dump.out);
  std::string line;
  std::string bytes;
  while (std::getline(lines, line)) {
    if (line.rfind("  0x", 0) != 0 || line.size() < 13) continue;
    std::string hex = line.substr(13, 35);
    std::erase(hex, ' ');
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
  }
  // A leading newline lets a key at the very start match the same "\n<key>=" search as later ones,
  // and stops a key from matching the tail of a longer key.
  bytes.insert(0, 1, '\n');
  const size_t start = bytes.find("\n" + key + "=");
  if (start == std::string::npos) return {};
  // Skips the newline and the "=". Example: key "v" in "\nv=12\n..." is found at 0, the value
  // starts at 0 + 1 + 2 = 3, and "12" is returned; with no later newline, substr stops at the end.
  const size_t value = start + key.size() + 2;
  return bytes.substr(value, bytes.find('\n', value) - value);
}

// The content gets a terminating NUL before objcopy writes it into the section; --update-section
// replaces a section the executable already has. Since EXPECT_EQ does not stop the test, the
// copy's path is returned even when objcopy failed.
std::string CopyWithVersionSection(const TempDir& dir, const std::string& name, const std::string& content) {
  const std::string copy = dir.Folder() + name;
  std::vector<std::string> argv = {"objcopy"};
  if (content.empty()) {
    argv.push_back("--remove-section=.zoversion");
  } else {
    const std::string section = dir.Folder() + name + ".section";
    WriteFileBytes(section, content + std::string(1, '\0'));
    argv.push_back("--update-section");
    argv.push_back(".zoversion=" + section);
  }
  argv.push_back(OwnExecutable());
  argv.push_back(copy);
  EXPECT_EQ(RunProgram(argv).exitCode, 0) << "objcopy failed for " << name;
  return copy;
}

// Blocks until the script prints its first line or closes stdout. If pipe fails, both pid_ and
// port_ keep their defaults.
PythonServer::PythonServer(const TempDir& dir, const std::string& name, std::string_view script,
                           std::vector<std::string> args) {
  const std::string path = dir.Folder() + name;
  WriteFileBytes(path, std::string(script));
  std::vector<std::string> argv{"python3", path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // The non-const data() works because argv is this constructor's own copy.
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  if (posix_spawnp(&pid_, "python3", &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets a script that ends or fails to start give end of file
  // instead of a hang; a failed spawn thus leaves port_ 0.
  close(fds[1]);
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  // Reading one byte at a time takes nothing past the first newline; the line "8025" gives port
  // 8025.
  port_ = line.empty() ? 0 : std::stoi(line);
}

PythonServer::~PythonServer() {
  if (pid_ > 0) {
    // SIGTERM ends the script and waitpid reaps it, so no child outlives the object.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

// The child gets only the three variables in env, not the test's environment. If pipe fails, pid_
// stays -1 and Started() is false.
SnmpTrapReceiver::SnmpTrapReceiver(const std::string& listen, const std::string& format, const TempDir& dir) {
  WriteFileBytes(dir.Path() / "snmptrapd.conf", "disableAuthorization yes\n");
  int out[2];
  if (pipe(out) != 0) return;
  const std::vector<std::string> args = {
      "snmptrapd", "-f", "-Lo",  "-n",  "-C", "-c", (dir.Path() / "snmptrapd.conf").string(),
      "-On",       "-F", format, listen};
  const std::vector<std::string> env = {"MIBS=", "SNMP_PERSISTENT_DIR=" + dir.Folder(),
                                        "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // Debian installs it in /usr/sbin, which is not on every user's PATH.
  const char* program = access("/usr/sbin/snmptrapd", X_OK) == 0 ? "/usr/sbin/snmptrapd" : "snmptrapd";
  // -f keeps snmptrapd in the foreground, so pid_ is the receiver itself and the destructor's
  // SIGTERM and waitpid reach it.
  if (posix_spawnp(&pid_, program, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets WaitFor see end of file once the receiver exits.
  close(out[1]);
  out_.Reset(out[0]);
}

SnmpTrapReceiver::~SnmpTrapReceiver() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

// output_ keeps everything read across calls, so a marker seen by an earlier call returns true at
// once; each call has its own 15-second bound, and each poll waits only for the time left.
bool SnmpTrapReceiver::WaitFor(const std::string& marker) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (output_.find(marker) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out_.Get(), POLLIN, 0};
    // The time-left check comes first because poll with a negative timeout would wait for ever.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
    char buffer[4096];
    const ssize_t n = read(out_.Get(), buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// The server asks for port 0 and prints the chosen port as its first line, which PythonServer
// reads. Each connection runs on its own thread; the lock makes file numbers unique across
// connections, counting from 1. After each mail env keeps only the auth line, so later mails on
// the same connection still record the login.
const char* const kSmtpSinkScript = R"PY(
import base64, os, socketserver, sys, threading
out = sys.argv[1]
auth = '--auth' in sys.argv
lock = threading.Lock()
count = [0]
class Handler(socketserver.StreamRequestHandler):
    def send(self, text):
        self.wfile.write((text + '\r\n').encode()); self.wfile.flush()
    def handle(self):
        self.send('220 sink ready')
        env = []
        while True:
            raw = self.rfile.readline()
            if not raw: return
            line = raw.decode('utf-8', 'replace').rstrip('\r\n'); up = line.upper()
            if up.startswith('EHLO'):
                for l in ['250-sink', '250-8BITMIME'] + (['250-AUTH LOGIN'] if auth else []) + ['250 SIZE 100000000']:
                    self.send(l)
            elif up.startswith('HELO'): self.send('250 sink')
            elif up.startswith('AUTH LOGIN'):
                parts = line.split()
                if len(parts) > 2: user = base64.b64decode(parts[2]).decode()
                else:
                    self.send('334 VXNlcm5hbWU6'); user = base64.b64decode(self.rfile.readline().strip()).decode()
                self.send('334 UGFzc3dvcmQ6'); password = base64.b64decode(self.rfile.readline().strip()).decode()
                env.append('auth ' + user + ' ' + password); self.send('235 accepted')
            elif up.startswith('MAIL FROM:'): env.append('from ' + line[10:].strip().split(' ')[0]); self.send('250 ok')
            elif up.startswith('RCPT TO:'): env.append('rcpt ' + line[8:].strip()); self.send('250 ok')
            elif up == 'DATA':
                self.send('354 go ahead'); data = b''
                while True:
                    l = self.rfile.readline()
                    if not l or l == b'.\r\n': break
                    data += l[1:] if l.startswith(b'.') else l
                with lock:
                    count[0] += 1; n = count[0]
                with open(os.path.join(out, '%d.eml' % n), 'wb') as f: f.write(data)
                with open(os.path.join(out, '%d.env' % n), 'w') as f: f.write('\n'.join(env) + '\n')
                env = [e for e in env if e.startswith('auth')]
                self.send('250 queued')
            elif up == 'QUIT': self.send('221 bye'); return
            else: self.send('250 ok' if up in ('RSET', 'NOOP') else '502 unknown')
socketserver.ThreadingTCPServer.allow_reuse_address = True
server = socketserver.ThreadingTCPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

}  // namespace zo::test
