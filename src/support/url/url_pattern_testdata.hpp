/*
 * Turns each entry of a JSON list into a pattern, compares its component strings and match results
 * with what the entry expects, and gathers the reasons for failures. run_urlpatterntestdata loads
 * and repairs the text; check_pattern_case then builds the pattern through construct, fills in
 * expectations the entry leaves out with default_component, and runs match or exec on the inputs.
 * An empty reason means a pass. If the data cannot be opened or parsed the tally is 0/0 with no
 * failures, so callers have to look at total as well.
 */
#pragma once
// Test-only: runs the shared URL Pattern test data (urlpatterntestdata.json) and counts the
// cases that pass. Shared by the URL Pattern test and the URL conformance line.

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/url/url.hpp"
#include "support/url/url_pattern.hpp"

namespace morvella::url::testdata {

// Each case adds to total and then either to passed or to failures, so total equals passed plus
// the size of failures.
struct PatternTally {
  int passed = 0;
  int total = 0;
  std::vector<std::string> failures;  // case and reason
  std::string summary() const { return std::to_string(passed) + "/" + std::to_string(total); }
};

// The file holds lone UTF-16 surrogates (\ud83d without its pair), which a JSON reader
// refuses; as in the browser's string conversion they become U+FFFD.
inline std::string replace_lone_surrogates(const std::string& text) {
  std::string out;
  auto unit_at = [&](std::size_t i) -> long {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::strtol(text.substr(i + 2, 4).c_str(), nullptr, 16);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    long unit = unit_at(i);
    if (unit < 0) {  // another escape: copy it whole
      out += text.substr(i, 2);
      ++i;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      long low = unit_at(i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // A proper pair is kept as its 12 characters; the loop's own increment adds the last step
        // to the 11.
        out += text.substr(i, 12);
        i += 11;
        continue;
      }
    }
    // Reached by a lone high or low half, which is replaced, and by ordinary escapes, which are
    // copied. Either way six characters of input are used up.
    out += (unit >= 0xD800 && unit <= 0xDFFF) ? std::string("\\ufffd") : text.substr(i, 6);
    i += 5;
  }
  return out;
}

inline nlohmann::json load_pattern_testdata() {
  const char* dir = std::getenv("MORVELLA_TESTDATA");
  std::ifstream file(std::string(dir ? dir : "../shared/testdata") + "/urlpatterntestdata.json");
  // Gives JSON null. A parse error gives a discarded value instead of an exception, because the
  // last argument of parse is false. Neither is an array, which is what the caller tests.
  if (!file) return nullptr;
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(text.str()), nullptr, false);
}

// A key that is absent or not a string leaves its field unset, which differs from a component
// given as an empty string.
inline UrlPatternInit to_init(const nlohmann::json& j) {
  UrlPatternInit init;
  auto get = [&](const char* key, std::optional<std::string>& into) {
    if (j.contains(key) && j[key].is_string()) into = j[key].get<std::string>();
  };
  get("protocol", init.protocol), get("username", init.username), get("password", init.password);
  get("hostname", init.hostname), get("port", init.port), get("pathname", init.pathname);
  get("search", init.search), get("hash", init.hash), get("baseURL", init.base_url);
  return init;
}

// Builds the pattern as the web's constructor would from these arguments.
inline Result<UrlPattern> construct(const nlohmann::json& args) {
  if (args.empty()) return UrlPattern::compile(UrlPatternInit{});
  UrlPatternOptions options;
  auto read_options = [&](const nlohmann::json& j) {
    // is_object comes first because value() throws on JSON that is not an object.
    options.ignore_case = j.is_object() && j.value("ignoreCase", false);
  };
  if (args[0].is_string()) {
    std::optional<std::string> base;
    // The type of the second argument picks the form: a string is a base URL and may be followed
    // by options, while anything else is taken as the options and must be the last argument.
    if (args.size() >= 2 && args[1].is_string()) {
      base = args[1].get<std::string>();
      if (args.size() >= 3) {
        if (!args[2].is_object()) return fail("options must be a dictionary");
        read_options(args[2]);
      }
    } else if (args.size() >= 2) {
      if (args.size() >= 3) return fail("no constructor takes these arguments");
      read_options(args[1]);
    }
    return UrlPattern::compile(args[0].get<std::string>(), base, options);
  }
  if (args.size() >= 2) {
    // With a dictionary the base URL belongs in its baseURL key.
    if (args[1].is_string()) return fail("a base URL cannot be given with a dictionary");
    read_options(args[1]);
  }
  return UrlPattern::compile(to_init(args[0]), options);
}

// These names serve both as JSON keys and as arguments to component_pattern and component_result.
inline const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                          "port",     "pathname", "search",   "hash"};

// Any name not listed falls through to the hash, so callers should pass names from kComponents.
inline const std::string& component_pattern(const UrlPattern& p, const std::string& name) {
  if (name == "protocol") return p.protocol();
  if (name == "username") return p.username();
  if (name == "password") return p.password();
  if (name == "hostname") return p.hostname();
  if (name == "port") return p.port();
  if (name == "pathname") return p.pathname();
  if (name == "search") return p.search();
  return p.hash();
}

// The reference points into r, which must outlive it.
inline const UrlPatternComponentResult& component_result(const UrlPatternResult& r,
                                                         const std::string& name) {
  if (name == "protocol") return r.protocol;
  if (name == "username") return r.username;
  if (name == "password") return r.password;
  if (name == "hostname") return r.hostname;
  if (name == "port") return r.port;
  if (name == "pathname") return r.pathname;
  if (name == "search") return r.search;
  return r.hash;
}

inline bool in_list(const nlohmann::json& entry, const char* key, const std::string& name) {
  // Needed because operator[] on a const JSON object must not be used with an absent key.
  if (!entry.contains(key)) return false;
  for (const auto& item : entry[key]) {
    if (item == name) return true;
  }
  return false;
}

// The component a pattern is expected to show where the case names none: the component
// given, else the base URL's (when no earlier component is given), else "*".
inline std::string default_component(const nlohmann::json& entry, const std::string& name) {
  // Takes priority over a given component and over the base URL.
  if (in_list(entry, "exactly_empty_components", name)) return "";
  const nlohmann::json& args = entry["pattern"];
  const nlohmann::json first = args.empty() ? nlohmann::json() : args[0];
  if (first.is_object() && first.contains(name) && !first[name].get<std::string>().empty())
    return first[name];
  std::optional<std::string> base_text;
  if (first.is_object() && first.contains("baseURL")) base_text = first["baseURL"];
  if (first.is_string() && args.size() > 1 && args[1].is_string()) base_text = args[1];
  const char* const order[] = {"protocol", "hostname", "port", "pathname", "search", "hash"};
  // User name and password are not inherited from a base URL.
  bool inherits = base_text && name != "username" && name != "password";
  for (const char* earlier : order) {
    // Stops at the component itself, so only earlier ones block inheritance. With a pathname and a
    // base URL given, the hostname still comes from the base, but search becomes "*".
    if (!inherits || earlier == name) break;
    const nlohmann::json expected = entry.value("expected_obj", nlohmann::json());
    // A string pattern does not list its components, so those named in expected_obj count as given
    // too.
    if ((first.is_object() && first.contains(earlier)) ||
        (expected.is_object() && expected.contains(earlier)))
      inherits = false;
  }
  if (inherits) {
    auto base = url::parse(*base_text);
    if (base) {
      if (name == "protocol") return base->scheme;
      if (name == "hostname") return base->hostname();
      if (name == "port") return base->port_string();
      if (name == "pathname") return base->pathname();
      // A base without a query gives an empty pattern here, not the "*" used when nothing is
      // inherited.
      if (name == "search") return base->query.value_or("");
      return base->fragment.value_or("");
    }
  }
  return "*";
}

// Empty when the case passes, else the reason.
inline std::string check_pattern_case(const nlohmann::json& entry) {
  auto pattern = construct(entry["pattern"]);
  const nlohmann::json expected_obj = entry.value("expected_obj", nlohmann::json());
  // For such an entry a failed compile is the pass, and nothing further is checked.
  if (expected_obj == "error") return pattern ? "compiled but must fail" : "";
  if (!pattern) return "does not compile: " + pattern.error().message;
  std::string reason;
  for (std::string name : kComponents) {
    std::string expected = expected_obj.is_object() && expected_obj.contains(name)
                               ? expected_obj[name].get<std::string>()
                               : default_component(entry, name);
    const std::string& actual = component_pattern(*pattern, name);
    // Mismatches are added up instead of returning at the first, so one reason shows all the
    // components that differ.
    if (actual != expected) reason += name + " pattern " + actual + " != " + expected + "; ";
  }
  if (!entry.contains("inputs") || !entry.contains("expected_match")) return reason;
  const nlohmann::json& inputs = entry["inputs"];
  const nlohmann::json& expected = entry["expected_match"];
  // Three outcomes are kept apart: an error, a run without a match (an empty optional) and a
  // match.
  Result<std::optional<UrlPatternResult>> result = std::optional<UrlPatternResult>();
  if (!inputs.empty() && inputs[0].is_object()) {
    std::optional<std::string> base;
    if (inputs.size() >= 2) base = inputs[1].get<std::string>();
    // The base is passed on even beside a dictionary, so that entries expecting an error for this
    // combination reach match.
    result = pattern->match(to_init(inputs[0]), base);
  } else if (inputs.empty()) {
    // No inputs at all are treated as an empty dictionary.
    result = pattern->match(UrlPatternInit{}, std::nullopt);
  } else {
    std::optional<std::string> base;
    if (inputs.size() >= 2) base = inputs[1].get<std::string>();
    result = pattern->exec(inputs[0].get<std::string>(), base);
  }
  if (expected == "error") return reason + (result ? "matched without error" : "");
  if (!result) return reason + "match failed: " + result.error().message;
  if (expected.is_null()) return reason + (result->has_value() ? "matches but must not" : "");
  if (!result->has_value()) return reason + "does not match";
  for (std::string name : kComponents) {
    nlohmann::json want = expected.contains(name) ? expected[name] : nlohmann::json();
    if (want.is_null()) {
      want = {{"input", ""}, {"groups", nlohmann::json::object()}};
      // A component the entry leaves out is expected to be a wildcard that matched nothing, which
      // still yields group "0" with empty text. A component listed as exactly empty has no groups.
      if (!in_list(entry, "exactly_empty_components", name)) want["groups"]["0"] = "";
    }
    const UrlPatternComponentResult& got = component_result(**result, name);
    nlohmann::json got_groups = nlohmann::json::object();
    for (const auto& [group, value] : got.groups)
      got_groups[group] = value ? nlohmann::json(*value) : nlohmann::json();
    if (got.input != want["input"] || got_groups != want["groups"]) {
      reason +=
          name + " match " + got.input + " " + got_groups.dump() + " != " + want.dump() + "; ";
    }
  }
  return reason;
}

inline PatternTally run_urlpatterntestdata() {
  PatternTally tally;
  nlohmann::json cases = load_pattern_testdata();
  if (!cases.is_array()) return tally;
  for (const auto& entry : cases) {
    ++tally.total;
    std::string reason = check_pattern_case(entry);
    if (reason.empty()) {
      ++tally.passed;
    } else {
      // The pattern and inputs are written out so that a failure can be found in the data, whose
      // entries are not numbered here.
      tally.failures.push_back(entry["pattern"].dump() + " " +
                               entry.value("inputs", nlohmann::json()).dump() + ": " + reason);
    }
  }
  return tally;
}

}  // namespace morvella::url::testdata
