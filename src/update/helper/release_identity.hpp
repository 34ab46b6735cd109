#pragma once
// What the install helper accepts as root, judged from the application markers
// (install/app_marker.hpp) of the new release and of the installed one:
//   - the release names this product and a platform this helper installs (compiled in: an
//     unpacked application folder for this computer's system and processor);
//   - it holds the program and the helper as regular executable files, so the computer can
//     still run it and update it afterwards;
//   - its version is newer than the installed one's, unless the helper was started for
//     installing an older release (kOlderHelperFileName, which only an administrator's approval
//     reaches: see install_helper.hpp).
// The installed marker lies in the root-owned install folder. One from a release made before
// markers named the release has no identity: any identified release of this product and
// platform may replace it, so such computers keep their way to updates.
//
//   const InstallRules rules = this_computers_rules(older_allowed);
//   MORVELLA_TRY(check_release_identity(offered, rules));
//   MORVELLA_TRY(check_complete_application(new_app));
//   MORVELLA_TRY(check_installed(MORVELLA_TRY(installed_identity(folder.folder)), rules));
//   MORVELLA_TRY(check_newer(installed, offered, rules.older_allowed));

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/fd.hpp"
#include "support/result.hpp"
#include "update/install/app_marker.hpp"

namespace morvella::update::helper {

// The program's file at the top of the application folder (the helper's is kHelperFileName).
inline constexpr std::string_view kProgramFileName = "morvella";
// The name under which the helper may install an older or equal release: a link to
// kHelperFileName beside it. pkexec chooses the polkit action by the exact path it is given, and
// the action for installing older releases names this path alone.
inline constexpr std::string_view kOlderHelperFileName = "morvella-install-older-helper";

// The polkit actions under which pkexec runs the helper: the first for newer releases (which a
// rule may grant to a group), the second for older or equal ones (an administrator's password by
// default; a rule for the first does not cover it).
inline constexpr std::string_view kInstallAction = "com.morvella.desktop.install-update";
inline constexpr std::string_view kInstallOlderAction = "com.morvella.desktop.install-older-update";

struct InstallRules {
  std::string product;                 // "morvella"
  std::vector<std::string> platforms;  // "linux-x86_64-app", "linux-x86_64"
  bool older_allowed = false;
};

// This helper's rules: this product, this build's platform keys for an unpacked application.
InstallRules this_computers_rules(bool older_allowed);

// The release must name the rules' product and one of their platforms.
Status check_release_identity(const install::ReleaseIdentity& offered, const InstallRules& rules);

// The application folder `app` must hold the program and the helper as regular files that
// everybody may run, and kOlderHelperFileName, if at all, as a link to the helper.
Status check_complete_application(const os::Fd& app);

// The identity of the application in `folder` from its marker; nullopt for an earlier release's.
// A damaged marker fails; under the action for older releases (an administrator's approval) the
// helper takes it for an unknown identity, so that such an installation can be repaired.
Result<std::optional<install::ReleaseIdentity>> installed_identity(const os::Fd& folder);
// Its version, when its marker names one.
Result<std::optional<SemVer>> installed_version(const os::Fd& folder);

// The installed application must be this product for one of the rules' platforms (an
// installation of another kind, such as the Debian package's, is its package manager's), or
// of unknown identity.
Status check_installed(const std::optional<install::ReleaseIdentity>& installed,
                       const InstallRules& rules);

// `offered` must be newer than `installed` (SemVer precedence, then build metadata), unless
// `older_allowed`; any version is newer than an unknown one.
Status check_newer(const std::optional<SemVer>& installed, const SemVer& offered,
                   bool older_allowed);

}  // namespace morvella::update::helper
