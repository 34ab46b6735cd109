/*
 * Computes on paths purely as text, without touching the file system, so "link/.." disappears even
 * if "link" is a symbolic link. Resolving puts a base in front and joins; joining ends in
 * normalizing, which works on the split parts. The functions for the extension and the base name
 * share one rule for what counts as a last name. Views into the caller's text are used on the way,
 * and results are copied into strings before they are returned.
 */
#include "bridge/catalogue/path_operations.hpp"

namespace morvella::bridge::catalogue {
namespace {

// Empty parts are dropped, so "/a//b/" gives "a" and "b". The leading separator is lost too, so
// callers must note beforehand whether the path was absolute.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The path without trailing separators; "/" stays "/".
std::string_view trim_trailing(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The last name of the path, or nothing for "", "/", "." and "..".
std::optional<std::string_view> last_name(std::string_view path) {
  std::string_view trimmed = trim_trailing(path);
  std::size_t slash = trimmed.rfind('/');
  std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

// Callers pass the path as they received it, so the message shows the page's own text and not the
// trimmed form.
Error no(std::string_view path, std::string_view what) {
  return fail("path `" + std::string(path) + "` has no " + std::string(what));
}

}  // namespace

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize_path(std::string_view path) {
  const bool absolute = is_absolute_path(path);
  std::vector<std::string_view> kept;
  for (std::string_view part : split(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // Only a real name can be cancelled. "a/../../b" keeps "a", drops it, keeps the second "..",
      // and ends as "../b"; in an absolute path the surplus ".." is dropped, so "/.." is "/".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);  // a relative path may climb above its start
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // Nothing left of a relative path, as with "" or "a/..", means the current directory.
  return out.empty() ? "." : out;
}

std::string join_paths(const std::vector<std::string>& segments) {
  std::string joined;
  for (const std::string& segment : segments) {
    if (segment.empty()) continue;
    // An absolute segment discards everything before it: "/a", "b", "/c", "d" gives "/c/d".
    if (is_absolute_path(segment) || joined.empty()) {
      joined = segment;
    } else {
      joined += '/';
      joined += segment;
    }
  }
  return normalize_path(joined);
}

// The base goes first, so an absolute segment overrides it; the result is absolute only if the
// base or a segment is.
std::string resolve_paths(const std::vector<std::string>& segments, std::string_view base) {
  std::vector<std::string> all{std::string(base)};
  all.insert(all.end(), segments.begin(), segments.end());
  return join_paths(all);
}

Result<std::string> parent_directory(std::string_view path) {
  std::string_view trimmed = trim_trailing(path);
  std::size_t slash = trimmed.rfind('/');
  // A single name such as "a" has no parent here, while "/a" has its only slash at 0 and gets "/".
  if (trimmed.empty() || trimmed == "/" || slash == std::string_view::npos) {
    return no(path, "parent directory");
  }
  std::string_view parent = trim_trailing(trimmed.substr(0, slash));
  // "//a": the separators before the name are all the root.
  return std::string(
      parent.empty() || parent.find_first_not_of('/') == std::string_view::npos ? "/" : parent);
}

Result<std::string> extension(std::string_view path) {
  auto name = last_name(path);
  if (!name) return no(path, "extension");
  std::size_t dot = name->rfind('.');
  // A leading dot marks no extension and a trailing one has nothing after it, so ".profile" and
  // "a." both fail; "a.tar.gz" gives "gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name->size()) {
    return no(path, "extension");
  }
  return std::string(name->substr(dot + 1));
}

Result<std::string> base_name(std::string_view path, std::optional<std::string_view> suffix) {
  auto name = last_name(path);
  if (!name) return no(path, "base name");
  // The name must be longer than the suffix, so the result is never empty: "a.txt" without ".txt"
  // is "a", but ".txt" stays ".txt".
  if (suffix && !suffix->empty() && name->size() > suffix->size() && name->ends_with(*suffix)) {
    name->remove_suffix(suffix->size());
  }
  return std::string(*name);
}

}  // namespace morvella::bridge::catalogue
