#pragma once
// The labels of the open windows and web views, readable from any thread. The main thread adds
// a label when it creates a window and removes it when the window is destroyed (before anyone
// is told); workers ask which windows exist without touching a native object.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/mutex.hpp"

namespace morvella::window {

class LabelRegistry {
 public:
  void add(const std::string& label, uint64_t window_id);
  void remove(std::string_view label);
  std::vector<std::string> window_labels() const;  // in creation order
  bool has_window(std::string_view label) const;
  bool has_web_view(std::string_view label) const;

 private:
  mutable Mutex mutex_;
  std::vector<std::pair<std::string, uint64_t>> windows_ GUARDED_BY(mutex_);
  std::set<std::string, std::less<>> web_views_ GUARDED_BY(mutex_);
};

}  // namespace morvella::window
