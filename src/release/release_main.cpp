// The publisher's release tool: makes the signing key pair and turns a built application folder
// into what the updater accepts (the archive, its minisign signature, the static manifest).
//
//   morvella_release keygen --public-key KEY.pub --secret-key KEY.key [--password-file F]
//   morvella_release publish --app DIR --version 1.2.0 --url https://…/Morvella.tar.gz
//       --secret-key KEY.key [--password-file F] [--notes TEXT | --notes-file F]
//       [--pub-date 2026-12-16T09:00:00+01:00] [--platform KEY] --out DIR
//   morvella_release archive --app DIR --version 1.2.0 [--platform KEY] --out FILE.tar.gz
//       (only the archive, to sign elsewhere)
//   morvella_release publish --archive FILE.tar.gz --signature FILE.sig --public-key KEY.pub …
//       (an archive signed elsewhere, for example by `minisign -S`: the signature is checked,
//       then used as it is)
//   … publish … --deb morvella_1.2.0_amd64.deb --deb-url https://…/morvella_1.2.0_amd64.deb
//       [--deb-signature FILE.sig]   (the Debian package too, signed like the archive, in the
//       same manifest under the key of a program installed from the package)
//   morvella_release marker --version 1.2.0 [--platform KEY] --out FILE
//       (the application marker alone, for a package)
//   morvella_release platform   (prints this build's platform key)
//
// A release names its product, version and platform in the application marker inside the
// archive, so its identity is signed with it. The platform key is this build's
// ("linux-x86_64" on an x86_64 Linux build) unless --platform names another.
//   morvella_release repo add --repo DIR --gpg-key KEYID --deb FILE... [--keep N] [--phased P]
//   morvella_release repo phase --repo DIR --gpg-key KEYID --phased PERCENT
//       (the signed apt repository that shop computers follow)
//
// The password is read from the first line of --password-file, else asked on the terminal.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "release/app_archive.hpp"
#include "release/minisign_key.hpp"
#include "release/release_manifest.hpp"
#include "release/repo_command.hpp"
#include "release/secret_text.hpp"
#include "settings/product.hpp"
#include "support/base64.hpp"
#include "support/os_error.hpp"
#include "support/rfc3339.hpp"
#include "support/semver.hpp"
#include "support/url/url.hpp"
#include "update/helper/package_manager.hpp"
#include "update/helper/update_kind.hpp"
#include "update/install/app_marker.hpp"
#include "update/platform_key.hpp"
#include "update/signature.hpp"

namespace morvella::release {
namespace {

namespace fs = std::filesystem;
using Options = std::map<std::string, std::string>;

constexpr const char* kUsage =
    "usage: morvella_release keygen --public-key FILE --secret-key FILE [--password-file FILE]\n"
    "       morvella_release archive --app DIR --version VERSION [--platform KEY]\n"
    "           --out FILE.tar.gz\n"
    "       morvella_release publish (--app DIR | --archive FILE) --version VERSION --url URL\n"
    "           --out DIR (--secret-key FILE [--password-file FILE] |\n"
    "           --signature FILE --public-key FILE) [--notes TEXT | --notes-file FILE]\n"
    "           [--pub-date RFC3339] [--platform KEY]\n"
    "           [--deb FILE.deb --deb-url URL [--deb-signature FILE]]\n"
    "       morvella_release marker --version VERSION [--platform KEY] --out FILE\n"
    "       morvella_release platform\n"
    "       morvella_release repo (add | phase) ...   (the apt repository: repo --help)\n";

Result<Options> read_options(int argc, char** argv) {
  Options options;
  for (int i = 2; i < argc; i += 2) {
    std::string name = argv[i];
    if (!name.starts_with("--") || i + 1 >= argc) return fail("bad argument " + name);
    options[name.substr(2)] = argv[i + 1];
  }
  return options;
}

Result<std::string> required(const Options& options, const std::string& name) {
  auto found = options.find(name);
  if (found == options.end()) return fail("missing --" + name);
  return found->second;
}

Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A file holding a secret (a key file, a password), read into a buffer that is wiped after use.
Result<SecretText> read_secret_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("cannot read " + path.string() + ": " + os_error(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > (1 << 20)) {
    ::close(fd);
    return fail("not a key or password file: " + path.string());
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  SecretText content(size + 1);
  content.text().resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, content.text().data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  content.text().resize(got);
  return content;
}

// Writes `text` to a new or replaced file with mode `mode` whatever the umask, never through a
// symbolic link at `path`. With `exclusive`, an existing file or link is refused: a secret key
// is only ever written to a fresh file that was never readable by anyone else.
Status write_file(const fs::path& path, std::string_view text, mode_t mode,
                  bool exclusive = false) {
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, mode);
  if (fd < 0) {
    const int error = errno;
    std::error_code ignored;
    if (fs::is_symlink(fs::symlink_status(path, ignored))) {
      return fail(path.string() + " is a symbolic link; not followed");
    }
    if (error == EEXIST) return fail(path.string() + " exists; not overwritten");
    return fail("cannot create " + path.string() + ": " + os_error(error));
  }
  bool written = ::fchmod(fd, mode) == 0;
  int error = written ? 0 : errno;
  for (std::size_t at = 0; written && at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (!written) error = n < 0 ? errno : EIO;
    at += written ? static_cast<std::size_t>(n) : 0;
  }
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    if (exclusive) ::unlink(path.c_str());  // only ever a file this call created
    return fail("cannot write " + path.string() + ": " + os_error(error));
  }
  return {};
}

// The first line of the password, asked on the terminal without echo.
SecretText ask(const char* prompt) {
  SecretText answer(1024);
  std::FILE* tty = std::fopen("/dev/tty", "r+");
  if (tty == nullptr) return answer;
  std::setvbuf(tty, nullptr, _IONBF, 0);  // no stdio buffer keeps a copy of what was typed
  std::fputs(prompt, tty);
  termios saved{};
  const bool quiet = tcgetattr(fileno(tty), &saved) == 0;
  if (quiet) {
    termios hidden = saved;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fileno(tty), TCSAFLUSH, &hidden);
  }
  char line[1024] = {};
  if (std::fgets(line, sizeof line, tty) == nullptr) line[0] = '\0';
  if (quiet) tcsetattr(fileno(tty), TCSAFLUSH, &saved);
  std::fputs("\n", tty);
  std::fclose(tty);
  answer.text().append(line, ::strnlen(line, sizeof line));
  sodium_memzero(line, sizeof line);
  if (!answer.view().empty() && answer.view().back() == '\n') answer.text().pop_back();
  return answer;
}

Result<SecretText> password(const Options& options, bool twice) {
  if (auto file = options.find("password-file"); file != options.end()) {
    SecretText text = MORVELLA_TRY(read_secret_file(file->second));
    text.text().resize(std::min(text.view().find('\n'), text.view().size()));
    return text;
  }
  SecretText first = ask("Password: ");
  if (twice && ask("Password (again): ").view() != first.view()) {
    return fail("the passwords differ");
  }
  return first;
}

std::string utc_now() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

Status keygen(const Options& options) {
  const fs::path public_path = MORVELLA_TRY(required(options, "public-key"));
  const fs::path secret_path = MORVELLA_TRY(required(options, "secret-key"));
  // Checked before the password is asked; the file's creation refuses it again for good.
  std::error_code ignored;
  if (fs::is_symlink(fs::symlink_status(secret_path, ignored))) {
    return fail(secret_path.string() + " is a symbolic link; not followed");
  }
  if (fs::exists(fs::symlink_status(secret_path, ignored))) {
    return fail(secret_path.string() + " exists; not overwritten");
  }
  SecretKey key = SecretKey::generate();
  const SecretText password_text = MORVELLA_TRY(password(options, true));
  const SecretText secret_file(MORVELLA_TRY(key.secret_key_file(password_text.view())));
  MORVELLA_TRY(write_file(secret_path, secret_file.view(), 0600, true));
  MORVELLA_TRY(write_file(public_path, key.public_key_file(), 0644));
  std::cout << "public key " << key.key_id_text() << " written to " << public_path.string()
            << "\nthe updater's \"pubkey\" setting: " << base64_encode(key.public_key_file())
            << "\n";
  return {};
}

std::string folder_name(const fs::path& app) {
  return fs::absolute(app).lexically_normal().filename().string();
}

// The release named by --version and --platform (this build's key when absent).
Result<update::install::ReleaseIdentity> release_identity(const Options& options) {
  update::install::ReleaseIdentity identity;
  identity.product = std::string(product::kPackageName);
  identity.version = MORVELLA_TRY(parse_semver(MORVELLA_TRY(required(options, "version"))));
  identity.platform = update::build_platform_key();
  if (auto given = options.find("platform"); given != options.end()) {
    if (!update::is_platform_key(given->second)) {
      return fail("--platform must be a platform key such as " + update::build_platform_key() +
                  " or " + update::build_platform_key("deb") + ": " + given->second);
    }
    identity.platform = given->second;
  }
  return identity;
}

Status archive_only(const Options& options) {
  const fs::path app = MORVELLA_TRY(required(options, "app"));
  const fs::path out = MORVELLA_TRY(required(options, "out"));
  MORVELLA_TRY(
      write_app_archive(app, folder_name(app), out, MORVELLA_TRY(release_identity(options))));
  std::cout << out.string() << "\n";
  return {};
}

Status marker_only(const Options& options) {
  const fs::path out = MORVELLA_TRY(required(options, "out"));
  const auto identity = MORVELLA_TRY(release_identity(options));
  MORVELLA_TRY(write_file(out, update::install::write_app_marker(identity), 0644));
  std::cout << out.string() << "\n";
  return {};
}

Status print_platform() {
  std::cout << update::build_platform_key() << "\n";
  return {};
}

// The archive to publish in `out`: made from --app, or --archive copied there.
Result<fs::path> release_archive(const Options& options, const fs::path& out,
                                 const update::install::ReleaseIdentity& identity) {
  if (auto given = options.find("archive"); given != options.end()) {
    const fs::path source = given->second;
    MORVELLA_TRY(check_app_archive(source, identity));
    const fs::path archive = out / source.filename();
    std::error_code error;
    if (!fs::equivalent(source, archive, error)) {
      fs::copy_file(source, archive, fs::copy_options::overwrite_existing, error);
      if (error) return os_failure("cannot copy " + source.string(), error.value());
    }
    return archive;
  }
  const fs::path app = MORVELLA_TRY(required(options, "app"));
  const fs::path archive = out / (folder_name(app) + ".tar.gz");
  MORVELLA_TRY(write_app_archive(app, folder_name(app), archive, identity));
  return archive;
}

// The updater fetches the archive from this address; over plain http anybody on the way could
// hold back or swap what the shops download.
Status check_download_url(const std::string& text) {
  auto parsed = url::parse(text);
  if (!parsed) return fail("--url is not a URL (" + parsed.error().message + "): " + text);
  if (parsed->scheme != "https") {
    return fail("--url must be an https address, the updater downloads over https only: " + text);
  }
  return {};
}

std::string sign(const SecretKey& key, const fs::path& file, std::string_view data) {
  const std::string comment = "timestamp:" + std::to_string(std::time(nullptr)) +
                              "\tfile:" + file.filename().string() + "\thashed";
  return key.signature_file(data, comment);
}

// The Debian package of the release, copied into the output folder beside its signature file.
struct ReleasePackage {
  fs::path path;
  std::string url;
  std::string signature;  // the .sig file
};

// --deb: a package of this product, of the release's version, for this computer's architecture
// (the one its manifest key names), signed with the archive's key (or by --deb-signature, checked
// against --public-key). The install helper of the field checks the same before installing it.
Result<ReleasePackage> release_package(const Options& options, const fs::path& out,
                                       const ReleaseInfo& info, const SecretKey* key) {
  const fs::path source = options.at("deb");
  ReleasePackage package;
  package.url = MORVELLA_TRY(required(options, "deb-url"));
  MORVELLA_TRY(check_download_url(package.url));
  const std::string data = MORVELLA_TRY(read_file(source));
  if (!update::helper::is_debian_package(
          {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()})) {
    return fail(source.string() + " is not a Debian package");
  }
  const auto fields = MORVELLA_TRY(update::helper::package_fields(source));
  const std::string architecture = MORVELLA_TRY(update::helper::machine_architecture());
  const std::string product_package(product::kPackageName);
  if (fields.name != product_package || fields.version != info.version ||
      fields.architecture != architecture) {
    return fail(source.string() + " is " + fields.name + " " + fields.version + " for " +
                fields.architecture + ", not " + product_package + " " + info.version + " for " +
                architecture);
  }
  package.path = out / source.filename();
  std::error_code error;
  if (!fs::equivalent(source, package.path, error)) {
    fs::copy_file(source, package.path, fs::copy_options::overwrite_existing, error);
    if (error) return os_failure("cannot copy " + source.string(), error.value());
  }
  if (auto given = options.find("deb-signature"); given != options.end()) {
    package.signature = MORVELLA_TRY(read_file(given->second));
  } else if (key != nullptr) {
    package.signature = sign(*key, package.path, data);
  } else {
    return fail("--deb with --signature needs --deb-signature");
  }
  MORVELLA_TRY(update::verify_update_signature(data, base64_encode(package.signature),
                                               info.public_key_text));
  return package;
}

Status publish(const Options& options) {
  ReleaseInfo info;
  info.version = MORVELLA_TRY(required(options, "version"));
  const auto identity = MORVELLA_TRY(release_identity(options));
  info.platform = identity.platform;
  info.url = MORVELLA_TRY(required(options, "url"));
  MORVELLA_TRY(check_download_url(info.url));
  const fs::path out = MORVELLA_TRY(required(options, "out"));
  if (auto notes = options.find("notes"); notes != options.end()) info.notes = notes->second;
  if (auto notes = options.find("notes-file"); notes != options.end()) {
    info.notes = MORVELLA_TRY(read_file(notes->second));
  }
  info.pub_date = options.contains("pub-date") ? options.at("pub-date") : utc_now();
  MORVELLA_TRY(parse_rfc3339(info.pub_date));

  fs::create_directories(out);
  const fs::path archive = MORVELLA_TRY(release_archive(options, out, identity));
  const std::string data = MORVELLA_TRY(read_file(archive));

  std::string signature;
  std::optional<SecretKey> key;
  if (auto given = options.find("signature"); given != options.end()) {
    signature = MORVELLA_TRY(read_file(given->second));
  } else {
    const SecretText key_file =
        MORVELLA_TRY(read_secret_file(MORVELLA_TRY(required(options, "secret-key"))));
    const SecretText password_text = MORVELLA_TRY(password(options, false));
    key = MORVELLA_TRY(read_secret_key_file(key_file.view(), password_text.view()));
    signature = sign(*key, archive, data);
    info.public_key_text = base64_encode(key->public_key_file());
  }
  if (auto key = options.find("public-key"); key != options.end()) {
    info.public_key_text = base64_encode(MORVELLA_TRY(read_file(key->second)));
  }
  if (info.public_key_text.empty()) return fail("--signature needs --public-key to check it");
  info.signature_text = base64_encode(signature);
  // What the updater will do with it: a release that would not verify is never written out.
  MORVELLA_TRY(update::verify_update_signature(data, info.signature_text, info.public_key_text));

  std::optional<ReleasePackage> package;
  if (options.contains("deb")) {
    package = MORVELLA_TRY(release_package(options, out, info, key ? &*key : nullptr));
    info.package = ReleaseDownload{package->url, base64_encode(package->signature)};
  }

  MORVELLA_TRY(write_file(archive.string() + ".sig", signature, 0644));
  if (package) MORVELLA_TRY(write_file(package->path.string() + ".sig", package->signature, 0644));
  MORVELLA_TRY(write_file(out / "latest.json", release_manifest(info), 0644));
  std::cout << archive.string() << "\n" << archive.string() << ".sig\n";
  if (package) std::cout << package->path.string() << "\n" << package->path.string() << ".sig\n";
  std::cout << (out / "latest.json").string() << "\n";
  return {};
}

}  // namespace
}  // namespace morvella::release

int main(int argc, char** argv) {
  using namespace morvella::release;
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  if (std::string_view(argv[1]) == "repo") {
    return repo_command(std::span(argv + 2, static_cast<std::size_t>(argc - 2)));
  }
  auto options = read_options(argc, argv);
  const std::string command = argv[1];
  morvella::Status done = !options                ? morvella::Status(options.error())
                          : command == "keygen"   ? keygen(*options)
                          : command == "publish"  ? publish(*options)
                          : command == "archive"  ? archive_only(*options)
                          : command == "marker"   ? marker_only(*options)
                          : command == "platform" ? print_platform()
                                                  : morvella::fail("unknown command " + command);
  if (!done) {
    std::cerr << "morvella_release: " << done.error().message << "\n";
    if (command != "keygen" && command != "publish" && command != "archive" &&
        command != "marker" && command != "platform") {
      std::cerr << kUsage;
    }
    return 1;
  }
  return 0;
}
