#pragma once
// Builds the `AppContext` on its own thread, `generated host context creation`, with an 8 MiB
// stack, while the calling thread waits.

#include <functional>
#include <optional>
#include <string>

#include "settings/app_context.hpp"

namespace morvella::app {

inline constexpr const char* kContextThreadName = "generated host context creation";
inline constexpr size_t kContextThreadStack = 8 * 1024 * 1024;

struct ContextOutcome {
  std::optional<settings::AppContext> context;
  // Set when the thread could not be created: "unable to create thread with 8MiB stack: …".
  std::optional<std::string> thread_error;
  bool panicked = false;  // the builder threw or failed
};

// A builder that throws or fails has panicked.
ContextOutcome build_context_on_thread(const std::function<Result<settings::AppContext>()>& build);

// The name of the calling thread as start-up gave it (the full name; the kernel keeps only the
// first 15 bytes of a thread name, so the OS-visible name is a prefix of it).
const std::string& current_thread_name();

}  // namespace morvella::app
