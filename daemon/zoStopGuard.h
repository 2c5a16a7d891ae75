// zoStopGuard.h: the bounds of an orderly stop and the requests at work it may have to leave (daemon).
// RequestsAtWork is thread-safe: server threads enter and leave it while the stop reads it. A StopGuard
// watches the steps of one stop from a thread of its own; Begin and the destructor belong to the stopping
// thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/text/zoText.h"

namespace zo::daemon {

// The requests the server threads are serving, so a stop that cannot wait for one can say which.
class RequestsAtWork final {
 public:
  using Clock = std::chrono::steady_clock;

  // Counts one request as at work while it lives.
  class Entry final {
   public:
    Entry(RequestsAtWork& Owner, String Description);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    struct Item {
      String description;
      Clock::time_point since;
    };
    friend class RequestsAtWork;
    RequestsAtWork& owner_;
    std::list<Item>::iterator item_;
  };

  // "<description> (at work for <n> s)" for each request at work, the longest at work first.
  [[nodiscard]] std::vector<String> Describe() const;

 private:
  mutable std::mutex mutex_;
  std::list<Entry::Item> items_;  // oldest first
};

// Ends the process when a step of the stop does not end within its bound: a thread stuck in a call that
// never returns (a FIFO opened for reading, a file system that does not answer) must not keep the daemon
// from ending. The stop names each step as it begins; End is called, on the guard's thread, with the
// step's name once a step outlives its bound, and must not return.
class StopGuard final {
 public:
  using Clock = std::chrono::steady_clock;
  using EndCall = std::function<void(const String& Step, Clock::duration Bound)>;

  explicit StopGuard(EndCall End);
  // The stop ended in time: the guard ends without calling End.
  ~StopGuard();
  StopGuard(const StopGuard&) = delete;
  StopGuard& operator=(const StopGuard&) = delete;

  // The step Step begins now and must end within Bound, which is when the next step begins or the guard
  // ends.
  void Begin(String Step, Clock::duration Bound);

 private:
  void Watch() noexcept;

  EndCall end_;
  std::mutex mutex_;
  std::condition_variable wake_;
  String step_;
  Clock::duration bound_{};
  Clock::time_point deadline_ = Clock::time_point::max();
  bool done_ = false;
  std::thread thread_;  // last: starts once everything above is ready
};

}  // namespace zo::daemon
