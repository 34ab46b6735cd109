/*
 * Builds command text and runs nothing: paths are quoted for the shell first, then the finished
 * command is escaped again for AppleScript.
 */
#include "update/install/privileged_command.hpp"

namespace morvella::update::install {

std::string single_quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string privileged_replacement_command(const std::filesystem::path& new_app,
                                           const std::filesystem::path& target,
                                           const std::filesystem::path& aside) {
  const std::string from = single_quoted(new_app.native());
  const std::string to = single_quoted(target.native());
  const std::string backup = single_quoted(aside.native());
  // If the first move fails, && skips the rest. The closing true keeps a failed deletion of the
  // backup from failing the command. The else branch clears the target first, since mv would put
  // the backup inside a directory left there.
  return "mv -f " + to + " " + backup + " && if mv -f " + from + " " + to + "; then rm -rf " +
         backup + "; true; else rm -rf " + to + "; mv -f " + backup + " " + to + "; false; fi";
}

std::string applescript_string_literal(std::string_view text) {
  std::string literal = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  literal += '"';
  return literal;
}

std::string applescript_with_administrator_privileges(std::string_view shell_command) {
  // AppleScript undoes this layer before the shell parses the command: 'It'\''s' travels as
  // 'It'\\''s'.
  return "do shell script " + applescript_string_literal(shell_command) +
         " with administrator privileges";
}

}  // namespace morvella::update::install
