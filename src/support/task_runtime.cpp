/*
 * Runs posted jobs on a fixed set of threads fed from one first-in, first-out queue. The mutex
 * covers both the queue and the stopping flag, so a job is either refused or queued before the
 * workers can see the stop and leave.
 */
#include "support/task_runtime.hpp"

#include <algorithm>

namespace morvella {

TaskRuntime::TaskRuntime(std::size_t workers) {
  // hardware_concurrency() may return 0 when the count is unknown; the minimum of 2 covers that.
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

TaskRuntime::~TaskRuntime() { shutdown(); }

bool TaskRuntime::post(std::function<void()> job) {
  {
    MutexLock lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void TaskRuntime::close() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

void TaskRuntime::shutdown() {
  close();
  stop_.request_stop();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

bool TaskRuntime::on_worker_thread() const {
  const auto me = std::this_thread::get_id();
  return std::any_of(workers_.begin(), workers_.end(),
                     [&](const std::thread& worker) { return worker.get_id() == me; });
}

void TaskRuntime::work() {
  for (;;) {
    std::function<void()> job;
    {
      MutexLock lock(mutex_);
      while (!stopping_ && queue_.empty()) wake_.wait(lock);
      if (queue_.empty()) return;  // stopping, and everything queued has run
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so other workers can take jobs meanwhile and the job itself may post.
    job();
  }
}

}  // namespace morvella
