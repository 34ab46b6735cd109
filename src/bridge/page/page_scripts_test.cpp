/*
 * Checks the rendered scripts as plain text, without a web view: the tests search for fragments
 * that show a value landed in its template as a proper literal, and then run the providers against
 * a window plan to check the number of scripts and their flags. The fragments are copied from the
 * templates, so a change of spacing or variable name there has to be repeated here.
 */
#include "bridge/page/page_scripts.hpp"

#include <gtest/gtest.h>

namespace morvella::bridge::page {
namespace {

TEST(PageScripts, TemplatesAreFilledWithScriptLiterals) {
  std::string transport = render_transport("0123456789abcdefghij");
  EXPECT_NE(transport.find("var invokeKey = \"0123456789abcdefghij\";"), std::string::npos);
  EXPECT_NE(transport.find("var osName = \"macos\";"), std::string::npos);
  EXPECT_NE(transport.find("\"plugin:__HOST_CHANNEL__|fetch\""), std::string::npos);

  // Labels cannot end the script or break out of the string literal.
  std::string metadata = render_metadata("a\"b</script>\xe2\x80\xa8", "main");
  EXPECT_NE(metadata.find(R"(label: "a\"b\u003c/script\u003e\u2028" })"), std::string::npos);
  EXPECT_NE(metadata.find(R"(currentWebview: { label: "main" })"), std::string::npos);

  PageScriptOptions options;
  std::string combined = render_combined(options);
  EXPECT_NE(combined.find(R"(deepFreeze({"pattern":"brownfield"}))"), std::string::npos);
  EXPECT_EQ(combined.find("Object.freeze(Object.prototype)"), std::string::npos);
  options.freeze_prototype = true;
  combined = render_combined(options);
  EXPECT_EQ(combined.rfind("Object.freeze(Object.prototype);", 0), 0u);
  // The event delivery function comes last.
  EXPECT_GT(combined.rfind("__internal_unstable_listeners_function_id__"),
            combined.rfind("convertFileSrc"));

  // An empty store adds no component scripts, so the providers yield five: the four fixed ones and
  // the zoom keys, which `zoom_hotkeys` switches on. The drag region script is appended by hand to
  // put it through the same checks.
  command::ComponentStore store;
  window::WindowPlan plan;
  plan.label = "main";
  plan.zoom_hotkeys = true;
  std::vector<native::UserScript> all;
  for (const auto& provider : make_page_script_providers(transport, store)) {
    for (auto& script : provider(plan)) all.push_back(std::move(script));
  }
  all.push_back({component_scripts("window")[0], true});
  ASSERT_EQ(all.size(), 6u);  // marker, transport, metadata, combined, zoom keys (+ drag region)
  EXPECT_EQ(all[1].source, transport);
  for (const auto& script : all) {
    // A leftover opening brace pair means that a template names a token its render function does
    // not fill.
    EXPECT_EQ(script.source.find("{{"), std::string::npos) << script.source;
    EXPECT_TRUE(script.main_frame_only);  // the web view layer defines window.ipc itself
  }
}

// `at(0)` throws on an empty list, so a group that loses its script fails here instead of reading
// out of bounds.
TEST(PageScripts, OnlyPathEventWindowAndWebviewGroupsHaveScripts) {
  EXPECT_NE(component_scripts("path").at(0).find("sep: '/', delimiter: ':'"), std::string::npos);
  EXPECT_NE(component_scripts("event").at(0).find("unregisterListener"), std::string::npos);
  EXPECT_NE(component_scripts("window").at(0).find("data-host-drag-region"), std::string::npos);
  EXPECT_NE(component_scripts("webview").at(0).find("plugin:webview|print"), std::string::npos);
  EXPECT_TRUE(component_scripts("app").empty());
  EXPECT_TRUE(component_scripts("updater").empty());
}

}  // namespace
}  // namespace morvella::bridge::page
