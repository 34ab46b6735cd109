// Event names, targets, filters, the host record and the scripts it hands to pages.
#include <gtest/gtest.h>

#include <thread>

#include "bridge/events/event_name.hpp"
#include "bridge/events/event_registry.hpp"

namespace morvella::bridge {
namespace {

using Kind = ListenerTarget::Kind;

TEST(EventName, AcceptsLettersDigitsAndFourMarks) {
  // The empty name passes because the check loop never runs. Non-ASCII names are judged by whole
  // code points, not bytes, so "注文" counts as two letters, while the lone byte 0xFF decodes to no
  // code point and is refused.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"host://x", true},
      {"order-ready_2/a:b", true},
      {"bestellung-überfällig", true},  // non-ASCII letters
      {"注文", true},
      {"٣", true},  // an Arabic-Indic digit
      {"a.b", false},
      {"a b", false},
      {"a'b", false},  // would break out of the delivery script's quotes
      {"a\\b", false},
      {std::string("a\xff"), false},  // not UTF-8
  };
  for (const auto& [name, ok] : cases) {
    auto status = check_event_name(name);
    EXPECT_EQ(status.has_value(), ok) << name;
    if (!ok) {
      // The refused name is appended to the message unchanged, even when it is not valid UTF-8.
      EXPECT_EQ(status.error().message,
                "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + name);
    }
  }
}

TEST(ListenerTarget, ReadsEveryKindAndRefusesBadForms) {
  // Each expectation is itself a Result, so accepted and refused forms share one table. The App
  // row shows that a given label is dropped for kinds that carry none, and the WebviewWindow row
  // that the label may come before the kind.
  const std::pair<std::string, Result<ListenerTarget>> cases[] = {
      {R"({"kind":"Any"})", ListenerTarget{Kind::any, ""}},
      {R"({"kind":"App","label":"ignored"})", ListenerTarget{Kind::app, ""}},
      {R"({"kind":"AnyLabel","label":"main"})", ListenerTarget{Kind::any_label, "main"}},
      {R"({"kind":"Window","label":"main"})", ListenerTarget{Kind::window, "main"}},
      {R"({"kind":"Webview","label":"w"})", ListenerTarget{Kind::webview, "w"}},
      {R"({"label":"x","kind":"WebviewWindow"})", ListenerTarget{Kind::webview_window, "x"}},
      {R"({"kind":"Window"})", fail("missing field `label`")},
      {R"({})", fail("missing field `kind`")},
      {R"({"kind":"Any","kind":"Any"})", fail("duplicate field `kind`")},
      {R"({"kind":"Window","label":"a","label":"b"})", fail("duplicate field `label`")},
      {R"({"kind":"Tray"})",
       fail("unknown variant `Tray`, expected one of `Any`, `AnyLabel`, `App`, `Window`, "
            "`Webview`, `WebviewWindow`")},
      {R"({"kind":"Window","label":5})", fail("invalid type: integer `5`, expected a string")},
      {R"("Any")",
       fail("invalid type: string \"Any\", expected internally tagged enum ListenerTarget")},
  };
  for (const auto& [text, expected] : cases) {
    auto value = json::parse(text);
    // Every text here is well-formed JSON, including the ones with duplicate keys, so a refusal
    // must come from reading the target and not from parsing.
    ASSERT_TRUE(value) << text;
    auto target = json::read_value<ListenerTarget>(*value);
    if (expected) {
      // The ASSERT forms stop the test before a missing value or error would be read on the next
      // line.
      ASSERT_TRUE(target) << text << ": " << target.error().message;
      EXPECT_EQ(*target, *expected) << text;
    } else {
      ASSERT_FALSE(target) << text;
      EXPECT_EQ(target.error().message, expected.error().message) << text;
    }
  }
}

TEST(ListenerTarget, WritesItsJsonForm) {
  EXPECT_EQ(to_json_text({Kind::any, ""}), R"({"kind":"Any"})");
  // The quote inside the label must come out escaped, because this text is pasted into the
  // subscribe script as a JavaScript object.
  EXPECT_EQ(to_json_text({Kind::webview_window, "m\"x"}),
            R"({"kind":"WebviewWindow","label":"m\"x"})");
}

// Which subscriptions each kind of emission reaches.
TEST(TargetFilter, FollowsTheFiltersTable) {
  // The order matters: the mark at position n in each expected string below belongs to
  // subscription n, so adding or moving an entry means rewriting every string.
  const ListenerTarget subscriptions[] = {
      {Kind::any, ""},         {Kind::any_label, "main"}, {Kind::app, ""},
      {Kind::window, "main"},  {Kind::webview, "main"},   {Kind::webview_window, "main"},
      {Kind::window, "other"}, {Kind::webview, "other"},
  };
  struct Case {
    const char* what = nullptr;
    TargetFilter filter;
    const char* reached = nullptr;  // one mark per subscription above
  };
  // Read "X..XXX.." as the Any subscription plus the Window, Webview and WebviewWindow ones
  // labelled main. The AnyLabel subscription, second in the list, is reached only by the first two
  // filters; even a filter for AnyLabel main passes it by. A window event leaves out plain Webview
  // subscriptions, while a drag event includes them.
  const Case cases[] = {
      {"emit", TargetFilter::all(), "XXXXXXXX"},
      {"emit_to Any", TargetFilter::to({Kind::any, ""}), "XXXXXXXX"},
      {"emit_to AnyLabel main", TargetFilter::to({Kind::any_label, "main"}), "X..XXX.."},
      {"emit_to App", TargetFilter::to({Kind::app, ""}), "X.X....."},
      {"emit_to Window main", TargetFilter::to({Kind::window, "main"}), "X..X...."},
      {"emit_to Webview other", TargetFilter::to({Kind::webview, "other"}), "X......X"},
      {"emit_to WebviewWindow main", TargetFilter::to({Kind::webview_window, "main"}), "X....X.."},
      {"emit_to AnyLabel target itself", TargetFilter::to({Kind::any_label, "zzz"}), "X......."},
      {"window event of main", TargetFilter::window_event("main"), "X..X.X.."},
      {"drag event of main", TargetFilter::drag_event("main"), "X..XXX.."},
  };
  for (const auto& c : cases) {
    std::string reached;
    // Builds one mark for each subscription, so a failure prints the whole row and shows which one
    // differs.
    for (const auto& s : subscriptions) reached += c.filter.passes(s) ? 'X' : '.';
    EXPECT_EQ(reached, c.reached) << c.what;
  }
}

TEST(EventRegistry, CountsIdsFromZeroAndCollectsDeliveriesPerWebView) {
  EventRegistry events;
  EXPECT_EQ(events.next_event_id(), 0u);
  EXPECT_EQ(events.next_event_id(), 1u);
  // Nothing has been added yet, so this takes the early return on a zero count. Handing out ids
  // alone does not count as subscribing.
  EXPECT_TRUE(events.deliveries("host://resize", TargetFilter::all()).empty());

  // The ids are chosen by hand, since add accepts any id and does not ask the counter. Id 4 goes
  // in before id 2, though the record keeps them sorted.
  events.add("main", "host://resize", {Kind::window, "main"}, 4);
  events.add("main", "host://resize", {Kind::any, ""}, 2);
  events.add("main", "host://move", {Kind::any, ""}, 3);
  events.add("second", "host://resize", {Kind::window, "second"}, 7);

  // Under "main", id 4 names window main and fails the filter, while id 2 is an Any subscription
  // and passes. Under "second", id 7 names the window itself. The result follows label order,
  // which the indexes below rely on.
  auto deliveries = events.deliveries("host://resize", TargetFilter::window_event("second"));
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[0].webview_label, "main");
  EXPECT_EQ(deliveries[0].ids, (std::vector<std::uint32_t>{2}));  // only the Any one
  EXPECT_EQ(deliveries[1].webview_label, "second");
  EXPECT_EQ(deliveries[1].ids, (std::vector<std::uint32_t>{7}));

  // A web view with subscriptions to the name still gets the script when no id passes.
  events.remove("main", "host://resize", 2);
  deliveries = events.deliveries("host://resize", TargetFilter::window_event("second"));
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_TRUE(deliveries[0].ids.empty());

  events.remove("main", "host://resize", 99);  // unknown id: nothing happens
  events.remove("main", "host://resize", 4);
  events.remove_webview("second");
  EXPECT_TRUE(events.deliveries("host://resize", TargetFilter::all()).empty());
  EXPECT_EQ(events.deliveries("host://move", TargetFilter::all()).size(), 1u);
}

TEST(EventRegistry, OnlyWindowSubscriptionsOfThatLabelTakeOverTheClose) {
  EventRegistry events;
  // Three near misses: an Any target, a Webview target with the right label, and a Window target
  // with another label. None of them may take over the close of main.
  events.add("main", "host://close-requested", {Kind::any, ""}, 0);
  events.add("main", "host://close-requested", {Kind::webview, "main"}, 1);
  events.add("main", "host://close-requested", {Kind::window, "other"}, 2);
  EXPECT_FALSE(events.page_handles_close("main"));
  // Held by the web view "other" but naming main: the target's label decides, not the page that
  // subscribed.
  events.add("other", "host://close-requested", {Kind::webview_window, "main"}, 3);
  EXPECT_TRUE(events.page_handles_close("main"));
  // Taking this one away first makes the next check rest on the Window subscription alone, so both
  // accepted kinds are tested separately.
  events.remove("other", "host://close-requested", 3);
  events.add("main", "host://close-requested", {Kind::window, "main"}, 4);
  EXPECT_TRUE(events.page_handles_close("main"));
}

TEST(EventRegistry, SurvivesConcurrentSubscribersAndEmitters) {
  EventRegistry events;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&events, t] {
      // Each thread has its own web view label, so the threads share the maps, the count and the
      // id counter but never remove each other's entries.
      std::string label = "view" + std::to_string(t);
      for (int i = 0; i < 500; ++i) {
        std::uint32_t id = events.next_event_id();
        events.add(label, "tick", {Kind::any, ""}, id);
        (void)events.deliveries("tick", TargetFilter::all());
        // Removes the ids from even rounds, 0 to 498, which leaves 250 of the 500 for each thread.
        if (i % 2 == 0) events.remove(label, "tick", id);
      }
    });
  }
  // All threads must finish before the totals are read. Which thread got which id changes from run
  // to run, so only sums are compared.
  for (auto& thread : threads) thread.join();
  std::size_t kept = 0;
  for (const auto& d : events.deliveries("tick", TargetFilter::all())) kept += d.ids.size();
  EXPECT_EQ(kept, 4u * 250u);
  // Four threads took 500 ids each, 0 to 1999, so the next is 2000. A lost or repeated increment
  // would give a lower number.
  EXPECT_EQ(events.next_event_id(), 2000u);
}

TEST(EventScripts, DeliverScriptHasItsExactForm) {
  // The ids appear in the order given, [3,1], because the script builder does not sort them; the
  // payload is inserted without being quoted again.
  EXPECT_EQ(deliver_script("host://move", R"({"x":1,"y":2})", {3, 1}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
            "fn && fn({event: 'host://move', payload: {\"x\":1,\"y\":2}}, [3,1]) })()");
  // With no ids the listener function is still called, with an empty list.
  EXPECT_EQ(deliver_script("", "null", {}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
            "fn && fn({event: '', payload: null}, []) })()");
}

}  // namespace
}  // namespace morvella::bridge
