#pragma once
// The asynchronous runtime that executes long-running commands: a small fixed pool of worker
// threads taking tasks from one queue. A task's outcome is handed over through a `Completion`,
// which any thread may fulfil and any thread may wait on or attach a continuation to.
//
//   TaskRuntime runtime(2);
//   Task<int> task = runtime.spawn([] { return slow_sum(); });
//   task.then([](int sum) { show(sum); });   // runs on the thread that completes the task
//   int again = task.wait();                 // or block (never from a worker of the same pool)
//
// Shutdown stops taking new tasks, raises the runtime's stop request, lets the workers finish
// every task already queued, and joins them; the destructor shuts down. `close` is its first half
// alone: no new tasks, no stop request, no waiting. Tasks that may wait on something outside the
// program (the network) watch `stop_token()` and end early once it is raised, so that joining
// never waits on them:
//
//   runtime.post([stop = runtime.stop_token()] { download(url, stop); });
//
// The program owns one runtime, made at start-up and reachable by components through the shell
// (`Shell::tasks()`). At exit it stops taking work, the shell abandons the answers workers wait
// for, the stop request ends every transfer, the workers are joined, and only then the shell goes
// away.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/mutex.hpp"

namespace morvella {

namespace detail {

// Once `value` is set it never changes again, so a reference taken under the lock stays good
// after it.
template <class T>
struct CompletionState {
  Mutex mutex;
  CondVar done;
  std::optional<T> value GUARDED_BY(mutex);
  std::function<void(T&)> continuation GUARDED_BY(mutex);
};

}  // namespace detail

// The receiving side of a completion: wait for the value or attach a continuation.
template <class T>
class Task {
 public:
  explicit Task(std::shared_ptr<detail::CompletionState<T>> state) : state_(std::move(state)) {}

  bool ready() const {
    MutexLock lock(state_->mutex);
    return state_->value.has_value();
  }

  // Blocks until the value is there and returns a reference to it. Waiting on a worker for a
  // task queued behind it on the same runtime can deadlock; continuations avoid that.
  T& wait() {
    MutexLock lock(state_->mutex);
    while (!state_->value) state_->done.wait(lock);
    return *state_->value;
  }

  // Calls `callback` once with the value: at once on this thread when it is already there,
  // otherwise on the thread that completes. Only one continuation may be attached.
  void then(std::function<void(T&)> callback) {
    T* value = nullptr;
    {
      MutexLock lock(state_->mutex);
      if (!state_->value) {
        state_->continuation = std::move(callback);
        return;
      }
      value = &*state_->value;
    }
    callback(*value);
  }

 private:
  std::shared_ptr<detail::CompletionState<T>> state_;
};

// The sending side: complete once, from any thread. Later completions are ignored.
template <class T>
class Completion {
 public:
  Completion() : state_(std::make_shared<detail::CompletionState<T>>()) {}

  Task<T> task() const { return Task<T>(state_); }

  // Returns false when the completion already had a value.
  bool complete(T value) {
    std::function<void(T&)> continuation;
    T* completed = nullptr;
    {
      MutexLock lock(state_->mutex);
      if (state_->value) return false;
      completed = &state_->value.emplace(std::move(value));
      continuation = std::move(state_->continuation);
    }
    state_->done.notify_all();
    if (continuation) continuation(*completed);
    return true;
  }

 private:
  std::shared_ptr<detail::CompletionState<T>> state_;
};

// Tasks that produce nothing complete with this.
struct Done {};

class TaskRuntime {
 public:
  // `workers` 0 picks the machine's hardware concurrency, at least 2.
  explicit TaskRuntime(std::size_t workers = 0);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Queues `job`; returns false (and drops it) once shutdown has begun.
  bool post(std::function<void()> job);

  // Runs `fn` on a worker; the task completes with its return value (`Done` for void).
  // After shutdown the function is not run and the task never completes.
  template <class F>
  auto spawn(F&& fn) {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    using V = std::conditional_t<std::is_void_v<R>, Done, R>;
    Completion<V> completion;
    Task<V> task = completion.task();
    post([completion, fn = std::forward<F>(fn)]() mutable {
      if constexpr (std::is_void_v<R>) {
        fn();
        completion.complete(Done{});
      } else {
        completion.complete(fn());
      }
    });
    return task;
  }

  // Stops accepting tasks; the workers go on with the queued ones. Idempotent, any thread.
  void close();
  // Stops accepting tasks, raises the stop request, finishes the queued ones and joins the
  // workers. Idempotent; must not be called from one of this runtime's workers.
  void shutdown();

  // Raised by shutdown: long tasks watch it to end early. Any thread.
  std::stop_token stop_token() const { return stop_.get_token(); }

  bool on_worker_thread() const;
  std::size_t worker_count() const { return workers_.size(); }

 private:
  void work();

  Mutex mutex_;
  CondVar wake_;
  std::deque<std::function<void()>> queue_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::stop_source stop_;
  std::vector<std::thread> workers_;
};

}  // namespace morvella
