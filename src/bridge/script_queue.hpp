#pragma once
// Scripts for web views that wait for the main thread, each evaluated on its own, in the order
// they were added.
//
// Events are emitted from any thread, sometimes thousands a second, and each must reach the page
// as an evaluation of its own (its callbacks, and the promise jobs they start, run before the
// next event's). Posting a main-thread task per script costs a task and a loop turn apiece, so
// whatever has piled up by the time the main thread comes to it is evaluated in one task, one
// script after the other, as a plain loop of evaluations would. On the main thread a script
// goes at once, after those still waiting, so it keeps its place beside what the main thread
// does next (the answer of the command that emitted it).
//
//   auto queue = std::make_shared<ScriptQueue>(shell.lease());
//   queue->add("main", script);   // from any thread

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/mutex.hpp"
#include "window/shell.hpp"

namespace morvella::bridge {

class ScriptQueue : public std::enable_shared_from_this<ScriptQueue> {
 public:
  explicit ScriptQueue(window::ShellLease shell) : shell_(std::move(shell)) {}

  // Evaluates `script` in the web view of that label if it still exists when its turn comes.
  // False when the shell no longer takes work; the script is dropped then.
  bool add(const std::string& label, std::string script);

 private:
  void evaluate_waiting(window::Shell& live);

  window::ShellLease shell_;
  Mutex mutex_;
  std::vector<std::pair<std::string, std::string>> waiting_
      GUARDED_BY(mutex_);                      // (web-view label, script)
  bool scheduled_ GUARDED_BY(mutex_) = false;  // a task that evaluates `waiting_` is queued
};

}  // namespace morvella::bridge
