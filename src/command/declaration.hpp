#pragma once
// How a component declares a command: once, in its constructor, with the command's name, where it
// runs and its handler, which reads the call's arguments with the typed reader and returns the
// answer. The component runs it in the declared place; no command posts itself anywhere.
//
//   declare("inner_size", Runs::on_main_thread,
//           [this](const CommandCall& call) -> Result<json::Value> {
//             native::Window* window = shell()->window(call.window_label);
//             if (window == nullptr) return fail("window not found");
//             return size_json(window->inner_size());
//           });
//
// The places:
//   at_once         the thread the call arrives on (the bridge's calls arrive on the main thread)
//   on_main_thread  the main thread, where every native object lives: in place when the call is
//                   there, otherwise queued to it in calling order
//   on_worker       the application's task runtime (`Shell::tasks()`), for work that waits on the
//                   network or the disk
//   nowhere         granted to pages but not implemented on this platform: the bridge answers
//                   "Command {name} not found", as for a name nobody declared
//
// When the place refuses the work (the application is exiting, or the component was never
// initialised) the call fails with "runtime error: failed to send message to the webview"; work
// the task runtime drops at exit goes unanswered, as the page is gone by then.

#include <functional>
#include <string>
#include <string_view>

#include "command/command_call.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "support/task_runtime.hpp"

namespace morvella::command {

enum class Runs { at_once, on_main_thread, on_worker, nowhere };

// The text of a refused place (the main thread's own refusal text).
inline constexpr std::string_view kPlaceRefused =
    "runtime error: failed to send message to the webview";

// Answers with its value, or with the error's text.
using Handler = std::function<Result<json::Value>(const CommandCall& call)>;
// Answers through the call itself: raw bytes, or an answer given later from another thread.
using Responder = CommandFunction;
// The part of a worker's command that runs on the worker, made at once from the call (arguments
// read, the objects it names taken hold of), so that what the page does meanwhile cannot change
// it. It is let go right after its answer: a channel it holds ends after the answer.
using Work = std::function<Result<json::Value>()>;
using Preparation = std::function<Result<Work>(const CommandCall& call)>;

// A command as its component lists it.
struct DeclaredCommand {
  std::string name;  // inside the component: "inner_size", not "plugin:window|inner_size"
  Runs runs = Runs::at_once;
};

// Where a component's commands run besides at once: the shell's main thread and its task runtime.
struct CommandPlaces {
  // Runs `job` on the main thread, in place when called there; fails once the main thread takes
  // no more work.
  std::function<Status(std::function<void()> job)> main_thread;
  // The task runtime; null when there is none.
  std::function<TaskRuntime*()> workers;
};

}  // namespace morvella::command
