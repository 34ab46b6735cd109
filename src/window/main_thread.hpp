#pragma once
// The answer slot of a value-returning operation posted to the main thread. The caller blocks
// until the main thread answers, or until the slot is abandoned: the posted task was dropped
// without running, or the loop stopped.

#include <condition_variable>
#include <mutex>
#include <optional>

namespace morvella::window {

class PendingAnswerBase {
 public:
  virtual ~PendingAnswerBase() = default;
  virtual void abandon() = 0;
};

template <class T>
class PendingAnswer : public PendingAnswerBase {
 public:
  void answer(T value) {
    std::lock_guard lock(mutex_);
    if (!value_ && !abandoned_) value_ = std::move(value);
    ready_.notify_all();
  }
  void abandon() override {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    ready_.notify_all();
  }
  // The answer, or nullopt when the slot was abandoned first.
  std::optional<T> wait() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return value_.has_value() || abandoned_; });
    return std::move(value_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;
  bool abandoned_ = false;
};

}  // namespace morvella::window
