// The publisher's release tool: makes the signing key pair and turns a built application folder
// into what the updater accepts (the archive, its minisign signature, the static manifest).
//
//   morvella_release keygen --public-key KEY.pub --secret-key KEY.key [--password-file F]
//   morvella_release publish --app DIR --version 1.2.0 --url https://…/Morvella.tar.gz
//       --secret-key KEY.key [--password-file F] [--notes TEXT | --notes-file F]
//       [--pub-date 2026-12-16T09:00:00+01:00] --out DIR
//   morvella_release archive --app DIR --out FILE.tar.gz   (only the archive, to sign elsewhere)
//   morvella_release publish --archive FILE.tar.gz --signature FILE.sig --public-key KEY.pub …
//       (an archive signed elsewhere, for example by `minisign -S`: the signature is checked,
//       then used as it is)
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
#include <sstream>
#include <string>

#include "release/app_archive.hpp"
#include "release/minisign_key.hpp"
#include "release/release_manifest.hpp"
#include "release/repo_command.hpp"
#include "release/secret_text.hpp"
#include "support/base64.hpp"
#include "support/os_error.hpp"
#include "support/rfc3339.hpp"
#include "support/semver.hpp"
#include "support/url/url.hpp"
#include "update/signature.hpp"

namespace morvella::release {
namespace {

namespace fs = std::filesystem;
using Options = std::map<std::string, std::string>;

constexpr const char* kUsage =
    "usage: morvella_release keygen --public-key FILE --secret-key FILE [--password-file FILE]\n"
    "       morvella_release archive --app DIR --out FILE.tar.gz\n"
    "       morvella_release publish (--app DIR | --archive FILE) --version VERSION --url URL\n"
    "           --out DIR (--secret-key FILE [--password-file FILE] |\n"
    "           --signature FILE --public-key FILE) [--notes TEXT | --notes-file FILE]\n"
    "           [--pub-date RFC3339]\n"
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

Status archive_only(const Options& options) {
  const fs::path app = MORVELLA_TRY(required(options, "app"));
  const fs::path out = MORVELLA_TRY(required(options, "out"));
  MORVELLA_TRY(write_app_archive(app, folder_name(app), out));
  std::cout << out.string() << "\n";
  return {};
}

// The archive to publish in `out`: made from --app, or --archive copied there.
Result<fs::path> release_archive(const Options& options, const fs::path& out) {
  if (auto given = options.find("archive"); given != options.end()) {
    const fs::path source = given->second;
    MORVELLA_TRY(check_app_archive(source));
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
  MORVELLA_TRY(write_app_archive(app, folder_name(app), archive));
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

Status publish(const Options& options) {
  ReleaseInfo info;
  info.version = MORVELLA_TRY(required(options, "version"));
  MORVELLA_TRY(parse_semver(info.version));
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
  const fs::path archive = MORVELLA_TRY(release_archive(options, out));
  const std::string data = MORVELLA_TRY(read_file(archive));

  std::string signature;
  if (auto given = options.find("signature"); given != options.end()) {
    signature = MORVELLA_TRY(read_file(given->second));
  } else {
    const SecretText key_file =
        MORVELLA_TRY(read_secret_file(MORVELLA_TRY(required(options, "secret-key"))));
    const SecretText password_text = MORVELLA_TRY(password(options, false));
    SecretKey key = MORVELLA_TRY(read_secret_key_file(key_file.view(), password_text.view()));
    const std::string comment = "timestamp:" + std::to_string(std::time(nullptr)) +
                                "\tfile:" + archive.filename().string() + "\thashed";
    signature = key.signature_file(data, comment);
    info.public_key_text = base64_encode(key.public_key_file());
  }
  if (auto key = options.find("public-key"); key != options.end()) {
    info.public_key_text = base64_encode(MORVELLA_TRY(read_file(key->second)));
  }
  if (info.public_key_text.empty()) return fail("--signature needs --public-key to check it");
  info.signature_text = base64_encode(signature);
  // What the updater will do with it: a release that would not verify is never written out.
  MORVELLA_TRY(update::verify_update_signature(data, info.signature_text, info.public_key_text));

  MORVELLA_TRY(write_file(archive.string() + ".sig", signature, 0644));
  MORVELLA_TRY(write_file(out / "latest.json", release_manifest(info), 0644));
  std::cout << archive.string() << "\n"
            << archive.string() << ".sig\n"
            << (out / "latest.json").string() << "\n";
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
  morvella::Status done = !options               ? morvella::Status(options.error())
                          : command == "keygen"  ? keygen(*options)
                          : command == "publish" ? publish(*options)
                          : command == "archive" ? archive_only(*options)
                                                 : morvella::fail("unknown command " + command);
  if (!done) {
    std::cerr << "morvella_release: " << done.error().message << "\n";
    if (command != "keygen" && command != "publish" && command != "archive") std::cerr << kUsage;
    return 1;
  }
  return 0;
}
