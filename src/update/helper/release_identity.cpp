/*
 * Judges whether an offered release may replace the installed application, as separate checks that
 * keep no state and each return a failure text of their own. The product and platforms come from
 * one InstallRules value, used for the offered and the installed identity alike. An installed
 * application without an identity travels as an empty optional, which check_installed and
 * check_newer both let pass.
 */
#include "update/helper/release_identity.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "os/file_status.hpp"
#include "os/link_target.hpp"
#include "settings/product.hpp"
#include "update/helper/install_helper.hpp"
#include "update/platform_key.hpp"

namespace morvella::update::helper {
namespace {

// Two platforms "a" and "b" become "a or b"; an empty list gives an empty text.
std::string listed(const std::vector<std::string>& platforms) {
  std::string text;
  for (const std::string& platform : platforms) text += (text.empty() ? "" : " or ") + platform;
  return text;
}

}  // namespace

InstallRules this_computers_rules(bool older_allowed) {
  // Either platform key is enough, as the checks look for one match in this list. The values
  // follow the order of InstallRules' members.
  return {std::string(product::kPackageName),
          {build_platform_key("app"), build_platform_key()},
          older_allowed};
}

Status check_release_identity(const install::ReleaseIdentity& offered, const InstallRules& rules) {
  if (offered.product != rules.product) {
    return fail("the update is not " + rules.product + " but " + offered.product);
  }
  // Keys are compared whole: "linux-x86_64" does not stand for "linux-x86_64-app", so each
  // accepted form must be listed.
  if (std::find(rules.platforms.begin(), rules.platforms.end(), offered.platform) ==
      rules.platforms.end()) {
    return fail("the update is for the platform " + offered.platform + ", not for this computer (" +
                listed(rules.platforms) + ")");
  }
  return {};
}

Status check_complete_application(const os::Fd& app) {
  for (const std::string_view name : {kProgramFileName, kHelperFileName}) {
    // A link is reported as a link and not as its target, which the is_link test further down
    // relies on. A link under either name is therefore not a regular file and is refused.
    const auto info = os::status_at(app, std::string(name));
    constexpr mode_t kRunnableByAll = S_IXUSR | S_IXGRP | S_IXOTH;
    // All three execute bits must be set: 0755 passes, while 0750 leaves only 0110 of 0111 and is
    // refused.
    if (!info || !info->is_regular() || (info->mode & kRunnableByAll) != kRunnableByAll) {
      return fail("the update is incomplete: it has no program file " + std::string(name) +
                  " that everybody may run, and the computer could not run or update it");
    }
  }
  // The name for older releases, when there, is the helper itself: pkexec would run whatever it
  // names as root.
  const std::string older(kOlderHelperFileName);
  if (const auto info = os::status_at(app, older); info) {
    const auto target = os::link_target_at(app, older);
    // The target's text must be the bare file name. Even "./" before the same name is refused, so
    // the link cannot lead out of the folder.
    if (!info->is_link() || !target || *target != kHelperFileName) {
      return fail("the update's " + older + " is not a link to " + std::string(kHelperFileName));
    }
  }
  return {};
}

Result<std::optional<install::ReleaseIdentity>> installed_identity(const os::Fd& folder) {
  const std::string text = MORVELLA_TRY(install::read_app_marker_text(folder));
  auto identity = install::read_app_marker(text);
  // There are three outcomes: a marker that cannot be read or parsed fails, one that names no
  // release gives an empty optional, any other gives its identity. The added context tells this
  // failure from one about the offered release.
  if (!identity) return in_context("the installed application", identity.error());
  return identity;
}

// Overloads the package manager's function of the same name: this one reads the marker in a
// folder, the other asks dpkg-query about a package.
Result<std::optional<SemVer>> installed_version(const os::Fd& folder) {
  const auto identity = MORVELLA_TRY(installed_identity(folder));
  if (!identity) return std::optional<SemVer>();
  return std::optional<SemVer>(identity->version);
}

Status check_installed(const std::optional<install::ReleaseIdentity>& installed,
                       const InstallRules& rules) {
  if (!installed) return {};
  if (installed->product == rules.product &&
      std::find(rules.platforms.begin(), rules.platforms.end(), installed->platform) !=
          rules.platforms.end()) {
    return {};
  }
  return fail("the installed application is " + installed->product + " for the platform " +
              installed->platform + ", which this helper does not replace (it installs " +
              rules.product + " for " + listed(rules.platforms) + ")");
}

Status check_newer(const std::optional<SemVer>& installed, const SemVer& offered,
                   bool older_allowed) {
  // The test for an empty `installed` must come first, since the comparison dereferences it. An
  // equal version compares as 0 and is refused unless older ones are allowed.
  if (!installed || older_allowed || compare_with_build(offered, *installed) > 0) return {};
  return fail("version " + to_string(offered) + " is not newer than the installed version " +
              to_string(*installed) +
              "; an older or the same release is installed only under the polkit action " +
              std::string(kInstallOlderAction) + " (an administrator's approval)");
}

}  // namespace morvella::update::helper
