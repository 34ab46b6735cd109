#pragma once
// The `path` component: the application's and the user's directories by their codes, and
// lexical path operations (path_operations.hpp). Paths are text, separated by '/'.
//
//   store.add(make_path_component(platform::AppDirectories(identifier),
//                                 bridge::page::component_scripts("path")));
//   // page: await invoke('plugin:path|resolve_directory', {directory: 13, path: 'x.json'})

#include <string>
#include <vector>

#include "command/component.hpp"
#include "platform/directories/app_directories.hpp"

namespace morvella::bridge::catalogue {

// `scripts`: the group's page scripts (the separators the page's path library uses).
command::ComponentPtr make_path_component(platform::AppDirectories directories,
                                          std::vector<std::string> scripts);

}  // namespace morvella::bridge::catalogue
