/*
 * Checks the assembled context from two sides: the one the linked build_app_context() returns, and
 * one made by make_app_context() from altered choices. Expected texts are mostly spelled out here
 * instead of being taken from the product constants, so an accidental change to a constant shows
 * up as a failure. The binary must link exactly one source that defines build_app_context(), and
 * these tests expect the shipped one. The last test reads the pixels of the drawn icon directly.
 */
#include "settings/app_context.hpp"

#include <gtest/gtest.h>

#include "settings/product.hpp"
#include "support/url/url.hpp"

namespace morvella::settings {
namespace {

TEST(AppContext, ShippedValues) {
  auto built = build_app_context();
  ASSERT_TRUE(built) << built.error().message;
  const AppContext& context = *built;
  const AppSettings& s = context.settings;
  EXPECT_EQ(s.product_name, "Morvella");
  EXPECT_EQ(s.version, "1.0.0");
  EXPECT_FALSE(s.main_executable_name);
  ASSERT_EQ(s.app.windows.size(), 1u);
  // Holds although make_settings() replaces the URL, since the shipped choice is the same constant
  // that main_window_definition() uses.
  EXPECT_EQ(s.app.windows[0], main_window_definition());
  EXPECT_FALSE(s.app.tray_icon);
  EXPECT_FALSE(s.app.macos_private_api);
  EXPECT_FALSE(s.app.with_global_host);
  EXPECT_FALSE(s.app.security.content_security_policy);
  EXPECT_FALSE(s.app.security.freeze_prototypes);
  EXPECT_FALSE(s.app.security.local_file_protocol_enabled);
  EXPECT_EQ(s.app.security.pattern, PagePattern::brownfield);
  EXPECT_TRUE(s.app.security.inline_capabilities.empty());
  EXPECT_FALSE(s.build.development_url);
  EXPECT_FALSE(s.build.frontend_location);
  EXPECT_EQ(s.packaging.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                         "icons/128x128@2x.png", "icons/icon.icns",
                                                         "icons/icon.ico"}));
  EXPECT_EQ(s.packaging.macos_minimum_system_version, "10.13");

  const PackageIdentity& p = context.package;
  EXPECT_EQ(p.name, "Morvella");
  EXPECT_EQ(p.version, (SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(p.authors, "");
  EXPECT_EQ(p.description, "Morvella \xE2\x80\x94 Restaurant OS desktop app");
  EXPECT_EQ(p.package_name, "morvella");

  EXPECT_EQ(context.default_window_icon.width, 32u);
  EXPECT_EQ(context.default_window_icon.height, 32u);
  // 32 × 32 pixels of four bytes each.
  EXPECT_EQ(context.default_window_icon.rgba.size(), 4096u);
  EXPECT_FALSE(context.app_icon);
  EXPECT_TRUE(context.assets.empty());
  EXPECT_EQ(context.assets.find("index.html"), nullptr);
  EXPECT_TRUE(context.assets.global_csp_hashes.empty());
  EXPECT_EQ(context.access.granted.size(), 96u);
}

// Two dots give three labels, and the loop admits nothing but dots and the letters a to z, so
// digits, hyphens and capitals fail.
TEST(AppContext, IdentifierIsThreeLowerCaseLabels) {
  std::string id(product::kIdentifier);
  EXPECT_EQ(std::count(id.begin(), id.end(), '.'), 2);
  for (char c : id) EXPECT_TRUE(c == '.' || (c >= 'a' && c <= 'z')) << id;
  EXPECT_EQ(build_app_context()->settings.identifier, id);
}

TEST(AppContext, ComponentSettingsHoldOnlyTheUpdater) {
  // The settings are copied out because the context is a temporary that ends with this statement;
  // a reference into it would dangle.
  const AppSettings s = build_app_context()->settings;
  ASSERT_EQ(s.component_settings.size(), 1u);
  // Kept in a local because component_entry() returns by value, and the endpoint and key pointers
  // below point into this object.
  const json::Value updater = s.component_entry("updater");
  ASSERT_TRUE(updater.is_object());
  EXPECT_EQ(updater.members().size(), 2u);
  const json::Value* endpoints = updater.find("endpoints");
  ASSERT_TRUE(endpoints != nullptr && endpoints->items().size() == 1u);
  const std::string endpoint = endpoints->items()[0].as_string();
  auto parsed = url::parse(endpoint);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->scheme, "https");
  const std::string suffix = "/releases/latest/download/latest.json";
  // Pins only the scheme and the end of the path, which leaves the host free to change.
  EXPECT_EQ(endpoint.substr(endpoint.size() - suffix.size()), suffix);
  const json::Value* pubkey = updater.find("pubkey");
  ASSERT_TRUE(pubkey != nullptr && pubkey->is_string());
  EXPECT_EQ(pubkey->as_string(),
            "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzZFNUQ0QkEzM0RGNzdDRgpSV1RQZD"
            "k4enV0VGxOcUFreUNHUDVYMWRTWXphNmxiN0lyUUpkblBidmpVZ0RoMHA0UDhROVMvbwo=");
  EXPECT_EQ(pubkey->as_string().size(), 152u);
  // A component without an entry yields JSON null, not an empty object.
  EXPECT_TRUE(s.component_entry("window-state").is_null());
}

// Changes every choice except the identifier and the window list, then checks that the window
// keeps its compiled-in width while its URL follows the variant.
TEST(AppContext, VariantsChangeOnlyTheirChoices) {
  ContextChoices choices = shipped_choices();
  choices.web_app_url = "http://127.0.0.1:8123/";
  choices.update_endpoints = {"https://127.0.0.1:8443/latest.json"};
  choices.updater_pubkey = "test-key";
  choices.capabilities[0].permissions.push_back("window-state:default");
  auto variant = make_app_context(choices);
  ASSERT_TRUE(variant) << variant.error().message;
  EXPECT_EQ(variant->settings.app.windows[0].url, WindowUrl::external("http://127.0.0.1:8123/"));
  EXPECT_EQ(variant->settings.app.windows[0].width, 1360);
  // The entry is a temporary that lives until the end of this statement, so the pointer from
  // find() must not be stored.
  EXPECT_EQ(variant->settings.component_entry("updater").find("pubkey")->as_string(), "test-key");
  // The 96 shipped commands plus the three that the window-state default group allows.
  EXPECT_EQ(variant->access.granted.size(), 99u);

  // The choices were passed by const reference and still hold the permissions that just resolved,
  // so this one unknown name is what makes the call fail.
  choices.capabilities[0].permissions.push_back("core:window:allow-nothing");
  EXPECT_FALSE(make_app_context(choices));
}

TEST(AppContext, DefaultIconIsAnOpaqueTileWithTransparentCorners) {
  Icon icon = default_window_icon();
  // Four bytes per pixel, row by row, with alpha last: pixel (16, 16) is at (16 * 32 + 16) * 4 + 3
  // = 2115. The corner pixels lie about 7.8 from the centre of the rounding arc, past the 6.5
  // where coverage reaches zero.
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 16), 255);
}

}  // namespace
}  // namespace morvella::settings
