#pragma once
// Installs a verified update archive (gzip + tar) over the application at `target`, or a
// verified Debian package (the update of a program that came from the package, bundle kind
// "deb") through the package manager.
//
// When the running user may not move the installed application, the install helper shipped in
// it (update/helper/install_helper.hpp) replaces it as root, through `runner` (the password
// prompt); the helper checks the archive against `signature`, the Base64 text of its minisign
// signature file that the manifest carried. Without a signature that route is not taken and the
// installation fails with "Failed to move the new app into place", as it does when the prompt is
// refused or cancelled or the helper fails (it refuses, among others, a release that is not newer
// than the installed one). A package always goes to the helper, which has the
// package manager install it (update/helper/install_package.hpp); nothing of it is unpacked here.
//
// With `older`, the helper runs under its name for older releases (kOlderHelperFileName), which
// pkexec reaches only under the polkit action for installing an older release: an administrator
// approves, whatever a rule grants for the usual action. The helper still checks the rest.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "native/privileged_runner.hpp"
#include "support/result.hpp"

namespace morvella::update {

Status install_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& target,
                       native::PrivilegedRunner& runner, std::string_view signature = {},
                       bool older = false);

}  // namespace morvella::update
