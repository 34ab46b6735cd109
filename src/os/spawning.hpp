#pragma once
// Starting a program and waiting for its end, shared by the ways os/ runs programs
// (process.cpp, program_run.cpp). Only os/ includes this header.

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "os/process.hpp"
#include "support/result.hpp"

namespace morvella::os {

// Frees the file actions however spawning ends.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

// Starts `argv` (never through a shell), with `actions` when given.
// No `environment`: the program gets this process's environment, and argv[0] is looked up in the
// search path when it holds no slash. An `environment`: the program gets exactly those
// variables, and argv[0] must be an absolute path (EINVAL otherwise), so that nothing this
// process inherited chooses the program or reaches it.
Result<pid_t> start_program(const std::vector<std::string>& argv, SpawnActions* actions,
                            const std::vector<std::string>* environment);

// Waits for the end of `pid`, through interrupting signals.
Result<ProcessEnd> wait_for_end(pid_t pid);

}  // namespace morvella::os
