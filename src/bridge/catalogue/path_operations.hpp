#pragma once
// Lexical operations on '/'-separated paths, as the `path` commands offer them to the page.
// Nothing here touches the file system: ".." removes the name before it, whatever that name
// is on disk.
//
//   normalize_path("/a/./b/../c/")         → "/a/c"
//   join_paths({"a", "b/../c"})            → "a/c";  join_paths({"a", "/etc"}) → "/etc"
//   parent_directory("/a/b.txt")           → "/a"
//   extension("archive.tar.gz")            → "gz"   (without the dot)
//   base_name("/a/report.pdf", ".pdf")     → "report"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace morvella::bridge::catalogue {

// Drops empty and "." parts and a trailing '/'; ".." removes the part before it, stays at the
// start of a relative path and is dropped at the root. The empty path is ".".
std::string normalize_path(std::string_view path);

// The segments joined with '/' and normalized; an absolute segment starts the path over, empty
// segments are skipped. No segments at all give ".".
std::string join_paths(const std::vector<std::string>& segments);

// The joined segments made absolute against `base` (an absolute directory).
std::string resolve_paths(const std::vector<std::string>& segments, std::string_view base);

bool is_absolute_path(std::string_view path);

// The path without its last name ("/a/b" → "/a", "/a" → "/"). Fails with "path `{path}` has no
// parent directory" for "", "/" and a single relative name.
Result<std::string> parent_directory(std::string_view path);

// What follows the last '.' of the last name. Fails with "path `{path}` has no extension" when
// there is none, the name starts with its only dot (".profile") or ends with one.
Result<std::string> extension(std::string_view path);

// The last name, without `suffix` when it ends with it and is longer. Fails with "path `{path}`
// has no base name" for "", "/", "." and "..".
Result<std::string> base_name(std::string_view path,
                              std::optional<std::string_view> suffix = std::nullopt);

}  // namespace morvella::bridge::catalogue
