#pragma once
// morvella-install-helper: the program that replaces the installed application as root when the
// user who runs Morvella may not (an application under /opt). The updater runs it through pkexec
// by its absolute path inside the installed application; the polkit action
// com.morvella.desktop.install-update names that path. It is meant to be safe whoever runs it
// as root, with whatever arguments and input:
//
//   pkexec /opt/morvella/morvella-install-helper  < request
//
//   pkexec /opt/morvella/morvella-install-older-helper  < request   (a link to the helper)
//
//   arguments  none (any argument is refused with status 2)
//   name       started as morvella-install-older-helper (argv[0]), it also installs a release
//              that is not newer than the installed one; pkexec reaches that name only under
//              the action com.morvella.desktop.install-older-update (release_identity.hpp)
//   stdin      the request of helper_input.hpp: "<archive length>\n" + the .tar.gz bytes +
//              "<signature length>\n" + the Base64 minisign signature text, then end of input
//   replaces   only the folder holding the helper's own executable (see install_folder.hpp),
//              which must carry the application marker ".morvella-application", and only with
//              a release of this product for this platform that holds the program and the
//              helper (release_identity.hpp)
//   status     0  the new application is in place (owned by root, no group or other write)
//              1  refused or failed; the installed application is untouched (a line on stderr
//                 says why)
//              2  called with arguments
//
// Every run first removes what killed runs left beside the install folder, then reads the whole
// request into memory, checks the signature there against the public key, and only then unpacks
// (install_as_root.hpp). The shipped helper's key is the updater's compiled-in key.
//
// Test variant: the target morvella_test_install_helper (build/morvella_test_install_helper) is
// the same program with the key taken from the file ".morvella-test-public-key" at the top of the
// folder it replaces (the Base64 key text as the updater's settings carry it; the file must be a
// regular file owned by root that nobody else may write). Tests copy it into a scratch
// application folder; the shipped helper never reads such a file.

#include <functional>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "update/helper/install_folder.hpp"

namespace morvella::update::helper {

inline constexpr std::string_view kHelperFileName = "morvella-install-helper";
inline constexpr std::string_view kTestKeyFileName = ".morvella-test-public-key";

enum ExitStatus : int { kInstalled = 0, kFailed = 1, kUsage = 2 };

// Where the helper's public key text comes from, once its install folder has been checked.
using PublicKeySource = std::function<Result<std::string>(const InstallFolder& folder)>;

// The whole program; returns its exit status.
int run_install_helper(int argc, char** argv, const PublicKeySource& public_key);

}  // namespace morvella::update::helper
