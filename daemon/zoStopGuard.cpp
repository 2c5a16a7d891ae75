// zoStopGuard.cpp: the bounds of an orderly stop and the requests at work it may have to leave (daemon).
#include "daemon/zoStopGuard.h"

#include <utility>

namespace zo::daemon {

RequestsAtWork::Entry::Entry(RequestsAtWork& Owner, String Description) : owner_(Owner) {
  const std::scoped_lock lock(owner_.mutex_);
  // Appended at the end, so items_ stays oldest first; a list iterator stays valid while other
  // entries come and go, so the destructor erases exactly this item.
  item_ = owner_.items_.insert(owner_.items_.end(), Item{std::move(Description), Clock::now()});
}

RequestsAtWork::Entry::~Entry() {
  const std::scoped_lock lock(owner_.mutex_);
  owner_.items_.erase(item_);
}

std::vector<String> RequestsAtWork::Describe() const {
  const Clock::time_point now = Clock::now();
  std::vector<String> lines;
  const std::scoped_lock lock(mutex_);
  for (const Entry::Item& item : items_) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - item.since).count();
    lines.push_back(item.description + u" (at work for " + DecimalText(static_cast<int64_t>(seconds)) +
                    u" s)");
  }
  return lines;
}

// thread_ is declared last, so Watch starts only after end_, the mutex and the deadline are
// initialised.
StopGuard::StopGuard(EndCall End) : end_(std::move(End)), thread_([this] { Watch(); }) {}

StopGuard::~StopGuard() {
  {
    const std::scoped_lock lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void StopGuard::Begin(String Step, Clock::duration Bound) {
  {
    const std::scoped_lock lock(mutex_);
    step_ = std::move(Step);
    bound_ = Bound;
    // Each Begin replaces the deadline: Begin(a, 5 s) at 0 s then Begin(b, 10 s) at 3 s leaves the
    // deadline at 13 s.
    deadline_ = Clock::now() + Bound;
  }
  wake_.notify_all();
}

void StopGuard::Watch() noexcept {
  std::unique_lock lock(mutex_);
  for (;;) {
    // done_ wins over a passed deadline; before the first Begin the deadline is max, so the wait
    // is untimed.
    if (done_) return;
    if (Clock::now() >= deadline_) break;
    if (deadline_ == Clock::time_point::max()) {
      wake_.wait(lock);
    } else {
      wake_.wait_until(lock, deadline_);
    }
  }
  const String step = step_;
  const Clock::duration bound = bound_;
  lock.unlock();
  end_(step, bound);
}

}  // namespace zo::daemon
