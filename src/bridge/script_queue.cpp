#include "bridge/script_queue.hpp"

namespace morvella::bridge {

bool ScriptQueue::add(const std::string& label, std::string script) {
  // Non-zero only on the main thread, where the task below runs in place.
  const bool on_main = shell_.loop_turn() != 0;
  {
    MutexLock lock(mutex_);
    waiting_.emplace_back(label, std::move(script));
    if (scheduled_ && !on_main) return true;  // the queued task takes this one too
    scheduled_ = true;
  }
  auto posted = shell_.post(
      [self = shared_from_this()](window::Shell& live) { self->evaluate_waiting(live); });
  if (posted) return true;
  MutexLock lock(mutex_);
  waiting_.clear();
  scheduled_ = false;
  return false;
}

void ScriptQueue::evaluate_waiting(window::Shell& live) {
  std::vector<std::pair<std::string, std::string>> scripts;
  {
    MutexLock lock(mutex_);
    scripts.swap(waiting_);
    scheduled_ = false;  // a task still queued finds nothing, or what came after this point
  }
  for (const auto& [label, script] : scripts) {
    if (native::WebView* view = live.web_view(label)) view->evaluate_script(script);
  }
}

}  // namespace morvella::bridge
