// Feeds arbitrary bytes to the JSON parser and the typed reader. Whatever parses must write back
// to a text that parses to the same value, in both layouts; every failure must carry a text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/json_reader.hpp"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "JSON property broken: %s\n", what);
    std::abort();
  }
}

struct State {
  std::uint32_t width = 0;
  std::int32_t x = 0;
  bool shown = false;
  std::optional<std::string> name;
  std::vector<double> values;
};

morvella::Status read_json(const morvella::json::Reader& r, const morvella::json::Value& v,
                           State& s) {
  morvella::json::Record rec(r, v, "struct State");
  rec.required("width", s.width);
  rec.required("x", s.x).alias("left");
  rec.optional("shown", s.shown);
  rec.optional("name", s.name);
  rec.optional("values", s.values);
  rec.accept_array_form();
  return rec.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = morvella::json::parse(text);
  if (!value) {
    check(!value.error().message.empty(), "parse failure has a text");
  } else {
    for (const std::string& written :
         {morvella::json::write_compact(*value), morvella::json::write_pretty(*value)}) {
      auto again = morvella::json::parse(written);
      check(again.has_value(), "written JSON parses");
      check(*again == *value, "write then parse gives the same value");
    }
  }
  auto states = morvella::json::read_text<std::map<std::string, State>>(text);
  if (!states) check(!states.error().message.empty(), "read failure has a text");
  return 0;
}
