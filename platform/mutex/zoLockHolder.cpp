// zoLockHolder.cpp: /proc/locks read for the holder of a lock, /proc/<pid> for its user.
#include "platform/mutex/zoLockHolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <vector>

#include "platform/posix/zoFileIo.h"

namespace zo::platform {
namespace {

// The inode number the kernel gives the machine's first process id namespace (PROC_PID_INIT_INO).
constexpr ino_t kFirstPidNamespace = 0xEFFFFFFC;

// The fields of one line, separated by blanks and tabs.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    const size_t begin = line.find_first_not_of(" \t", at);
    if (begin == std::string_view::npos) break;
    const size_t end = std::min(line.find_first_of(" \t", begin), line.size());
    fields.push_back(line.substr(begin, end - begin));
    at = end;
  }
  return fields;
}

template <typename T>
std::optional<T> Number(std::string_view text, int base) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "fe:00:10953314": the device's major and minor in hex, then the inode.
bool NamesFile(std::string_view field, dev_t device, ino_t inode) {
  const size_t first = field.find(':');
  const size_t second = first == std::string_view::npos ? first : field.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  const auto major = Number<unsigned>(field.substr(0, first), 16);
  const auto minor = Number<unsigned>(field.substr(first + 1, second - first - 1), 16);
  const auto number = Number<uint64_t>(field.substr(second + 1), 10);
  return major && minor && number && makedev(*major, *minor) == device && *number == inode;
}

}  // namespace

std::optional<int64_t> FindLockPid(std::string_view procLocks, dev_t device, ino_t inode) {
  while (!procLocks.empty()) {
    const size_t end = std::min(procLocks.find('\n'), procLocks.size());
    const std::vector<std::string_view> fields = Fields(procLocks.substr(0, end));
    procLocks.remove_prefix(std::min(end + 1, procLocks.size()));
    // "1: FLOCK  ADVISORY  WRITE 30233 fe:00:10953314 0 EOF"; a waiting request has "->" after the number.
    if (fields.size() < 6 || fields[1] == "->") continue;
    if (!NamesFile(fields[5], device, inode)) continue;
    const auto pid = Number<int64_t>(fields[4], 10);
    return pid && *pid > 0 ? *pid : 0;
  }
  return std::nullopt;
}

std::optional<LockHolder> FindLockHolder(dev_t device, ino_t inode) {
  const std::optional<int64_t> pid = FindLockPid(ReadSmallFile(AT_FDCWD, "/proc/locks"), device, inode);
  if (!pid) return std::nullopt;
  LockHolder holder;
  holder.pid = *pid;
  if (holder.pid == 0) return holder;
  // "Uid:\t<real>\t<effective>\t...": the effective user is the one whose rights the holder uses. The
  // owner of /proc/<pid> would be root for a process that is not dumpable.
  const std::string status = ReadSmallFile(AT_FDCWD, ("/proc/" + std::to_string(*pid) + "/status").c_str());
  if (const size_t line = status.find("\nUid:"); line != std::string::npos) {
    const std::vector<std::string_view> fields =
        Fields(std::string_view(status).substr(line + 1, status.find('\n', line + 1) - line - 1));
    if (fields.size() >= 3) holder.uid = Number<uint32_t>(fields[2], 10);
  }
  return holder;
}

bool SeesEveryLockHolder() noexcept {
  struct stat info {};
  return stat("/proc/self/ns/pid", &info) == 0 && info.st_ino == kFirstPidNamespace;
}

std::string UserName(uint32_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::to_string(uid);
  }
  return found->pw_name;
}

std::string DescribeUser(uint32_t uid) {
  const std::string name = UserName(uid);
  return name == std::to_string(uid) ? "user id " + name : "user " + name;
}

std::string DescribeHolder(const LockHolder& holder) {
  if (holder.pid == 0) return {};
  std::string text = "process " + std::to_string(holder.pid);
  if (holder.uid) text += ", " + DescribeUser(*holder.uid);
  return text;
}

}  // namespace zo::platform
