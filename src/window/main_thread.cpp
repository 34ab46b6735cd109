/*
 * Hands tasks to the application loop and lets other threads wait for their answers until the
 * object is closed. Tasks that cannot run in place go through one queueing step, which checks the
 * closed flag under the mutex and again when the task runs. Waiting callers are tracked under the
 * same mutex, so closing can release them all.
 */
#include "window/main_thread.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace morvella::window {

Error runtime_error(std::string_view message) {
  return fail("runtime error: " + std::string(message));
}

void MainThread::expect_main_thread(std::string_view what) const {
  if (is_main_thread()) return;
  // A string_view need not end in a null byte, so its length is passed as the precision.
  std::fprintf(stderr, "%.*s used off the main thread\n", static_cast<int>(what.size()),
               what.data());
  std::abort();
}

bool MainThread::queue(std::function<void()> task) {
  MutexLock lock(mutex_);
  if (closed_) return false;
  // Checked again when the task runs: a task still queued when the main thread closes is dropped.
  std::weak_ptr<MainThread> self = weak_from_this();
  return app_.post([self, task = std::move(task)]() mutable {
    auto main = self.lock();
    if (!main || main->closed()) return;
    task();
  });
}

Status MainThread::post(std::function<void()> task) {
  if (is_main_thread()) {
    if (closed_) return runtime_error(kSendFailed);
    task();
    return {};
  }
  if (!queue(std::move(task))) return runtime_error(kSendFailed);
  return {};
}

Status MainThread::post_later(std::function<void()> task) {
  if (!queue(std::move(task))) return runtime_error(kSendFailed);
  return {};
}

Status MainThread::run(std::function<void()> task) {
  // The bool is only a placeholder that lets a void task use the blocking call.
  auto done = call<bool>([task = std::move(task)] {
    task();
    return true;
  });
  if (!done) return std::move(done).error();
  return {};
}

bool MainThread::track(const std::shared_ptr<PendingAnswerBase>& pending) {
  MutexLock lock(mutex_);
  if (closed_) return false;
  // Slots of finished calls are purged here, so the list does not keep growing.
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [](const auto& weak) { return weak.expired(); }),
                 pending_.end());
  pending_.push_back(pending);
  return true;
}

void MainThread::close() {
  std::vector<std::weak_ptr<PendingAnswerBase>> pending;
  {
    MutexLock lock(mutex_);
    closed_ = true;
    pending.swap(pending_);
  }
  // Abandoning happens outside the lock; closed_ is already set, so no new slot can join.
  for (const auto& weak : pending) {
    if (auto answer = weak.lock()) answer->abandon();
  }
}

}  // namespace morvella::window
