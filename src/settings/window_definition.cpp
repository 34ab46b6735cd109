// Window definitions: the compiled-in `main` window and the JSON form of a definition.

#include "settings/window_definition.hpp"

#include <cctype>

#include "settings/product.hpp"
#include "support/url/url.hpp"

namespace morvella::settings {

// The definition is a throwaway that only gives the visitor something to walk over. The JSON
// reader below uses the same visitor, so this list and the accepted camel-case keys cannot drift
// apart.
std::vector<std::string_view> window_definition_keys() {
  std::vector<std::string_view> keys;
  WindowDefinition d;
  for_each_window_key(d, [&](std::string_view key, auto&) { keys.push_back(key); });
  return keys;
}

// "minWidth" becomes "min-width". Every capital gets its own hyphen, so a run of capitals is split
// letter by letter and a leading capital gives a leading hyphen. The casts matter because isupper
// and tolower are undefined for negative char values.
std::string kebab_case(std::string_view camel) {
  std::string out;
  for (char c : camel) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      out += '-';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

// The label is more than a name: the shipped access rows are granted to the window "main", so a
// different label here would leave the window without those commands.
WindowDefinition main_window_definition() {
  WindowDefinition d;
  d.label = "main";
  d.url = WindowUrl::external(std::string(product::kWebAppUrl));
  d.title = std::string(product::kProductName);
  d.width = 1360;
  d.height = 860;
  d.min_width = 1000;
  d.min_height = 650;
  d.center = true;
  return d;
}

Status read_json(const json::Reader& r, const json::Value& v, WindowDefinition& out) {
  json::Record rec(r, v, "struct WindowConfig");
  for_each_window_key(out, [&](std::string_view key, auto& member) {
    json::Field& field = rec.optional(std::string(key), member);
    std::string alias = kebab_case(key);
    // A key without capitals, such as "title", maps to itself and needs no alias.
    if (alias != key) field.alias(std::move(alias));
  });
  return rec.finish();
}

// Parsing decides the kind, so text that is not a URL is no error but becomes an app path.
// External URLs are stored as the parser's href(), which may differ from the text as written.
Status read_json(const json::Reader& r, const json::Value& v, WindowUrl& out) {
  std::string text;
  MORVELLA_TRY(json::read(r, v, text));
  auto parsed = url::parse(text);
  out = parsed ? WindowUrl::external(parsed->href()) : WindowUrl::app(std::move(text));
  return {};
}

Status read_json(const json::Reader& r, const json::Value& v, LogicalPosition& out) {
  json::Record rec(r, v, "struct LogicalPosition");
  rec.required("x", out.x);
  rec.required("y", out.y);
  return rec.finish();
}

// Accepts a boolean, which switches the feature on or off without a margin, or a size object,
// which switches it on with that margin.
Status read_json(const json::Reader& r, const json::Value& v, PreventOverflow& out) {
  if (v.is_bool()) {
    out = PreventOverflow{v.as_bool(), std::nullopt, std::nullopt};
    return {};
  }
  if (!v.is_object()) return r.invalid_type(v, "a boolean or a margin");
  // Read into locals so that `out` is not touched unless both numbers were read successfully.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  json::Record rec(r, v, "struct PhysicalSize");
  rec.required("width", width);
  rec.required("height", height);
  MORVELLA_TRY(rec.finish());
  out = PreventOverflow{true, width, height};
  return {};
}

namespace {

// Returns -1 for anything that is not a hex digit, which the caller tests before using the value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa".
bool parse_hex_color(std::string_view text, Color& out) {
  if (text.empty() || text[0] != '#') return false;
  text.remove_prefix(1);
  // Alpha starts at 255, so the forms without an alpha part come out opaque.
  std::uint8_t parts[4] = {0, 0, 0, 255};
  // Digits per component. Other lengths, such as 5, also get 2 here but are rejected on the next
  // line, before the loop could read past the end.
  std::size_t width = (text.size() == 3 || text.size() == 4) ? 1 : 2;
  if (text.size() != 3 && text.size() != 4 && text.size() != 6 && text.size() != 8) return false;
  for (std::size_t i = 0; i * width < text.size(); ++i) {
    int hi = hex_digit(text[i * width]);
    // In the short forms the single digit counts twice: "#f80" gives 15 * 16 + 15 = 255, then 136,
    // then 0, the same as "#ff8800".
    int lo = width == 2 ? hex_digit(text[i * width + 1]) : hi;
    if (hi < 0 || lo < 0) return false;
    parts[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  out = Color{parts[0], parts[1], parts[2], parts[3]};
  return true;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Besides being quick, this keeps b[i] within bounds in the loop.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Names matched without regard to case, as the configuration format has always allowed.
Result<std::size_t> read_name(const json::Reader& r, const json::Value& v,
                              const std::vector<std::string_view>& names) {
  if (!v.is_string()) return r.invalid_type(v, "a string");
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The position in the list is the result, and callers cast it straight to an enum.
    if (equals_ignoring_case(v.as_string(), names[i])) return i;
  }
  return r.unknown_variant(v, names);
}

}  // namespace

// Takes three forms: a hex string, an array of 3 or 4 components, or an object in which only alpha
// may be left out.
Status read_json(const json::Reader& r, const json::Value& v, Color& out) {
  if (v.is_string()) {
    if (!parse_hex_color(v.as_string(), out)) {
      return r.custom(
          v, "invalid color " + json::quote(v.as_string()) + ", expected #rrggbb or #rrggbbaa");
    }
    return {};
  }
  if (v.is_array()) {
    std::vector<std::uint8_t> parts;
    MORVELLA_TRY(json::read(r, v, parts));
    if (parts.size() != 3 && parts.size() != 4) {
      return r.invalid_length(v, parts.size(), "3 or 4 color components");
    }
    // Three components mean an opaque color, as in the hex form.
    out = Color{parts[0], parts[1], parts[2], parts.size() == 4 ? parts[3] : std::uint8_t{255}};
    return {};
  }
  json::Record rec(r, v, "a color");
  rec.required("red", out.red);
  rec.required("green", out.green);
  rec.required("blue", out.blue);
  rec.optional("alpha", out.alpha);
  return rec.finish();
}

Status read_json(const json::Reader& r, const json::Value& v, WindowEffects& out) {
  json::Record rec(r, v, "struct WindowEffectsConfig");
  rec.required("effects", out.effects);
  rec.optional("state", out.state);
  rec.optional("radius", out.radius);
  rec.optional("color", out.color);
  return rec.finish();
}

Status read_json(const json::Reader& r, const json::Value& v, DataStoreIdentifier& out) {
  std::vector<std::uint8_t> bytes;
  MORVELLA_TRY(json::read(r, v, bytes));
  // The destination has a fixed size, so the length must be checked before the copy, which would
  // otherwise write past its end or leave bytes unset.
  if (bytes.size() != out.bytes.size())
    return r.invalid_length(v, bytes.size(), "an array of length 16");
  std::copy(bytes.begin(), bytes.end(), out.bytes.begin());
  return {};
}

Status read_json(const json::Reader& r, const json::Value& v, Theme& out) {
  // The names must stand in the order of the enumerators: "dark" is at index 1 and becomes the
  // Theme with value 1. Reordering either side would still compile but pick the wrong value. The
  // three readers below depend on the same rule.
  out = static_cast<Theme>(MORVELLA_TRY(read_name(r, v, {"light", "dark"})));
  return {};
}

Status read_json(const json::Reader& r, const json::Value& v, TitleBarStyle& out) {
  out = static_cast<TitleBarStyle>(
      MORVELLA_TRY(read_name(r, v, {"visible", "transparent", "overlay"})));
  return {};
}

Status read_json(const json::Reader& r, const json::Value& v, BackgroundThrottling& out) {
  out = static_cast<BackgroundThrottling>(
      MORVELLA_TRY(read_name(r, v, {"disabled", "suspend", "throttle"})));
  return {};
}

Status read_json(const json::Reader& r, const json::Value& v, ScrollBarStyle& out) {
  // Case is ignored, so "fluentoverlay" matches too, but "fluent-overlay" does not: the kebab-case
  // aliases apply to keys, not to values.
  out = static_cast<ScrollBarStyle>(MORVELLA_TRY(read_name(r, v, {"default", "fluentOverlay"})));
  return {};
}

}  // namespace morvella::settings
