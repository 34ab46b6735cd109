#pragma once
// A mutex that clang's thread-safety analysis (-Wthread-safety) can follow. Every member a mutex
// guards names it with GUARDED_BY, so that reading or writing it without the lock fails the
// build, and functions that expect the caller to hold a lock say so with REQUIRES.
//
//   class Counter {
//    public:
//     void add() {
//       MutexLock lock(mutex_);
//       ++count_;                  // right: the lock is held
//     }
//     int peek() const { return count_; }   // wrong: "reading variable 'count_' requires
//                                           //  holding mutex 'mutex_'"
//    private:
//     mutable Mutex mutex_;
//     int count_ GUARDED_BY(mutex_) = 0;
//   };
//
// Waiting for a condition loops in the function that holds the lock, so that the analysis sees
// the guarded reads (a predicate lambda is analysed on its own, without the lock):
//
//   MutexLock lock(mutex_);
//   while (queue_.empty()) wake_.wait(lock);
//
// Where two locks of one object are taken together, the inner one says ACQUIRED_AFTER(outer)
// (checked under -Wthread-safety-beta). State that only the main thread touches takes no lock:
// it asserts the main thread instead (see window/main_thread.hpp). Under gcc the annotations
// expand to nothing.

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define MORVELLA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define MORVELLA_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) MORVELLA_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY MORVELLA_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) MORVELLA_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) MORVELLA_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) MORVELLA_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) MORVELLA_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) MORVELLA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) MORVELLA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) MORVELLA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) MORVELLA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) MORVELLA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) MORVELLA_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) MORVELLA_THREAD_ANNOTATION(lock_returned(x))
// For the rare function the analysis cannot follow; say why next to it.
#define NO_THREAD_SAFETY_ANALYSIS MORVELLA_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace morvella {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds `mutex` for its scope. `unlock` lets it go early (before calling out, say) and `lock`
// takes it again; the destructor releases it only when held.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() ACQUIRE() { lock_.lock(); }
  void unlock() RELEASE() { lock_.unlock(); }

 private:
  friend class CondVar;
  std::unique_lock<std::mutex> lock_;
};

// A condition variable waited on with a held MutexLock; the lock is held again on return.
class CondVar {
 public:
  void wait(MutexLock& lock) { changed_.wait(lock.lock_); }
  // False when `deadline` passed (the caller checks its condition either way).
  template <class Clock, class Duration>
  bool wait_until(MutexLock& lock, const std::chrono::time_point<Clock, Duration>& deadline) {
    return changed_.wait_until(lock.lock_, deadline) == std::cv_status::no_timeout;
  }
  template <class Rep, class Period>
  bool wait_for(MutexLock& lock, const std::chrono::duration<Rep, Period>& timeout) {
    return changed_.wait_for(lock.lock_, timeout) == std::cv_status::no_timeout;
  }
  void notify_one() { changed_.notify_one(); }
  void notify_all() { changed_.notify_all(); }

 private:
  std::condition_variable changed_;
};

}  // namespace morvella
