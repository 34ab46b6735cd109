#pragma once
// Test variants only: a component that appends every hook it sees to the file named by
// MORVELLA_TEST_EVENT_LOG, one line each, written through at once (the quit path ends the
// process without running destructors).

#include <string>

#include "main/shell_builder.hpp"

namespace morvella::app::testing {

// Registers the event-log component and a run-event callback that logs too, when the variable
// is set; does nothing otherwise.
void add_event_log(ShellBuilder& builder);

}  // namespace morvella::app::testing
