/*
 * Keeps the window labels in a vector, which preserves creation order, and the web-view labels in
 * a set. Every method takes the one mutex for its whole body, so an add or remove changes both
 * containers as a single step for readers.
 */
#include "window/label_registry.hpp"

namespace morvella::window {

void LabelRegistry::add(const std::string& label, uint64_t window_id) {
  MutexLock lock(mutex_);
  windows_.emplace_back(label, window_id);
  web_views_.insert(label);
}

void LabelRegistry::remove(std::string_view label) {
  MutexLock lock(mutex_);
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->first == label) {
      // Erasing invalidates the iterator, so the loop must stop here.
      windows_.erase(it);
      break;
    }
  }
  if (auto found = web_views_.find(label); found != web_views_.end()) web_views_.erase(found);
}

std::vector<std::string> LabelRegistry::window_labels() const {
  MutexLock lock(mutex_);
  // Labels are copied out, so the caller can use them after the lock is released.
  std::vector<std::string> labels;
  for (const auto& entry : windows_) labels.push_back(entry.first);
  return labels;
}

bool LabelRegistry::has_window(std::string_view label) const {
  MutexLock lock(mutex_);
  for (const auto& entry : windows_) {
    if (entry.first == label) return true;
  }
  return false;
}

bool LabelRegistry::has_web_view(std::string_view label) const {
  MutexLock lock(mutex_);
  return web_views_.find(label) != web_views_.end();
}

}  // namespace morvella::window
