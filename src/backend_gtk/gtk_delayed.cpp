// Delayed tasks on the loop's own timer: each one is a GLib timeout source on the default main
// context, so nothing waits on a thread and the task runs as an ordinary dispatch of the loop.
// The map from our ids to GLib's source ids lives on the main thread only; our ids are never
// reused, so cancelling a task that already ran can never remove somebody else's source.
#include <algorithm>
#include <limits>
#include <utility>

#include "backend_gtk/gtk_backend.hpp"

namespace morvella::backend_gtk {
namespace {

struct DelayedTask {
  Backend* backend;
  native::DelayedTaskId id;
  std::function<void()> task;
};

guint to_interval(std::chrono::milliseconds delay) {
  auto count = std::max<std::chrono::milliseconds::rep>(delay.count(), 0);
  return static_cast<guint>(
      std::min<std::chrono::milliseconds::rep>(count, std::numeric_limits<guint>::max()));
}

}  // namespace

Result<native::DelayedTaskId> Backend::post_delayed(std::chrono::milliseconds delay,
                                                    std::function<void()> task) {
  expect_main_thread("a delayed task");
  {
    MutexLock lock(posted_mutex_);
    if (stopped_) return fail("the loop has stopped");
  }
  native::DelayedTaskId id = next_delayed_id_++;
  auto* delayed = new DelayedTask{this, id, std::move(task)};
  guint source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, to_interval(delay),
      [](gpointer data) -> gboolean {
        auto* delayed = static_cast<DelayedTask*>(data);
        delayed->backend->delayed_.erase(delayed->id);
        if (delayed->task) delayed->backend->call(delayed->task);
        return G_SOURCE_REMOVE;
      },
      delayed, [](gpointer data) { delete static_cast<DelayedTask*>(data); });
  delayed_.emplace(id, source);
  return id;
}

void Backend::cancel_delayed(native::DelayedTaskId id) {
  expect_main_thread("cancelling a delayed task");
  auto found = delayed_.find(id);
  if (found == delayed_.end()) return;  // ran, was cancelled, or was dropped with the loop
  guint source = found->second;
  delayed_.erase(found);
  g_source_remove(source);  // destroys the task here, on the main thread
}

void Backend::drop_delayed() {
  auto waiting = std::exchange(delayed_, {});
  for (const auto& [id, source] : waiting) g_source_remove(source);
}

}  // namespace morvella::backend_gtk
