// The pure parts of the catalogue: lexical path operations, the image byte-count check, the
// monitor under a point, and what the app and path components answer for given inputs; and the
// window queries' way to the main thread on the scripted backend. The answers of the real
// toolkit are covered end to end by testing/catalogue_e2e_test.py and
// testing/catalogue_monitors_e2e_test.py.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "backend_scripted/scripted_application.hpp"
#include "bridge/catalogue/app_component.hpp"
#include "bridge/catalogue/geometry_json.hpp"
#include "bridge/catalogue/image_component.hpp"
#include "bridge/catalogue/path_component.hpp"
#include "bridge/catalogue/path_operations.hpp"
#include "bridge/catalogue/window_component.hpp"
#include "window/shell.hpp"

namespace morvella::bridge::catalogue {
namespace {

// Calls a command of `component` and waits for its answer (in place on the main thread, queued
// there from a worker), returned as compact JSON, or "error: " + the failure text.
std::string call(const command::Component& component, const std::string& name,
                 const char* payload = "{}", const char* label = "main") {
  // The promise is shared with the reply closure, so it still exists if the wait below gives up
  // and the answer comes later. A command must reply once only: a second set_value on the same
  // promise throws.
  command::CommandCall call;
  call.command = name;
  call.window_label = call.webview_label = label;
  call.payload = *json::parse(payload);
  auto answer = std::make_shared<std::promise<std::string>>();
  std::future<std::string> answered = answer->get_future();
  call.reply = [answer](command::CommandResponse response) {
    using Kind = command::CommandResponse::Kind;
    // A failure carries its text as a JSON string, so it is parsed to lose the quotes and escapes.
    // A success stays JSON text, which is why expected strings in the tests keep their quotes. Raw
    // bytes are reduced to their count.
    if (response.kind == Kind::failure) {
      answer->set_value("error: " + json::parse(response.json)->as_string());
    } else if (response.kind == Kind::bytes) {
      answer->set_value("bytes " + std::to_string(response.bytes.size()));
    } else {
      answer->set_value(response.json);
    }
  };
  auto command = component.commands().find(name);
  // This text comes from the helper itself: a name missing from the command table never reaches a
  // handler.
  if (command == component.commands().end()) return "(no command)";
  command->second(std::move(call));
  // The limit turns a lost answer into a failed comparison instead of a hung test run. On the main
  // thread this wait also blocks the loop, so a command called from there has to answer in place;
  // work queued to the loop could not run until the wait had ended.
  if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    return "(no answer)";
  }
  return answered.get();
}

// Folds value and error into one string, in the same "error: " form as call(), so a table row can
// hold either outcome in a single column.
std::string outcome(const Result<std::string>& result) {
  return result ? *result : "error: " + result.error().message;
}

// Sets the window component up on `app`, opens the window `main` (800 x 600, at `position` when
// given) and runs `body` on the main thread; `body` ends the loop.
void with_main_window(backend_scripted::ScriptedApplication& app,
                      std::optional<native::LogicalPosition> position,
                      const std::function<void(const command::Component&)>& body) {
  // The store is declared before the shell that takes it by reference, so it is destroyed after
  // the shell.
  command::ComponentStore store;
  auto component = make_window_component({});
  store.add(component);
  window::Shell shell(app, store);
  // ASSERT_TRUE returns from the enclosing function on failure, which is why this helper returns
  // void. The loop is then never started and `body` never runs.
  ASSERT_TRUE(component->initialise(shell, json::Value()));
  shell.run(
      [&](window::Shell& s) -> Status {
        window::WindowPlan plan;
        plan.label = "main";
        plan.url = "index.html";
        plan.window.inner_size = {800, 600};
        plan.window.position = position;
        auto created = s.create_window(plan);
        // A window that cannot be created ends the setup with its error, and `body` is skipped.
        if (!created) return created.error();
        body(*component);
        return {};
      },
      [](window::Shell&, const window::LoopNotification&) {});
}

TEST(PathOperations, Normalize) {
  // A ".." cancels the name before it. In "a/../../b" the first one removes "a" and the second has
  // nothing left to remove, so it stays and gives "../b". In an absolute path the surplus is
  // dropped at the root, so "/../x" gives "/x". A relative path that cancels out completely
  // becomes ".", not an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/./b/../c/", "/a/c"},
      {"a//b/", "a/b"},
      {"", "."},
      {".", "."},
      {"a/..", "."},
      {"a/../../b", "../b"},
      {"/../x", "/x"},
      {"//", "/"},
      {"../..", "../.."},
      {"/a/b/../../..", "/"},
  };
  for (auto [path, normal] : cases) EXPECT_EQ(normalize_path(path), normal) << path;
}

TEST(PathOperations, JoinAndResolve) {
  // Empty parts add nothing, and the joined text is normalised: "a/b/../c/d.txt" becomes
  // "a/c/d.txt".
  EXPECT_EQ(join_paths({"a", "b/../c", "", "d.txt"}), "a/c/d.txt");
  EXPECT_EQ(join_paths({"a", "/etc", "hosts"}), "/etc/hosts");  // an absolute part starts over
  EXPECT_EQ(join_paths({}), ".");
  // Relative parts are applied to the base directory: "/home/u/x/../y" becomes "/home/u/y". An
  // absolute part replaces the base, and an empty list yields the base itself, where join_paths
  // yields ".".
  EXPECT_EQ(resolve_paths({"x", "../y"}, "/home/u"), "/home/u/y");
  EXPECT_EQ(resolve_paths({"/tmp", "z"}, "/home/u"), "/tmp/z");
  EXPECT_EQ(resolve_paths({}, "/home/u"), "/home/u");
  EXPECT_TRUE(is_absolute_path("/a"));
  EXPECT_FALSE(is_absolute_path("a/b"));
  EXPECT_FALSE(is_absolute_path(""));
}

TEST(PathOperations, ParentExtensionAndBaseName) {
  struct Case {
    const char* path;
    const char* parent;
    const char* extension;
    const char* base;
  };
  // The rows fix the edges. A trailing slash does not count, so "/a/b/" has the base name "b". A
  // leading dot starts a name and not an extension, as in ".profile", and a final dot with nothing
  // after it gives none either. Only the last suffix counts, so "archive.tar.gz" gives "gz". A
  // bare relative name has no parent, while "a/.." has the parent "a" but no base name. Errors
  // quote the path exactly as it was given.
  const Case cases[] = {
      {"/a/b.txt", "/a", "txt", "b.txt"},
      {"/a/b/", "/a", "error: path `/a/b/` has no extension", "b"},
      {"/a", "/", "error: path `/a` has no extension", "a"},
      {"//a", "/", "error: path `//a` has no extension", "a"},
      {"a/archive.tar.gz", "a", "gz", "archive.tar.gz"},
      {"/home/.profile", "/home", "error: path `/home/.profile` has no extension", ".profile"},
      {"note.", "error: path `note.` has no parent directory",
       "error: path `note.` has no extension", "note."},
      {"/", "error: path `/` has no parent directory", "error: path `/` has no extension",
       "error: path `/` has no base name"},
      {"", "error: path `` has no parent directory", "error: path `` has no extension",
       "error: path `` has no base name"},
      {"name", "error: path `name` has no parent directory", "error: path `name` has no extension",
       "name"},
      {"a/..", "a", "error: path `a/..` has no extension", "error: path `a/..` has no base name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(outcome(parent_directory(c.path)), c.parent);
    EXPECT_EQ(outcome(extension(c.path)), c.extension);
    EXPECT_EQ(outcome(base_name(c.path)), c.base);
  }
  // The suffix is removed only when the name really ends with it; with ".txt" the name
  // "report.pdf" comes back whole.
  EXPECT_EQ(outcome(base_name("/a/report.pdf", ".pdf")), "report");
  EXPECT_EQ(outcome(base_name("/a/.pdf", ".pdf")), ".pdf");  // nothing would be left
  EXPECT_EQ(outcome(base_name("/a/report.pdf", ".txt")), "report.pdf");
}

TEST(ImageSize, FourBytesPerPixel) {
  struct Case {
    std::size_t bytes;
    std::uint32_t width, height;
    const char* error;  // empty when accepted
  };
  // The byte count must equal width x height x 4 exactly, so for 2x3 both 23 and 25 fail. The
  // large rows are chosen to land on zero if the arithmetic wrapped: 65536 x 16384 x 4 is 2^32,
  // and 2147483648 squared x 4 is 2^64. A wrapped product would therefore match the 0 bytes passed
  // in and be accepted.
  const Case cases[] = {
      {4, 1, 1, ""},
      {2 * 3 * 4, 2, 3, ""},
      {23, 2, 3, "a 2x3 image needs 24 RGBA bytes (4 per pixel), got 23"},
      {25, 2, 3, "a 2x3 image needs 24 RGBA bytes (4 per pixel), got 25"},
      {6, 2, 3, "a 2x3 image needs 24 RGBA bytes (4 per pixel), got 6"},  // RGB, not RGBA
      {0, 0, 5, "an image needs a width and a height of at least 1, got 0x5"},
      // The product does not wrap around in 32 bits, nor in 64.
      {0, 65536, 16384, "a 65536x16384 image needs 4294967296 RGBA bytes (4 per pixel), got 0"},
      {0, 2147483648u, 2147483648u, "a 2147483648x2147483648 image is too large to exist"},
      {0, 4294967295u, 4294967295u, "a 4294967295x4294967295 image is too large to exist"},
  };
  for (const Case& c : cases) {
    Status checked = check_rgba_size(c.bytes, c.width, c.height);
    // An accepted size is compared as the empty string, so one check covers both accepted and
    // refused rows.
    EXPECT_EQ(checked ? "" : checked.error().message, c.error) << c.width << "x" << c.height;
  }
}

TEST(ImageComponent, RoundTripInTheCallersTable) {
  HandleTables tables;
  auto images = make_image_component(tables);
  // The answer is the new image's id as JSON text, which lets it be spliced unchanged into the
  // payloads below. Eight bytes are exactly one row of two pixels.
  std::string rid = call(*images, "new", R"({"rgba": [1,2,3,4,5,6,7,8], "width": 2, "height": 1})");
  ASSERT_EQ(tables.webview("main").size(), 1u) << rid;
  EXPECT_EQ(call(*images, "size", ("{\"rid\": " + rid + "}").c_str()), R"({"width":2,"height":1})");
  EXPECT_EQ(call(*images, "rgba", ("{\"rid\": " + rid + "}").c_str()), "bytes 8");
  EXPECT_EQ(call(*images, "new", R"({"rgba": [1,2,3], "width": 1, "height": 1})"),
            "error: a 1x1 image needs 4 RGBA bytes (4 per pixel), got 3");
  // The array has the right length for 1x1, so only the value 256, one above the largest byte, can
  // cause the refusal.
  EXPECT_EQ(call(*images, "new", R"({"rgba": [256,0,0,0], "width": 1, "height": 1})"),
            "error: invalid args `rgba` for command `new`: invalid value: integer `256`, "
            "expected u8");
  // This holds as long as the single image stored above was not given the id 7.
  EXPECT_EQ(call(*images, "size", R"({"rid": 7})"), "error: The resource id 7 is invalid.");
  // Hostile sizes from a page: refused, and nothing is added to the table.
  const std::pair<const char*, const char*> hostile[] = {
      {R"({"rgba": [], "width": 2147483648, "height": 2147483648})",
       "error: a 2147483648x2147483648 image is too large to exist"},
      {R"({"rgba": [], "width": -1, "height": 1})",
       "error: invalid args `width` for command `new`: invalid value: integer `-1`, expected u32"},
      {R"({"rgba": [], "width": 1e300, "height": 1})",
       "error: invalid args `width` for command `new`: invalid type: floating point `1e300`, "
       "expected u32"},
      {R"({"rgba": [], "width": 1, "height": 4294967296})",
       "error: invalid args `height` for command `new`: invalid value: integer `4294967296`, "
       "expected u32"},
  };
  for (auto [payload, answer] : hostile) EXPECT_EQ(call(*images, "new", payload), answer);
  // Still the one image from the start of the test: no refused call, whether stopped at its
  // arguments or at the size check, left an entry behind.
  EXPECT_EQ(tables.webview("main").size(), 1u);
  EXPECT_EQ(call(*images, "from_path", R"({"path": "/x.png"})"),
            "error: " + std::string(kImageDecodingUnsupported));
}

TEST(Monitors, PointBelongsToTheMonitorWhoseAreaHoldsIt) {
  native::Monitor left, right;
  left.name = "L";
  left.size = right.size = {1920, 1080};
  right.name = "R";
  right.position = {1920, 0};
  // A monitor's area includes its left and top edges but not its right and bottom ones. The left
  // screen covers x from 0 to 1919, so 1920 already belongs to the right one, which ends at 3839.
  // An empty name stands for no monitor, as for y = 1080, one row below the last.
  const std::pair<native::PhysicalPosition, const char*> cases[] = {
      {{0, 0}, "L"},     {{1919, 1079}, "L"}, {{1920, 0}, "R"},  {{3839, 500}, "R"},
      {{3840, 500}, ""}, {{-1, 10}, ""},      {{100, 1080}, ""},
  };
  for (auto [point, name] : cases) {
    auto found = monitor_at({left, right}, point);
    EXPECT_EQ(found ? found->name : "", name) << point.x << "," << point.y;
  }
}

TEST(AppComponent, AnswersItsFacts) {
  // The braces fill AppFacts in field order: name, version, identifier, bundle kind. The
  // host_version row does not come from here but from kHostVersion, so changing that constant
  // means changing the expected text too.
  auto app = make_app_component({"Morvella", "1.0.0", "com.morvella.desktop", "deb"});
  const std::pair<const char*, const char*> cases[] = {
      {"name", "\"Morvella\""},
      {"version", "\"1.0.0\""},
      {"identifier", "\"com.morvella.desktop\""},
      {"bundle_type", "\"deb\""},
      {"host_version", "\"1.0.0\""},
      {"supports_multiple_windows", "true"},
      {"register_listener", "(no command)"},  // the dispatcher answers "Command … not found"
  };
  for (auto [command, answer] : cases) EXPECT_EQ(call(*app, command), answer) << command;
}

TEST(PathComponent, DirectoryCodesAndArguments) {
  // Both variables are set before the component is made, so the expected paths do not depend on
  // who runs the test. They change the environment of the whole process and are not restored, so
  // later tests in the same run see them.
  ASSERT_EQ(setenv("HOME", "/home/cook", 1), 0);
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", "/home/cook/.config", 1), 0);
  auto path = make_path_component(platform::AppDirectories("com.morvella.desktop"), {});
  // Code 21 answers the home directory itself, while 13 answers the configuration directory with
  // the application identifier added. The optional `path` is appended after that.
  EXPECT_EQ(call(*path, "resolve_directory", R"({"directory": 21})"), "\"/home/cook\"");
  EXPECT_EQ(call(*path, "resolve_directory", R"({"directory": 13, "path": "a/b.json"})"),
            "\"/home/cook/.config/com.morvella.desktop/a/b.json\"");
  // 24 is one past the last known code, and the error lists every code that is accepted.
  EXPECT_EQ(call(*path, "resolve_directory", R"({"directory": 24})"),
            "error: invalid args `directory` for command `resolve_directory`: invalid value: 24, "
            "expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, "
            "20, 21, 22, 23");
  EXPECT_EQ(call(*path, "resolve_directory", R"({})"),
            "error: command resolve_directory missing required key directory");
  EXPECT_EQ(call(*path, "basename", R"({"path": "/a/r.pdf", "ext": ".pdf"})"), "\"r\"");
  // A single string is not taken as a list of one part.
  EXPECT_EQ(call(*path, "join", R"({"paths": "a"})"),
            "error: invalid args `paths` for command `join`: invalid type: string \"a\", "
            "expected a sequence");
}

// A worker's query is answered by the main thread (the shell's window registry refuses any
// other thread), and a query made on the main thread is answered in place.
TEST(WindowComponent, QueriesRunOnTheMainThread) {
  auto app = backend_scripted::create_scripted_application();
  // Two screens side by side: the left covers x from 0 to 1919 and the right starts at 1920 with
  // twice the scale. The cursor is put on the right one while the window is on the left, so the
  // current_monitor answer below shows that it follows the window and not the cursor.
  native::Monitor left, right;
  left.name = "left";
  left.size = left.work_size = {1920, 1080};
  right.name = "right";
  right.position = right.work_position = {1920, 0};
  right.size = right.work_size = {2560, 1440};
  right.scale_factor = 2;
  app->set_monitors({left, right});
  app->set_cursor({2000, 10});

  // These outlive the callback, because the worker goes on after it has returned. Only the worker
  // writes the map, and the test reads it after the join, so no lock is needed.
  std::map<std::string, std::string> from_worker;
  std::string in_place;
  std::thread worker;
  with_main_window(*app, std::nullopt, [&](const command::Component& component) {
    in_place = call(component, "inner_size");
    // The callback has to return while the worker runs, since the loop can serve the worker's
    // queued calls only then. Joining here would block the main thread, and each queued call would
    // wait until its time limit.
    worker = std::thread([&] {
      for (const char* name : {"inner_size", "is_maximized", "current_monitor", "cursor_position",
                               "get_all_windows"}) {
        from_worker[name] = call(component, name);
      }
      from_worker["monitor_from_point"] =
          call(component, "monitor_from_point", R"({"x": 1920.5, "y": 0})");
      // Points beyond the 32-bit desktop are kept at its edge: on no monitor.
      from_worker["far away"] =
          call(component, "monitor_from_point", R"({"x": 1e300, "y": -1e300})");
      // The number is 2^62, whose low 32 bits are all zero. Cutting it down to 32 bits would give
      // x = 0, a point on the left monitor, so the expected null shows that it is not truncated.
      from_worker["2^31 x 2^31"] =
          call(component, "monitor_from_point", R"({"x": 4611686018427387904, "y": 0})");
      // No window with this label was opened, so the lookup by the caller's label has to fail
      // instead of falling back to `main`.
      from_worker["other window"] = call(component, "title", "{}", "other");
      // The order matters: is_maximized was already asked in the loop above, before this toggle,
      // and is asked again after it, so the two answers show the change.
      from_worker["toggle"] = call(component, "internal_toggle_maximize");
      from_worker["after toggle"] = call(component, "is_maximized");
      // Every call() has waited for its answer by now, so quitting cannot cut one off. It also has
      // to come last because the component belongs to with_main_window and is released once the
      // loop has ended.
      app->inject([&] { app->quit(); });
    });
  });
  // The join makes the worker's writes to the map visible to the checks that follow.
  worker.join();

  EXPECT_EQ(in_place, R"({"width":800,"height":600})");
  EXPECT_EQ(from_worker["inner_size"], in_place);
  EXPECT_EQ(from_worker["is_maximized"], "false");
  EXPECT_EQ(from_worker["current_monitor"],
            R"({"name":"left","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},)"
            R"("workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1080}},)"
            R"("scaleFactor":1.0})");
  EXPECT_EQ(from_worker["cursor_position"], R"({"x":2000,"y":10})");
  EXPECT_EQ(from_worker["get_all_windows"], R"(["main"])");
  // Only the name is looked for, because this case is about which monitor is chosen; the full JSON
  // form is checked on current_monitor above.
  EXPECT_NE(from_worker["monitor_from_point"].find(R"("name":"right")"), std::string::npos)
      << from_worker["monitor_from_point"];
  EXPECT_EQ(from_worker["far away"], "null");
  EXPECT_EQ(from_worker["2^31 x 2^31"], "null");
  EXPECT_EQ(from_worker["other window"], "error: window not found");
  EXPECT_EQ(from_worker["toggle"], "null");
  EXPECT_EQ(from_worker["after toggle"], "true");
}

// A platform that keeps desktop positions to itself answers made-up ones: every query about
// where something is on the desktop is unknown then, and the rest is answered as usual.
TEST(WindowComponent, DesktopPositionsAreUnknownWhereThePlatformKeepsThem) {
  auto app = backend_scripted::create_scripted_application();
  app->set_knows_desktop_positions(false);

  std::map<std::string, std::string> answers;
  // The window is given an explicit position, so the null answers cannot be explained by a missing
  // one. All calls are made on the main thread and answered in place, so no worker is needed, and
  // the injected quit is taken up by the loop.
  with_main_window(*app, native::LogicalPosition{300, 200}, [&](const command::Component& c) {
    for (const char* name : {"inner_position", "outer_position", "cursor_position",
                             "current_monitor", "inner_size", "primary_monitor"}) {
      answers[name] = call(c, name);
    }
    answers["monitor_from_point"] = call(c, "monitor_from_point", R"({"x": 10, "y": 10})");
    // Arguments are checked even where the position is unknown: a wrong type still gives its
    // error, while the valid point on the line before gives null.
    answers["monitor_from_point left"] = call(c, "monitor_from_point", R"({"x": "left", "y": 10})");
    app->inject([&] { app->quit(); });
  });

  for (const char* unknown : {"inner_position", "outer_position", "cursor_position",
                              "current_monitor", "monitor_from_point"}) {
    EXPECT_EQ(answers[unknown], "null") << unknown;
  }
  EXPECT_EQ(answers["monitor_from_point left"],
            "error: invalid args `x` for command `monitor_from_point`: invalid type: string "
            "\"left\", expected f64");
  // Neither a window's size nor the choice of primary monitor depends on where something is on the
  // desktop, so both are still answered.
  EXPECT_EQ(answers["inner_size"], R"({"width":800,"height":600})");
  EXPECT_NE(answers["primary_monitor"], "null");
}

}  // namespace
}  // namespace morvella::bridge::catalogue
