#pragma once
// The publisher's apt repository: a folder that shop computers follow with apt once it is copied
// to the release host. Debian's own tools write every file apt reads: apt-ftparchive the
// package indexes and `Release`, gpg the signatures `InRelease` and `Release.gpg` (with the
// publisher's OpenPGP repository key, never the minisign update key).
//
//   REPO/pool/main/<arch>/<package>_<version>_<arch>.deb   the last `keep` versions of each
//   REPO/dists/stable/main/binary-<arch>/Packages(.xz)     package and architecture
//   REPO/dists/stable/{Release,InRelease,Release.gpg}
//   REPO/conf/                                             the tool's own inputs (nothing secret)
//
// A package's share of computers (apt's phased updates, `Phased-Update-Percentage`) is one
// number per package, set when a version is added and changed later; 100 offers it to all. The
// index gives it to the package's newest version only.

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace morvella::release {

inline constexpr std::string_view kRepositorySuite = "stable";
inline constexpr std::string_view kRepositoryComponent = "main";

struct Repository {
  std::filesystem::path folder;
  std::string signing_key;                // gpg's --local-user: the repository key's id
  std::filesystem::path gnupg_home = {};  // gpg's --homedir; empty: gpg's default
};

// Adds each .deb (copied into the pool; the same version again only with the same bytes), keeps
// the newest `keep` versions of each package and architecture, offers the added packages to
// `percent` of computers, and writes and signs the indexes.
Status add_packages(const Repository& repository, const std::vector<std::filesystem::path>& debs,
                    int keep, int percent);

// Changes the share of computers that are offered `package`, then writes and signs the indexes.
Status set_phased_percentage(const Repository& repository, const std::string& package, int percent);

}  // namespace morvella::release
