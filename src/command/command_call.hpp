#pragma once
// One call of a component command and its answer. The bridge checks access before a call gets
// here; the command reads its arguments with the typed readers below and answers once, from any
// thread, with JSON, raw bytes or a failure text.
//
//   add_command("restore_state", [](command::CommandCall call) {
//     auto label = call.argument<std::string>("label");         // required
//     if (!label) return call.respond(label.error());
//     auto flags = call.optional_argument<std::uint32_t>("flags");
//     ...
//     call.respond(json::Value::string("done"));
//   });
//
// A missing required argument fails with "command {command} missing required key {key}", an
// argument of the wrong shape with "invalid args `{key}` for command `{command}`: {error}",
// where error is the JSON reader's text. Several arguments at once:
//
//   std::string label;
//   std::optional<std::uint32_t> flags;
//   Status read = command::Arguments(call).required("label", label).optional("flags", flags)
//                     .finish();   // the first failure, in reading order

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/access_data.hpp"
#include "support/header_list.hpp"
#include "support/json.hpp"
#include "support/json_reader.hpp"
#include "support/result.hpp"

namespace morvella::command {

// The full form of a command's answer: success with JSON text, success with raw bytes, or a
// failure carrying a JSON value (a JSON string for every error text).
struct CommandResponse {
  enum class Kind { json, bytes, failure };
  Kind kind = Kind::json;
  std::string json;            // the JSON text (json) or the failure value as JSON (failure)
  std::vector<uint8_t> bytes;  // the raw bytes (bytes)
  // Set when `json` was written by the JSON writer, so that it needs no further check before
  // it is placed in a script.
  bool well_formed = false;

  static CommandResponse success(const json::Value& value);
  static CommandResponse json_text(std::string text);  // text the command already holds
  static CommandResponse raw(std::vector<uint8_t> bytes);
  static CommandResponse error(std::string_view text);  // the text as a JSON string
  static CommandResponse from(Result<json::Value> result);
};

// The two texts of a failed argument.
std::string missing_argument_text(std::string_view command, std::string_view key);
std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view error);

struct CommandCall {
  std::string command;  // the command name inside the component ("check", not "plugin:...")
  std::string window_label;
  std::string webview_label;
  json::Value payload;                           // the JSON body; null for raw bytes
  HeaderList headers;                            // the request headers, in arrival order
  std::optional<std::vector<uint8_t>> raw_body;  // the body when it arrived as raw bytes
  std::vector<settings::GrantedCommand> grant;   // the rows that allowed it (empty: exempt)
  // The call's one-shot answer (only the first answer counts); callable from any thread.
  std::function<void(CommandResponse)> reply;

  // Answers with the value as JSON, or with the error's text.
  void respond(Result<json::Value> result) const;
  void respond(const Status& status) const;  // success answers null
  void respond(const Error& error) const;

  // The first header of that name (compared without regard to case), or null.
  const std::string* header(std::string_view name) const { return headers.find(name); }

  // The argument `key` of a JSON object body. Absent or null: nullopt. When the key is given
  // twice, the later one counts.
  template <class T>
  Result<std::optional<T>> optional_argument(std::string_view key) const;
  // The same, required: absent or null fails with the missing-key text.
  template <class T>
  Result<T> argument(std::string_view key) const;

 private:
  const json::Value* find_argument(std::string_view key) const;
};

template <class T>
Result<std::optional<T>> CommandCall::optional_argument(std::string_view key) const {
  const json::Value* value = find_argument(key);
  if (value == nullptr) return std::optional<T>();
  std::optional<T> out;
  auto read = json::read(json::Reader(false), *value, out);
  if (!read) return fail(invalid_argument_text(command, key, read.error().message));
  return out;
}

template <class T>
Result<T> CommandCall::argument(std::string_view key) const {
  auto value = MORVELLA_TRY(optional_argument<T>(key));
  if (!value) return fail(missing_argument_text(command, key));
  return std::move(*value);
}

// Reads several arguments of one call into variables (records included: any type the JSON
// reader reads), keeping the first failure.
class Arguments {
 public:
  explicit Arguments(const CommandCall& call) : call_(call) {}

  template <class T>
  Arguments& required(std::string_view key, T& out) {
    if (!failure_) take(call_.argument<T>(key), out);
    return *this;
  }
  // Absent or null keeps `out` as it was.
  template <class T>
  Arguments& optional(std::string_view key, T& out) {
    if (failure_) return *this;
    auto value = call_.optional_argument<T>(key);
    if (!value) {
      failure_ = std::move(value).error();
    } else if (*value) {
      out = std::move(**value);
    }
    return *this;
  }
  Status finish() const {
    if (failure_) return *failure_;
    return {};
  }

 private:
  template <class T>
  void take(Result<T> value, T& out) {
    if (!value) {
      failure_ = std::move(value).error();
    } else {
      out = std::move(*value);
    }
  }

  const CommandCall& call_;
  std::optional<Error> failure_;
};

using CommandFunction = std::function<void(CommandCall)>;

}  // namespace morvella::command
