// zoHttpWorkerPool.cpp: a fixed set of threads over one bounded queue.
#include "platform/httpserver/zoHttpWorkerPool.h"

#include <algorithm>

namespace zo::platform::http {

WorkerPool::WorkerPool(int threads, std::size_t maxQueued, Work work) : maxQueued_(maxQueued), work_(std::move(work)) {
  const int count = std::max(1, threads);
  threads_.reserve(static_cast<std::size_t>(count));
  try {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
  } catch (...) {
    Join();
    throw;
  }
}

WorkerPool::~WorkerPool() { Join(); }

void WorkerPool::Join() noexcept {
  {
    std::scoped_lock lock(mutex_);
    ending_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

bool WorkerPool::TrySubmit(Job& job) {
  {
    std::scoped_lock lock(mutex_);
    // Idle threads take a job at once; beyond them maxQueued may wait.
    if (queue_.size() >= maxQueued_ + idle_) return false;
    queue_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

void WorkerPool::Run() noexcept {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      ready_.wait(lock, [this] { return ending_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;  // ending, and nothing left to answer
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      work_(job);
    } catch (...) {  // the work function answers for itself; nothing may end the thread
    }
  }
}

}  // namespace zo::platform::http
