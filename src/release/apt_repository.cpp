/*
 * Maintains a signed apt repository in a folder: it copies packages into a pool split by
 * architecture, drops old versions, records phased shares and rebuilds the indexes. Both public
 * functions first change the pool or the shares on disk and then call write_indexes, which works
 * from what is on disk and not from values passed along. The order there is fixed: file lists and
 * configuration, Packages parts, joined indexes, Release over those, and gpg over Release. An
 * error returned midway leaves the earlier steps in place, and the next run starts from the pool
 * as it then is.
 */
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
#include "os/program_run.hpp"
#include "settings/product.hpp"

namespace morvella::release {
namespace {

namespace fs = std::filesystem;

// What dpkg-deb reads from a package's control file.
struct DebFields {
  std::string package;
  // May start with an epoch, as in 1:2.0-1. Comparing versions needs the epoch, while pool_name
  // drops it.
  std::string version;
  std::string architecture;
};

// For tools whose results are files, so that only success counts. A program that could not be run
// and one that ran and failed give different messages, both naming argv[0]; argv must therefore
// not be empty.
Status run_tool(const std::vector<std::string>& argv) {
  auto ran = os::run_and_wait(argv);
  if (!ran) return in_context("cannot run " + argv[0], ran.error());
  if (!ran->succeeded()) return fail(argv[0] + " failed");
  return {};
}

// Fails in the same two ways as run_tool, but hands back what the tool printed. The output of a
// failed tool is dropped, so callers do not parse half a result.
Result<std::string> tool_output(const std::vector<std::string>& argv) {
  auto ran = os::run_for_output_inheriting(argv);
  if (!ran) return in_context("cannot run " + argv[0], ran.error());
  if (!ran->end.succeeded()) return fail(argv[0] + " failed");
  return std::move(ran->output);
}

// The names Debian allows; anything else never becomes a path in the pool.
bool valid_fields(const DebFields& fields) {
  // Without slash, underscore or space in the set, a name cannot leave its pool folder, cannot
  // blur the underscores between the parts of a file name, and stays one word in the phased file.
  static const std::regex package("[a-z0-9][a-z0-9+.-]+");
  // An optional numeric epoch, then a digit first: 1:2.0-1 and 2.0~rc1 match, v2.0 and an empty
  // version do not.
  static const std::regex version("([0-9]+:)?[0-9][A-Za-z0-9.+~-]*");
  static const std::regex architecture("[a-z0-9][a-z0-9-]*");
  return std::regex_match(fields.package, package) && std::regex_match(fields.version, version) &&
         std::regex_match(fields.architecture, architecture);
}

// A field the package lacks is printed empty, and each pattern in valid_fields needs at least one
// character, so a missing field is refused just like a malformed one.
Result<DebFields> read_fields(const fs::path& deb) {
  // The doubled backslashes leave the tab and newline escapes for dpkg-deb to expand.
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
  // The word "all" matches the architecture pattern, so it needs a refusal of its own; otherwise
  // it would get a pool folder and an index like a real architecture.
  if (fields.architecture == "all") {
    return fail(deb.string() + ": packages for all architectures are not kept here");
  }
  return fields;
}

// The pool's name: the version without its epoch, as dpkg-name writes it.
std::string pool_name(const DebFields& fields) {
  // For package foo, version 1:2.0-1 and amd64, the colon is at 1, the text from 2 on is kept, and
  // the name is foo_2.0-1_amd64.deb. Versions that differ only in their epoch share a name, and
  // copy_into_pool then compares their bytes.
  const std::size_t colon = fields.version.find(':');
  const std::string version =
      colon == std::string::npos ? fields.version : fields.version.substr(colon + 1);
  return fields.package + "_" + version + "_" + fields.architecture + ".deb";
}

fs::path pool_folder(const Repository& repository, const std::string& architecture) {
  return repository.folder / "pool" / kRepositoryComponent / architecture;
}

// The exit status of dpkg is the answer: 0 for yes, 1 for no. That is why run_tool does not fit
// here, as it would turn a plain no into a failure. Equal versions give false.
Result<bool> newer(const std::string& left, const std::string& right) {
  auto ran = os::run_and_wait({"dpkg", "--compare-versions", left, "gt", right});
  if (!ran) return in_context("cannot run dpkg", ran.error());
  if (!ran->exited || ran->exit_status > 1) return fail("dpkg cannot compare " + left);
  return ran->exit_status == 0;
}

// A file in the pool is not replaced: computers that have installed a version would not notice
// other bytes under the same number. The same bytes count as success, so an add that stopped later
// on can be repeated.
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
  // copy_file carries over the source's mode, so a package built as 0600 would be unreadable to
  // others who serve or fetch the folder.
  fs::permissions(target, fs::perms(0644), error);
  std::cout << "added " << target.string() << "\n";
  return {};
}

// The architectures with packages in the pool.
Result<std::vector<std::string>> architectures(const Repository& repository) {
  std::vector<std::string> found;
  const fs::path pool = repository.folder / "pool" / kRepositoryComponent;
  std::error_code error;
  // With an error code the iterator does not throw on a missing pool; the loop runs zero times and
  // the check after it reports the failure.
  for (const fs::directory_entry& entry : fs::directory_iterator(pool, error)) {
    // Stray files are skipped, and so is an empty folder, which means that an architecture without
    // files gets no index.
    if (entry.is_directory() && !fs::is_empty(entry.path())) {
      found.push_back(entry.path().filename());
    }
  }
  if (error) return fail("no packages in " + repository.folder.string());
  // Directory order is unspecified; sorting keeps the configuration and the architecture list in
  // Release the same from run to run.
  std::sort(found.begin(), found.end());
  return found;
}

// Each package's files in an architecture's pool, newest version first.
using PoolFiles = std::map<std::string, std::vector<fs::path>>;

// Asks dpkg-deb for each file's fields instead of taking its name apart, since the name lacks the
// epoch that the ordering needs. The sorting runs dpkg once per comparison, which is affordable
// while few versions of a package are kept.
Result<PoolFiles> pool_files(const Repository& repository, const std::string& arch) {
  std::map<std::string, std::vector<std::pair<std::string, fs::path>>> versions;
  std::error_code error;
  for (const fs::directory_entry& file :
       fs::directory_iterator(pool_folder(repository, arch), error)) {
    if (file.path().extension() != ".deb") continue;
    const DebFields fields = MORVELLA_TRY(read_fields(file.path()));
    auto& list = versions[fields.package];
    // Walks past the versions that are not older, then inserts. With 1.10 and 1.2 in the list, 1.9
    // is not newer than 1.10, is newer than 1.2, and goes between them; comparing as text would
    // misplace 1.10.
    auto at = list.begin();
    while (at != list.end() && !MORVELLA_TRY(newer(fields.version, at->first))) ++at;
    list.insert(at, {fields.version, file.path()});
  }
  if (error) return fail("cannot read " + pool_folder(repository, arch).string());
  // The versions served only for sorting. The paths keep that order, and prune and index_parts
  // rely on index 0 being the newest.
  PoolFiles files;
  for (const auto& [package, list] : versions) {
    for (const auto& entry : list) files[package].push_back(entry.second);
  }
  return files;
}

// Removes all but the newest `keep` versions of `package` in each architecture's pool.
Status prune(const Repository& repository, const std::string& package, int keep) {
  for (const std::string& arch : MORVELLA_TRY(architectures(repository))) {
    const PoolFiles files = MORVELLA_TRY(pool_files(repository, arch));
    const auto found = files.find(package);
    if (found == files.end()) continue;
    // With keep at 2 and files for 1.3, 1.2 and 1.1, the loop starts at index 2 and removes only
    // 1.1; with no more than keep files it does nothing. add_packages has refused a keep below 1,
    // so the cast cannot wrap. A just added version that is older than the kept ones is removed
    // again here.
    for (std::size_t i = static_cast<std::size_t>(keep); i < found->second.size(); ++i) {
      std::error_code error;
      fs::remove(found->second[i], error);
      if (error) return fail("cannot remove " + found->second[i].string());
      std::cout << "removed " << found->second[i].string() << "\n";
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
  // A repository without the file has no shares yet, which is the same as offering each package to
  // all.
  if (!fs::exists(phased_file(repository))) return shares;
  std::istringstream lines(MORVELLA_TRY(os::read_file(phased_file(repository))));
  std::string package;
  // Read only to step over the middle word of each line.
  std::string field;
  int percent = 0;
  while (lines >> package >> field >> percent) shares[package] = percent;
  return shares;
}

Status write_phased(const Repository& repository, const std::map<std::string, int>& shares) {
  std::string text;
  for (const auto& [package, percent] : shares) {
    // A share of 100 is stored by leaving the package out. Shares of 20 for a and 100 for b give
    // the one line "a Phased-Update-Percentage 20", and index_parts treats a missing entry like
    // 100.
    if (percent < 100)
      text += package + " Phased-Update-Percentage " + std::to_string(percent) + "\n";
  }
  return os::write_file_atomically(phased_file(repository), text);
}

// Adds the quotes but escapes nothing, so it relies on ftparchive_config having checked the
// repository's folder first.
std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// The index of one architecture comes in two parts that apt-ftparchive writes: the newest
// version of each phased package, with its share, and every other version, without one. apt
// phases an upgrade by both the new and the installed version's share, so older versions must
// not carry it.
struct IndexParts {
  std::string arch;
  std::vector<std::string> phased;  // pool paths relative to the repository
  std::vector<std::string> other;
};

Result<IndexParts> index_parts(const Repository& repository, const std::string& arch,
                               const std::map<std::string, int>& shares) {
  IndexParts parts{arch, {}, {}};
  for (const auto& [package, files] : MORVELLA_TRY(pool_files(repository, arch))) {
    const auto share = shares.find(package);
    const bool phased = share != shares.end() && share->second < 100;
    // For a share of 20 and the files of 1.3 and 1.2, the first goes to the phased list and the
    // second to the other. Without a share below 100, both go to the other list.
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Relative to ArchiveDir in the configuration, because these paths end up in the index,
      // where apt resolves them against the repository's root.
      const std::string path = fs::relative(files[i], repository.folder).string();
      (phased && i == 0 ? parts.phased : parts.other).push_back(path);
    }
  }
  return parts;
}

// For amd64, "phased" and "list" this gives conf/amd64.phased.list. The Packages parts lie here
// too, outside dists, until join_parts puts them together.
fs::path part_file(const Repository& repository, const std::string& arch, const char* part,
                   const char* kind) {
  return repository.folder / "conf" / (arch + "." + part + "." + kind);
}

// apt-ftparchive's own configuration: which files make which part.
Result<std::string> ftparchive_config(const Repository& repository,
                                      const std::vector<IndexParts>& all_parts) {
  const std::string folder = repository.folder.string();
  // These characters have a meaning in apt's configuration syntax; one of them in the path could
  // end a string or statement early and change what follows.
  if (folder.find_first_of("\"\n;{}") != std::string::npos) {
    return fail("the repository's path may not hold \" ; { } or a line break: " + folder);
  }
  // The "." asks for the uncompressed file alone, since the parts must be joined before anything
  // is compressed.
  std::string config = "Dir { ArchiveDir " + quoted(repository.folder) + "; };\n" +
                       "Default { Packages::Compress \".\"; };\n";
  for (const IndexParts& parts : all_parts) {
    const std::string pool = "pool/" + std::string(kRepositoryComponent) + "/" + parts.arch;
    for (const char* part : {"phased", "other"}) {
      // The extra override file goes by package name alone, so only the phased section may name
      // it; in the other section it would put the share on older versions too.
      const bool phased = std::string_view(part) == "phased";
      // An empty part gets no section and so no Packages file, which join_parts allows for.
      if ((phased ? parts.phased : parts.other).empty()) continue;
      // The section's name only has to differ; the file list says what is indexed.
      config += "BinDirectory \"" + pool + (phased ? "/." : "") + "\" {\n" + "  FileList " +
                quoted(part_file(repository, parts.arch, part, "list")) + ";\n" + "  Packages " +
                quoted(part_file(repository, parts.arch, part, "Packages")) + ";\n" +
                (phased ? "  ExtraOverride " + quoted(phased_file(repository)) + ";\n" : "") +
                "};\n";
    }
  }
  return config;
}

// An empty list still writes an empty file, replacing the list of an earlier run.
Status write_lines(const fs::path& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return os::write_file_atomically(path, text);
}

// The two parts of an architecture's index, one after the other, and its xz copy.
Status join_parts(const Repository& repository, const IndexParts& parts) {
  std::string index;
  // A Packages file is a run of stanzas that each end in a blank line, so the two parts can simply
  // be put end to end.
  for (const char* part : {"other", "phased"}) {
    const fs::path file = part_file(repository, parts.arch, part, "Packages");
    std::error_code error;
    if (fs::exists(file, error)) {
      index += MORVELLA_TRY(os::read_file(file));
      // A part left behind would be joined again by a later run that no longer writes it, for
      // example once a share goes from 20 to 100 and the phased part is empty.
      fs::remove(file, error);
    }
  }
  const fs::path folder = repository.folder / "dists" / kRepositorySuite / kRepositoryComponent /
                          ("binary-" + parts.arch);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail("cannot create " + folder.string());
  MORVELLA_TRY(os::write_file_atomically(folder / "Packages", index));
  // --keep leaves the plain file beside the compressed one, and --force replaces the .xz of the
  // run before.
  return run_tool({"xz", "--keep", "--force", (folder / "Packages").string()});
}

Status write_indexes(const Repository& repository) {
  const std::vector<std::string> arches = MORVELLA_TRY(architectures(repository));
  // A pool that holds only empty folders reads without an error but gives no architectures.
  if (arches.empty()) return fail("no packages in " + repository.folder.string());
  const fs::path suite = repository.folder / "dists" / kRepositorySuite;
  // Read back from disk, so callers must have written their change to the shares before this.
  const std::map<std::string, int> shares = MORVELLA_TRY(read_phased(repository));
  std::vector<IndexParts> all_parts;
  for (const std::string& arch : arches) {
    all_parts.push_back(MORVELLA_TRY(index_parts(repository, arch, shares)));
    MORVELLA_TRY(
        write_lines(part_file(repository, arch, "phased", "list"), all_parts.back().phased));
    MORVELLA_TRY(write_lines(part_file(repository, arch, "other", "list"), all_parts.back().other));
  }
  if (!fs::exists(phased_file(repository))) MORVELLA_TRY(write_phased(repository, {}));
  // Written anew on each run, so changes made to it by hand do not last.
  const fs::path config = repository.folder / "conf" / "apt-ftparchive.conf";
  const std::string config_text = MORVELLA_TRY(ftparchive_config(repository, all_parts));
  MORVELLA_TRY(os::write_file_atomically(config, config_text));
  // Needs the lists and the configuration on disk, and writes the parts that join_parts picks up
  // next.
  MORVELLA_TRY(run_tool({"apt-ftparchive", "-qq", "-o", "APT::FTPArchive::Contents=false",
                         "generate", config.string()}));
  // The indexes must be finished before Release is made, because a later change to one would no
  // longer match its digest.
  for (const IndexParts& parts : all_parts) MORVELLA_TRY(join_parts(repository, parts));

  // Release lists the indexes' digests; the old signatures go first, so that a failed signing
  // leaves no valid signature over an outdated Release.
  std::error_code error;
  for (const char* name : {"InRelease", "Release.gpg", "Release"}) fs::remove(suite / name, error);
  std::string arch_list;
  // The space goes before each name but the first: amd64 and arm64 give "amd64 arm64".
  for (const std::string& arch : arches) arch_list += (arch_list.empty() ? "" : " ") + arch;
  const std::string product(product::kProductName);
  // The command prints Release to standard output; it is held in memory and put in place only
  // after the command has succeeded.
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
    // Goes in right after the program's name, as gpg wants its options before the command and the
    // file that sign appends.
    gpg.insert(gpg.begin() + 1, {"--homedir", repository.gnupg_home.string()});
  }
  // Works on a copy of the common arguments, so that those of the first signature do not reach the
  // second.
  auto sign = [&](std::vector<std::string> how) {
    std::vector<std::string> argv = gpg;
    argv.insert(argv.end(), how.begin(), how.end());
    argv.push_back((suite / "Release").string());
    return run_tool(argv);
  };
  // InRelease carries the text of Release inside its signature, while Release.gpg is a separate
  // signature over the same file. Both must come from the same Release, as a client may use either
  // form.
  MORVELLA_TRY(sign({"--clearsign", "--output", (suite / "InRelease").string()}));
  MORVELLA_TRY(sign({"--armor", "--detach-sign", "--output", (suite / "Release.gpg").string()}));
  std::cout << "signed " << (suite / "InRelease").string() << "\n";
  return {};
}

// Both ends are valid: 0 is written as a share, 100 removes the entry. Callers check before they
// touch the disk.
Status check_percent(int percent) {
  if (percent < 0 || percent > 100) return fail("the phased share is a percentage, 0 to 100");
  return {};
}

Result<bool> holds(const Repository& repository, const std::string& package) {
  for (const std::string& arch : MORVELLA_TRY(architectures(repository))) {
    for (const fs::directory_entry& file : fs::directory_iterator(pool_folder(repository, arch))) {
      // The underscore ends the name: foo_ matches foo_1.0_amd64.deb but not
      // foo-extra_1.0_amd64.deb.
      if (file.path().filename().string().starts_with(package + "_")) return true;
    }
  }
  return false;
}

// Must come before the first write of shares, lists or configuration, which all go into this
// folder. A folder that exists already is no error.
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
  // With 0, prune would remove the packages just added.
  if (keep < 1) return fail("--keep must keep at least one version");
  MORVELLA_TRY(check_percent(percent));
  MORVELLA_TRY(make_conf(repository));
  std::vector<DebFields> added;
  // All files are read and checked before the first is copied, so a bad third package leaves the
  // pool as it was. The entries of added stand in the order of debs, which the copying loop relies
  // on.
  for (const fs::path& deb : debs) added.push_back(MORVELLA_TRY(read_fields(deb)));
  for (std::size_t i = 0; i < debs.size(); ++i) {
    MORVELLA_TRY(copy_into_pool(repository, debs[i], added[i]));
  }
  std::map<std::string, int> shares = MORVELLA_TRY(read_phased(repository));
  // A package added for two architectures appears once, since prune goes through all architectures
  // and the share belongs to the name.
  std::set<std::string> packages;
  for (const DebFields& fields : added) packages.insert(fields.package);
  for (const std::string& package : packages) {
    // Pruning comes before the indexes are written, so that they do not list removed files.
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
  // Refuses a name the pool does not hold, so that a typing error leaves no entry in the phased
  // file.
  if (!MORVELLA_TRY(holds(repository, package))) {
    return fail("no package " + package + " in " + repository.folder.string());
  }
  std::map<std::string, int> shares = MORVELLA_TRY(read_phased(repository));
  shares[package] = percent;
  MORVELLA_TRY(write_phased(repository, shares));
  // The share is part of the signed index, so a new number means new indexes, a new Release and
  // new signatures, though the pool stays as it is.
  return write_indexes(repository);
}

}  // namespace morvella::release
