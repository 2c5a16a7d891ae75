// zoOddFiles.h: files of the kinds that stand where a plain file belongs, and a watch that tells whether
// anyone waited to read a FIFO (tests/support).
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace zo::test {

// Makes a unix socket file at Path (bound, then closed: the file stays). False with errno set when it
// cannot.
bool BindUnixSocket(const std::string& Path);

// While it lives, a thread looks every millisecond whether a process waits to open the FIFO at Path for
// reading (a writer's non-blocking open then succeeds) and, if so, lets it go on by opening and closing it
// for writing, so the reader sees an empty FIFO instead of waiting for ever. Does nothing for anything
// else at Path.
class FifoReaderWatch final {
 public:
  explicit FifoReaderWatch(std::string Path);
  ~FifoReaderWatch();
  FifoReaderWatch(const FifoReaderWatch&) = delete;
  FifoReaderWatch& operator=(const FifoReaderWatch&) = delete;

  // True once a reader waited for a writer.
  [[nodiscard]] bool ReaderWaited() const noexcept { return waited_.load(); }

 private:
  void Watch() noexcept;

  const std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> waited_{false};
  std::thread thread_;
};

}  // namespace zo::test
