// A fixed number of threads that run the console's handlers.
#include "web/worker_pool.h"

namespace lanprobe::web {

WorkerPool::WorkerPool(size_t threads) {
  threads_.reserve(threads);
  // Each thread enters Work at once through `this`; threads_ is declared last, so the lock, queue
  // and flag already exist.
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard guard(lock_);
    // Setting the flag under the lock means that no thread can miss it between its check and its
    // wait.
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Post(std::function<void()> task) {
  {
    std::lock_guard guard(lock_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [this] { return closing_ || !tasks_.empty(); });
      // A thread leaves only when the queue is empty, so tasks queued before closing still run.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // The task runs without the lock, so Post and the other threads are not held up.
    task();
  }
}

}  // namespace lanprobe::web
