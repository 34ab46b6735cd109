#pragma once
// The custom-scheme transport: POST requests on ipc://localhost/<encoded command>, answered
// with the response table below. Every response, whatever its case, carries
// Access-Control-Allow-Origin "*" and Access-Control-Expose-Headers "Host-Response"; the
// Content-Type travels among the headers, where the engine passes it on to the page.
//
//   | case               | status | Content-Type              | Host-Response |
//   | success, JSON      | 200    | application/json          | ok            |
//   | success, raw bytes | 200    | application/octet-stream  | ok            |
//   | failure            | 200    | application/json          | error         |
//   | cannot be parsed   | 500    | text/plain                |               |
//   | OPTIONS            | 200    | (Access-Control-Allow-Headers "*")        |
//   | other method       | 405    | text/plain                |               |

#include <string_view>

#include "bridge/bridge_types.hpp"
#include "bridge/dispatcher.hpp"
#include "native/web_view.hpp"

namespace morvella::bridge {

inline constexpr std::string_view kNoWebView = "failed to acquire webview reference";
inline constexpr std::string_view kMethodNotAllowed = "only POST and OPTIONS are allowed";

// Visible ASCII as header values use it: printable characters, space and tab.
bool is_visible_ascii(std::string_view text);

// Parses a POST request into a call, stopping at the first failure in this order: command,
// Content-Type, Host-Invoke-Key, Origin, Host-Callback, Host-Error, body.
Result<BridgeRequest> parse_ipc_request(native::SchemeRequest request);

// Responses of the scheme.
native::SchemeResponse ipc_response(BridgeResponse response);
native::SchemeResponse ipc_text_response(uint16_t status, std::string_view text);
native::SchemeResponse ipc_options_response();

// Handles one request of the scheme on the main thread. `web_view_present` tells whether the
// web view that made it still exists.
void handle_ipc_request(const Dispatcher& dispatcher, const CallSite& site, bool web_view_present,
                        native::SchemeRequest request, native::SchemeResponder respond);

}  // namespace morvella::bridge
