#pragma once
// The package manager, asked and used as root through its own programs: each by its absolute
// path, with a clean environment of its own (nothing of whoever started the helper), never
// through a shell. Failures carry the program's name and its exit status; the programs' own
// complaints go to the helper's standard error.
//
//   const PackageFields fields = MORVELLA_TRY(package_fields(staged_deb));
//   if (!MORVELLA_TRY(version_newer(fields.version, installed))) ...
//   MORVELLA_TRY(install_package_file(staged_deb, {.allow_older = false}));

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvella::update::helper {

// The control fields of a .deb file that decide whether it may be installed.
struct PackageFields {
  std::string name;  // Package
  std::string version;
  std::string architecture;
};
Result<PackageFields> package_fields(const std::filesystem::path& deb);

// This computer's architecture in the package manager's words ("amd64").
Result<std::string> machine_architecture();

// The version of `package` as installed, or none when it is not (fully) installed.
Result<std::optional<std::string>> installed_version(std::string_view package);

// Whether version `a` is greater than `b` by the package manager's own ordering.
Result<bool> version_newer(std::string_view a, std::string_view b);

// The package that installed the file at `path`, or none (also where there is no package
// manager at all).
std::optional<std::string> owning_package(const std::filesystem::path& path);

struct InstallChoice {
  bool allow_older = false;  // also an older or the same version (reinstalled)
};
// Installs the .deb file with the package manager (apt, which also brings dependencies the new
// version adds; dpkg where apt is missing).
Status install_package_file(const std::filesystem::path& deb, InstallChoice choice);

}  // namespace morvella::update::helper
