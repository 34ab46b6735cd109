#include "bridge/script_batch.hpp"

namespace morvella::bridge {

std::string ScriptBatch::join(const std::vector<std::string>& scripts) {
  if (scripts.size() == 1) return scripts.front();
  std::string joined;
  for (const std::string& script : scripts) {
    joined += "try { ";
    joined += script;
    joined += "; } catch (e) { console.error(e); }\n";
  }
  return joined;
}

bool ScriptBatch::add(const window::ShellLease& shell, const std::string& label, std::string script,
                      Turn turn) {
  std::string first;
  {
    std::lock_guard lock(mutex_);
    if (scheduled_) {  // the turn already asked for takes this one too
      scripts_.push_back(std::move(script));
      return true;
    }
    scheduled_ = true;
    if (turn == Turn::first_now) {
      first = std::move(script);
    } else {
      scripts_.push_back(std::move(script));
    }
  }
  auto flush = [label, self = shared_from_this()](window::Shell& live) {
    std::vector<std::string> scripts;
    {
      std::lock_guard lock(self->mutex_);
      scripts.swap(self->scripts_);
      self->scheduled_ = false;
    }
    if (scripts.empty()) return;
    if (native::WebView* view = live.web_view(label)) view->evaluate_script(join(scripts));
  };
  bool posted = true;
  if (turn == Turn::first_now) {
    posted = shell
                 .post([label, first = std::move(first)](window::Shell& live) {
                   if (native::WebView* view = live.web_view(label)) view->evaluate_script(first);
                 })
                 .has_value();
    posted = posted && shell.post_later(flush).has_value();
  } else {
    posted = shell.post(flush).has_value();
  }
  if (posted) return true;
  std::lock_guard lock(mutex_);
  scripts_.clear();
  scheduled_ = false;
  return false;
}

}  // namespace morvella::bridge
