/*
 * Carries calls that arrive as script messages and answers them by running script in the page. A
 * message is parsed into an envelope, turned into a BridgeRequest and dispatched; the response is
 * then rendered as a runCallback call and handed to the evaluate sink. The two callback ids from
 * the envelope link the halves, one for success and one for failure. A message that cannot be
 * parsed has no usable ids, so its error goes to the page's console.
 */
#include "bridge/message_handler.hpp"

#include <map>
#include <optional>

#include "support/header_syntax.hpp"
#include "support/json_reader.hpp"

namespace morvella::bridge {
namespace {

struct EnvelopeOptions {
  native::HeaderList headers;
  bool custom_protocol_ipc_blocked = false;  // carried, not used by the host
};

Status read_headers(const json::Reader& r, const json::Value& v, native::HeaderList& out) {
  // Going through a sorted map means the headers are appended in byte order of their names, not in
  // the order the page wrote them.
  std::map<std::string, std::string> map;
  MORVELLA_TRY(json::read(r, v, map));
  for (auto& [name, value] : map) {
    if (!valid_header_name(name) || !valid_header_value(value)) {
      return r.custom(v, "invalid header `" + name + "` `" + value + "`");
    }
    out.emplace_back(name, std::move(value));
  }
  return {};
}

Status read_json(const json::Reader& r, const json::Value& v, EnvelopeOptions& options) {
  json::Record record(r, v, "struct Options");
  record.field("headers", [&](const json::Reader& rr, const json::Value& value) {
    return read_headers(rr, value, options.headers);
  });
  record.optional("customProtocolIpcBlocked", options.custom_protocol_ipc_blocked);
  return record.finish();
}

struct Envelope {
  std::string cmd;
  CallbackId callback = 0;
  CallbackId error = 0;
  json::Value payload;
  std::optional<EnvelopeOptions> options;
  std::string invoke_key;
};

Status read_json(const json::Reader& r, const json::Value& v, Envelope& envelope) {
  json::Record record(r, v, "struct Message");
  record.required("cmd", envelope.cmd);
  record.required("callback", envelope.callback);
  record.required("error", envelope.error);
  record.required("payload", envelope.payload);
  record.optional("options", envelope.options);
  record.required("__HOST_INVOKE_KEY__", envelope.invoke_key);
  return record.finish();
}

// Looks at the first byte only, so text with leading white space does not count as a container.
bool starts_container(std::string_view json) {
  return !json.empty() && (json.front() == '{' || json.front() == '[');
}

// The bytes as a JSON array of numbers.
std::string bytes_as_json_array(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  // An upper bound: at most three digits and a comma per byte, plus the two brackets.
  out.reserve(bytes.size() * 4 + 2);
  out += '[';
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    unsigned value = bytes[i];
    int n = 0;
    // Digits come out lowest first and are then copied in reverse: 205 is stored as 5, 0, 2 and
    // written as 205. Testing at the end of the loop makes a zero byte yield one digit, not none.
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value);
    while (n) out += digits[--n];
  }
  out += ']';
  return out;
}

}  // namespace

// The origin comes from the caller and not from the message text. Without options in the envelope,
// the request's header list stays empty.
Result<BridgeRequest> parse_envelope(std::string_view text, std::string origin) {
  Envelope envelope = MORVELLA_TRY(json::read_text<Envelope>(text));
  BridgeRequest request;
  request.command = std::move(envelope.cmd);
  request.callback = envelope.callback;
  request.error = envelope.error;
  request.origin = std::move(origin);
  request.body = std::move(envelope.payload);
  if (envelope.options) request.headers = std::move(envelope.options->headers);
  request.invoke_key = std::move(envelope.invoke_key);
  return request;
}

// Returns a script expression for the JSON. Short text, text that is not an object or array, and
// text whose literal would reach the upper limit are returned unchanged; the rest is wrapped in
// JSON.parse. Backslashes are doubled because the script literal uses up one level of escaping
// before JSON.parse sees the text.
std::string callback_argument(std::string_view json) {
  if (json.size() <= kInlineAnswerLimit || !starts_container(json)) return std::string(json);
  static constexpr std::string_view kOpen = "JSON.parse('";
  static constexpr std::string_view kClose = "')";
  std::size_t escapes = 0;
  for (char c : json) {
    if (c == '\\' || c == '\'' || c == '\n' || c == '\r') ++escapes;
  }
  // Each escaped character grows from one byte to two, so adding the count gives the exact final
  // length. For [1,2] that would be 12 + 5 + 0 + 2 = 19.
  std::size_t length = kOpen.size() + json.size() + escapes + kClose.size();
  if (length >= kParseLiteralLimit) return std::string(json);
  std::string out;
  out.reserve(length);
  out += kOpen;
  for (char c : json) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      // Line breaks are white space in JSON but end a quoted literal in script.
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  out += kClose;
  return out;
}

// The argument is inserted as source text, so it must already be a valid script expression. Id 7
// with [1,2] ends in runCallback(7, [1,2]). The 16 spare bytes cover an id of up to ten digits,
// the separator and the closing bracket.
std::string run_callback_script(CallbackId id, std::string_view argument) {
  std::string script = "window.__HOST_INTERNALS__.runCallback(";
  script.reserve(script.size() + argument.size() + 16);
  script += std::to_string(id);
  script += ", ";
  script += argument;
  script += ')';
  return script;
}

std::string answer_script(const BridgeResponse& response, CallbackId callback, CallbackId error) {
  switch (response.kind) {
    case BridgeResponse::Kind::bytes:
      return run_callback_script(callback, callback_argument(bytes_as_json_array(response.bytes)));
    case BridgeResponse::Kind::failure:
    case BridgeResponse::Kind::json: {
      CallbackId id = response.kind == BridgeResponse::Kind::json ? callback : error;
      // Text that is not JSON would break the script: the error callback gets the reason.
      if (!response.well_formed) {
        if (auto checked = json::check(response.json); !checked) {
          return run_callback_script(error, json::quote("JSON error: " + checked.error().message));
        }
      }
      return run_callback_script(id, callback_argument(response.json));
    }
  }
  return {};
}

std::string json_error_script(std::string_view message) {
  return "console.error(" + json::quote("JSON error: " + std::string(message)) + ")";
}

void handle_script_message(const Dispatcher& dispatcher, const CallSite& site,
                           bool web_view_present, const native::ScriptMessage& message,
                           ScriptSink evaluate) {
  if (!web_view_present) return;
  auto request = parse_envelope(message.body, message.frame_url);
  if (!request) {
    evaluate(json_error_script(request.error().message));
    return;
  }
  // Both ids are copied out before the request is moved into the dispatcher, because the answer
  // needs them afterwards.
  CallbackId callback = request->callback;
  CallbackId error = request->error;
  dispatcher.dispatch(std::move(*request), site,
                      [evaluate = std::move(evaluate), callback, error](BridgeResponse response) {
                        evaluate(answer_script(response, callback, error));
                      });
}

}  // namespace morvella::bridge
