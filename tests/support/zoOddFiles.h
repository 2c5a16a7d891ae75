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

// While it lives, a thread looks every millisecond whether a thread of this process waits in the open of
// a FIFO for its other end (the kernel's wait_for_partner) and, if so, lets it go on by opening and
// closing the FIFO at Path for writing, so the reader sees an empty FIFO instead of waiting for ever.
// An open that does not wait is not counted. Does nothing when Path is no FIFO.
class FifoReaderWatch final {
 public:
  explicit FifoReaderWatch(std::string Path);
  ~FifoReaderWatch();
  FifoReaderWatch(const FifoReaderWatch&) = delete;
  FifoReaderWatch& operator=(const FifoReaderWatch&) = delete;

  // True once a thread waited for the FIFO's other end.
  [[nodiscard]] bool ReaderWaited() const noexcept { return waited_.load(); }

 private:
  void Watch() noexcept;
  [[nodiscard]] static bool AThreadWaitsForAPartner();

  const std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> waited_{false};
  std::thread thread_;
};

}  // namespace zo::test
