#pragma once
// Scripts for one web view that wait for the main thread, evaluated together.
//
// A channel can send thousands of messages a second (a download's progress), and a page that
// streams calls through the message handler gets as many answer scripts. Evaluating each on its
// own costs a main-loop turn and an engine round trip apiece, so whatever has piled up by the
// time the main thread comes to it is evaluated as one script. Each script still runs on its
// own, in the order given, and one that throws does not stop the ones after it. A script that
// is alone in its turn is evaluated exactly as given.
//
//   auto batch = std::make_shared<ScriptBatch>();
//   batch->add(lease, "main", script, ScriptBatch::Turn::first_now);   // from any thread

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/mutex.hpp"
#include "window/shell.hpp"

namespace morvella::bridge {

// Evaluates on the main thread (in place when called there), in the web view of that label if
// it still exists. Dropped once the shell has stopped taking work: there is no page left.
Status evaluate_on_main(const window::ShellLease& shell, const std::string& label,
                        std::string script);

class ScriptBatch : public std::enable_shared_from_this<ScriptBatch> {
 public:
  enum class Turn {
    // On the main thread, at once when nothing waits; from a worker, the main thread's next turn.
    current,
    // On the main thread, the first script of a turn at once and those that follow it in the
    // same turn together at the next turn; from a worker, as `current`. The answers of the
    // messages one turn handles thus take two evaluations, and a lone answer waits for nothing.
    first_now
  };

  // False when the shell no longer takes work; the script is dropped then.
  bool add(const window::ShellLease& shell, const std::string& label, std::string script,
           Turn turn);

  // The scripts as one: a single script as it is, several each in its own `try` block.
  static std::string join(const std::vector<std::string>& scripts);

 private:
  Mutex mutex_;
  std::vector<std::string> scripts_ GUARDED_BY(mutex_);
  // A flush is queued: later scripts join `scripts_`.
  bool scheduled_ GUARDED_BY(mutex_) = false;
  // The loop turn of the last script evaluated at once.
  std::uint64_t last_turn_ GUARDED_BY(mutex_) = 0;
};

}  // namespace morvella::bridge
