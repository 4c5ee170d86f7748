// A fixed number of threads that run the console's handlers, which may wait on the component,
// away from the thread that reads and writes the connections.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lanprobe::web {

class WorkerPool {
 public:
  explicit WorkerPool(size_t threads);
  /// Runs what was posted, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Queues `task` for the next free thread. The queue holds at most one task per connection,
  /// so it is bounded by the server's connection limit.
  void Post(std::function<void()> task);

 private:
  void Work();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace lanprobe::web
