/*
 * Turns a directory code or kind into a path. The resource and temporary folders are worked out
 * here, from the executable and the environment, and the other kinds are left to
 * resolve_user_directory with the object's layout and identifier. The joining overload of resolve
 * gets its base from the other one, so a kind without a directory fails before `relative` is
 * looked at.
 */
#include "platform/directories/app_directories.hpp"

#include <cstdlib>
#include <optional>

#include "os/this_process.hpp"
#include "platform/directories/user_directories.hpp"
#include "support/json_reader.hpp"

namespace morvella::platform {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

Result<DirectoryKind> parse_directory_kind(const json::Value& value) {
  const uint16_t code = MORVELLA_TRY(json::read_value<uint16_t>(value));
  // This check makes the cast below valid, because the kinds run from 1 to 23 without a gap. A
  // kind added at the end needs kLastDirectoryCode raised with it.
  if (code < kFirstDirectoryCode || code > kLastDirectoryCode) {
    std::string text = "invalid value: " + std::to_string(code) + ", expected one of: ";
    for (uint16_t c = kFirstDirectoryCode; c <= kLastDirectoryCode; ++c) {
      if (c != kFirstDirectoryCode) text += ", ";
      text += std::to_string(c);
    }
    return fail(text);
  }
  return static_cast<DirectoryKind>(code);
}

Result<fs::path> home_directory() {
  // A relative HOME would put the user's files in whatever folder the program was started from:
  // like an empty one, it does not count.
  if (auto home = environment("HOME"); home && !home->empty() && home->front() == '/') {
    return fs::path(*home);
  }
  if (auto home = os::home_from_user_database()) return fs::path(*home);
  return fail(kUnknownPath);
}

fs::path temp_directory() {
  if (auto tmpdir = environment("TMPDIR")) return fs::path(*tmpdir);
#ifdef _CS_DARWIN_USER_TEMP_DIR
  // Without a buffer confstr answers the size it needs, the terminating NUL included, or 0 when
  // there is no value. If the second call reports another size, the text is not used and /tmp is
  // answered.
  size_t length = confstr(_CS_DARWIN_USER_TEMP_DIR, nullptr, 0);
  if (length > 0) {
    std::string value(length, '\0');
    if (confstr(_CS_DARWIN_USER_TEMP_DIR, value.data(), length) == length) {
      value.resize(length - 1);  // without the terminating NUL
      return fs::path(value);
    }
  }
#endif
  return fs::path("/tmp");
}

fs::path current_executable() {
  // The overload with an error code reports failure without throwing.
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : path;
}

AppDirectories::AppDirectories(std::string identifier, fs::path executable, DirectoryLayout layout)
    : identifier_(std::move(identifier)), executable_(std::move(executable)), layout_(layout) {}

Result<fs::path> AppDirectories::resource_directory() const {
  if (executable_.empty()) return fail(kUnknownPath);
  const fs::path directory = executable_.parent_path();
  std::error_code error;
  // Inside a bundle (Contents/MacOS/<program>) the resources are always Contents/Resources.
  // Anywhere else the program runs unpackaged from a build tree and its own directory holds them.
  const bool in_bundle =
      directory.filename() == "MacOS" && directory.parent_path().filename() == "Contents";
  // For /A.app/Contents/MacOS/x this is /A.app/Contents/MacOS/../Resources, which canonical()
  // turns into /A.app/Contents/Resources. It fails when the folder does not exist, so a result
  // names something on disk.
  const fs::path candidate = in_bundle ? directory / "../Resources" : directory;
  fs::path canonical = fs::canonical(candidate, error);
  if (error) return fail(kUnknownPath);
  return canonical;
}

Result<fs::path> AppDirectories::resolve(DirectoryKind kind) const {
  switch (kind) {
    case DirectoryKind::Resource:
      return resource_directory();
    case DirectoryKind::Temp:
      return temp_directory();
    default:
      return resolve_user_directory(layout_, kind, identifier_);
  }
}

fs::path rewrite_resource_path(const fs::path& relative) {
  fs::path rewritten;
  for (const fs::path& component : relative) {
    const std::string& text = component.native();
    // A trailing slash yields an empty last component, dropped like ".".
    if (text.empty() || text == ".") continue;
    if (text == "/") {  // only the root directory is spelled "/" among the components
      // Kept as "/", the root would make the result absolute, and joining it to the base would
      // discard the base. So "/etc/passwd" becomes "_root_/etc/passwd".
      rewritten /= "_root_";
    } else if (text == "..") {
      rewritten /= "_up_";
    } else {
      rewritten /= component;
    }
  }
  return rewritten;
}

Result<fs::path> AppDirectories::resolve(DirectoryKind kind, const fs::path& relative) const {
  auto base = MORVELLA_TRY(resolve(kind));
  if (kind == DirectoryKind::Resource) return base / rewrite_resource_path(relative);
  return base / relative;
}

}  // namespace morvella::platform
