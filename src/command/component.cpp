/*
 * Wraps each declared command so that it runs in its place and its outcome reaches the call's
 * `reply`, and keeps the list of components. The `declare` functions build the wrapper and `add`
 * records it; when a call arrives, the wrapper runs the handler directly or passes a job to
 * `run_in`. Commands for the main thread or a worker depend on the places that `initialise`
 * stores, while those declared `at_once` do not.
 */
#include "command/component.hpp"

#include <algorithm>

namespace morvella::command {

Status Component::initialise(window::Shell& shell, CommandPlaces places,
                             const json::Value& settings) {
  // The shell and the places are recorded before the early return, so a repeated call refreshes
  // them, and before `setup`, so that it finds them in place. If `setup` fails, `set_up_` stays
  // false and the next call tries again.
  shell_ = &shell;
  places_ = std::move(places);
  if (set_up_) return {};
  auto status = setup(shell, settings);
  if (status) set_up_ = true;
  return status;
}

void Component::add(std::string name, Runs runs, Responder placed) {
  // A repeated name keeps its first command; it stays listed twice, so that the declarations
  // test can name the slip.
  declared_.push_back({name, runs});
  // An empty responder leaves the command declared but out of the table. The name is moved only
  // now because the list above needed its own copy.
  if (placed) commands_.emplace(std::move(name), std::move(placed));
}

void Component::declare(std::string name, Runs runs, Handler handler) {
  if (runs == Runs::at_once) {
    return add(std::move(name), runs,
               [handler = std::move(handler)](CommandCall call) { call.respond(handler(call)); });
  }
  if (runs == Runs::nowhere) return add(std::move(name), runs, nullptr);
  add(std::move(name), runs, [this, runs, handler = std::move(handler)](CommandCall call) {
    // Copied before the call moves into the job, because `run_in` needs it to answer when the
    // place refuses the job.
    auto reply = call.reply;
    run_in(runs, reply, [handler, call = std::move(call)] { call.respond(handler(call)); });
  });
}

void Component::declare_answering(std::string name, Runs runs, Responder responder) {
  if (runs == Runs::at_once) return add(std::move(name), runs, std::move(responder));
  if (runs == Runs::nowhere) return add(std::move(name), runs, nullptr);
  add(std::move(name), runs, [this, runs, responder = std::move(responder)](CommandCall call) {
    auto reply = call.reply;
    // Without `mutable` the captured call would be const, and the move into the responder would be
    // a copy.
    run_in(runs, reply,
           [responder, call = std::move(call)]() mutable { responder(std::move(call)); });
  });
}

void Component::declare_prepared(std::string name, Preparation prepare) {
  add(std::move(name), Runs::on_worker, [this, prepare = std::move(prepare)](CommandCall call) {
    // The preparation runs on the dispatching thread, so an argument error is answered without a
    // worker being involved. Only the work it returns is posted.
    auto work = prepare(call);
    if (!work) return call.respond(work.error());
    auto reply = call.reply;
    run_in(Runs::on_worker, reply, [call = std::move(call), work = std::move(*work)]() mutable {
      call.respond(work());
      work = nullptr;  // what the work holds goes after the answer
    });
  });
}

void Component::declare_not_implemented(std::string name) {
  add(std::move(name), Runs::nowhere, nullptr);
}

void Component::run_in(Runs runs, const std::function<void(CommandResponse)>& reply,
                       std::function<void()> job) const {
  // Captures `reply` by reference, which is enough because it is used only before `run_in`
  // returns.
  auto refuse = [&reply](std::string_view text) {
    if (reply) reply(CommandResponse::error(text));
  };
  if (runs == Runs::on_main_thread) {
    if (!places_.main_thread) return refuse(kPlaceRefused);
    auto posted = places_.main_thread(std::move(job));
    if (!posted) refuse(posted.error().message);
    return;
  }
  // The runtime is asked for anew with each job and may be null; the call is then answered with
  // the refusal.
  TaskRuntime* tasks = places_.workers ? places_.workers() : nullptr;
  if (tasks == nullptr) return refuse(kPlaceRefused);
  // Refused once the runtime stops taking work (the application is exiting); the call's answer
  // is dropped with it.
  (void)tasks->post(std::move(job));
}

void ComponentStore::add(ComponentPtr component) {
  MutexLock lock(mutex_);
  // Removal and append happen under one lock, so a snapshot never shows both components of a name
  // or neither. With a, b, c stored, adding a new b gives a, c, b. The component must not be null,
  // since its name is read.
  components_.erase(std::remove_if(components_.begin(), components_.end(),
                                   [&](const ComponentPtr& existing) {
                                     return existing->name() == component->name();
                                   }),
                    components_.end());
  components_.push_back(std::move(component));
}

std::vector<ComponentPtr> ComponentStore::snapshot() const {
  MutexLock lock(mutex_);
  // The copy shares ownership, so a component replaced in the meantime stays alive until the
  // caller has finished with the snapshot.
  return components_;
}

std::vector<std::string> ComponentStore::names() const {
  MutexLock lock(mutex_);
  std::vector<std::string> names;
  for (const auto& component : components_) names.push_back(component->name());
  return names;
}

ComponentPtr ComponentStore::find(const std::string& name) const {
  MutexLock lock(mutex_);
  for (const auto& component : components_) {
    if (component->name() == name) return component;
  }
  return nullptr;
}

}  // namespace morvella::command
