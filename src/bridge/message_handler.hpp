#pragma once
// The message-handler transport: the page posts one string holding a JSON envelope
//   {"cmd", "callback", "error", "payload", "options": {"headers", "customProtocolIpcBlocked"},
//    "__HOST_INVOKE_KEY__"}
// and the host answers by evaluating `window.__HOST_INTERNALS__.runCallback(id, argument)` in
// the page. The origin of such a call is the URL of the frame that sent it, recorded by the web
// view layer; nothing in the envelope can change it.
//
//   handle_script_message(dispatcher, {"main", "main"}, true, message,
//                         [&](std::string script) { web_view.evaluate_script(script); });

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/bridge_types.hpp"
#include "bridge/dispatcher.hpp"
#include "native/web_view.hpp"

namespace morvella::bridge {

// Above this many bytes, object and array answers travel as JSON.parse of a quoted literal.
inline constexpr std::size_t kInlineAnswerLimit = 10240;
// A JSON.parse literal of this many characters or more is not used.
inline constexpr std::size_t kParseLiteralLimit = 1073741822;

// Parses the envelope; `origin` becomes the call's origin. Failures carry the decoder's text.
Result<BridgeRequest> parse_envelope(std::string_view text, std::string origin);

// The argument of an answer script for the JSON text `json`: the text itself, or for objects
// and arrays longer than 10240 bytes, JSON.parse('…') of it.
std::string callback_argument(std::string_view json);
// "window.__HOST_INTERNALS__.runCallback(" + id + ", " + argument + ")", the argument inserted
// unchanged.
std::string run_callback_script(CallbackId id, std::string_view argument);
// The script that delivers `response` to the page's callbacks for one call.
std::string answer_script(const BridgeResponse& response, CallbackId callback, CallbackId error);
// "console.error(" + JSON string of "JSON error: " + message + ")".
std::string json_error_script(std::string_view message);

// Evaluates a script in the page of the call's web view; callable from any thread.
using ScriptSink = std::function<void(std::string script)>;

// Handles one posted string on the main thread.
void handle_script_message(const Dispatcher& dispatcher, const CallSite& site,
                           bool web_view_present, const native::ScriptMessage& message,
                           ScriptSink evaluate);

}  // namespace morvella::bridge
