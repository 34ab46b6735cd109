#include "support/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

}  // namespace
}  // namespace morvella
