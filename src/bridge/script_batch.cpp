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
  {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
    if (scheduled_) return true;  // the turn already asked for takes this one too
    scheduled_ = true;
  }
  auto flush = [label, self = shared_from_this()](window::Shell& live) {
    std::vector<std::string> scripts;
    {
      std::lock_guard lock(self->mutex_);
      scripts.swap(self->scripts_);
      self->scheduled_ = false;
    }
    if (native::WebView* view = live.web_view(label)) view->evaluate_script(join(scripts));
  };
  auto posted = turn == Turn::next ? shell.post_later(flush) : shell.post(flush);
  if (posted) return true;
  std::lock_guard lock(mutex_);
  scripts_.clear();
  scheduled_ = false;
  return false;
}

}  // namespace morvella::bridge
