// The menu commands in a shell on the scripted backend: entries by rid and id, the menus the
// backend is given to show, and activations on the page's channel.
#include "bridge/catalogue/menu/menu_component.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend_scripted/scripted_application.hpp"
#include "bridge/catalogue/image_resource.hpp"
#include "window/shell.hpp"

namespace morvella::bridge::catalogue {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The fixture drives the component's commands directly, with no page: `call` hands a command its
// payload and keeps the reply, the component changes the menus of a shell on the scripted
// application, and whatever would go to the page over a channel lands in `scripts`. Tests
// therefore check three things: the answer of a command, the native menu the backend now holds,
// and the exact script text sent.
class MenuCommands : public ::testing::Test {
 protected:
  MenuCommands() {
    MenuComponentConfig config;
    config.tables = &tables;
    // This sink stores each script instead of evaluating it, so tests can compare the text as
    // sent. It captures the fixture by pointer and must not be used after the fixture is gone.
    config.channel_sink = [this](const std::string& label) {
      return ChannelSink{[this](std::string script) {
                           scripts.push_back(std::move(script));
                           return true;
                         },
                         std::make_shared<ChannelDataQueue>(), label};
    };
    config.product_name = "Morvella";
    config.about = window::about_metadata("Morvella", "1.0.0", std::nullopt, std::nullopt);
    component = make_menu_component(std::move(config));
    store.add(component);
  }

  // Runs `body` on the loop with the window "main" open and the start-up menu installed.
  void run(std::function<void()> body) {
    // The start-up menu is installed before the loop runs, so the first `set_as_app_menu` in a
    // test has a menu to replace.
    auto about = window::about_metadata("Morvella", "1.0.0", std::nullopt, std::nullopt);
    ASSERT_TRUE(shell.install_menu(window::build_default_menu("Morvella", "Morvella", about)));
    shell.run(
        [&](window::Shell& s) -> Status {
          // The component is initialised with the shell before the window exists. A failure here
          // or in `create_window` returns early, and then the body is never injected.
          MORVELLA_TRY(component->initialise(s, json::Value()));
          window::WindowPlan plan;
          plan.label = "main";
          plan.url = "index.html";
          plan.window.title = "main";
          MORVELLA_TRY(s.create_window(plan));
          // The body is injected rather than called, so it runs from the loop once this setup
          // callback has returned. Quitting is injected only after the body ends, which places it
          // behind tasks the body added; quitting directly would drop them.
          app->inject([&] {
            body();
            app->inject([&] { app->quit(); });  // after whatever the body queued
          });
          return {};
        },
        [](window::Shell&, const window::LoopNotification&) {});
  }

  // Calls a command from the page of "main"; answers "ERR: text" for a failure.
  std::string call(const std::string& name, const std::string& args) {
    // Both labels are "main", so rids resolve in that web view's table and a command without a
    // `window` argument acts on that window. `args` must be valid JSON, because the parse result
    // is dereferenced unchecked.
    command::CommandCall call;
    call.command = name;
    call.window_label = "main";
    call.webview_label = "main";
    call.payload = *json::parse(args);
    // This text remains if the command never replies. The reply writes to a local by reference, so
    // a command must answer before the call below returns.
    std::string answer = "(no answer)";
    call.reply = [&](command::CommandResponse r) {
      // A failure carries its message as a JSON string, which is unwrapped here and prefixed. A
      // success stays raw JSON, so a text answer keeps its quotes and an empty one reads "null".
      answer = r.kind == command::CommandResponse::Kind::failure
                   ? "ERR: " + *json::read_text<std::string>(r.json)
                   : r.json;
    };
    component->commands().at(name)(std::move(call));
    return answer;
  }
  // An "ERR: ..." answer is not JSON, so a refused command fails the expectation with its name and
  // arguments, and the test goes on with a null value.
  json::Value value(const std::string& name, const std::string& args) {
    auto answer = call(name, args);
    auto parsed = json::parse(answer);
    EXPECT_TRUE(parsed) << name << " " << args << ": " << answer;
    return parsed ? *parsed : json::Value();
  }
  // Gives the rid as digits ready to splice into a JSON payload. `ref` must be an object with a
  // `rid`, as the lookup is not checked.
  static std::string rid(const json::Value& ref) {
    return std::to_string(ref.find("rid")->as_unsigned());
  }
  // Flattens a menu bar into one comparable line: each top-level entry as its text and brackets,
  // each child followed by ";", and "*" after a checked check item. A separator has no text and
  // shows as a bare ";", so New order, a separator and a checked Sound under Orders read
  // "Orders[New order;;Sound*;]". Deeper levels are not expanded.
  static std::string menu_texts(const native::MenuBar& bar) {
    std::string out;
    for (const auto& submenu : bar.submenus) {
      out += submenu.text + "[";
      for (const auto& item : submenu.children) {
        out += item.text + (item.kind == native::MenuNode::Kind::Check && item.checked ? "*" : "") +
               ";";
      }
      out += "]";
    }
    return out;
  }

  // First, so that channels dropped with the rest can still write their end notices.
  std::vector<std::string> scripts;
  // Members are built in declaration order and the shell is made from the application and the
  // store, so both must stay declared above it.
  std::unique_ptr<backend_scripted::ScriptedApplication> app =
      backend_scripted::create_scripted_application();
  command::ComponentStore store;
  window::Shell shell{*app, store};
  HandleTables tables;
  command::ComponentPtr component;
};

// Follows one page-built menu through installing, swapping with the start-up menu, and editing
// while installed. The steps depend on each other: each expected string is the result of all the
// edits before it.
TEST_F(MenuCommands, PageMenuReplacesTheApplicationMenuAndGivesTheOldOneBack) {
  run([&] {
    auto menu = value("new", R"({"kind": "Menu", "handler": "__CHANNEL__:9", "options": {
        "id": "bar", "items": [{"id": "orders", "text": "&Orders", "items": [
            {"id": "new-order", "text": "New order", "accelerator": "CmdOrCtrl+N"},
            {"item": "Separator"}, {"id": "sound", "text": "Sound", "checked": false}]}]}})");
    EXPECT_EQ(menu.find("id")->as_string(), "bar");
    EXPECT_EQ(menu.find("kind")->as_string(), "Menu");

    // The payload names no `kind`; the rid alone is enough. The answer refers to the menu that was
    // replaced.
    auto previous = value("set_as_app_menu", R"({"rid": )" + rid(menu) + "}");
    // The "&" of "&Orders" marks a mnemonic and is not part of the text the backend receives.
    EXPECT_EQ(menu_texts(*app->menu()), "Orders[New order;;Sound;]");
    // The start-up menu comes back as a Menu the page holds, and can be installed again.
    ASSERT_EQ(previous.find("kind")->as_string(), "Menu");
    auto back = value("set_as_app_menu", R"({"rid": )" + rid(previous) + R"(, "kind": "Menu"})");
    // A menu the page already holds is answered under its existing rid, not under a new one.
    EXPECT_EQ(back.find("rid")->as_unsigned(), menu.find("rid")->as_unsigned());
    EXPECT_THAT(menu_texts(*app->menu()), HasSubstr("Morvella[About Morvella;"));
    EXPECT_THAT(menu_texts(*app->menu()), HasSubstr("Edit[Undo;Redo;;Cut;Copy;Paste;Select All;]"));
    // `from_window_menu` does not copy the window menu's id into the entry, so this checks that
    // the fixed id still applies after the start-up menu has been turned into an entry and back.
    EXPECT_EQ(app->menu()->window_menu_id, window::kWindowMenuId);
    // The page's menu goes back in, because the edits below are observed through `app->menu()`.
    call("set_as_app_menu", R"({"rid": )" + rid(menu) + "}");

    // Changes to an installed menu reach the backend at once.
    auto orders = value("get", R"({"rid": )" + rid(menu) + R"(, "id": "orders"})");
    auto items = value("items", R"({"rid": )" + rid(orders) + R"(, "kind": "Submenu"})");
    // The separator counts as an item, which puts Sound at index 2.
    ASSERT_EQ(items.items().size(), 3u);
    auto sound = items.items()[2];
    EXPECT_EQ(sound.find("kind")->as_string(), "Check");
    // A doubled "&" stands for a literal one: the backend shows "New &order", while `text` further
    // down answers the page's own spelling, "New &&order".
    EXPECT_EQ(
        call("set_text", R"({"rid": )" + rid(items.items()[0]) + R"(, "text": "New &&order"})"),
        "null");
    EXPECT_EQ(call("set_checked", R"({"rid": )" + rid(sound) + R"(, "checked": true})"), "null");
    EXPECT_EQ(menu_texts(*app->menu()), "Orders[New &order;;Sound*;]");
    EXPECT_EQ(call("text", R"({"rid": )" + rid(items.items()[0]) + "}"), R"("New &&order")");

    // Items in the middle, then out again.
    call("insert",
         R"({"rid": )" + rid(orders) + R"(, "position": 1, "items": [{"text": "Refund"}]})");
    // `items` may be a single object as well as a list. A standard item needs no text from the
    // page; "Copy" comes from the window layer.
    call("prepend", R"({"rid": )" + rid(orders) + R"(, "items": {"item": "Copy"}})");
    EXPECT_EQ(menu_texts(*app->menu()), "Orders[Copy;New &order;Refund;;Sound*;]");
    // After the insert and the prepend the order is Copy, New order, Refund, separator, Sound, so
    // position 2 takes Refund out.
    auto removed = value("remove_at", R"({"rid": )" + rid(orders) + R"(, "position": 2})");
    EXPECT_EQ(call("remove", R"({"rid": )" + rid(orders) + R"(, "item": {"rid": )" + rid(sound) +
                                 R"(, "kind": "Check"}})"),
              "null");
    EXPECT_EQ(menu_texts(*app->menu()), "Orders[Copy;New &order;;]");
    // Three items are left, so position 9 names nothing. That is answered with null and not as an
    // error, unlike inserting out of range.
    EXPECT_EQ(call("remove_at", R"({"rid": )" + rid(orders) + R"(, "position": 9})"), "null");
    // The reference answered by `remove_at` is still usable: passing it as an item puts the same
    // Refund entry back, now at the end.
    EXPECT_EQ(call("append", R"({"rid": )" + rid(orders) + R"(, "items": [)" +
                                 json::write_compact(removed) + "]}"),
              "null");
    EXPECT_EQ(menu_texts(*app->menu()), "Orders[Copy;New &order;;Refund;]");
  });
}

// Checks which channel an activation is sent on, what the message holds, and when a toggled check
// item becomes visible in the installed menu.
TEST_F(MenuCommands, ActivationsReachTheChannelAndCheckItemsToggle) {
  // Set from a task queued inside the body and checked after the loop ends. Without it, the
  // expectation in that task could be skipped unnoticed.
  bool checked_after_rebuild = false;
  run([&] {
    auto menu = value("new", R"({"kind": "Menu", "handler": "__CHANNEL__:9", "options": {
        "items": [{"text": "Kitchen", "items": [{"id": "print", "text": "Print tickets"},
                                                 {"id": "sound", "text": "Sound", "checked": true},
                                                 {"id": "cut", "item": "Cut"}]}]}})");
    // An item made later with its own channel, appended to the same menu.
    auto own = value("new", R"({"kind": "MenuItem", "handler": "__CHANNEL__:31",
                                "options": {"id": "late", "text": "Late"}})");
    auto kitchen = value("items", R"({"rid": )" + rid(menu) + "}").items()[0];
    call("append",
         R"({"rid": )" + rid(kitchen) + R"(, "items": [)" + json::write_compact(own) + "]}");
    call("set_as_app_menu", R"({"rid": )" + rid(menu) + "}");
    // Drops anything sent while the menus were being built, so the list below holds activations
    // alone.
    scripts.clear();
    app->activate_menu_item("print");
    app->activate_menu_item("sound");
    app->activate_menu_item("cut");  // a standard item: the backend performs it
    app->activate_menu_item("late");
    app->activate_menu_item("unknown");  // nothing holds it
    // The index counts per channel: channel 9 sends 0 and then 1, while channel 31 starts at 0
    // with "late". "sound" began checked, and its message already carries the toggled value,
    // false. "cut" and "unknown" send nothing.
    EXPECT_THAT(
        scripts,
        ElementsAre(
            R"(window.__HOST_INTERNALS__.runCallback(9, { message: {"id":"print"}, index: 0 }))",
            R"(window.__HOST_INTERNALS__.runCallback(9, { message: {"id":"sound","checked":false}, index: 1 }))",
            R"(window.__HOST_INTERNALS__.runCallback(31, { message: {"id":"late"}, index: 0 }))"));
    auto sound = value("get", R"({"rid": )" + rid(kitchen) + R"(, "id": "sound"})");
    // The entry has changed although the installed bar still shows the "*" just below: the
    // registry is updated first and the native menu follows.
    EXPECT_EQ(call("is_checked", R"({"rid": )" + rid(sound) + R"(, "kind": "Check"})"), "false");
    // The bar shown is rebuilt after the toolkit's activation has returned.
    EXPECT_EQ(menu_texts(*app->menu()), "Kitchen[Print tickets;Sound*;Cut;Late;]");
    // This task is queued behind the rebuild that the activation caused and ahead of the quit that
    // `run` adds after the body, so it sees the rebuilt bar.
    app->inject([&] {
      checked_after_rebuild = true;
      EXPECT_EQ(menu_texts(*app->menu()), "Kitchen[Print tickets;Sound;Cut;Late;]");
    });
  });
  EXPECT_TRUE(checked_after_rebuild);
}

// Covers the other places a menu can go: a window's own bar, a context menu, and the system's
// window and help menus.
TEST_F(MenuCommands, WindowMenuPopupAndSystemMenus) {
  run([&] {
    auto first = value("new", R"({"kind": "Menu", "options": {"items": [{"text": "One"}]}})");
    auto second = value("new", R"({"kind": "Menu", "options": {"items": [{"text": "Two"}]}})");
    native::Window* window = shell.window("main");
    // Without `window` the calling window is meant. The answer is null because that window had no
    // menu set by the page to give back; the second call gives back this one.
    EXPECT_EQ(call("set_as_window_menu", R"({"rid": )" + rid(first) + "}"), "null");
    auto replaced =
        value("set_as_window_menu", R"({"rid": )" + rid(second) + R"(, "window": "main"})");
    EXPECT_EQ(replaced.find("rid")->as_unsigned(), first.find("rid")->as_unsigned());
    ASSERT_NE(app->window_menu(window), nullptr);
    // "Two" is a plain item at the top level, so it prints with empty brackets.
    EXPECT_EQ(menu_texts(*app->window_menu(window)), "Two[]");
    EXPECT_THAT(menu_texts(*app->menu()), HasSubstr("Morvella["));  // the app menu stays
    EXPECT_EQ(call("set_as_window_menu", R"({"rid": )" + rid(first) + R"(, "window": "other"})"),
              "ERR: window other not found");

    // A context menu at a position (logical or physical) or at the pointer.
    EXPECT_EQ(call("popup", R"({"rid": )" + rid(first) + R"(, "position": {"x": 10, "y": 20}})"),
              "null");
    EXPECT_EQ(call("popup", R"({"rid": )" + rid(first) +
                                R"(, "position": {"x": 1.5, "y": 2, "type": "Logical"}})"),
              "null");
    EXPECT_EQ(call("popup", R"({"rid": )" + rid(second) + "}"), "null");
    ASSERT_EQ(app->popups().size(), 3u);
    EXPECT_EQ(app->popups()[0].position, (native::PhysicalPosition{10, 20}));
    // The logical 1.5 is multiplied by the scale of 1 and rounded up to 2.
    EXPECT_EQ(app->popups()[1].position, (native::PhysicalPosition{2, 2}));  // scale 1
    EXPECT_FALSE(app->popups()[2].position.has_value());
    EXPECT_EQ(app->popups()[2].menu.children[0].text, "Two");

    // Hostile positions are refused before any menu opens; the edge of the range is kept.
    const std::pair<const char*, const char*> hostile[] = {
        {R"({"x": 1e300, "y": 0})",
         "ERR: invalid args `position` for command `popup`: coordinate 1e300 is out of range for "
         "a pixel position"},
        {R"({"x": 0, "y": -1e300, "type": "Logical"})",
         "ERR: invalid args `position` for command `popup`: coordinate -1e300 is out of range for "
         "a pixel position"},
        {R"({"x": 4611686018427387904, "y": 0})",  // 2^31 × 2^31
         "ERR: invalid args `position` for command `popup`: coordinate 4.611686018427388e18 is "
         "out of range for a pixel position"},
        {R"({"x": 2147483648, "y": 0})",
         "ERR: invalid args `position` for command `popup`: coordinate 2147483648.0 is out of "
         "range for a pixel position"},
        {R"({"x": 2147483647, "y": -2147483648})", "null"},
    };
    for (auto [position, answer] : hostile) {
      EXPECT_EQ(call("popup", R"({"rid": )" + rid(first) + R"(, "position": )" + position + "}"),
                answer)
          << position;
    }
    // Three popups came before the table and only its last row adds one, so the refused rows
    // opened nothing.
    ASSERT_EQ(app->popups().size(), 4u);
    EXPECT_EQ(app->popups()[3].position, (native::PhysicalPosition{2147483647, -2147483648}));

    // The macOS-only setters: a submenu is remembered and registered with the app menu.
    auto bar = value("new", R"({"kind": "Menu", "options": {"items": [
        {"id": "w", "text": "Windows", "items": []}, {"id": "h", "text": "Assist", "items": []}]}})");
    auto subs = value("items", R"({"rid": )" + rid(bar) + "}");
    // The bar is installed before the setters run, so the ids checked below also show that a
    // setter updates a menu already in place. A submenu counts only if it sits directly in that
    // menu.
    call("set_as_app_menu", R"({"rid": )" + rid(bar) + "}");
    EXPECT_EQ(call("set_as_windows_menu_for_nsapp", R"({"rid": )" + rid(subs.items()[0]) + "}"),
              "null");
    EXPECT_EQ(call("set_as_help_menu_for_nsapp", R"({"rid": )" + rid(subs.items()[1]) + "}"),
              "null");
    EXPECT_EQ(app->menu()->window_menu_id, "w");
    EXPECT_EQ(app->menu()->help_menu_id, "h");
  });
}

TEST_F(MenuCommands, RidsKindsAndRefusals) {
  run([&] {
    // Each image is 2 by 2 pixels at four bytes a pixel, which makes the 16 bytes.
    tables.webview("main").add(std::make_shared<ImageResource>(std::vector<uint8_t>(16, 9), 2, 2));
    auto icon_rid = tables.webview("main").add(
        std::make_shared<ImageResource>(std::vector<uint8_t>(16, 9), 2, 2));
    auto item = value("new", R"({"kind": "Icon", "options": {"text": "Logo", "icon": )" +
                                 std::to_string(icon_rid) + "}}");
    // Options and handler may both be left out; the item is still made and gets a rid.
    auto check = value("new", R"({"kind": "Check"})");
    auto menu = value("create_default", "{}");
    EXPECT_EQ(value("items", R"({"rid": )" + rid(menu) + "}").items().size(), 6u);
    // Closing a rid forgets it in this table; the item itself lives on in its menus.
    auto file = value("items", R"({"rid": )" + rid(menu) + "}").items()[1];
    EXPECT_EQ(tables.close("main", "main", file.find("rid")->as_unsigned()).has_value(), true);
    // Listing the items again registers the same entry anew: its id is unchanged, but the closed
    // rid is not reused.
    auto again = value("items", R"({"rid": )" + rid(menu) + "}").items()[1];
    EXPECT_EQ(again.find("id")->as_string(), file.find("id")->as_string());
    EXPECT_NE(again.find("rid")->as_unsigned(), file.find("rid")->as_unsigned());

    const std::string r = rid(item);
    struct Case {
      std::string command, args, answer;
    };
    // The rows run in order on the same entries. A `kind` that differs from the entry's own, or a
    // rid that belongs to an image, is reported as an invalid rid; a command that the kind does
    // not support gets its own message. The final row still reads "Logo", so none of the calls
    // before it changed the text.
    const Case cases[] = {
        {"text", R"({"rid": )" + r + R"(, "kind": "Check"})",
         "ERR: The resource id " + r + " is invalid."},
        {"text", R"({"rid": )" + std::to_string(icon_rid) + "}",
         "ERR: The resource id " + std::to_string(icon_rid) + " is invalid."},
        {"text", R"({"kind": "Icon"})", "ERR: command text missing required key rid"},
        {"text", R"({"rid": )" + r + R"(, "kind": "Tray"})",
         "ERR: invalid args `kind` for command `text`: unknown variant `Tray`, expected one of "
         "`Menu`, `Submenu`, `MenuItem`, `Check`, `Icon`, `Predefined`"},
        {"is_checked", R"({"rid": )" + r + "}", "ERR: is_checked does not apply to kind Icon"},
        {"append", R"({"rid": )" + r + R"(, "items": []})",
         "ERR: append does not apply to kind Icon"},
        {"append", R"({"rid": )" + rid(menu) + "}",
         "ERR: command append missing required key items"},
        {"set_as_app_menu", R"({"rid": )" + rid(check) + "}",
         "ERR: set_as_app_menu does not apply to kind Check"},
        {"text", R"({"rid": )" + rid(menu) + "}", "ERR: text does not apply to kind Menu"},
        {"set_icon", R"({"rid": )" + rid(check) + R"(, "icon": null})",
         "ERR: set_icon does not apply to kind Check"},
        {"set_icon", R"({"rid": )" + r + R"(, "icon": 4})", "ERR: The resource id 4 is invalid."},
        {"set_accelerator", R"({"rid": )" + r + R"(, "accelerator": "Ctrl+"})",
         "ERR: invalid accelerator `Ctrl+`: no key"},
        {"set_enabled", R"({"rid": )" + r + R"(, "enabled": "no"})",
         "ERR: invalid args `enabled` for command `set_enabled`: invalid type: string \"no\", "
         "expected a boolean"},
        {"new", R"({"kind": "Menu", "handler": "9"})",
         "ERR: invalid channel value `9`, expected a string in the `__CHANNEL__:ID` format"},
        {"set_as_windows_menu_for_nsapp", R"({"rid": )" + rid(menu) + "}",
         "ERR: set_as_windows_menu_for_nsapp does not apply to kind Menu"},
        {"set_accelerator", R"({"rid": )" + r + R"(, "accelerator": "Alt+Home"})", "null"},
        {"set_accelerator", R"({"rid": )" + r + R"(, "accelerator": null})", "null"},
        {"set_icon", R"({"rid": )" + r + R"(, "icon": null})", "null"},
        {"is_enabled", R"({"rid": )" + r + "}", "true"},
        {"text", R"({"rid": )" + r + R"(, "kind": "Icon"})", R"("Logo")"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.answer) << c.command << c.args;
  });
}

}  // namespace
}  // namespace morvella::bridge::catalogue
