#pragma once
// Posting work to the main thread, from any thread. Tasks run in posting order while the
// `MainThread` is open; `close` (at the exit steps, on the main thread) refuses every later
// post, drops tasks still queued and abandons every answer a worker is waiting for, so that a
// worker never waits on a loop that has stopped.
//
//   MainThread main(app);
//   main.post([] { ... });                                  // in place on the main thread
//   Result<int> n = main.call<int>([] { return 1; });       // a worker waits for the answer
//   main.expect_main_thread("window registry");             // aborts when called elsewhere
//
// Late answers hold a `std::weak_ptr<MainThread>` (see `ShellLease` in shell.hpp), never a
// reference: a task they post runs only while the main thread is open, and the shell closes it
// before it goes away.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "native/application.hpp"
#include "support/mutex.hpp"
#include "support/result.hpp"
#include "support/task_runtime.hpp"

namespace morvella::window {

// Runtime errors reach callers as "runtime error: " + message.
Error runtime_error(std::string_view message);
inline constexpr std::string_view kSendFailed = "failed to send message to the webview";
inline constexpr std::string_view kReceiveFailed = "failed to receive message from webview";

class PendingAnswerBase {
 public:
  virtual ~PendingAnswerBase() = default;
  virtual void abandon() = 0;
};

// The answer slot of a value-returning task: the caller blocks until the main thread answers,
// or until the slot is abandoned (the task was dropped without running, or the loop stopped).
// The first of answer and abandon counts.
template <class T>
class PendingAnswer : public PendingAnswerBase {
 public:
  void answer(T value) { completion_.complete(std::optional<T>(std::move(value))); }
  void abandon() override { completion_.complete(std::nullopt); }
  // The answer, or nullopt when the slot was abandoned first.
  std::optional<T> wait() { return std::move(completion_.task().wait()); }

 private:
  Completion<std::optional<T>> completion_;
};

class MainThread : public std::enable_shared_from_this<MainThread> {
 public:
  explicit MainThread(native::Application& application) : app_(application) {}
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  bool is_main_thread() const { return app_.is_main_thread(); }
  // The loop's turn (see native::Application::loop_turn); 0 off the main thread.
  std::uint64_t loop_turn() const { return is_main_thread() ? app_.loop_turn() : 0; }
  // Ends the process with a message naming `what` when called off the main thread: the
  // registries and every native object belong to the main thread.
  void expect_main_thread(std::string_view what) const;

  // Runs in place on the main thread, otherwise queues in posting order. Fails with
  // "runtime error: failed to send message to the webview" once closed.
  Status post(std::function<void()> task);
  // Queues in posting order also on the main thread, where the task runs at a later turn of
  // the loop (after whatever that turn is already handling).
  Status post_later(std::function<void()> task);
  // Blocks until the main thread has run `task`.
  Status run(std::function<void()> task);
  // Blocks until the main thread has run `function` and returns its value; "runtime error:
  // failed to receive message from webview" when the answer is abandoned.
  template <class T>
  Result<T> call(std::function<T()> function);

  // Refuses later posts, drops queued tasks and abandons pending answers. Idempotent.
  void close();
  bool closed() const { return closed_.load(); }

 private:
  bool track(const std::shared_ptr<PendingAnswerBase>& pending);
  // Queues `task` behind the open check; false when closed or the loop refuses it.
  bool queue(std::function<void()> task);

  native::Application& app_;
  std::atomic<bool> closed_{false};
  // Held across every hand-over to the application after the open check, so that nothing is
  // queued once `close` has returned.
  Mutex mutex_;
  std::vector<std::weak_ptr<PendingAnswerBase>> pending_ GUARDED_BY(mutex_);
};

template <class T>
Result<T> MainThread::call(std::function<T()> function) {
  if (is_main_thread()) return function();
  auto pending = std::make_shared<PendingAnswer<T>>();
  if (!track(pending)) return runtime_error(kSendFailed);
  // Abandons the answer when the posted task is dropped without having run.
  std::shared_ptr<void> guard(nullptr, [pending](void*) { pending->abandon(); });
  bool posted = queue([pending, function = std::move(function), guard = std::move(guard)] {
    pending->answer(function());
  });
  if (!posted) return runtime_error(kSendFailed);
  auto value = pending->wait();
  if (!value) return runtime_error(kReceiveFailed);
  return std::move(*value);
}

}  // namespace morvella::window
