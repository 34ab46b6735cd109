// The retry timer of the real program: one waiting thread per timer, which posts the due task to
// the main thread. Whether the task still counts is decided there, where start, stop and the
// destructor run too, so a stopped task can never slip through.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "window/load_retry.hpp"

namespace morvella::window {
namespace {

using Clock = std::chrono::steady_clock;

class MainThreadTimer final : public RetryTimer {
 public:
  explicit MainThreadTimer(native::Application& application) : app_(application) {}

  ~MainThreadTimer() override {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->quit = true;
      shared_->due.reset();
      ++shared_->generation;
    }
    shared_->wake.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void start(std::chrono::milliseconds delay, std::function<void()> task) override {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->due = Clock::now() + delay;
      shared_->task = std::move(task);
      ++shared_->generation;
    }
    shared_->wake.notify_all();
    if (!thread_.joinable()) thread_ = std::thread([this] { wait_loop(); });
  }

  void stop() override {
    std::lock_guard lock(shared_->mutex);
    shared_->due.reset();
    shared_->task = nullptr;
    ++shared_->generation;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;
    std::optional<Clock::time_point> due;
    uint64_t generation = 0;
    std::function<void()> task;
  };

  void wait_loop() {
    std::unique_lock lock(shared_->mutex);
    while (!shared_->quit) {
      if (!shared_->due) {
        shared_->wake.wait(lock);
        continue;
      }
      if (Clock::now() < *shared_->due) {
        shared_->wake.wait_until(lock, *shared_->due);
        continue;
      }
      shared_->due.reset();
      uint64_t generation = shared_->generation;
      lock.unlock();
      app_.post([shared = shared_, generation] {
        std::function<void()> task;
        {
          std::lock_guard guard(shared->mutex);
          if (shared->generation != generation) return;  // stopped or restarted meanwhile
          task = std::move(shared->task);
        }
        if (task) task();
      });
      lock.lock();
    }
  }

  native::Application& app_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread thread_;
};

}  // namespace

std::unique_ptr<RetryTimer> make_main_thread_timer(native::Application& application) {
  return std::make_unique<MainThreadTimer>(application);
}

}  // namespace morvella::window
