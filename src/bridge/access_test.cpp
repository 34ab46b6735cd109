// Origin classification and access-table resolution.
#include <gtest/gtest.h>

#include "bridge/access_table.hpp"
#include "bridge/call_origin.hpp"

namespace morvella::bridge {
namespace {

TEST(CallOrigin, ThreeTestsInOrder) {
  // Without a front-end location only the web view's own schemes count as local; the second rule
  // set also accepts pages of the given server.
  auto app = CallOriginRules::for_application(std::nullopt);
  auto dev = CallOriginRules::for_application("http://127.0.0.1:1430/app/");
  struct Case {
    const char* url;
    const CallOriginRules* rules;
    bool local;
  };
  // The last four rows show how the front-end location is compared: "/other/page" is local
  // although the rules were built from "/app/", so the path does not matter, while another port
  // (1431) or scheme (https) makes the page remote.
  const Case cases[] = {
      {"host://localhost", &app, true},
      {"host://localhost/index.html?x#y", &app, true},
      {"host://localhost:8080", &app, true},
      {"HOST://LOCALHOST", &app, true},
      {"ipc://localhost", &app, true},
      {"ipc://anything/else", &app, true},
      {"host://other", &app, true},  // the scheme is one of the web view's
      {"https://restaurant.example", &app, false},
      {"http://localhost", &app, false},
      {"http://127.0.0.1:47811", &app, false},
      {"about:blank", &app, false},
      {"null", &app, false},
      {"", &app, false},
      {"data:text/html,x", &app, false},
      {"blob:host://localhost/uuid", &app, false},
      {"http://127.0.0.1:1430", &dev, true},
      {"http://127.0.0.1:1430/other/page", &dev, true},
      {"http://127.0.0.1:1431", &dev, false},
      {"https://127.0.0.1:1430", &dev, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify(c.url, *c.rules).local, c.local) << c.url;
    // The URL is handed on unchanged, even when it is empty or no URL at all.
    EXPECT_EQ(classify(c.url, *c.rules).url, c.url);
  }
}

// Builds a row for a local context, or for a remote one if a pattern is given. The row's own
// command stays empty, because the table finds rows by their map key.
settings::GrantedCommand row(std::vector<std::string> windows, std::vector<std::string> webviews,
                             std::string remote_pattern = {}) {
  settings::GrantedCommand r;
  r.context.local = remote_pattern.empty();
  r.context.remote_url_pattern = std::move(remote_pattern);
  r.windows = std::move(windows);
  r.webviews = std::move(webviews);
  return r;
}

const CallOrigin kLocal{true, "host://localhost"};
const CallOrigin kRemote{false, "https://restaurant.example"};

// Each shipped name must resolve for the local page in "main", and must fail as soon as either the
// origin or both labels change.
TEST(AccessTable, ShippedTableGrantsExactlyTheNinetySixNamesToLocalMain) {
  auto access = settings::resolve_access({settings::shipped_capability()},
                                         settings::build_permission_catalogue());
  ASSERT_TRUE(access);
  AccessTable table(*access);
  EXPECT_EQ(table.allowed_names(), 96u);
  EXPECT_FALSE(table.has_application_rules());
  for (const auto& [name, rows] : access->granted) {
    EXPECT_TRUE(table.resolve(name, "main", "main", kLocal)) << name;
    EXPECT_FALSE(table.resolve(name, "main", "main", kRemote)) << name;
    EXPECT_FALSE(table.resolve(name, "other", "other", kLocal)) << name;
  }
  // Names outside the table are refused, and the lookup is exact: "plugin:app|version|x" gains
  // nothing from starting like another command.
  for (const char* name : {"plugin:window|start_dragging", "plugin:webview|print",
                           "plugin:webview|set_webview_zoom", "plugin:window-state|filename",
                           "plugin:__HOST_CHANNEL__|fetch", "version", "plugin:app|version|x"}) {
    EXPECT_FALSE(table.resolve(name, "main", "main", kLocal)) << name;
  }
}

TEST(AccessTable, DeniedRowsWinWhenTheirContextMatches) {
  settings::AccessData data;
  data.granted["plugin:a|x"] = {row({"*"}, {})};
  // For "plugin:a|x" the denied row is local like the caller, so it wins although its window
  // pattern does not fit "main".
  data.denied["plugin:a|x"] = {row({"nothing-matches-this"}, {})};  // labels are not tested
  data.granted["plugin:a|y"] = {row({"*"}, {})};
  // This denied row is remote, so context_matches returns false for the local caller and the
  // granted row decides.
  data.denied["plugin:a|y"] = {row({}, {}, "https://denied.example")};  // remote only
  AccessTable table(data);
  EXPECT_FALSE(table.resolve("plugin:a|x", "main", "main", kLocal));
  EXPECT_TRUE(table.resolve("plugin:a|y", "main", "main", kLocal));
}

TEST(AccessTable, LabelPatterns) {
  settings::AccessData data;
  // Each matching row adds one entry to the grant. "main-12" with "view-1" fits the first row by
  // window and the second by web view, which gives 2; "main" with "view-1" fits only the second.
  // "view-12" fails because "?" stands for a single character, and "[unclosed" does not match even
  // a window of that very name.
  data.granted["plugin:a|x"] = {row({"main-[0-9]*"}, {}), row({"never"}, {"view-?"}),
                                row({"[unclosed"}, {})};
  AccessTable table(data);
  struct Case {
    const char* window;
    const char* webview;
    std::size_t rows;  // 0: no grant
  };
  const Case cases[] = {
      {"main-1", "x", 1}, {"main-12", "view-1", 2}, {"main", "view-1", 1},
      {"Main-1", "x", 0}, {"main-a", "view-12", 0}, {"[unclosed", "x", 0},
  };
  for (const auto& c : cases) {
    auto grant = table.resolve("plugin:a|x", c.window, c.webview, kLocal);
    EXPECT_EQ(grant ? grant->size() : 0u, c.rows) << c.window << " " << c.webview;
  }
}

TEST(AccessTable, RemoteRowsMatchByUrlPattern) {
  settings::AccessData data;
  data.granted["plugin:a|x"] = {row({"main"}, {}, "https://*.restaurant.example")};
  // No valid pattern comes out of this text, so the row's remote stays null and the command is
  // refused for remote pages.
  data.granted["plugin:a|bad"] = {row({"main"}, {}, "https://(unclosed")};
  data.granted["plugin:a|local"] = {row({"main"}, {})};
  AccessTable table(data);
  EXPECT_TRUE(table.resolve("plugin:a|x", "main", "main",
                            CallOrigin{false, "https://eu.restaurant.example"}));
  EXPECT_FALSE(
      table.resolve("plugin:a|x", "main", "main", CallOrigin{false, "https://evil.example"}));
  EXPECT_FALSE(table.resolve("plugin:a|x", "main", "main", CallOrigin{false, "not a url"}));
  // The reverse of the last check below: a remote row does not cover local pages, and a local row
  // does not cover remote ones.
  EXPECT_FALSE(table.resolve("plugin:a|x", "main", "main", kLocal));
  EXPECT_FALSE(table.resolve("plugin:a|bad", "main", "main", kRemote));
  EXPECT_FALSE(table.resolve("plugin:a|local", "main", "main", kRemote));
}

TEST(AccessTable, ApplicationRulesAreNoticed) {
  settings::AccessData data;
  // The name lacks the "plugin:" prefix, which is what sets the flag in the constructor.
  data.granted["my_command"] = {row({"main"}, {})};
  EXPECT_TRUE(AccessTable(data).has_application_rules());
}

}  // namespace
}  // namespace morvella::bridge
