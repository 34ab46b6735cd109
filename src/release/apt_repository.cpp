#include "release/apt_repository.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <system_error>

#include "os/atomic_write.hpp"
#include "os/io.hpp"
#include "os/process.hpp"
#include "os/process_output.hpp"
#include "settings/product.hpp"

namespace morvella::release {
namespace {

namespace fs = std::filesystem;

// What dpkg-deb reads from a package's control file.
struct DebFields {
  std::string package;
  std::string version;
  std::string architecture;
};

Status run_tool(const std::vector<std::string>& argv) {
  auto ran = os::run_and_wait(argv);
  if (!ran) return in_context("cannot run " + argv[0], ran.error());
  if (!ran->succeeded()) return fail(argv[0] + " failed");
  return {};
}

Result<std::string> tool_output(const std::vector<std::string>& argv) {
  auto ran = os::run_for_output(argv);
  if (!ran) return in_context("cannot run " + argv[0], ran.error());
  if (!ran->end.succeeded()) return fail(argv[0] + " failed");
  return std::move(ran->output);
}

// The names Debian allows; anything else never becomes a path in the pool.
bool valid_fields(const DebFields& fields) {
  static const std::regex package("[a-z0-9][a-z0-9+.-]+");
  static const std::regex version("([0-9]+:)?[0-9][A-Za-z0-9.+~-]*");
  static const std::regex architecture("[a-z0-9][a-z0-9-]*");
  return std::regex_match(fields.package, package) && std::regex_match(fields.version, version) &&
         std::regex_match(fields.architecture, architecture);
}

Result<DebFields> read_fields(const fs::path& deb) {
  const std::string text = MORVELLA_TRY(
      tool_output({"dpkg-deb", "--showformat=${Package}\\t${Version}\\t${Architecture}\\n",
                   "--show", deb.string()}));
  std::istringstream line(text);
  DebFields fields;
  std::getline(line, fields.package, '\t');
  std::getline(line, fields.version, '\t');
  std::getline(line, fields.architecture, '\n');
  if (!valid_fields(fields))
    return fail("not a Debian package with usable fields: " + deb.string());
  if (fields.architecture == "all") {
    return fail(deb.string() + ": packages for all architectures are not kept here");
  }
  return fields;
}

// The pool's name: the version without its epoch, as dpkg-name writes it.
std::string pool_name(const DebFields& fields) {
  const std::size_t colon = fields.version.find(':');
  const std::string version =
      colon == std::string::npos ? fields.version : fields.version.substr(colon + 1);
  return fields.package + "_" + version + "_" + fields.architecture + ".deb";
}

fs::path pool_folder(const Repository& repository, const std::string& architecture) {
  return repository.folder / "pool" / kRepositoryComponent / architecture;
}

Result<bool> newer(const std::string& left, const std::string& right) {
  auto ran = os::run_and_wait({"dpkg", "--compare-versions", left, "gt", right});
  if (!ran) return in_context("cannot run dpkg", ran.error());
  if (!ran->exited || ran->exit_status > 1) return fail("dpkg cannot compare " + left);
  return ran->exit_status == 0;
}

Status copy_into_pool(const Repository& repository, const fs::path& deb, const DebFields& fields) {
  const fs::path folder = pool_folder(repository, fields.architecture);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail("cannot create " + folder.string() + ": " + error.message());
  const fs::path target = folder / pool_name(fields);
  if (fs::exists(target)) {
    if (MORVELLA_TRY(os::read_file(target)) != MORVELLA_TRY(os::read_file(deb))) {
      return fail(fields.package + " " + fields.version + " (" + fields.architecture +
                  ") is in the repository already with other content; a new build needs a new "
                  "version");
    }
    std::cout << "already in the repository: " << target.string() << "\n";
    return {};
  }
  fs::copy_file(deb, target, error);
  if (error) return fail("cannot copy " + deb.string() + ": " + error.message());
  fs::permissions(target, fs::perms(0644), error);
  std::cout << "added " << target.string() << "\n";
  return {};
}

// The architectures with packages in the pool.
Result<std::vector<std::string>> architectures(const Repository& repository) {
  std::vector<std::string> found;
  const fs::path pool = repository.folder / "pool" / kRepositoryComponent;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(pool, error)) {
    if (entry.is_directory() && !fs::is_empty(entry.path())) {
      found.push_back(entry.path().filename());
    }
  }
  if (error) return fail("no packages in " + repository.folder.string());
  std::sort(found.begin(), found.end());
  return found;
}

// Removes all but the newest `keep` versions of `package` in each architecture's pool.
Status prune(const Repository& repository, const std::string& package, int keep) {
  for (const std::string& arch : MORVELLA_TRY(architectures(repository))) {
    std::vector<std::pair<std::string, fs::path>> versions;  // newest first
    for (const fs::directory_entry& file : fs::directory_iterator(pool_folder(repository, arch))) {
      if (!file.path().filename().string().starts_with(package + "_")) continue;
      const DebFields fields = MORVELLA_TRY(read_fields(file.path()));
      if (fields.package != package) continue;
      auto at = versions.begin();
      while (at != versions.end() && !MORVELLA_TRY(newer(fields.version, at->first))) ++at;
      versions.insert(at, {fields.version, file.path()});
    }
    for (std::size_t i = static_cast<std::size_t>(keep); i < versions.size(); ++i) {
      std::error_code error;
      fs::remove(versions[i].second, error);
      if (error) return fail("cannot remove " + versions[i].second.string());
      std::cout << "removed " << versions[i].second.string() << "\n";
    }
  }
  return {};
}

// The phased share of each package, as apt-ftparchive's extra override file keeps it.
fs::path phased_file(const Repository& repository) {
  return repository.folder / "conf" / "phased-updates";
}

Result<std::map<std::string, int>> read_phased(const Repository& repository) {
  std::map<std::string, int> shares;
  if (!fs::exists(phased_file(repository))) return shares;
  std::istringstream lines(MORVELLA_TRY(os::read_file(phased_file(repository))));
  std::string package;
  std::string field;
  int percent = 0;
  while (lines >> package >> field >> percent) shares[package] = percent;
  return shares;
}

Status write_phased(const Repository& repository, const std::map<std::string, int>& shares) {
  std::string text;
  for (const auto& [package, percent] : shares) {
    if (percent < 100)
      text += package + " Phased-Update-Percentage " + std::to_string(percent) + "\n";
  }
  return os::write_file_atomically(phased_file(repository), text);
}

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// apt-ftparchive's own configuration: which pool folder makes which index.
Result<std::string> ftparchive_config(const Repository& repository,
                                      const std::vector<std::string>& arches) {
  const std::string folder = repository.folder.string();
  if (folder.find_first_of("\"\n;{}") != std::string::npos) {
    return fail("the repository's path may not hold \" ; { } or a line break: " + folder);
  }
  std::string config = "Dir { ArchiveDir " + quoted(repository.folder) + "; };\n" +
                       "Default { Packages::Compress \". xz\"; };\n";
  const std::string dists =
      "dists/" + std::string(kRepositorySuite) + "/" + std::string(kRepositoryComponent);
  for (const std::string& arch : arches) {
    config += "BinDirectory \"pool/" + std::string(kRepositoryComponent) + "/" + arch + "\" {\n" +
              "  Packages \"" + dists + "/binary-" + arch + "/Packages\";\n" + "  ExtraOverride " +
              quoted(phased_file(repository)) + ";\n};\n";
  }
  return config;
}

Status write_indexes(const Repository& repository) {
  const std::vector<std::string> arches = MORVELLA_TRY(architectures(repository));
  if (arches.empty()) return fail("no packages in " + repository.folder.string());
  const fs::path suite = repository.folder / "dists" / kRepositorySuite;
  std::error_code error;
  for (const std::string& arch : arches) {
    fs::create_directories(suite / kRepositoryComponent / ("binary-" + arch), error);
  }
  if (!fs::exists(phased_file(repository))) MORVELLA_TRY(write_phased(repository, {}));
  const fs::path config = repository.folder / "conf" / "apt-ftparchive.conf";
  const std::string config_text = MORVELLA_TRY(ftparchive_config(repository, arches));
  MORVELLA_TRY(os::write_file_atomically(config, config_text));
  MORVELLA_TRY(run_tool({"apt-ftparchive", "-qq", "-o", "APT::FTPArchive::Contents=false",
                         "generate", config.string()}));

  // Release lists the indexes' digests; the old signatures go first, so that a failed signing
  // leaves no valid signature over an outdated Release.
  for (const char* name : {"InRelease", "Release.gpg", "Release"}) fs::remove(suite / name, error);
  std::string arch_list;
  for (const std::string& arch : arches) arch_list += (arch_list.empty() ? "" : " ") + arch;
  const std::string product(product::kProductName);
  const std::string release = MORVELLA_TRY(
      tool_output({"apt-ftparchive", "-o", "APT::FTPArchive::Release::Origin=" + product, "-o",
                   "APT::FTPArchive::Release::Label=" + product, "-o",
                   "APT::FTPArchive::Release::Suite=" + std::string(kRepositorySuite), "-o",
                   "APT::FTPArchive::Release::Codename=" + std::string(kRepositorySuite), "-o",
                   "APT::FTPArchive::Release::Components=" + std::string(kRepositoryComponent),
                   "-o", "APT::FTPArchive::Release::Architectures=" + arch_list, "-o",
                   "APT::FTPArchive::Release::Description=" + product + " desktop packages",
                   "release", suite.string()}));
  MORVELLA_TRY(os::write_file_atomically(suite / "Release", release));

  std::vector<std::string> gpg = {"gpg", "--batch", "--yes", "--local-user",
                                  repository.signing_key};
  if (!repository.gnupg_home.empty()) {
    gpg.insert(gpg.begin() + 1, {"--homedir", repository.gnupg_home.string()});
  }
  auto sign = [&](std::vector<std::string> how) {
    std::vector<std::string> argv = gpg;
    argv.insert(argv.end(), how.begin(), how.end());
    argv.push_back((suite / "Release").string());
    return run_tool(argv);
  };
  MORVELLA_TRY(sign({"--clearsign", "--output", (suite / "InRelease").string()}));
  MORVELLA_TRY(sign({"--armor", "--detach-sign", "--output", (suite / "Release.gpg").string()}));
  std::cout << "signed " << (suite / "InRelease").string() << "\n";
  return {};
}

Status check_percent(int percent) {
  if (percent < 0 || percent > 100) return fail("the phased share is a percentage, 0 to 100");
  return {};
}

Result<bool> holds(const Repository& repository, const std::string& package) {
  for (const std::string& arch : MORVELLA_TRY(architectures(repository))) {
    for (const fs::directory_entry& file : fs::directory_iterator(pool_folder(repository, arch))) {
      if (file.path().filename().string().starts_with(package + "_")) return true;
    }
  }
  return false;
}

Status make_conf(const Repository& repository) {
  std::error_code error;
  fs::create_directories(repository.folder / "conf", error);
  if (error) return fail("cannot create " + (repository.folder / "conf").string());
  return {};
}

}  // namespace

Status add_packages(const Repository& repository, const std::vector<fs::path>& debs, int keep,
                    int percent) {
  if (debs.empty()) return fail("no package to add");
  if (keep < 1) return fail("--keep must keep at least one version");
  MORVELLA_TRY(check_percent(percent));
  MORVELLA_TRY(make_conf(repository));
  std::vector<DebFields> added;
  for (const fs::path& deb : debs) added.push_back(MORVELLA_TRY(read_fields(deb)));
  for (std::size_t i = 0; i < debs.size(); ++i) {
    MORVELLA_TRY(copy_into_pool(repository, debs[i], added[i]));
  }
  std::map<std::string, int> shares = MORVELLA_TRY(read_phased(repository));
  std::set<std::string> packages;
  for (const DebFields& fields : added) packages.insert(fields.package);
  for (const std::string& package : packages) {
    MORVELLA_TRY(prune(repository, package, keep));
    shares[package] = percent;
  }
  MORVELLA_TRY(write_phased(repository, shares));
  return write_indexes(repository);
}

Status set_phased_percentage(const Repository& repository, const std::string& package,
                             int percent) {
  MORVELLA_TRY(check_percent(percent));
  MORVELLA_TRY(make_conf(repository));
  if (!MORVELLA_TRY(holds(repository, package))) {
    return fail("no package " + package + " in " + repository.folder.string());
  }
  std::map<std::string, int> shares = MORVELLA_TRY(read_phased(repository));
  shares[package] = percent;
  MORVELLA_TRY(write_phased(repository, shares));
  return write_indexes(repository);
}

}  // namespace morvella::release
