// zoFileMarks.cpp: what a writer leaves on a file of a shared folder besides its bytes (platform/posix).
#include "platform/posix/zoFileMarks.h"

#include <sys/random.h>
#include <sys/xattr.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string_view>

namespace zo::platform {
namespace {

constexpr char kRequestAttribute[] = "user.norvo.request";
constexpr char kChecksumAttribute[] = "user.norvo.crc32c";
// The longest value either holds: two 20-digit numbers and a blank.
constexpr size_t kLongestValue = 48;

// "<a> <b>" with a in decimal and b in hexadecimal (Hex) or decimal; nothing for anything else.
std::optional<std::pair<int64_t, uint64_t>> ParsePair(std::string_view text, int secondBase) noexcept {
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  int64_t first = 0;
  uint64_t second = 0;
  const auto [a, errorA] = std::from_chars(text.data(), text.data() + blank, first);
  const auto [b, errorB] = std::from_chars(text.data() + blank + 1, text.data() + text.size(), second, secondBase);
  if (errorA != std::errc() || a != text.data() + blank || errorB != std::errc() ||
      b != text.data() + text.size() || blank + 1 == text.size())
    return std::nullopt;
  return std::pair{first, second};
}

// The value of the attribute Name as Read (fgetxattr or lgetxattr) gives it, parsed as ParsePair does.
template <class Read>
std::optional<std::pair<int64_t, uint64_t>> ReadPair(Read&& read, const char* name, int secondBase) noexcept {
  std::array<char, kLongestValue> value{};
  const ssize_t n = read(name, value.data(), value.size());
  if (n <= 0) return std::nullopt;
  return ParsePair(std::string_view(value.data(), static_cast<size_t>(n)), secondBase);
}

std::string RunText(const RunMark& Run) {
  std::array<char, kLongestValue> text{};
  const int n = std::snprintf(text.data(), text.size(), "%lld %016llx", static_cast<long long>(Run.Instance),
                              static_cast<unsigned long long>(Run.Run));
  return std::string(text.data(), static_cast<size_t>(n));
}

}  // namespace

RunMark NewRun(int64_t Instance) noexcept {
  uint64_t run = 0;
  if (getrandom(&run, sizeof run, GRND_NONBLOCK) != sizeof run)
    run = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return {Instance, run};
}

bool MarkRequestFile(int fd, const RunMark& Run) noexcept {
  try {
    const std::string text = RunText(Run);
    return fsetxattr(fd, kRequestAttribute, text.data(), text.size(), 0) == 0;
  } catch (...) {  // no memory for the text: unmarked
    return false;
  }
}

bool MarkRequestFile(const std::string& path, const RunMark& Run) noexcept {
  try {
    const std::string text = RunText(Run);
    return lsetxattr(path.c_str(), kRequestAttribute, text.data(), text.size(), 0) == 0;
  } catch (...) {  // no memory for the text: unmarked
    return false;
  }
}

void UnmarkRequestFile(const std::string& path) noexcept { (void)lremovexattr(path.c_str(), kRequestAttribute); }

std::optional<RunMark> RequestMarkOf(const std::string& path) noexcept {
  const auto read = [&path](const char* name, char* value, size_t size) {
    return lgetxattr(path.c_str(), name, value, size);
  };
  const auto pair = ReadPair(read, kRequestAttribute, 16);
  if (!pair) return std::nullopt;
  return RunMark{pair->first, pair->second};
}

bool MarkChecksum(int fd, uint64_t length, uint32_t crc) noexcept {
  std::array<char, kLongestValue> text{};
  const int n = std::snprintf(text.data(), text.size(), "%llu %08x", static_cast<unsigned long long>(length), crc);
  return fsetxattr(fd, kChecksumAttribute, text.data(), static_cast<size_t>(n), 0) == 0;
}

std::optional<uint32_t> TakeChecksum(int fd, uint64_t length) noexcept {
  const auto read = [fd](const char* name, char* value, size_t size) { return fgetxattr(fd, name, value, size); };
  const auto pair = ReadPair(read, kChecksumAttribute, 16);
  if (pair) (void)fremovexattr(fd, kChecksumAttribute);
  (void)fremovexattr(fd, kRequestAttribute);
  if (!pair || pair->first < 0 || static_cast<uint64_t>(pair->first) != length || pair->second > UINT32_MAX)
    return std::nullopt;
  return static_cast<uint32_t>(pair->second);
}

}  // namespace zo::platform
