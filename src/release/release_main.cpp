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
//
// The password is read from the first line of --password-file, else asked on the terminal.
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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
#include "support/base64.hpp"
#include "support/rfc3339.hpp"
#include "support/semver.hpp"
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
    "           [--pub-date RFC3339]\n";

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

Status write_file(const fs::path& path, const std::string& text, fs::perms mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return fail("cannot write " + path.string());
  std::error_code ignored;
  fs::permissions(path, mode, ignored);
  return {};
}

std::string ask(const char* prompt) {
  std::FILE* tty = std::fopen("/dev/tty", "r+");
  if (tty == nullptr) return {};
  std::fputs(prompt, tty);
  std::fflush(tty);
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
  std::string text = line;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

Result<std::string> password(const Options& options, bool twice) {
  if (auto file = options.find("password-file"); file != options.end()) {
    std::string text = MORVELLA_TRY(read_file(file->second));
    return text.substr(0, text.find('\n'));
  }
  std::string first = ask("Password: ");
  if (twice && ask("Password (again): ") != first) return fail("the passwords differ");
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
  if (fs::exists(secret_path)) return fail(secret_path.string() + " exists; not overwritten");
  SecretKey key = SecretKey::generate();
  std::string secret_file =
      MORVELLA_TRY(key.secret_key_file(MORVELLA_TRY(password(options, true))));
  MORVELLA_TRY(
      write_file(secret_path, secret_file, fs::perms::owner_read | fs::perms::owner_write));
  MORVELLA_TRY(write_file(public_path, key.public_key_file(),
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read));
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
    const fs::path archive = out / source.filename();
    std::error_code error;
    if (!fs::equivalent(source, archive, error)) {
      fs::copy_file(source, archive, fs::copy_options::overwrite_existing, error);
      if (error) return fail("cannot copy " + source.string() + ": " + error.message());
    }
    return archive;
  }
  const fs::path app = MORVELLA_TRY(required(options, "app"));
  const fs::path archive = out / (folder_name(app) + ".tar.gz");
  MORVELLA_TRY(write_app_archive(app, folder_name(app), archive));
  return archive;
}

Status publish(const Options& options) {
  ReleaseInfo info;
  info.version = MORVELLA_TRY(required(options, "version"));
  MORVELLA_TRY(parse_semver(info.version));
  info.url = MORVELLA_TRY(required(options, "url"));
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
    SecretKey key = MORVELLA_TRY(
        read_secret_key_file(MORVELLA_TRY(read_file(MORVELLA_TRY(required(options, "secret-key")))),
                             MORVELLA_TRY(password(options, false))));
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

  MORVELLA_TRY(write_file(archive.string() + ".sig", signature,
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read));
  MORVELLA_TRY(write_file(out / "latest.json", release_manifest(info),
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read));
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
