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

// One short attribute holds both marks, so it fits beside the inode where the file system keeps small
// attributes there (ext4): one in a block of its own costs a block's allocation and journaling for every
// file. Its value: "<instance> <run>" or "<instance> <run> <length> <checksum>", the run and the checksum
// in hexadecimal.
constexpr char kAttribute[] = "user.norvo";
// The longest value: four numbers of up to 20 digits and three blanks.
constexpr size_t kLongestValue = 96;

struct Marks {
  RunMark Run;
  std::optional<std::pair<uint64_t, uint32_t>> Checksum;  // length, CRC-32C
};

// Takes the next number of Text in Base, and the blank after it unless it is the last; false when there
// is none.
template <class T>
bool TakeNumber(std::string_view& Text, T& Value, int Base) noexcept {
  const char* const end = Text.data() + Text.size();
  const auto [at, error] = std::from_chars(Text.data(), end, Value, Base);
  if (error != std::errc() || at == Text.data()) return false;
  Text.remove_prefix(static_cast<size_t>(at - Text.data()));
  if (Text.empty()) return true;
  if (Text.front() != ' ' || Text.size() == 1) return false;
  Text.remove_prefix(1);
  return true;
}

std::optional<Marks> Parse(std::string_view Text) noexcept {
  Marks marks;
  if (!TakeNumber(Text, marks.Run.Instance, 10) || !TakeNumber(Text, marks.Run.Run, 16)) return std::nullopt;
  if (Text.empty()) return marks;
  uint64_t length = 0;
  uint32_t crc = 0;
  if (!TakeNumber(Text, length, 10) || !TakeNumber(Text, crc, 16) || !Text.empty()) return std::nullopt;
  marks.Checksum = std::pair{length, crc};
  return marks;
}

// The marks as Read (fgetxattr or lgetxattr of the attribute into a buffer) gives them.
template <class Read>
std::optional<Marks> ReadMarks(Read&& read) noexcept {
  std::array<char, kLongestValue> value{};
  const ssize_t n = read(kAttribute, value.data(), value.size());
  if (n <= 0) return std::nullopt;
  return Parse(std::string_view(value.data(), static_cast<size_t>(n)));
}

std::string_view Text(std::array<char, kLongestValue>& Buffer, int Written) noexcept {
  return Written > 0 && static_cast<size_t>(Written) < Buffer.size()
             ? std::string_view(Buffer.data(), static_cast<size_t>(Written))
             : std::string_view();
}

std::string_view RunText(std::array<char, kLongestValue>& Buffer, const RunMark& Run) noexcept {
  return Text(Buffer,
              std::snprintf(Buffer.data(), Buffer.size(), "%lld %llx", static_cast<long long>(Run.Instance),
                            static_cast<unsigned long long>(Run.Run)));
}

}  // namespace

RunMark NewRun(int64_t Instance) noexcept {
  uint64_t run = 0;
  if (getrandom(&run, sizeof run, GRND_NONBLOCK) != sizeof run)
    run = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return {Instance, run};
}

bool MarkRequestFile(int fd, const RunMark& Run) noexcept {
  std::array<char, kLongestValue> buffer{};
  const std::string_view text = RunText(buffer, Run);
  return !text.empty() && fsetxattr(fd, kAttribute, text.data(), text.size(), 0) == 0;
}

bool MarkRequestFile(const std::string& path, const RunMark& Run) noexcept {
  std::array<char, kLongestValue> buffer{};
  const std::string_view text = RunText(buffer, Run);
  return !text.empty() && lsetxattr(path.c_str(), kAttribute, text.data(), text.size(), 0) == 0;
}

void UnmarkRequestFile(const std::string& path) noexcept { (void)lremovexattr(path.c_str(), kAttribute); }

std::optional<RunMark> RequestMarkOf(const std::string& path) noexcept {
  const std::optional<Marks> marks = ReadMarks([&path](const char* name, char* value, size_t size) {
    return lgetxattr(path.c_str(), name, value, size);
  });
  if (!marks) return std::nullopt;
  return marks->Run;
}

bool MarkChecksum(int fd, const RunMark& Run, uint64_t length, uint32_t crc) noexcept {
  std::array<char, kLongestValue> buffer{};
  const std::string_view text = Text(
      buffer,
      std::snprintf(buffer.data(), buffer.size(), "%lld %llx %llu %x", static_cast<long long>(Run.Instance),
                    static_cast<unsigned long long>(Run.Run), static_cast<unsigned long long>(length), crc));
  return !text.empty() && fsetxattr(fd, kAttribute, text.data(), text.size(), 0) == 0;
}

std::optional<uint32_t> TakeChecksum(int fd, uint64_t length) noexcept {
  const std::optional<Marks> marks = ReadMarks(
      [fd](const char* name, char* value, size_t size) { return fgetxattr(fd, name, value, size); });
  if (!marks) return std::nullopt;
  (void)fremovexattr(fd, kAttribute);
  if (!marks->Checksum || marks->Checksum->first != length) return std::nullopt;
  return marks->Checksum->second;
}

}  // namespace zo::platform
