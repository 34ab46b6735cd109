#pragma once
// The shell command that replaces the installed application with administrator privileges, and
// the AppleScript form the macOS backend runs it in.
//
// Each path stands between single quotation marks; a single quotation mark inside a path is
// written '\'' (close the quoted text, an escaped quote, reopen). The command moves the installed
// application aside (a sibling of the install location, so the move is one rename), moves the new
// one in and only then deletes the previous one; if the new one does not arrive, the previous
// one is moved back and the command fails.
//
//   single_quoted("/Apps/Bob's.app") == "'/Apps/Bob'\\''s.app'"

#include <filesystem>
#include <string>
#include <string_view>

namespace morvella::update::install {

std::string single_quoted(std::string_view text);

// `aside` must not exist; it is created by the command and gone when it ends.
std::string privileged_replacement_command(const std::filesystem::path& new_app,
                                           const std::filesystem::path& target,
                                           const std::filesystem::path& aside);

// `text` as an AppleScript string literal: between double quotation marks, each backslash and
// each double quotation mark preceded by a backslash.
std::string applescript_string_literal(std::string_view text);

// do shell script "<command>" with administrator privileges
std::string applescript_with_administrator_privileges(std::string_view shell_command);

}  // namespace morvella::update::install
