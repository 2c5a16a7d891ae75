// zoOddFiles.cpp: files of the kinds that stand where a plain file belongs (tests/support).
#include "tests/support/zoOddFiles.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/posix/zoUniqueFd.h"

namespace zo::test {

bool BindUnixSocket(const std::string& Path) {
  sockaddr_un address{};
  // Memcpy copies Path plus its terminating zero, so Path must be shorter than sun_path; longer
  // paths fail with ENAMETOOLONG instead.
  if (Path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, Path.c_str(), Path.size() + 1);
  const platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return socket && ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

FifoReaderWatch::FifoReaderWatch(std::string Path) : path_(std::move(Path)) {
  // lstat does not follow a symlink, so the watch thread starts only for a real FIFO; otherwise
  // the destructor has nothing to join.
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && S_ISFIFO(info.st_mode))
    thread_ = std::thread([this] { Watch(); });
}

FifoReaderWatch::~FifoReaderWatch() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void FifoReaderWatch::Watch() noexcept {
  while (!stop_) {
    // A thread blocked opening this FIFO to read waits in "wait_for_partner"; a nonblocking write
    // open lets that open return, and the writer closes again at the end of the block.
    if (AThreadWaitsForAPartner()) {
      waited_ = true;
      const platform::UniqueFd writer(::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool FifoReaderWatch::AThreadWaitsForAPartner() {
  std::error_code error;
  // If /proc/self/task cannot be read, error is set, nothing is iterated, and the result is false.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream wchan(task.path() / "wchan");
    std::string where;
    if (std::getline(wchan, where) && where == "wait_for_partner") return true;
  }
  return false;
}

}  // namespace zo::test
