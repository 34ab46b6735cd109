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
//   stdin      the request of helper_input.hpp: "<archive length>\n" + the .tar.gz bytes (or
//              the .deb) + "<signature length>\n" + the Base64 minisign signature text, then
//              end of input
//   replaces   only the folder holding the helper's own executable (see install_folder.hpp),
//              which must carry the application marker ".morvella-application", and only with
//              a release of this product for this platform that holds the program and the
//              helper (release_identity.hpp)
//   status     0  the new application is in place (owned by root, no group or other write)
//              1  refused or failed; the installed application is untouched (a line on stderr
//                 says why), unless the package manager itself failed while installing a
//                 package, which leaves the package as apt or dpkg left it
//              2  called with arguments
//
// Every run keeps to itself: from its first instruction it ignores the signals of the terminal it
// may have been started from (Ctrl+C, Ctrl+Z, background stops, hang-up) and leads a session of
// its own. It waits for any other run on the computer to end (helper_lock.hpp, at most two
// minutes, then "another update is being installed"), removes what killed runs left beside the
// install folder, then reads the whole request into memory within a minute, checks the signature
// there against the public key, and only then unpacks (install_as_root.hpp) within the limits of
// install/extract.hpp, or, where the folder came from the Debian package, has the package manager
// install the package (install_package.hpp). The shipped helper's key is the updater's
// compiled-in key.
//
// Test variant: the target morvella_test_install_helper (build/morvella_test_install_helper) is
// the same program with the key taken from the file ".morvella-test-public-key" at the top of the
// folder it replaces (the Base64 key text as the updater's settings carry it; the file must be a
// regular file owned by root that nobody else may write). When the same folder holds the file
// ".morvella-test-helper-times" (root's alone as well), its two numbers replace the input deadline
// and the lock wait, in milliseconds: "<input deadline> <lock wait>". Tests copy the variant into
// a scratch application folder; the shipped helper never reads such files.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "update/helper/helper_input.hpp"
#include "update/helper/helper_lock.hpp"
#include "update/helper/install_folder.hpp"

namespace morvella::update::helper {

inline constexpr std::string_view kHelperFileName = "morvella-install-helper";
inline constexpr std::string_view kTestKeyFileName = ".morvella-test-public-key";
inline constexpr std::string_view kTestTimesFileName = ".morvella-test-helper-times";

enum ExitStatus : int { kInstalled = 0, kFailed = 1, kUsage = 2 };

// Where the helper's public key text comes from, once its install folder has been checked.
using PublicKeySource = std::function<Result<std::string>(const InstallFolder& folder)>;

// How long a run waits for its input and for another run; the shipped helper's are these
// constants.
struct HelperTimes {
  std::chrono::milliseconds input_deadline;
  std::chrono::milliseconds lock_wait;
};
inline constexpr HelperTimes kHelperTimes{kInputDeadline, kHelperLockWait};
using HelperTimesSource = std::function<Result<HelperTimes>(const InstallFolder& folder)>;

// The whole program; returns its exit status. Without `times`, kHelperTimes.
int run_install_helper(int argc, char** argv, const PublicKeySource& public_key,
                       const HelperTimesSource& times = {});

}  // namespace morvella::update::helper
