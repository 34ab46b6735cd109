/*
 * Answers the page's path commands. Each handler reads its arguments, passes them to the lexical
 * path functions or to the application directories, and wraps the outcome as a JSON string or
 * boolean; a failure at any step is returned as the command's error. Handlers are registered while
 * the component is constructed, and the directories and scripts they rely on are set there once.
 */
#include "bridge/catalogue/path_component.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "bridge/catalogue/path_operations.hpp"

namespace morvella::bridge::catalogue {
namespace {

// The directory kind from the page's code, with the argument texts every command shares.
Result<platform::DirectoryKind> directory_argument(const command::CommandCall& call) {
  // Taken as raw JSON so that `parse_directory_kind` judges both its type and its value, and its
  // message can be given the usual argument text.
  auto code = MORVELLA_TRY(call.argument<json::Value>("directory"));
  auto kind = platform::parse_directory_kind(code);
  if (!kind)
    return fail(command::invalid_argument_text(call.command, "directory", kind.error().message));
  return *kind;
}

Result<std::string> current_directory() {
  // The overload with an error code reports a failure, such as a working directory that was
  // deleted, without throwing, so it can become an ordinary error result.
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) return fail(error.message());
  return cwd.string();
}

class PathComponent : public command::Component {
 public:
  PathComponent(platform::AppDirectories directories, std::vector<std::string> scripts)
      : Component("path"), directories_(std::move(directories)), scripts_(std::move(scripts)) {
    // The one handler that captures `this`, for `directories_`, so it must not outlive the
    // component.
    add("resolve_directory", [this](const command::CommandCall& call) -> Result<json::Value> {
      auto kind = MORVELLA_TRY(directory_argument(call));
      auto relative = MORVELLA_TRY(call.optional_argument<std::string>("path"));
      // Without a `path` argument the answer is the directory itself.
      auto path = relative ? MORVELLA_TRY(directories_.resolve(kind, *relative))
                           : MORVELLA_TRY(directories_.resolve(kind));
      return json::Value::string(path.string());
    });
    add("resolve", [](const command::CommandCall& call) -> Result<json::Value> {
      auto segments = MORVELLA_TRY(call.argument<std::vector<std::string>>("paths"));
      // Read on every call, so the answer follows a change of the working directory. With "/home"
      // as base, ["a", "../b"] gives "/home/b".
      auto base = MORVELLA_TRY(current_directory());
      return json::Value::string(resolve_paths(segments, base));
    });
    add("join", [](const command::CommandCall& call) -> Result<json::Value> {
      auto segments = MORVELLA_TRY(call.argument<std::vector<std::string>>("paths"));
      return json::Value::string(join_paths(segments));
    });
    add("normalize", [](const command::CommandCall& call) -> Result<json::Value> {
      return json::Value::string(normalize_path(MORVELLA_TRY(path_argument(call))));
    });
    add("dirname", [](const command::CommandCall& call) -> Result<json::Value> {
      return json::Value::string(MORVELLA_TRY(parent_directory(MORVELLA_TRY(path_argument(call)))));
    });
    add("extname", [](const command::CommandCall& call) -> Result<json::Value> {
      return json::Value::string(MORVELLA_TRY(extension(MORVELLA_TRY(path_argument(call)))));
    });
    add("basename", [](const command::CommandCall& call) -> Result<json::Value> {
      auto path = MORVELLA_TRY(path_argument(call));
      auto suffix = MORVELLA_TRY(call.optional_argument<std::string>("ext"));
      // The view points into `suffix`, which therefore has to live until `base_name` returns. It
      // stays empty when the page gave no `ext`, and the name is then kept whole.
      std::optional<std::string_view> suffix_view;
      if (suffix) suffix_view = *suffix;
      return json::Value::string(MORVELLA_TRY(base_name(path, suffix_view)));
    });
    add("is_absolute", [](const command::CommandCall& call) -> Result<json::Value> {
      return json::Value::boolean(is_absolute_path(MORVELLA_TRY(path_argument(call))));
    });
  }

  std::vector<std::string> page_scripts() const override { return scripts_; }

 private:
  // Static, so the handlers without a capture can call it; it also gives the single-path commands
  // one argument name and one error text.
  static Result<std::string> path_argument(const command::CommandCall& call) {
    return call.argument<std::string>("path");
  }

  // Every path command is a computation on its arguments, answered at once.
  void add(std::string name, command::Handler run) {
    declare(std::move(name), command::Runs::at_once, std::move(run));
  }

  platform::AppDirectories directories_;
  std::vector<std::string> scripts_;
};

}  // namespace

// The class is private to this source, so callers hold it only through the component interface.
command::ComponentPtr make_path_component(platform::AppDirectories directories,
                                          std::vector<std::string> scripts) {
  return std::make_shared<PathComponent>(std::move(directories), std::move(scripts));
}

}  // namespace morvella::bridge::catalogue
