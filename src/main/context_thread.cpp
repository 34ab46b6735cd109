/*
 * Runs the context builder on a pthread with its own stack size and turns its result, failure or
 * exception into one outcome.
 */
#include "main/context_thread.hpp"

#include <pthread.h>

#include "support/os_error.hpp"

namespace morvella::app {
namespace {

// Each thread has its own copy, empty until that thread sets it.
thread_local std::string thread_name;

struct Job {
  const std::function<Result<settings::AppContext>()>* build;
  ContextOutcome* outcome;
};

void* context_thread_main(void* argument) {
  auto* job = static_cast<Job*>(argument);
  thread_name = kContextThreadName;
  // Linux rejects names over 15 bytes plus the terminator, so this passes "generated host ",
  // trailing space included.
  std::string os_name(kContextThreadName, 15);
  pthread_setname_np(pthread_self(), os_name.c_str());
  // An exception leaving the thread function would terminate the process.
  try {
    auto context = (*job->build)();
    if (context) {
      job->outcome->context = std::move(*context);
    } else {
      job->outcome->panicked = true;
    }
  } catch (...) {
    // The main thread reports it; nothing is written from here.
    job->outcome->panicked = true;
  }
  return nullptr;
}

}  // namespace

const std::string& current_thread_name() { return thread_name; }

ContextOutcome build_context_on_thread(const std::function<Result<settings::AppContext>()>& build) {
  ContextOutcome outcome;
  Job job{&build, &outcome};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, context_thread_main, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    outcome.thread_error = "unable to create thread with 8MiB stack: " + os_error(error);
    return outcome;
  }
  // The thread writes through pointers into this frame, so the frame must outlast it.
  pthread_join(thread, nullptr);
  return outcome;
}

}  // namespace morvella::app
