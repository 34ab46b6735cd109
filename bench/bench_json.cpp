// JSON parsing and writing beside nlohmann-json's own parser and dump on the same documents:
// a large mixed document and the window-state file the program reads at every start.

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "support/json.hpp"
#include "support/json_reader.hpp"

namespace {

// Builds the same 20,000 records on each call, mixing integers, negatives, fractions, escapes and
// non-ASCII text. The library turns a braced list into an object only when its elements are all
// pairs led by a string, so each record becomes an object while `flags` stays an array.
std::string large_document() {
  nlohmann::ordered_json doc = nlohmann::ordered_json::array();
  for (int i = 0; i < 20000; ++i) {
    doc.push_back({{"label", "window-" + std::to_string(i)},
                   {"width", 1360 + i},
                   {"x", -i},
                   {"scale", 1.25 * i},
                   {"title", "Morvella \xE2\x80\x94 \"quoted\" text\n"},
                   {"flags", {true, false, nullptr}}});
  }
  // The two-space indent puts whitespace into the parse input too, and this text's length is the
  // megabyte count behind both the parse and the write rates.
  return doc.dump(2);
}

const char* kWindowState =
    "{\n  \"main\": {\n    \"width\": 2720,\n    \"height\": 1720,\n    \"x\": 0,\n"
    "    \"y\": 50,\n    \"prev_x\": 240,\n    \"prev_y\": 180,\n    \"maximized\": true,\n"
    "    \"visible\": true,\n    \"decorated\": true,\n    \"fullscreen\": false\n  }\n}";

struct State {
  std::uint32_t width = 0, height = 0;
  std::int32_t x = 0, y = 0, prev_x = 0, prev_y = 0;
  bool maximized = false, visible = true, decorated = true, fullscreen = false;
};

// Binds each JSON key to the `State` member of the same name; the keys here must match those in
// `kWindowState`.
morvella::Status read_json(const morvella::json::Reader& r, const morvella::json::Value& v,
                           State& s) {
  morvella::json::Record rec(r, v, "struct WindowState");
  rec.required("width", s.width);
  rec.required("height", s.height);
  rec.required("x", s.x);
  rec.required("y", s.y);
  rec.required("prev_x", s.prev_x);
  rec.required("prev_y", s.prev_y);
  rec.required("maximized", s.maximized);
  rec.required("visible", s.visible);
  rec.required("decorated", s.decorated);
  rec.required("fullscreen", s.fullscreen);
  return rec.finish();
}

// Returns the mean wall time of one call, with no warm-up round left out. `runs` must be above
// zero because it is the divisor.
template <class F>
double seconds_per_run(int runs, F&& f) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) f();
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / runs;
}

// Writes to a volatile must really happen, so each timed lambda stores a size here to keep its
// result in use.
volatile std::size_t sink;

}  // namespace

int main() {
  const std::string large = large_document();
  const double mb = static_cast<double>(large.size()) / 1e6;

  // The parsed tree is a temporary, so its destruction is timed along with the parsing, on both
  // sides.
  double ours = seconds_per_run(20, [&] { sink = morvella::json::parse(large)->items().size(); });
  double floor = seconds_per_run(20, [&] { sink = nlohmann::json::parse(large).size(); });
  std::printf("figure json_parse_large = %.1f MB/s\n", mb / ours);
  std::printf("figure json_parse_large_nlohmann = %.1f MB/s\n", mb / floor);
  // Times are divided, not rates: 0.03 s against 0.02 s prints 1.50 x, so below 1 means the
  // program's own parser is faster.
  std::printf("figure json_parse_large_time_ratio = %.2f x\n", ours / floor);

  // Both trees are built once outside the timers, leaving only the writing to be measured. The
  // ordered type keeps the keys in document order, which plain `nlohmann::json` would sort.
  const auto tree = *morvella::json::parse(large);
  const auto plain = nlohmann::ordered_json::parse(large);
  double write_ours =
      seconds_per_run(20, [&] { sink = morvella::json::write_pretty(tree).size(); });
  double write_floor = seconds_per_run(20, [&] { sink = plain.dump(2).size(); });
  std::printf("figure json_write_pretty_large = %.1f MB/s\n", mb / write_ours);
  std::printf("figure json_write_pretty_large_nlohmann = %.1f MB/s\n", mb / write_floor);
  std::printf("figure json_write_pretty_time_ratio = %.2f x\n", write_ours / write_floor);

  using States = std::map<std::string, State>;
  // This side fills a map of `State` values, while the nlohmann side below stops at a generic
  // tree.
  double read_state = seconds_per_run(
      100000, [&] { sink = morvella::json::read_text<States>(kWindowState)->size(); });
  double parse_state =
      seconds_per_run(100000, [&] { sink = nlohmann::json::parse(kWindowState).size(); });
  std::printf("figure json_read_window_state = %.2f us\n", read_state * 1e6);
  std::printf("figure json_read_window_state_nlohmann_parse = %.2f us\n", parse_state * 1e6);
  std::printf("figure json_read_window_state_time_ratio = %.2f x\n", read_state / parse_state);
  return 0;
}
