// zoHttpWorkerPool.h: the handler threads of an HTTP server and the queue of complete requests
// waiting for one (platform/httpserver).
// Internal to the folder. Submit may be called from any thread; the work function runs on the pool's
// threads, several at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/httpserver/zoHttpReply.h"

namespace zo::platform::http {

// One complete request for a handler, and where its reply goes.
struct Job {
  uint64_t connection = 0;
  HttpServerRequest request;
  ReplyFraming framing;
};

class WorkerPool {
 public:
  using Work = std::function<void(Job&)>;

  // Starts threads threads (at least one); at most maxQueued jobs wait beyond those idle threads take.
  WorkerPool(int threads, std::size_t maxQueued, Work work);
  // Runs the jobs still queued, then joins the threads. Never throws.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues job; false (job untouched) when every thread is busy and maxQueued jobs already wait.
  [[nodiscard]] bool TrySubmit(Job& job);

 private:
  void Run() noexcept;
  void Join() noexcept;

  const std::size_t maxQueued_;
  const Work work_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> queue_;
  std::size_t idle_ = 0;  // threads waiting for a job
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace zo::platform::http
