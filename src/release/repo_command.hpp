#pragma once
// `morvella_release repo ...`: the publisher's apt repository (release/apt_repository.hpp).

#include <span>

namespace morvella::release {

// `arguments` are those after "repo"; answers the process's exit status.
int repo_command(std::span<char* const> arguments);

}  // namespace morvella::release
