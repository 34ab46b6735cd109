#pragma once
// Keeping a process out of reach of the terminal it was started from: the keys a terminal turns
// into signals (Ctrl+C, Ctrl+\, Ctrl+Z), the stops of a background job and the hang-up of a
// closed terminal are ignored, and the process leads a session of its own, with no controlling
// terminal at all.
//
//   os::ignore_terminal_signals();                     // first thing in main
//   const auto waited = MORVELLA_TRY(os::start_own_session());
//   if (waited) return waited->exited ? waited->exit_status : 1;   // the child did the work

#include <optional>

#include "os/process.hpp"
#include "support/result.hpp"

namespace morvella::os {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file this
// process opens later takes the place of its standard input, output or error.
void fill_standard_descriptors();

// SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU and SIGHUP are ignored from now on, also by the
// programs this process starts.
void ignore_terminal_signals();

// Makes this process the leader of a new session without a controlling terminal (setsid). The
// leader of a process group cannot do that (a shell makes each foreground job one): then a child
// goes on in a session of its own and this process waits for its end. Answers nothing in the
// process that goes on, and the child's end in the one that waited.
Result<std::optional<ProcessEnd>> start_own_session();

}  // namespace morvella::os
