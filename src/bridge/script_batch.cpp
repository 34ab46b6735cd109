#include "bridge/script_batch.hpp"

namespace morvella::bridge {

Status evaluate_on_main(const window::ShellLease& shell, const std::string& label,
                        std::string script) {
  return shell.post([label, script = std::move(script)](window::Shell& live) {
    if (native::WebView* view = live.web_view(label)) view->evaluate_script(script);
  });
}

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
  // 0 off the main thread: the script then waits for the main thread like any other.
  const std::uint64_t now = turn == Turn::first_now ? shell.loop_turn() : 0;
  bool at_once = false;
  {
    MutexLock lock(mutex_);
    if (scheduled_) {  // the turn already asked for takes this one too
      scripts_.push_back(std::move(script));
      return true;
    }
    if (now != 0 && now != last_turn_) {
      last_turn_ = now;
      at_once = true;  // the first of this turn, evaluated outside the lock
    } else {
      scripts_.push_back(std::move(script));
      scheduled_ = true;
    }
  }
  // `script` was moved from only on the paths that leave `at_once` false.
  if (at_once) {
    return evaluate_on_main(shell, label, std::move(script)).has_value();  // NOLINT
  }
  auto flush = [label, self = shared_from_this()](window::Shell& live) {
    std::vector<std::string> scripts;
    {
      MutexLock lock(self->mutex_);
      scripts.swap(self->scripts_);
      self->scheduled_ = false;
    }
    if (native::WebView* view = live.web_view(label)) view->evaluate_script(join(scripts));
  };
  // A later script of the same turn waits for the next one; elsewhere `post` queues anyway.
  auto posted = now != 0 ? shell.post_later(flush) : shell.post(flush);
  if (posted) return true;
  MutexLock lock(mutex_);
  scripts_.clear();
  scheduled_ = false;
  return false;
}

}  // namespace morvella::bridge
