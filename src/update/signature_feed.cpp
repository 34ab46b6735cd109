/*
 * Hashes a growing buffer on a worker thread. publish replaces the view under the mutex, and run
 * hashes whatever lies past its own count. The caller touches the check again only after stop has
 * joined the thread, so the check needs no lock.
 */
#include "update/signature_feed.hpp"

#include <utility>

namespace morvella::update {

SignatureFeed::SignatureFeed(SignatureCheck check, std::function<void(std::size_t)> ahead)
    : check_(std::move(check)), ahead_(std::move(ahead)), thread_([this] { run(); }) {}

SignatureFeed::~SignatureFeed() { stop(true); }

void SignatureFeed::publish(std::string_view bytes) {
  {
    MutexLock lock(mutex_);
    published_ = bytes;
  }
  changed_.notify_one();
}

Status SignatureFeed::finish() {
  stop(false);
  return check_.finish();
}

void SignatureFeed::stop(bool abandon) {
  // After finish the thread is already joined, so the destructor's call ends here.
  if (!thread_.joinable()) return;
  {
    MutexLock lock(mutex_);
    ending_ = true;
    abandoned_ = abandon;
  }
  changed_.notify_one();
  thread_.join();
}

void SignatureFeed::run() {
  std::size_t hashed = 0;
  MutexLock lock(mutex_);
  for (;;) {
    while (!ending_ && published_.size() <= hashed) changed_.wait(lock);
    // With 100 bytes hashed and 160 published, ending alone still lets the last 60 through.
    if (abandoned_ || published_.size() == hashed) return;
    // Hashed without the lock: the download goes on appending meanwhile.
    const std::string_view piece = published_.substr(hashed);
    lock.unlock();
    if (ahead_) ahead_(hashed + piece.size());
    check_.update(piece);
    hashed += piece.size();
    lock.lock();
  }
}

}  // namespace morvella::update
