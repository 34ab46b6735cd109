/*
 * Builds the answers of a command and hands them to the call's `reply`. Every `respond` overload
 * ends in one call of `reply`, or does nothing when none is set. The argument lookup and the two
 * failure texts here serve the typed reader templates in the header.
 */
#include "command/command_call.hpp"

namespace morvella::command {

CommandResponse CommandResponse::success(const json::Value& value) {
  // `json_text` leaves `well_formed` false because its text comes from the caller; here the writer
  // has just produced the text, so the flag can be set.
  CommandResponse response = json_text(json::write_compact(value));
  response.well_formed = true;
  return response;
}

CommandResponse CommandResponse::json_text(std::string text) {
  CommandResponse response;
  response.json = std::move(text);
  return response;
}

CommandResponse CommandResponse::raw(std::vector<uint8_t> bytes) {
  CommandResponse response;
  response.kind = Kind::bytes;
  response.bytes = std::move(bytes);
  return response;
}

CommandResponse CommandResponse::error(std::string_view text) {
  CommandResponse response;
  response.kind = Kind::failure;
  // Quoting makes the text a JSON string, so broken becomes "broken" with its quotes and can be
  // placed in a script like any other value.
  response.json = json::quote(text);
  response.well_formed = true;
  return response;
}

CommandResponse CommandResponse::from(Result<json::Value> result) {
  if (!result) return error(result.error().message);
  return success(*result);
}

std::string missing_argument_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view error) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(error);
}

void CommandCall::respond(Result<json::Value> result) const {
  if (reply) reply(CommandResponse::from(std::move(result)));
}

void CommandCall::respond(const Status& status) const {
  if (!status) return respond(status.error());
  // The explicit `Result` picks the overload for values, and the default `json::Value` is null, so
  // the page receives null.
  respond(Result<json::Value>(json::Value()));
}

void CommandCall::respond(const Error& error) const {
  if (reply) reply(CommandResponse::error(error.message));
}

const json::Value* CommandCall::find_argument(std::string_view key) const {
  // With {"label": "a", "label": "b"} this finds "b". An explicit null is treated as absent, so
  // callers cannot tell the two apart. The pointer refers into `payload` and is valid only while
  // the call keeps it.
  const json::Value* value = payload.find_last(key);
  if (value == nullptr || value->is_null()) return nullptr;
  return value;
}

}  // namespace morvella::command
