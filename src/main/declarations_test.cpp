// The commands the program's components declare, held against the two other places that name
// them: the access data's default grants (settings/access_data.cpp) and the page authors' guide
// (docs/commands.md). A command added to one place and forgotten in another fails here, without
// a display.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "backend_scripted/scripted_application.hpp"
#include "bridge/access_table.hpp"
#include "bridge/bridge_host.hpp"
#include "main/components.hpp"
#include "settings/access_data.hpp"
#include "settings/app_context.hpp"

namespace morvella::app {
namespace {

using Names = std::set<std::string>;

// Every name in `a` that is not in `b`.
Names missing_from(const Names& a, const Names& b) {
  Names out;
  for (const std::string& name : a) {
    if (b.count(name) == 0) out.insert(name);
  }
  return out;
}

// Every command of every registered component, by full name, the not-implemented ones included.
class Declared : public ::testing::Test {
 protected:
  Declared() {
    auto made = settings::make_app_context(settings::shipped_choices());
    EXPECT_TRUE(made);
    context = std::move(*made);
    bridge = std::make_unique<bridge::BridgeHost>(shell, "0123456789abcdefghij", context, errors);
    for (const auto* entries : {&program_components(), &command_groups()}) {
      for (const ComponentEntry& entry : *entries) {
        for (const std::string& command : entry.not_implemented) add(entry.name, command);
        command::ComponentPtr component = make_component(entry, *bridge, context);
        if (!component) continue;
        EXPECT_EQ(component->name(), entry.name);
        for (const command::DeclaredCommand& command : component->declarations()) {
          add(entry.name, command.name);
        }
      }
    }
  }

  void add(const std::string& component, const std::string& command) {
    bool added = names.insert("plugin:" + component + "|" + command).second;
    EXPECT_TRUE(added) << component << "|" << command << " is declared twice";
  }

  std::unique_ptr<backend_scripted::ScriptedApplication> app =
      backend_scripted::create_scripted_application();
  command::ComponentStore store;
  window::Shell shell{*app, store};
  settings::AppContext context;
  std::ostringstream errors;
  std::unique_ptr<bridge::BridgeHost> bridge;
  Names names;
};

// The commands the access data grants through each component's default group.
Names granted_commands() {
  Names granted;
  for (const settings::ComponentCommands& component : settings::component_commands()) {
    for (std::string_view command : component.commands) {
      const std::string allow = settings::permission_identifier("allow", command);
      for (std::string_view member : component.default_members) {
        if (member == allow) granted.insert(settings::full_command_name(component.prefix, command));
      }
    }
  }
  return granted;
}

// The full command names written as code in the guide's text and tables (code blocks are
// examples, not the reference).
Names documented_commands() {
  const char* source = std::getenv("MORVELLA_SOURCE_DIR");
  std::ifstream file(std::string(source ? source : ".") + "/docs/commands.md");
  EXPECT_TRUE(file) << "docs/commands.md not found";
  static const std::regex name(R"(`(plugin:[^`|\\]+)\\?\|([^`]+)`)");
  Names documented;
  bool in_example = false;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("```", 0) == 0) in_example = !in_example;
    if (in_example) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), name), end; it != end; ++it) {
      documented.insert((*it)[1].str() + "|" + (*it)[2].str());
    }
  }
  return documented;
}

TEST_F(Declared, EveryGrantedCommandIsDeclaredAndEveryDeclaredOneGranted) {
  const Names granted = granted_commands();
  ASSERT_FALSE(granted.empty());
  EXPECT_THAT(missing_from(granted, names), ::testing::IsEmpty())
      << "granted in settings/access_data.cpp, declared by no component";
  // The bridge's own channel fetch needs no grant.
  Names declared = names;
  declared.erase(std::string(bridge::kChannelFetchCommand));
  EXPECT_THAT(missing_from(declared, granted), ::testing::IsEmpty())
      << "declared, but not in any default group of settings/access_data.cpp";
}

TEST_F(Declared, EveryDeclaredCommandIsDocumentedAndEveryDocumentedOneDeclared) {
  const Names documented = documented_commands();
  EXPECT_THAT(missing_from(names, documented), ::testing::IsEmpty())
      << "declared, but docs/commands.md does not name it as `plugin:GROUP|COMMAND`";
  EXPECT_THAT(missing_from(documented, names), ::testing::IsEmpty())
      << "named in docs/commands.md, declared by no component";
}

}  // namespace
}  // namespace morvella::app
