/*
 * Exercises the worker pool and its completions with real threads: results, parallel running,
 * continuations and shutdown. Where timing matters, the tests make threads wait for each other or
 * for the stop request, so the outcome does not hang on which thread happens to be faster.
 */
#include "support/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace morvella {
namespace {

TEST(TaskRuntime, RunsTasksOnItsWorkersAndHandsBackValues) {
  TaskRuntime runtime(2);
  EXPECT_EQ(runtime.worker_count(), 2u);
  EXPECT_FALSE(runtime.on_worker_thread());
  auto on_worker = runtime.spawn([&] { return runtime.on_worker_thread(); });
  EXPECT_TRUE(on_worker.wait());
  auto text = runtime.spawn([] { return std::string("done"); });
  EXPECT_EQ(text.wait(), "done");
  auto nothing = runtime.spawn([] {});
  nothing.wait();
  EXPECT_TRUE(nothing.ready());
}

TEST(TaskRuntime, TasksRunInParallelOnTheFixedPool) {
  TaskRuntime runtime(2);
  // Two tasks that each wait for the other can only finish when both run at once.
  Completion<int> first, second;
  // Each task completes its own value before waiting for the other's. With a single worker the
  // first would block that worker, the second could never start, and the test would hang.
  auto a = runtime.spawn([&] {
    first.complete(1);
    return second.task().wait();
  });
  auto b = runtime.spawn([&] {
    second.complete(2);
    return first.task().wait();
  });
  EXPECT_EQ(a.wait(), 2);
  EXPECT_EQ(b.wait(), 1);
}

TEST(TaskRuntime, ContinuationRunsOnceWhetherAttachedBeforeOrAfterCompletion) {
  Completion<int> completion;
  int seen_before = 0;
  completion.task().then([&](int& v) { seen_before = v; });
  // The continuation runs inside complete(), on this thread, so after the join seen_before is set
  // and can be read without a lock.
  std::thread completer([&] { EXPECT_TRUE(completion.complete(7)); });
  completer.join();
  EXPECT_EQ(seen_before, 7);
  EXPECT_FALSE(completion.complete(8));  // a second completion is ignored
  int seen_after = 0;
  completion.task().then([&](int& v) { seen_after = v; });
  EXPECT_EQ(seen_after, 7);
}

TEST(TaskRuntime, ShutdownFinishesQueuedTasksAndRefusesNewOnes) {
  std::atomic<int> ran{0};
  {
    // A single worker and a short sleep in each job let the posting loop get ahead, so shutdown is
    // likely to find jobs still queued.
    TaskRuntime runtime(1);
    for (int i = 0; i < 50; ++i) {
      runtime.post([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        ++ran;
      });
    }
    runtime.shutdown();
    EXPECT_EQ(ran.load(), 50);
    EXPECT_FALSE(runtime.post([&] { ++ran; }));
    runtime.shutdown();  // idempotent, and the destructor shuts down again
  }
  EXPECT_EQ(ran.load(), 50);
}

TEST(TaskRuntime, ShutdownAsksLongTasksToStopBeforeJoiningThem) {
  TaskRuntime runtime(2);
  // Both workers wait for the stop request, as stalled transfers would; a third task is queued
  // behind them.
  std::atomic<int> waiting{0};
  auto wait_for_stop = [&, stop = runtime.stop_token()] {
    ++waiting;
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // The predicate is always false, so wait_for returns false both on a stop and on a timeout;
    // stop_requested() tells the two apart.
    return woken.wait_for(lock, stop, std::chrono::minutes(5), [] { return false; }) ||
           stop.stop_requested();
  };
  auto first = runtime.spawn(wait_for_stop);
  auto second = runtime.spawn(wait_for_stop);
  auto queued = runtime.spawn([stop = runtime.stop_token()] { return stop.stop_requested(); });
  while (waiting.load() < 2) std::this_thread::yield();
  EXPECT_FALSE(runtime.stop_token().stop_requested());
  // Both workers are known to be held by the waiting tasks, so the third cannot have started.
  EXPECT_FALSE(queued.ready());

  const auto started = std::chrono::steady_clock::now();
  runtime.shutdown();
  // Far below the five-minute wait, so passing shows that the request woke the workers and not
  // their timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(first.wait());
  EXPECT_TRUE(second.wait());
  EXPECT_TRUE(queued.wait());  // the queued task still ran, and saw the request
}

}  // namespace
}  // namespace morvella
