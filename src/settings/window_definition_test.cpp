/*
 * Fixes the observable contract of the window record: the key order, the defaults, the compiled-in
 * definition, the mapping from JSON to members and the exact error texts. Apart from the key list
 * and the compiled-in definition, the cases parse a whole window through from_text, so the nested
 * readers are exercised through their parent key rather than on their own. Some expectations
 * repeat literals from the header on purpose: a changed default or key has to be changed here as
 * well.
 */
#include "settings/window_definition.hpp"

#include <gtest/gtest.h>

namespace morvella::settings {
namespace {

// Fixes the template argument so that each case is only JSON text in and a Result out. Failures
// stay in the Result, which lets the error cases look at the message.
Result<WindowDefinition> from_text(std::string_view text) {
  return json::read_text<WindowDefinition>(text);
}

// Vector equality covers length, spelling and position, so two swapped visit lines fail here just
// as a missing one does.
TEST(WindowDefinition, SixtyOneKeysInOrder) {
  const std::vector<std::string_view> expected = {"label",
                                                  "create",
                                                  "url",
                                                  "userAgent",
                                                  "dragDropEnabled",
                                                  "center",
                                                  "x",
                                                  "y",
                                                  "width",
                                                  "height",
                                                  "minWidth",
                                                  "minHeight",
                                                  "maxWidth",
                                                  "maxHeight",
                                                  "preventOverflow",
                                                  "resizable",
                                                  "maximizable",
                                                  "minimizable",
                                                  "closable",
                                                  "title",
                                                  "fullscreen",
                                                  "focus",
                                                  "focusable",
                                                  "transparent",
                                                  "maximized",
                                                  "visible",
                                                  "decorations",
                                                  "alwaysOnBottom",
                                                  "alwaysOnTop",
                                                  "visibleOnAllWorkspaces",
                                                  "contentProtected",
                                                  "skipTaskbar",
                                                  "windowClassname",
                                                  "theme",
                                                  "titleBarStyle",
                                                  "trafficLightPosition",
                                                  "hiddenTitle",
                                                  "acceptFirstMouse",
                                                  "tabbingIdentifier",
                                                  "additionalBrowserArgs",
                                                  "shadow",
                                                  "windowEffects",
                                                  "incognito",
                                                  "parent",
                                                  "proxyUrl",
                                                  "zoomHotkeysEnabled",
                                                  "browserExtensionsEnabled",
                                                  "useHttpsScheme",
                                                  "devtools",
                                                  "backgroundColor",
                                                  "backgroundThrottling",
                                                  "javascriptDisabled",
                                                  "allowLinkPreview",
                                                  "disableInputAccessoryView",
                                                  "dataDirectory",
                                                  "dataStoreIdentifier",
                                                  "scrollBarStyle",
                                                  "activityName",
                                                  "createdByActivityName",
                                                  "requestedBySceneIdentifier",
                                                  "generalAutofillEnabled"};
  // Counts the literal list by itself, so adding a key to both the header and this list still
  // fails until the number is changed deliberately.
  EXPECT_EQ(expected.size(), 61u);
  EXPECT_EQ(window_definition_keys(), expected);
  // Each capital becomes a hyphen and its lower-case letter: O, A and W give three hyphens.
  EXPECT_EQ(kebab_case("visibleOnAllWorkspaces"), "visible-on-all-workspaces");
}

TEST(WindowDefinition, EmptyObjectGivesTheDefaults) {
  auto d = from_text("{}");
  // Stops the test with the parser's message before the result is dereferenced; a failed Result
  // has no definition to look at.
  ASSERT_TRUE(d) << d.error().message;
  // Shows that reading an empty object changes nothing, but it would still pass if a default were
  // edited in the header. The literal checks below catch that.
  EXPECT_EQ(*d, WindowDefinition{});
  EXPECT_EQ(d->label, "main");
  EXPECT_EQ(d->url, WindowUrl::app("index.html"));
  EXPECT_EQ(d->width, 800);
  EXPECT_EQ(d->height, 600);
  EXPECT_EQ(d->title, "Host App");
  // One combined condition: a single false member fails it, and the report does not say which one.
  EXPECT_TRUE(d->create && d->drag_drop_enabled && d->resizable && d->maximizable &&
              d->minimizable && d->closable && d->focus && d->focusable && d->visible &&
              d->decorations && d->shadow && d->allow_link_preview && d->general_autofill_enabled);
  // The mirror image for members that start as false: one true member is enough to fail.
  EXPECT_FALSE(d->center || d->fullscreen || d->transparent || d->maximized || d->always_on_top ||
               d->incognito || d->javascript_disabled || d->use_https_scheme || d->hidden_title ||
               d->accept_first_mouse);
  EXPECT_EQ(d->title_bar_style, TitleBarStyle::visible);
  EXPECT_EQ(d->scroll_bar_style, ScrollBarStyle::standard);
  // For these optionals the condition means "has a value", so even a stored false or 0 would fail
  // the check.
  EXPECT_FALSE(d->devtools || d->theme || d->user_agent || d->min_width || d->x);
}

// The seven are url, title, width, height, min_width, min_height and center. They are first
// checked by value, then reset to show that nothing else differs.
TEST(WindowDefinition, MainDiffersFromTheDefaultsInSevenKeys) {
  WindowDefinition main = main_window_definition();
  EXPECT_EQ(main.url.kind, WindowUrl::Kind::external);
  EXPECT_EQ(main.url.value, "https://app.morvella.com/");
  EXPECT_EQ(main.title, "Morvella");
  EXPECT_EQ(main.width, 1360);
  EXPECT_EQ(main.height, 860);
  // Comparing an optional with a number also proves that it is set, since an empty optional equals
  // no number.
  EXPECT_EQ(main.min_width, 1000);
  EXPECT_EQ(main.min_height, 650);
  EXPECT_TRUE(main.center);
  // Works on a copy in which the seven keys are put back to their defaults one by one. If the copy
  // then equals a default record, no eighth member was changed. A new deliberate difference needs
  // a reset line here as well.
  WindowDefinition reset = main;
  WindowDefinition defaults;
  // Restores kind and value together, because both belong to the single key "url".
  reset.url = defaults.url;
  reset.title = defaults.title;
  reset.width = defaults.width;
  reset.height = defaults.height;
  reset.min_width = defaults.min_width;
  reset.min_height = defaults.min_height;
  reset.center = defaults.center;
  EXPECT_EQ(reset, defaults);
}

TEST(WindowDefinition, UrlsAreExternalOnlyWhenAbsolute) {
  // Without a scheme the text is a path and is stored exactly as written.
  EXPECT_EQ(from_text(R"({"url": "settings/index.html"})")->url,
            WindowUrl::app("settings/index.html"));
  // A leading slash does not make a URL absolute, and it is not stripped.
  EXPECT_EQ(from_text(R"({"url": "/a"})")->url, WindowUrl::app("/a"));
  // The stored text is the parsed form, not the input: scheme and host are lowered and the empty
  // path becomes a slash.
  EXPECT_EQ(from_text(R"({"url": "HTTPS://App.Morvella.com"})")->url,
            WindowUrl::external("https://app.morvella.com/"));
}

// One document covers each kind of value: string, boolean, number, enum, nested object, colour and
// byte array. It mixes camel-case and kebab-case keys and puts "maxHeight" before "x", so neither
// one spelling nor the record's order is required. The key "unknownKey" has an array as its value,
// which must be skipped whole without an error.
TEST(WindowDefinition, ReadsEveryKindOfField) {
  auto d = from_text(R"({
    "label": "second", "create": false, "user-agent": "UA", "min-width": 300,
    "maxHeight": 900.5, "x": -10, "prevent-overflow": {"width": 4, "height": 5},
    "theme": "dark", "titleBarStyle": "Overlay", "trafficLightPosition": {"x": 1, "y": 2},
    "windowEffects": {"effects": ["sidebar"], "radius": 3},
    "backgroundColor": "#ff000080", "backgroundThrottling": "suspend", "devtools": true,
    "dataStoreIdentifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15],
    "scrollBarStyle": "fluentOverlay", "general-autofill-enabled": false, "unknownKey": [1]
  })");
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d->label, "second");
  EXPECT_FALSE(d->create);
  EXPECT_EQ(d->user_agent, "UA");
  EXPECT_EQ(d->min_width, 300);
  EXPECT_EQ(d->max_height, 900.5);
  EXPECT_EQ(d->x, -10);
  // The object form leaves enabled at true. The extra parentheses are needed because the macro
  // would otherwise split its arguments at the commas inside the braces.
  EXPECT_EQ(d->prevent_overflow, (PreventOverflow{true, 4u, 5u}));
  EXPECT_EQ(d->theme, Theme::dark);
  // The input spells this variant "Overlay", with a capital.
  EXPECT_EQ(d->title_bar_style, TitleBarStyle::overlay);
  EXPECT_EQ(d->traffic_light_position, (LogicalPosition{1, 2}));
  // The optional is dereferenced in the next lines, so an empty one must end the test here.
  ASSERT_TRUE(d->window_effects);
  EXPECT_EQ(d->window_effects->effects, std::vector<std::string>{"sidebar"});
  EXPECT_EQ(d->window_effects->radius, 3);
  // The hex pairs ff, 00, 00 and 80 are 255, 0, 0 and 128; alpha comes last.
  EXPECT_EQ(d->background_color, (Color{255, 0, 0, 128}));
  EXPECT_EQ(d->background_throttling, BackgroundThrottling::suspend);
  // Compares the held value. A plain truth test would also pass for a stored false.
  EXPECT_EQ(d->devtools, true);
  // The input holds each index as its own value, so the last byte being 15 shows that the array
  // was filled to its end in order.
  EXPECT_EQ(d->data_store_identifier->bytes[15], 15);
  EXPECT_EQ(d->scroll_bar_style, ScrollBarStyle::fluent_overlay);
  EXPECT_FALSE(d->general_autofill_enabled);
  // The boolean form switches the feature off yet still leaves a record, unlike an absent key.
  EXPECT_EQ(from_text(R"({"preventOverflow": false})")->prevent_overflow,
            (PreventOverflow{false, std::nullopt, std::nullopt}));
  // Three components are enough; alpha keeps its initial 255.
  EXPECT_EQ(from_text(R"({"backgroundColor": [1, 2, 3]})")->background_color,
            (Color{1, 2, 3, 255}));
}

// The position is part of the text, so these cases also fix when a reader gives up. Columns count
// from 1 and point at the last character consumed: in the duplicate case column 27 is the closing
// quote of "min-width", so the clash is reported before its value is read. For the short array,
// column 30 is the closing bracket, as the length is known only there. Column 0 means that the
// wrong outer type was refused before anything was consumed.
TEST(WindowDefinition, FailureTexts) {
  // In the first case the message names the camel-case key although the second spelling was
  // kebab-case: both spellings count as one field.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"minWidth": 1, "min-width": 2})", "duplicate field `minWidth` at line 1 column 27"},
      {R"({"width": "wide"})", "invalid type: string \"wide\", expected f64 at line 1 column 16"},
      {R"({"resizable": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 15"},
      {R"({"theme": "blue"})",
       "unknown variant `blue`, expected `light` or `dark` at line 1 column 16"},
      {R"({"dataStoreIdentifier": [1, 2]})",
       "invalid length 2, expected an array of length 16 at line 1 column 30"},
      {R"({"windowEffects": {}})", "missing field `effects` at line 1 column 20"},
      {R"([])", "invalid type: sequence, expected struct WindowConfig at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto d = from_text(c.text);
    // Ends the whole test at the first text that is wrongly accepted, because there is no error to
    // read then; a mere difference in wording lets the remaining cases run.
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error().message, c.message) << c.text;
  }
}

}  // namespace
}  // namespace morvella::settings
